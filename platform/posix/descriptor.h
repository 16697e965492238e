// Open files of the POSIX services, the reader's, the writer's and the tool's
// alike: the one descriptor type, closed on every way out, and the one loop
// that reads a file to its end and the one that writes a buffer whole, all
// through the system calls of syscalls.h.
#ifndef PELMOR_POSIX_DESCRIPTOR_H
#define PELMOR_POSIX_DESCRIPTOR_H

#include "profile/buffer.h"
#include "syscalls.h"

#include <cstddef>
#include <string>
#include <string_view>

#include <sys/stat.h>

namespace pelmor::platform::posix {

class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    ~Descriptor() { Reset(); }
    int Get() const { return fd_; }
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void Reset(int fd = -1) {
        if (fd_ >= 0)
            sys::Close(fd_);
        fd_ = fd;
    }

  private:
    int fd_;
};

// Reads fd from where it stands to its end, after what content holds, with
// room first for sizeHint bytes in all; the room is not zeroed, since the
// read fills it. False with errno set when a read fails, or with EFBIG when
// content would pass maxBytes.
bool ReadToEnd(int fd, std::size_t sizeHint, profile::Bytes &content, std::size_t maxBytes);

// Reads the first size bytes of fd, from offset 0 whatever its position, into
// out; a file that ends sooner gives fewer. False with errno set when a read
// fails.
bool ReadPrefix(int fd, std::size_t size, std::string &out);
// The same from offset on.
bool ReadRange(int fd, std::size_t offset, std::size_t size, std::string &out);

// Writes the left bytes at next to fd where it stands, all of them.
bool WriteAll(int fd, const char *next, std::size_t left);

// Whether a file of size bytes stays within the process's file size limit
// (EFBIG when not): nothing is then written that would raise SIGXFSZ.
bool FitsSizeLimit(std::size_t size);

// Makes bytes the whole content of fd, whose first `from` bytes hold them
// already, flushed.
bool Overwrite(int fd, std::string_view bytes, std::size_t from);

// Flushes a directory after a name in it changed.
bool FlushDirectory(int directory);

// Whether two statuses are of one file.
bool SameFile(const struct stat &a, const struct stat &b);

} // namespace pelmor::platform::posix

#endif // PELMOR_POSIX_DESCRIPTOR_H
