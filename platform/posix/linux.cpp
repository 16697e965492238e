/*
 * Resolves descriptors through /proc/self/fd, to read a file's path or watch it with inotify, and
 * draws random bytes without blocking.
 */
#include "linux.h"

#include <cerrno>
#include <ctime>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/random.h>

namespace pelmor::platform::posix {

std::string KernelPath(int fd) {
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    std::string path(4096, '\0');
    const ssize_t length = sys::ReadLink(link.c_str(), path.data(), path.size());
    // readlink cuts a long path silently, so a full buffer counts as failure; a pipe's link has no
    // leading slash.
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size() || path[0] != '/') {
        if (length >= 0)
            errno = ENOENT;
        return std::string();
    }
    path.resize(static_cast<std::size_t>(length));
    return path;
}

ReleaseWatch::ReleaseWatch(int fd) : watch_(sys::InotifyInit(IN_NONBLOCK | IN_CLOEXEC)) {
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    // Unlinking a file that is still open raises IN_ATTRIB; IN_DELETE_SELF waits for the last
    // reference to go.
    if (watch_.Get() >= 0 && sys::InotifyAddWatch(watch_.Get(), link.c_str(),
                                                  IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF) < 0)
        watch_.Reset();
}

void ReleaseWatch::Wait(long microseconds) const {
    if (watch_.Get() < 0) {
        const timespec pause = {0, microseconds * 1000};
        sys::Nanosleep(&pause);
        return;
    }
    pollfd ready = {watch_.Get(), POLLIN, 0};
    // Rounded up: 1 microsecond becomes 1 ms, as a timeout of 0 would not wait.
    if (sys::Poll(&ready, 1, static_cast<int>((microseconds + 999) / 1000)) <= 0)
        return;
    char events[4096];
    // Empties the queue, or old events would end the next wait at once.
    while (sys::Read(watch_.Get(), events, sizeof events) > 0) {
    }
}

bool KernelRandomBytes(void *buffer, std::size_t size) {
    return sys::GetRandom(buffer, size, GRND_NONBLOCK) == static_cast<ssize_t>(size);
}

} // namespace pelmor::platform::posix
