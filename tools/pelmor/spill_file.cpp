#include "spill_file.h"

#include <climits>

namespace pelmor::tool {

bool SpillFile::Append(const std::string &bytes, std::uint64_t &offset) {
    // Offsets are a long for fseek, 32 bits on Windows.
    if (size_ + bytes.size() > static_cast<std::uint64_t>(LONG_MAX))
        return false;
    if (!file_)
        file_.reset(std::tmpfile());
    if (!file_ || std::fseek(file_.get(), 0, SEEK_END) != 0 ||
        std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size())
        return false;
    offset = size_;
    size_ += bytes.size();
    return true;
}

bool SpillFile::Read(std::uint64_t offset, std::size_t size, std::string &out) const {
    out.resize(size);
    return file_ && offset + size <= size_ && std::fflush(file_.get()) == 0 &&
           std::fseek(file_.get(), static_cast<long>(offset), SEEK_SET) == 0 &&
           std::fread(out.data(), 1, size, file_.get()) == size;
}

} // namespace pelmor::tool
