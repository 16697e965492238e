// Seams through which tests reach the failure paths of the platform services.
// They belong to the platform layer, so the library itself holds no test code.
#ifndef PELMOR_PLATFORM_TESTING_H
#define PELMOR_PLATFORM_TESTING_H

namespace pelmor::platform::testing {

// Makes the n-th allocation or growth from now fail (1: the next one); 0
// lets every one succeed again.
void FailNthAllocation(unsigned n);

// Blocks allocated and not yet released, over the whole process.
long LiveBlocks();

// The size in bytes of a block that AllocateBlock or GrowBlock returned.
unsigned long BlockBytes(const void *block);

// The POSIX services only: the system calls of their reads and writes.
//
// Makes the n-th call from now fail with error (1: the next one); name picks
// one call ("open", "read", "write", "ftruncate", "fsync", "fsync_directory",
// "fchmod", "fchown", "rename", "unlink", "close", "flock", "inotify", "stat",
// "statfs", "statx", "epoll", "readlink", "flistxattr", "fgetxattr",
// "fsetxattr", "ioctl", "getrandom", "getrlimit", "poll", "mmap", "link",
// "futimens", "clock_gettime", "nanosleep", "getpwuid_r", "getgrgid_r"), null
// counts every call but the last four, which change no file and so fail only
// by name. n = 0 makes every call succeed again.
void FailNthSyscall(unsigned n, int error, const char *name = nullptr);

// As FailNthSyscall, but the process dies by SIGKILL just before the call,
// as a crash or a kill at that moment would leave things.
void KillAtNthSyscall(unsigned n, const char *name = nullptr);

// The name of the call that the armed fault failed, or null while none has.
const char *FailedSyscall();

// How many calls (of the name given, or all) were made since the fault was
// last armed or disarmed.
unsigned SyscallsCounted();

// Makes writers wait at most milliseconds for a lock held by another writer,
// and readers for an in-place write; 0 restores the usual wait.
void SetLockTimeout(unsigned milliseconds);

} // namespace pelmor::platform::testing

#endif // PELMOR_PLATFORM_TESTING_H
