#include "write_lock.h"
#include "file_replace.h"
#include "linux.h"
#include "testing.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace pelmor::platform::posix {
namespace {

std::atomic<unsigned> g_lockTimeout{kLockTimeoutMilliseconds};

// A writer opens the lock file again when another writer removed it between
// the open and the lock; a lock file replaced this often while one write
// waits is being fought over.
constexpr int kMaxOpenAttempts = 100;
// The longest pause between two tries of a lock, should the sign of its
// release be missed: short enough that a lock let go is soon taken, long
// enough to cost nothing while waiting.
constexpr long kMaxLockPauseMicroseconds = 20000;

mode_t LockMode(const struct stat &file) {
    return (file.st_mode & 0222) | 0200;
}

} // namespace

// flock cannot time out by itself, and an alarm would touch
// the host's signal handling, so the wait tries again whenever the holder
// may have let go, and at least every kMaxLockPauseMicroseconds. On a
// timeout errno is EWOULDBLOCK.
bool LockWithin(int fd, int operation) {
    if (sys::Flock(fd, operation | LOCK_NB) == 0)
        return true;
    if (errno != EWOULDBLOCK && errno != EINTR)
        return false;
    const std::int64_t deadline = MonotonicMilliseconds() + g_lockTimeout.load();
    // Set up after the first try, so that an uncontended lock costs one call.
    const ReleaseWatch watch(fd);
    for (;;) {
        if (sys::Flock(fd, operation | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        const std::int64_t left = deadline - MonotonicMilliseconds();
        if (left <= 0) {
            errno = EWOULDBLOCK;
            return false;
        }
        watch.Wait(std::min(kMaxLockPauseMicroseconds, static_cast<long>(left) * 1000));
    }
}

WriteLock::~WriteLock() {
    if (fd_.Get() >= 0)
        sys::UnlinkAt(directory_, name_.c_str());
}

bool WriteLock::Take(const Target &target) {
    directory_ = target.directory.Get();
    name_ = CompanionName(target.name, kLockSuffix);
    const std::int64_t deadline = MonotonicMilliseconds() + g_lockTimeout.load();
    for (int attempt = 0; attempt < kMaxOpenAttempts; ++attempt) {
        Descriptor lock(Open(target.status, deadline));
        struct stat held {};
        if (lock.Get() < 0 || !LockWithin(lock.Get(), LOCK_EX) ||
            sys::Fstat(lock.Get(), &held) != 0)
            return false;
        struct stat named {};
        if (sys::FstatAt(directory_, name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                return false;
        } else if (SameFile(held, named)) {
            fd_.Reset(lock.Release());
            return SetPermissions(held, target.status);
        }
        if (MonotonicMilliseconds() >= deadline) {
            errno = EWOULDBLOCK;
            return false;
        }
    }
    return false;
}

// Opens or creates the lock file. A lock file just created by another
// writer may not have its permissions yet; it is tried again meanwhile.
int WriteLock::Open(const struct stat &file, std::int64_t deadline) const {
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    for (;;) {
        const int fd = sys::OpenAt(directory_, name_.c_str(), flags, LockMode(file));
        if (fd >= 0 || errno != EACCES || MonotonicMilliseconds() >= deadline)
            return fd;
        const timespec pause = {0, 1000000};
        nanosleep(&pause, nullptr);
    }
}

// The creator of the lock file gives it the file's write permissions,
// group and (where it may) owner, since umask may have taken permissions
// away, and a lock file left by a killed writer must still open for the
// file's other writers.
bool WriteLock::SetPermissions(const struct stat &held, const struct stat &file) {
    if (held.st_uid != geteuid())
        return true;
    const mode_t mode = LockMode(file);
    if ((held.st_mode & 07777) != mode && sys::Fchmod(fd_.Get(), mode) != 0)
        return false;
    if (held.st_uid != file.st_uid && geteuid() == 0)
        return sys::Fchown(fd_.Get(), file.st_uid, file.st_gid) == 0;
    return held.st_gid == file.st_gid || GiveGroup(fd_.Get(), file.st_gid);
}

unsigned ReadWaitMilliseconds() {
    return g_lockTimeout.load();
}

} // namespace pelmor::platform::posix

namespace pelmor::platform::testing {

void SetLockTimeout(unsigned milliseconds) {
    posix::g_lockTimeout.store(milliseconds != 0 ? milliseconds : posix::kLockTimeoutMilliseconds);
}

} // namespace pelmor::platform::testing
