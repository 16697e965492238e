// The locks of a write: the writers' lock on a companion file, and the waits
// for the flock of another process, each bounded by the lock timeout.
#ifndef PELMOR_POSIX_WRITE_LOCK_H
#define PELMOR_POSIX_WRITE_LOCK_H

#include "descriptor.h"
#include "status.h"
#include "write_target.h"

#include <cstdint>
#include <string>
#include <utility>

#include <sys/stat.h>

namespace pelmor::platform::posix {

// Takes the flock lock operation (LOCK_EX or LOCK_SH) on fd, waiting at most
// the lock timeout; a timeout fails with EWOULDBLOCK.
Status LockWithin(int fd, int operation);

// A descriptor through which a write of this process may hold a flock. A
// child made by fork() shares the open file, and with it the lock: closing
// the parent's descriptor would not let go while the child keeps its copy.
// So a write lets go with LOCK_UN before it closes, and a child closes, at
// once (pthread_atfork), every such descriptor it inherited, without
// LOCK_UN, which would let go of the parent's lock: a parent killed in the
// middle of a write then leaves no lock held by a child that lives on. The
// descriptors are kept in one list of the process, as the system's own
// service keeps its open files; nothing but the child's handler reads it.
class ForkGuard {
  public:
    explicit ForkGuard(Descriptor &descriptor);
    ForkGuard(const ForkGuard &) = delete;
    ForkGuard &operator=(const ForkGuard &) = delete;
    ~ForkGuard();

    // Closes what the descriptor holds and gives it what open returns, with
    // no fork between the open and the descriptor's taking it.
    template <class Opener> void Open(Opener &&open) {
        Lock();
        descriptor_.Reset();
        descriptor_.Reset(std::forward<Opener>(open)());
        Unlock();
    }

  private:
    static void Lock();
    static void Unlock();
    static void DropInChild();
    static const int forkHandlers_;

    Descriptor &descriptor_;
    ForkGuard *previous_ = nullptr;
    ForkGuard *next_ = nullptr;
};

// Writers exclude each other with flock on a lock file beside the file, not
// on the file itself: anyone who may read a file may flock it, so a lock on
// the file could be held by a mere reader and stop every writer. The lock
// file carries only the write permissions of the file (no read bit), and a
// file may be opened only with a permission it grants, so only those who may
// write the file can take the lock. flock belongs to the open file, so the
// threads of one process exclude each other too. The last writer removes the
// lock file (one marked by a waiter stays for it); a writer that got the lock
// checks that the name still leads to
// the file it locked, and locks again when it does not. A lock file is used
// only when a writer of the file made it (TrustedCompanion); what someone
// else put under its name is passed over for the next name, and a lock file
// appears under its name complete, with its permissions.
class WriteLock {
  public:
    WriteLock() = default;
    WriteLock(const WriteLock &) = delete;
    WriteLock &operator=(const WriteLock &) = delete;
    ~WriteLock();

    // Takes the lock of the target's file, waiting at most the lock timeout
    // (EWOULDBLOCK then).
    Status Take(const Target &target);

  private:
    enum class LockOpen { Opened, PassedOver, Again, Failed };
    Status Open(const Target &target, const std::string &base, std::int64_t deadline);
    LockOpen OpenNamed(const Target &target);
    LockOpen Create(const Target &target);
    Status Lock();
    bool SetPermissions(const struct stat &held, const struct stat &file);

    Descriptor fd_;
    ForkGuard guard_{fd_};
    bool held_ = false;
    int directory_ = -1;
    std::string name_;
};

} // namespace pelmor::platform::posix

#endif // PELMOR_POSIX_WRITE_LOCK_H
