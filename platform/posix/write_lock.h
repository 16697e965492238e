// The locks of a write: the writers' lock on a companion file, and the waits
// for the flock of another process, each bounded by the lock timeout.
#ifndef PELMOR_POSIX_WRITE_LOCK_H
#define PELMOR_POSIX_WRITE_LOCK_H

#include "companions.h"

#include <cstdint>
#include <string>

#include <sys/stat.h>

namespace pelmor::platform::posix {

// Takes the flock lock operation (LOCK_EX or LOCK_SH) on fd, waiting at most
// the lock timeout. On a timeout errno is EWOULDBLOCK.
bool LockWithin(int fd, int operation);

// Writers exclude each other with flock on a lock file beside the file, not
// on the file itself: anyone who may read a file may flock it, so a lock on
// the file could be held by a mere reader and stop every writer. The lock
// file carries only the write permissions of the file (no read bit), and a
// file may be opened only with a permission it grants, so only those who may
// write the file can take the lock. flock belongs to the open file, so the
// threads of one process exclude each other too. The last writer removes the
// lock file; a writer that got the lock checks that the name still leads to
// the file it locked, and locks again when it does not.
class WriteLock {
  public:
    WriteLock() = default;
    WriteLock(const WriteLock &) = delete;
    WriteLock &operator=(const WriteLock &) = delete;
    ~WriteLock();

    // Takes the lock of the target's file, waiting at most the lock timeout
    // (EWOULDBLOCK then).
    bool Take(const Target &target);

  private:
    int Open(const struct stat &file, std::int64_t deadline) const;
    bool SetPermissions(const struct stat &held, const struct stat &file);

    Descriptor fd_;
    int directory_ = -1;
    std::string name_;
};

} // namespace pelmor::platform::posix

#endif // PELMOR_POSIX_WRITE_LOCK_H
