#include "profile/buffer.h"

#include <cstdint>

namespace pelmor::profile {
namespace {

// A large block starts with a header that says where it came from: a source
// may have no block to give (a failed mapping), and the block then comes from
// operator new, to which it must go back.
struct alignas(std::max_align_t) LargeHeader {
    bool fromSource;
};

bool IsLarge(const BlockSource *source, std::size_t bytes) {
    return source != nullptr && bytes >= source->threshold;
}

} // namespace

void *TakeBlock(const BlockSource *source, std::size_t bytes) {
    if (!IsLarge(source, bytes))
        return ::operator new(bytes);
    if (bytes > SIZE_MAX - sizeof(LargeHeader))
        throw std::bad_alloc();
    const std::size_t whole = bytes + sizeof(LargeHeader);
    void *taken = source->take(whole);
    const bool fromSource = taken != nullptr;
    if (!fromSource)
        taken = ::operator new(whole);
    auto *header = static_cast<LargeHeader *>(taken);
    header->fromSource = fromSource;
    return header + 1;
}

void GiveBlock(const BlockSource *source, void *block, std::size_t bytes) {
    if (block == nullptr)
        return;
    if (!IsLarge(source, bytes)) {
        ::operator delete(block);
        return;
    }
    auto *header = static_cast<LargeHeader *>(block) - 1;
    if (header->fromSource)
        source->give(header, bytes + sizeof(LargeHeader));
    else
        ::operator delete(header);
}

} // namespace pelmor::profile
