// Where the engine's large blocks come from, and the byte buffer that holds a
// file's content. The engine uses no operating system service, so the
// platform that reads the file says where large blocks are taken from: a
// process's allocator may keep a freed block of many megabytes for later, and
// a host that reads a changing file would then hold several files' worth of
// memory it no longer uses. Blocks below the source's threshold, and every
// block without a source, come from operator new.
#ifndef PELMOR_PROFILE_BUFFER_H
#define PELMOR_PROFILE_BUFFER_H

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace pelmor::profile {

// take gives a block of exactly bytes (or null, and the block then comes from
// operator new); give returns it with the same size. Both are called only
// for blocks of at least threshold bytes.
struct BlockSource {
    void *(*take)(std::size_t bytes);
    void (*give)(void *block, std::size_t bytes);
    std::size_t threshold;
};

// A block taken from source when it is large enough, else from operator new;
// throws std::bad_alloc when neither has the memory.
void *TakeBlock(const BlockSource *source, std::size_t bytes);
void GiveBlock(const BlockSource *source, void *block, std::size_t bytes);

// An allocator for the engine's containers that takes large blocks from a
// source. Containers that are copied or moved keep the source with the
// elements.
template <typename T> class SourcedAllocator {
  public:
    using value_type = T;
    using propagate_on_container_copy_assignment = std::true_type;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;

    SourcedAllocator() = default;
    explicit SourcedAllocator(const BlockSource *source) : source_(source) {}
    template <typename U>
    SourcedAllocator(const SourcedAllocator<U> &other) // NOLINT(google-explicit-constructor)
        : source_(other.source()) {}

    T *allocate(std::size_t count) {
        if (count > static_cast<std::size_t>(-1) / sizeof(T))
            throw std::bad_alloc();
        return static_cast<T *>(TakeBlock(source_, count * sizeof(T)));
    }
    void deallocate(T *block, std::size_t count) { GiveBlock(source_, block, count * sizeof(T)); }
    const BlockSource *source() const { return source_; }

    template <typename U> bool operator==(const SourcedAllocator<U> &other) const {
        return source_ == other.source();
    }
    template <typename U> bool operator!=(const SourcedAllocator<U> &other) const {
        return source_ != other.source();
    }

  private:
    const BlockSource *source_ = nullptr;
};

// The bytes of a file. Unlike a string it grows without filling the new room,
// which a read is about to overwrite: a zero-fill of a buffer of the file's
// size costs as much as the read itself, and takes every page fault of the
// buffer first.
class Bytes {
  public:
    Bytes() = default;
    explicit Bytes(const BlockSource *source) : source_(source) {}
    explicit Bytes(std::string_view text, const BlockSource *source = nullptr) : source_(source) {
        Append(text);
    }
    Bytes(Bytes &&other) noexcept { Swap(other); }
    Bytes &operator=(Bytes &&other) noexcept {
        Bytes moved(std::move(other));
        Swap(moved);
        return *this;
    }
    Bytes(const Bytes &) = delete;
    Bytes &operator=(const Bytes &) = delete;
    ~Bytes() { Release(); }

    const char *data() const { return data_ != nullptr ? data_ : ""; }
    char *data() { return data_; }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }
    char operator[](std::size_t at) const { return data_[at]; }
    std::string_view view() const { return {data(), size_}; }
    operator std::string_view() const { return view(); } // NOLINT(google-explicit-constructor)
    const BlockSource *source() const { return source_; }

    // Room for capacity bytes, the first size() kept; the rest is not set.
    void Reserve(std::size_t capacity) {
        if (capacity <= capacity_)
            return;
        char *grown = static_cast<char *>(TakeBlock(source_, capacity));
        if (grown == nullptr) // TakeBlock throws rather than give none
            throw std::bad_alloc();
        if (size_ != 0)
            std::memcpy(grown, data_, size_);
        GiveBlock(source_, data_, capacity_);
        data_ = grown;
        capacity_ = capacity;
    }
    // The bytes up to size were written into data() by the caller; size must
    // lie within the capacity.
    void SetSize(std::size_t size) { size_ = size; }
    void Clear() { size_ = 0; }
    void Append(std::string_view text) {
        if (text.empty())
            return;
        if (data_ == nullptr || text.size() > capacity_ - size_)
            Reserve(size_ + std::max(text.size(), size_ / 2));
        std::memcpy(data_ + size_, text.data(), text.size());
        size_ += text.size();
    }
    // Bytes [at, at + count) become text.
    void Replace(std::size_t at, std::size_t count, std::string_view text) {
        if (count == 0 && text.empty())
            return;
        const std::size_t tail = size_ - at - count;
        if (text.size() > count && text.size() - count > capacity_ - size_)
            Reserve(size_ + (text.size() - count) + size_ / 8);
        std::memmove(data_ + at + text.size(), data_ + at + count, tail);
        if (!text.empty())
            std::memcpy(data_ + at, text.data(), text.size());
        size_ = at + text.size() + tail;
    }
    // Gives back room beyond the size when it is more than slack bytes.
    void DropSlack(std::size_t slack) {
        if (capacity_ - size_ <= slack)
            return;
        Bytes exact(source_);
        exact.Reserve(size_);
        exact.Append(view());
        Swap(exact);
    }

  private:
    void Swap(Bytes &other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
        std::swap(source_, other.source_);
    }
    void Release() {
        if (data_ != nullptr)
            GiveBlock(source_, data_, capacity_);
        data_ = nullptr;
        size_ = capacity_ = 0;
    }

    char *data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    const BlockSource *source_ = nullptr;
};

inline bool operator==(const Bytes &a, std::string_view b) {
    return a.view() == b;
}
inline bool operator!=(const Bytes &a, std::string_view b) {
    return a.view() != b;
}

} // namespace pelmor::profile

#endif // PELMOR_PROFILE_BUFFER_H
