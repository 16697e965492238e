// A temporary file that holds bytes the tool has no room for in memory (the
// texts of a check's many messages); it is no output, and goes when closed.
#ifndef PELMOR_TOOL_SPILL_FILE_H
#define PELMOR_TOOL_SPILL_FILE_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace pelmor::tool {

class SpillFile {
  public:
    // Appends bytes and gives their offset; false when no file can be made
    // or written, or the offset would pass what fseek takes.
    bool Append(const std::string &bytes, std::uint64_t &offset);
    // Reads size bytes at offset into out; false when they cannot be read.
    // Bytes are read a window at a time, so that reading them back in the
    // order they were written takes a call per window, not per read.
    bool Read(std::uint64_t offset, std::size_t size, std::string &out) const;

  private:
    struct Close {
        void operator()(std::FILE *file) const { (void)std::fclose(file); }
    };
    static constexpr std::size_t kWindow = std::size_t(1) << 16;

    std::unique_ptr<std::FILE, Close> file_;
    std::uint64_t size_ = 0;
    mutable bool written_ = false; // the last call wrote: the stream is at its end
    mutable std::string window_;   // bytes from windowOffset_ on
    mutable std::uint64_t windowOffset_ = 0;
};

} // namespace pelmor::tool

#endif // PELMOR_TOOL_SPILL_FILE_H
