// What the POSIX services take from Linux alone, in one place: the kernel's
// own path of an open file (/proc), the watch that wakes a waiting writer
// (inotify) and the kernel's random bytes (getrandom). Everything else in
// this folder is POSIX; another system would give these three its own way.
#ifndef PELMOR_POSIX_LINUX_H
#define PELMOR_POSIX_LINUX_H

#include "descriptor.h"

#include <cstddef>
#include <string>

namespace pelmor::platform::posix {

// The path by which the kernel knows an open file: its own answer, not a walk
// of the links. Empty, with errno ENOENT, where /proc is not mounted.
std::string KernelPath(int fd);

// Wakes a waiting locker as soon as the file it waits for may have been let
// go: a writer lets go of a lock file by removing and closing it, and of the
// file it wrote in place by closing it. Polling alone would let the holder's
// next write take the lock again before any sleeping waiter looks, and
// waiters would starve. Where inotify is missing the wait is a plain pause.
class ReleaseWatch {
  public:
    explicit ReleaseWatch(int fd);

    // Waits for a sign of release, at most microseconds.
    void Wait(long microseconds) const;

  private:
    Descriptor watch_;
};

// Fills buffer with size random bytes from the kernel, without waiting for
// its pool; false when it has none to give.
bool KernelRandomBytes(void *buffer, std::size_t size);

} // namespace pelmor::platform::posix

#endif // PELMOR_POSIX_LINUX_H
