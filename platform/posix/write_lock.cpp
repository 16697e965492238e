#include "write_lock.h"
#include "file_replace.h"
#include "linux.h"
#include "testing.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <mutex>

#include <fcntl.h>
#include <pthread.h>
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

// The descriptors that writes of this process may hold a flock through, and
// the lock that keeps fork() out while the list or a guarded descriptor
// changes.
std::mutex g_guardsMutex;
ForkGuard *g_guards = nullptr;

} // namespace

ForkGuard::ForkGuard(Descriptor &descriptor) : descriptor_(descriptor) {
    const std::lock_guard<std::mutex> lock(g_guardsMutex);
    next_ = g_guards;
    if (next_ != nullptr)
        next_->previous_ = this;
    g_guards = this;
}

ForkGuard::~ForkGuard() {
    const std::lock_guard<std::mutex> lock(g_guardsMutex);
    // In a child of fork() the list was emptied, and this guard with it.
    if (g_guards != this && previous_ == nullptr)
        return;
    (previous_ != nullptr ? previous_->next_ : g_guards) = next_;
    if (next_ != nullptr)
        next_->previous_ = previous_;
}

void ForkGuard::Lock() {
    g_guardsMutex.lock();
}

void ForkGuard::Unlock() {
    g_guardsMutex.unlock();
}

// The child has only the thread that forked; the writes of the others never
// end there. Their descriptors are given up, so that what the child does
// later, or the guards of the forking thread, touch nothing of the parent's.
void ForkGuard::DropInChild() {
    for (ForkGuard *guard = g_guards; guard != nullptr;) {
        ForkGuard *const next = guard->next_;
        if (guard->descriptor_.Get() >= 0)
            sys::Close(guard->descriptor_.Release());
        guard->previous_ = nullptr;
        guard->next_ = nullptr;
        guard = next;
    }
    g_guards = nullptr;
    g_guardsMutex.unlock();
}

// Set up when the library is loaded, before any write can run.
const int ForkGuard::forkHandlers_ =
    pthread_atfork(&ForkGuard::Lock, &ForkGuard::Unlock, &ForkGuard::DropInChild);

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

// flock is not fair: a holder that writes again at once would take the lock
// again before a waiter of another process wakes, so a waiter marks the
// lock file (a size of one byte), and a holder that finds it marked leaves
// the lock file in place: the waiter then takes the lock on it and finds the
// name still leading to it. Unmarked, the holder removes the name first, so
// that a writer that gets the lock next finds it gone and opens the lock file
// anew.
WriteLock::~WriteLock() {
    if (!held_)
        return;
    struct stat now {};
    if (sys::Fstat(fd_.Get(), &now) != 0 || now.st_size == 0)
        sys::UnlinkAt(directory_, name_.c_str());
    sys::Flock(fd_.Get(), LOCK_UN);
}

// Takes the lock on the open lock file, marking it while it waits.
bool WriteLock::Lock() {
    if (sys::Flock(fd_.Get(), LOCK_EX | LOCK_NB) == 0)
        return true;
    if (errno != EWOULDBLOCK && errno != EINTR)
        return false;
    // Only a sign for the holder: a mark that cannot be made costs this
    // writer its turn at worst.
    sys::Truncate(fd_.Get(), 1);
    return LockWithin(fd_.Get(), LOCK_EX);
}

bool WriteLock::Take(const Target &target) {
    directory_ = target.directory.Get();
    name_ = CompanionName(target.name, kLockSuffix);
    const std::int64_t deadline = MonotonicMilliseconds() + g_lockTimeout.load();
    for (int attempt = 0; attempt < kMaxOpenAttempts; ++attempt) {
        struct stat held {};
        if (!Open(target.status, deadline) || !Lock())
            return false;
        struct stat named {};
        if (sys::Fstat(fd_.Get(), &held) != 0 ||
            (sys::FstatAt(directory_, name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 &&
             errno != ENOENT)) {
            const int error = errno;
            sys::Flock(fd_.Get(), LOCK_UN);
            errno = error;
            return false;
        }
        if (SameFile(held, named)) {
            held_ = true;
            // The marks of waiters until now are answered by this turn; one
            // left in place only keeps the lock file a turn longer.
            if (held.st_size != 0)
                sys::Truncate(fd_.Get(), 0);
            return SetPermissions(held, target.status);
        }
        sys::Flock(fd_.Get(), LOCK_UN);
        if (MonotonicMilliseconds() >= deadline) {
            errno = EWOULDBLOCK;
            return false;
        }
    }
    return false;
}

// Opens the lock file, or creates it where there is none. Between the two
// another writer may create it (EEXIST) or remove it, and one just created
// by another writer may not have its permissions yet (EACCES): each is
// tried again until the deadline.
bool WriteLock::Open(const struct stat &file, std::int64_t deadline) {
    const int flags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    for (;;) {
        guard_.Open([&] {
            const int fd = sys::OpenAt(directory_, name_.c_str(), flags);
            return fd >= 0 || errno != ENOENT
                       ? fd
                       : sys::OpenAt(directory_, name_.c_str(), flags | O_CREAT | O_EXCL,
                                     LockMode(file));
        });
        if (fd_.Get() >= 0)
            return true;
        if ((errno != EEXIST && errno != EACCES) || MonotonicMilliseconds() >= deadline)
            return false;
        if (errno == EACCES) {
            const timespec pause = {0, 1000000};
            nanosleep(&pause, nullptr);
        }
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
