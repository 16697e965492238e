#include "spill_file.h"

#include <algorithm>
#include <climits>

namespace pelmor::tool {

bool SpillFile::Append(const std::string &bytes, std::uint64_t &offset) {
    // Offsets are a long for fseek, 32 bits on Windows.
    if (size_ + bytes.size() > static_cast<std::uint64_t>(LONG_MAX))
        return false;
    if (!file_)
        file_.reset(std::tmpfile());
    // A write after a read needs the position set; writes in a row follow
    // each other through the stream's buffer.
    if (!file_ || (!written_ && std::fseek(file_.get(), 0, SEEK_END) != 0))
        return false;
    written_ = true;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size())
        return false;
    offset = size_;
    size_ += bytes.size();
    return true;
}

bool SpillFile::Read(std::uint64_t offset, std::size_t size, std::string &out) const {
    if (!file_ || offset + size > size_)
        return false;
    const bool inWindow =
        offset >= windowOffset_ && offset + size <= windowOffset_ + window_.size();
    if (!inWindow) {
        if (written_ && std::fflush(file_.get()) != 0)
            return false;
        written_ = false;
        window_.resize(static_cast<std::size_t>(
            std::min<std::uint64_t>(std::max(size, kWindow), size_ - offset)));
        windowOffset_ = offset;
        if (std::fseek(file_.get(), static_cast<long>(offset), SEEK_SET) != 0 ||
            std::fread(window_.data(), 1, window_.size(), file_.get()) != window_.size()) {
            window_.clear();
            return false;
        }
    }
    out.assign(window_, static_cast<std::size_t>(offset - windowOffset_), size);
    return true;
}

} // namespace pelmor::tool
