// What the POSIX profile write tells besides its result.
#ifndef PELMOR_POSIX_PROFILE_WRITE_H
#define PELMOR_POSIX_PROFILE_WRITE_H

namespace pelmor::platform::posix {

// The errno of this thread's last WriteProfileString or WriteTableEntry,
// taken where that write failed, so that no later call can change it, as
// Windows keeps a thread's last error; 0 after a success, and after a write
// that the edit refused, for which the system has no reason.
int LastWriteError();
} // namespace pelmor::platform::posix

#endif // PELMOR_POSIX_PROFILE_WRITE_H
