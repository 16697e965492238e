#include "descriptor.h"

#include <algorithm>
#include <cerrno>

#include <sys/resource.h>

namespace pelmor::platform::posix {

namespace {

// Whether fd has nothing more to read: true at its end; false with EFBIG
// when a byte more comes, or with the errno of a failed read.
bool AtEnd(int fd) {
    for (;;) {
        char probe = 0;
        const ssize_t more = sys::Read(fd, &probe, 1);
        if (more < 0 && errno == EINTR)
            continue;
        if (more > 0)
            errno = EFBIG;
        return more == 0;
    }
}

} // namespace

bool ReadToEnd(int fd, std::size_t sizeHint, profile::Bytes &content, std::size_t maxBytes) {
    content.Reserve(std::min(std::max(sizeHint, content.size()), maxBytes));
    for (;;) {
        const std::size_t done = content.size();
        if (done == content.capacity()) {
            // Only a file that grew while it was read needs more room.
            if (done >= maxBytes)
                return AtEnd(fd);
            content.Reserve(std::min(done + std::max<std::size_t>(done / 2, 4096), maxBytes));
        }
        const ssize_t got = sys::Read(fd, content.data() + done, content.capacity() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got == 0;
        content.SetSize(done + static_cast<std::size_t>(got));
    }
}

bool WriteAll(int fd, const char *next, std::size_t left) {
    while (left > 0) {
        const ssize_t put = sys::Write(fd, next, left);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        next += put;
        left -= static_cast<std::size_t>(put);
    }
    return true;
}

// A write that would cross the file size limit raises SIGXFSZ, and its default
// action ends the process. Changing that process-wide disposition is not a
// library's business, so the size is checked against the limit beforehand:
// nothing is written past it and the signal never comes. A limit that cannot
// be read may be any, so nothing is written then either.
bool FitsSizeLimit(std::size_t size) {
    struct rlimit limit {};
    if (sys::GetRlimit(RLIMIT_FSIZE, &limit) != 0)
        return false;
    if (limit.rlim_cur == RLIM_INFINITY || size <= limit.rlim_cur)
        return true;
    errno = EFBIG;
    return false;
}

bool ReadPrefix(int fd, std::size_t size, std::string &out) {
    return ReadRange(fd, 0, size, out);
}

bool ReadRange(int fd, std::size_t offset, std::size_t size, std::string &out) {
    out.assign(size, '\0');
    std::size_t at = 0;
    while (at < size) {
        const ssize_t got =
            sys::PositionedRead(fd, &out[at], size - at, static_cast<off_t>(offset + at));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            break;
        at += static_cast<std::size_t>(got);
    }
    out.resize(at);
    return true;
}

bool Overwrite(int fd, std::string_view bytes, std::size_t from) {
    if (!FitsSizeLimit(bytes.size()))
        return false;
    for (std::size_t at = from; at < bytes.size();) {
        const ssize_t put =
            sys::PositionedWrite(fd, bytes.data() + at, bytes.size() - at, static_cast<off_t>(at));
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            return false;
        at += static_cast<std::size_t>(put);
    }
    return sys::Truncate(fd, static_cast<off_t>(bytes.size())) == 0 && sys::Fsync(fd) == 0;
}

// The flush of a directory after a name in it changed. File systems that
// cannot flush a directory say EINVAL; their names are as durable as they get.
bool FlushDirectory(int directory) {
    return sys::FsyncDirectory(directory) == 0 || errno == EINVAL || errno == EBADF;
}

bool SameFile(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace pelmor::platform::posix
