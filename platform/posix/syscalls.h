// The system calls of the POSIX file services. Every one goes through a
// wrapper here rather than being called directly, so that tests can make any
// call fail, or the process die just before it (platform/testing.h), and so
// reach every failure path of a read or a write.
#ifndef PELMOR_POSIX_SYSCALLS_H
#define PELMOR_POSIX_SYSCALLS_H

#include <cstddef>
#include <cstdint>

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

struct group;
struct passwd;
struct pollfd;
struct rlimit;
struct statfs;

namespace pelmor::platform::posix::sys {

// Each wrapper has the arguments and results of the call it is named after.
int Open(const char *path, int flags, mode_t mode = 0);
int OpenAt(int directory, const char *name, int flags, mode_t mode = 0);
ssize_t Read(int fd, void *buffer, std::size_t count);
ssize_t PositionedRead(int fd, void *buffer, std::size_t count, off_t offset);
ssize_t Write(int fd, const void *buffer, std::size_t count);
ssize_t PositionedWrite(int fd, const void *buffer, std::size_t count, off_t offset);
int Truncate(int fd, off_t length);
int Fsync(int fd);
// fsync of a directory, apart from Fsync so that tests can tell them apart.
int FsyncDirectory(int fd);
int Fchmod(int fd, mode_t mode);
int Fchown(int fd, uid_t owner, gid_t group);
int Futimens(int fd, const struct timespec times[2]);
int RenameAt(int fromDirectory, const char *from, int toDirectory, const char *to);
int LinkAt(int fromDirectory, const char *from, int toDirectory, const char *to, int flags);
int UnlinkAt(int directory, const char *name);
// Always releases fd, as Linux's close does even when it reports an error.
int Close(int fd);
int Flock(int fd, int operation);
int InotifyInit(int flags);
int InotifyAddWatch(int fd, const char *path, std::uint32_t mask);
// The poll of an inotify descriptor that does not wait (its result), and the
// read of its queue: counted as inotify calls, apart from the poll and the
// reads that other waits and files make.
int InotifyPoll(int fd);
ssize_t InotifyRead(int fd, void *buffer, std::size_t count);
// epoll_create1 (close on exec), epoll_ctl adding fd for input with data,
// and epoll_wait that does not wait, giving the data of at most count (at
// most 8) ready descriptors.
int EpollCreate();
int EpollAdd(int epoll, int fd, std::uint64_t data);
int EpollReady(int epoll, std::uint64_t *data, int count);
// statx of path itself, not of what a link there leads to: its type and mode.
int LinkStatus(const char *path, mode_t *mode);
int Stat(const char *path, struct stat *info);
int Fstat(int fd, struct stat *info);
int FstatAt(int directory, const char *name, struct stat *info, int flags);
// statfs: what kind of file system holds path.
int Statfs(const char *path, struct statfs *info);
ssize_t ReadLink(const char *path, char *buffer, std::size_t size);
ssize_t Flistxattr(int fd, char *names, std::size_t size);
ssize_t Fgetxattr(int fd, const char *name, void *value, std::size_t size);
int Fsetxattr(int fd, const char *name, const void *value, std::size_t size, int flags);
// ioctl FS_IOC_GETFLAGS and FS_IOC_SETFLAGS: the inode flags that chattr sets.
int GetInodeFlags(int fd, int *flags);
int SetInodeFlags(int fd, int flags);
ssize_t GetRandom(void *buffer, std::size_t count, unsigned flags);
int GetRlimit(int resource, struct rlimit *limit);
int Poll(struct pollfd *fds, unsigned long count, int timeoutMilliseconds);
// clock_gettime, and nanosleep without the time left: no caller resumes an
// interrupted pause, each one checks its own deadline.
int ClockGettime(clockid_t clock, struct timespec *now);
int Nanosleep(const struct timespec *pause);
// getpwuid_r and getgrgid_r: the user and group databases, asked only of the
// maker of a companion that its owner or group alone would not prove.
int GetUser(uid_t user, struct passwd *entry, char *buffer, std::size_t size,
            struct passwd **found);
int GetGroup(gid_t group, struct group *entry, char *buffer, std::size_t size,
             struct group **found);
// An anonymous private mapping of size bytes, advised to use huge pages, or
// null (not MAP_FAILED) when it fails; and its release. A release is never made to fail: the
// mapping would only stay, and no caller could do better than go on.
void *MapMemory(std::size_t size);
void UnmapMemory(void *block, std::size_t size);

} // namespace pelmor::platform::posix::sys

#endif // PELMOR_POSIX_SYSCALLS_H
