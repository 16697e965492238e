#include "write_lock.h"
#include "companion_trust.h"
#include "companions.h"
#include "journal.h"
#include "linux.h"
#include "wait_limit.h"
#include "write_types.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <mutex>

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

namespace pelmor::platform::posix {
namespace {

// A writer opens the lock file again when another writer removed it between
// the open and the lock; a lock file replaced this often while one write
// waits is being fought over.
constexpr int kMaxOpenAttempts = 100;
// The longest pause between two tries of a lock, should the sign of its
// release be missed: short enough that a lock let go is soon taken, long
// enough to cost nothing while waiting.
constexpr long kMaxLockPauseMicroseconds = 20000;
// How long a writer that finds the lock file marked by a waiter waits for
// it to take its turn: the waiter is woken when the lock file is closed, and
// takes the lock well within this time unless the machine is very busy.
constexpr std::int64_t kWaiterTurnMilliseconds = 200;

// Names a writer tries for the lock file, in this order, passing over one
// that someone who could not write the file holds (another user's file in a
// shared folder, a link, a directory, a FIFO): every writer passes over the
// same names, so all of them meet at the first one that a writer made.
constexpr int kLockNames = 8;

mode_t LockMode(const struct stat &file) {
    return (file.st_mode & 0222) | 0200;
}

std::string LockName(const std::string &base, int index) {
    return index == 0 ? base : base + "." + std::to_string(index);
}

// Whether an open of a lock file failed because of what lies under its name
// (a link, a directory, a FIFO without reader, a file this user may not
// open), which may be passed over when a writer of the file did not make it.
bool OpenedSomethingElse(int error) {
    return error == ELOOP || error == EISDIR || error == ENXIO || error == EACCES ||
           error == ENOTDIR || error == EOPNOTSUPP;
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
// may have let go, and at least every kMaxLockPauseMicroseconds.
Status LockWithin(int fd, int operation) {
    if (sys::Flock(fd, operation | LOCK_NB) == 0)
        return Status();
    if (errno != EWOULDBLOCK && errno != EINTR)
        return Status::OfLastCall();
    const std::int64_t deadline = MonotonicMilliseconds() + WaitLimitMilliseconds();
    // Set up after the first try, so that an uncontended lock costs one call.
    const ReleaseWatch watch(fd);
    for (;;) {
        if (sys::Flock(fd, operation | LOCK_NB) == 0)
            return Status();
        if (errno != EWOULDBLOCK && errno != EINTR)
            return Status::OfLastCall();
        const std::int64_t left = deadline - MonotonicMilliseconds();
        if (left <= 0)
            return Status::Error(EWOULDBLOCK);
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

// Takes the lock on the open lock file, marking it while it waits. A lock
// file already marked has a waiter, which the last holder woke: its turn
// comes first, since a writer that comes back at once would otherwise take
// the lock again before the waiter wakes, time after time. So this writer
// waits until the waiter has taken the lock (and cleared the mark), or a
// bounded time, should the waiter have given up.
Status WriteLock::Lock() {
    const std::int64_t turnEnds = MonotonicMilliseconds() + kWaiterTurnMilliseconds;
    for (struct stat status{}; sys::Fstat(fd_.Get(), &status) == 0 && status.st_size != 0 &&
                               MonotonicMilliseconds() < turnEnds;) {
        const timespec pause = {0, 1000000};
        sys::Nanosleep(&pause);
    }
    if (sys::Flock(fd_.Get(), LOCK_EX | LOCK_NB) == 0)
        return Status();
    if (errno != EWOULDBLOCK && errno != EINTR)
        return Status::OfLastCall();
    // Only a sign for the holder: a mark that cannot be made costs this
    // writer its turn at worst.
    sys::Truncate(fd_.Get(), 1);
    return LockWithin(fd_.Get(), LOCK_EX);
}

Status WriteLock::Take(const Target &target) {
    directory_ = target.directory.Get();
    const std::string base = CompanionName(target.name, kLockSuffix);
    const std::int64_t deadline = MonotonicMilliseconds() + WaitLimitMilliseconds();
    for (int attempt = 0; attempt < kMaxOpenAttempts; ++attempt) {
        struct stat held {};
        if (const Status opened = Open(target, base, deadline); !opened.ok())
            return opened;
        if (const Status locked = Lock(); !locked.ok())
            return locked;
        struct stat named {};
        if (sys::Fstat(fd_.Get(), &held) != 0 ||
            (sys::FstatAt(directory_, name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 &&
             errno != ENOENT)) {
            const Status failed = Status::OfLastCall();
            sys::Flock(fd_.Get(), LOCK_UN);
            return failed;
        }
        if (SameFile(held, named)) {
            held_ = true;
            // The marks of waiters until now are answered by this turn; one
            // left in place only keeps the lock file a turn longer.
            if (held.st_size != 0)
                sys::Truncate(fd_.Get(), 0);
            return SetPermissions(held, target.status) ? Status() : Status::OfLastCall();
        }
        sys::Flock(fd_.Get(), LOCK_UN);
        if (MonotonicMilliseconds() >= deadline)
            return Status::Error(EWOULDBLOCK);
    }
    return Status::OfLastCall();
}

// Opens the first lock file that a writer of the file made, or creates it
// under the first free name. Between the open and the creation another
// writer may create it (EEXIST) or remove it: each is tried again until the
// deadline. With every name held by others, the write fails (EEXIST).
Status WriteLock::Open(const Target &target, const std::string &base, std::int64_t deadline) {
    for (int index = 0; index < kLockNames;) {
        name_ = LockName(base, index);
        const LockOpen opened = OpenNamed(target);
        if (opened == LockOpen::Opened)
            return Status();
        if (opened == LockOpen::Failed)
            return Status::OfLastCall();
        if (opened == LockOpen::PassedOver) {
            ++index;
            continue;
        }
        if (MonotonicMilliseconds() >= deadline)
            return Status::Error(EWOULDBLOCK);
    }
    return Status::Error(EEXIST);
}

// Opens the lock file name_ without O_CREAT: with fs.protected_regular,
// O_CREAT on another user's file in a sticky folder fails with EACCES,
// however the file may be opened otherwise.
WriteLock::LockOpen WriteLock::OpenNamed(const Target &target) {
    const int flags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    guard_.Open([&] { return sys::OpenAt(directory_, name_.c_str(), flags); });
    if (fd_.Get() < 0 && errno == ENOENT)
        return Create(target);
    struct stat status {};
    if (fd_.Get() >= 0) {
        if (sys::Fstat(fd_.Get(), &status) != 0)
            return LockOpen::Failed;
        // One that its holder removed meanwhile is opened again.
        if (status.st_nlink == 0) {
            fd_.Reset();
            return LockOpen::Again;
        }
        if (TrustedCompanion(status, target.status, target.directoryPath, target.file.Get()))
            return LockOpen::Opened;
        fd_.Reset();
        return LockOpen::PassedOver;
    }
    const int error = errno;
    if (!OpenedSomethingElse(error))
        return LockOpen::Failed;
    // A lock file of a writer that this user may not open (one whom the
    // file's ACL lets write, whose lock file has its own group) is waited
    // for: its holder removes it when done.
    if (sys::FstatAt(directory_, name_.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        TrustedCompanion(status, target.status, target.directoryPath, target.file.Get())) {
        const timespec pause = {0, 1000000};
        sys::Nanosleep(&pause);
        return LockOpen::Again;
    }
    return LockOpen::PassedOver;
}

// Creates the lock file complete: made without a name, given the file's
// group (and, by root, owner) and write permissions, and only then linked
// under name_, so that a writer killed meanwhile leaves no lock file that
// the file's other writers cannot open. Without O_TMPFILE or /proc it is
// created under its name and given its permissions after.
WriteLock::LockOpen WriteLock::Create(const Target &target) {
    const struct stat &file = target.status;
    guard_.Open([&] {
#ifdef O_TMPFILE
        return sys::OpenAt(directory_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0200);
#else
        errno = EOPNOTSUPP;
        return -1;
#endif
    });
    if (fd_.Get() >= 0) {
        const bool owned = geteuid() != 0 || sys::Fchown(fd_.Get(), file.st_uid, file.st_gid) == 0;
        const std::string self = "/proc/self/fd/" + std::to_string(fd_.Get());
        if (!owned || !GiveGroup(fd_.Get(), file.st_gid) ||
            sys::Fchmod(fd_.Get(), LockMode(file)) != 0)
            return LockOpen::Failed;
        if (sys::LinkAt(AT_FDCWD, self.c_str(), directory_, name_.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return LockOpen::Opened;
        fd_.Reset();
        if (errno == EEXIST)
            return LockOpen::Again;
        if (errno != ENOENT)
            return OpenedSomethingElse(errno) ? LockOpen::PassedOver : LockOpen::Failed;
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        return LockOpen::Failed;
    }
    guard_.Open([&] {
        return sys::OpenAt(directory_, name_.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                           LockMode(file));
    });
    if (fd_.Get() >= 0)
        return LockOpen::Opened;
    return errno == EEXIST ? LockOpen::Again : LockOpen::Failed;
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

} // namespace pelmor::platform::posix
