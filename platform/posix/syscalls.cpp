/*
 * Wraps the system calls of the POSIX file services so that a test can make a chosen one fail, or
 * kill the process at it. Apart from UnmapMemory, a wrapper first asks Faulted; when that answers
 * true, the wrapper reports failure without the real call, except Close, which still frees the
 * descriptor. One table of rows gives each kind of call its enum value, its test name and whether
 * it counts. The testing functions at the end arm the fault and read back what happened, through
 * atomics shared by the whole process, so only one fault is armed at a time.
 */
#include "syscalls.h"
#include "testing.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

namespace pelmor::platform::posix::sys {
namespace {

// Whether a call counts, and can be failed, when a test arms a fault for
// every call, or only when it names the call. Reading the clock and pausing
// change no file, so a fault in them is asked for by name; counting them in
// every call would only move the count at which a test meets the calls that
// do.
constexpr bool kEveryCall = true;
constexpr bool kByNameOnly = false;

// One row for each call: how the code names it, how a test names it, and
// whether it counts among every call.
#define PELMOR_POSIX_SYSCALLS(X)                                                                   \
    X(Open, "open", kEveryCall)                                                                    \
    X(Read, "read", kEveryCall)                                                                    \
    X(Write, "write", kEveryCall)                                                                  \
    X(Truncate, "ftruncate", kEveryCall)                                                           \
    X(Fsync, "fsync", kEveryCall)                                                                  \
    X(FsyncDirectory, "fsync_directory", kEveryCall)                                               \
    X(Fchmod, "fchmod", kEveryCall)                                                                \
    X(Fchown, "fchown", kEveryCall)                                                                \
    X(Rename, "rename", kEveryCall)                                                                \
    X(Unlink, "unlink", kEveryCall)                                                                \
    X(Close, "close", kEveryCall)                                                                  \
    X(Flock, "flock", kEveryCall)                                                                  \
    X(Inotify, "inotify", kEveryCall)                                                              \
    X(Stat, "stat", kEveryCall)                                                                    \
    X(Statfs, "statfs", kEveryCall)                                                                \
    X(Statx, "statx", kEveryCall)                                                                  \
    X(Epoll, "epoll", kEveryCall)                                                                  \
    X(Readlink, "readlink", kEveryCall)                                                            \
    X(Flistxattr, "flistxattr", kEveryCall)                                                        \
    X(Fgetxattr, "fgetxattr", kEveryCall)                                                          \
    X(Fsetxattr, "fsetxattr", kEveryCall)                                                          \
    X(Ioctl, "ioctl", kEveryCall)                                                                  \
    X(Getrandom, "getrandom", kEveryCall)                                                          \
    X(Getrlimit, "getrlimit", kEveryCall)                                                          \
    X(Poll, "poll", kEveryCall)                                                                    \
    X(Mmap, "mmap", kEveryCall)                                                                    \
    X(Link, "link", kEveryCall)                                                                    \
    X(Futimens, "futimens", kEveryCall)                                                            \
    X(ClockGettime, "clock_gettime", kByNameOnly)                                                  \
    X(Nanosleep, "nanosleep", kByNameOnly)                                                         \
    X(GetUser, "getpwuid_r", kByNameOnly)                                                          \
    X(GetGroup, "getgrgid_r", kByNameOnly)

// The enum and kCalls expand the same rows in the same order, so a value is also its row's index:
// Open is 0, Read 1, Write 2. Count comes last and so equals the number of rows.
enum class Call {
#define PELMOR_POSIX_CALL_ENUM(call, name, counted) call,
    PELMOR_POSIX_SYSCALLS(PELMOR_POSIX_CALL_ENUM)
#undef PELMOR_POSIX_CALL_ENUM
        Count,
};

struct CallRow {
    const char *name;
    bool countedInEveryCall;
};

constexpr CallRow kCalls[] = {
#define PELMOR_POSIX_CALL_ROW(call, name, counted) {name, counted},
    PELMOR_POSIX_SYSCALLS(PELMOR_POSIX_CALL_ROW)
#undef PELMOR_POSIX_CALL_ROW
};

// The armed fault, process-wide as the calls themselves are. Any = every call
// counts; otherwise only the one named.
constexpr int kAnyCall = -1;
// Matching calls left until the fault, that call included: 1 fails the next one, 0 means that
// nothing is armed.
std::atomic<unsigned> g_callsUntilFault{0};
std::atomic<int> g_faultCall{kAnyCall};
std::atomic<int> g_faultError{0};
std::atomic<bool> g_faultKills{false};
// Goes up for matching calls even when nothing is armed, so a first run can tell a test how many
// calls there are to fail.
std::atomic<unsigned> g_callsCounted{0};
// Points to a string literal in kCalls, so it stays valid for the life of the process.
std::atomic<const char *> g_faulted{nullptr};

// True when this call is the one to fail; errno is then set. A fault that
// kills ends the process here, before the call is made.
bool Faulted(Call call) {
    const int filter = g_faultCall.load(std::memory_order_relaxed);
    const auto index = static_cast<int>(call);
    // With no name armed, the row's own flag decides; with a name, only that row passes, whether
    // or not it counts among every call.
    if (filter == kAnyCall ? !kCalls[index].countedInEveryCall : filter != index)
        return false;
    g_callsCounted.fetch_add(1, std::memory_order_relaxed);
    unsigned remaining = g_callsUntilFault.load();
    // Armed with 3, the first two matching calls take the count to 2 and then 1 and go ahead; the
    // third finds 1, takes it to 0 and fails. Later calls find 0, so a fault strikes once.
    while (remaining != 0) {
        // The exchange lets just one thread take each number, so two threads cannot both be the
        // failing call. When it fails, even spuriously, remaining is loaded afresh and the loop
        // tests it for 0 again.
        if (!g_callsUntilFault.compare_exchange_weak(remaining, remaining - 1))
            continue;
        if (remaining != 1)
            return false;
        if (g_faultKills.load())
            kill(getpid(), SIGKILL);
        g_faulted.store(kCalls[index].name);
        // Set last, right before the return, because the wrappers hand this errno to their callers
        // as the reason of the failed call.
        errno = g_faultError.load();
        return true;
    }
    return false;
}

// Turns a test's name for a call into its index. A name that is in no row gives a value that
// Faulted never meets, so nothing fails and the count of calls stays 0.
int CallIndex(const char *name) {
    if (name == nullptr)
        return kAnyCall;
    for (int i = 0; i < static_cast<int>(Call::Count); ++i) {
        if (std::strcmp(kCalls[i].name, name) == 0)
            return i;
    }
    return static_cast<int>(Call::Count); // matches no call
}

// Starts a new experiment and forgets the results of the last one. With n of 0 nothing will fail,
// but the matching calls are still counted.
void Arm(unsigned n, int error, bool kills, const char *name) {
    // The count is zeroed first and set last, so that while the other fields change there is no
    // count for another thread's call to run down.
    g_callsUntilFault.store(0);
    g_faultCall.store(CallIndex(name));
    g_faultError.store(error);
    g_faultKills.store(kills);
    g_callsCounted.store(0);
    g_faulted.store(nullptr);
    g_callsUntilFault.store(n);
}

} // namespace

int Open(const char *path, int flags, mode_t mode) {
    return Faulted(Call::Open) ? -1 : open(path, flags, mode);
}

// Shares the name "open" with Open, so a fault armed for that name counts the calls of both. The
// same holds for the positioned reads and writes and for the stat family below.
int OpenAt(int directory, const char *name, int flags, mode_t mode) {
    return Faulted(Call::Open) ? -1 : openat(directory, name, flags, mode);
}

ssize_t Read(int fd, void *buffer, std::size_t count) {
    return Faulted(Call::Read) ? -1 : read(fd, buffer, count);
}

ssize_t PositionedRead(int fd, void *buffer, std::size_t count, off_t offset) {
    return Faulted(Call::Read) ? -1 : pread(fd, buffer, count, offset);
}

// May write fewer bytes than asked and is not retried after a signal; the loop that finishes a
// write belongs to the caller.
ssize_t Write(int fd, const void *buffer, std::size_t count) {
    return Faulted(Call::Write) ? -1 : write(fd, buffer, count);
}

ssize_t PositionedWrite(int fd, const void *buffer, std::size_t count, off_t offset) {
    return Faulted(Call::Write) ? -1 : pwrite(fd, buffer, count, offset);
}

int Truncate(int fd, off_t length) {
    return Faulted(Call::Truncate) ? -1 : ftruncate(fd, length);
}

int Fsync(int fd) {
    return Faulted(Call::Fsync) ? -1 : fsync(fd);
}

// The same system call as Fsync under a name of its own, because the two failures matter
// differently: ReplaceByRename fails when the file cannot be flushed, but not when the directory
// cannot.
int FsyncDirectory(int fd) {
    return Faulted(Call::FsyncDirectory) ? -1 : fsync(fd);
}

int Fchmod(int fd, mode_t mode) {
    return Faulted(Call::Fchmod) ? -1 : fchmod(fd, mode);
}

int Futimens(int fd, const struct timespec times[2]) {
    return Faulted(Call::Futimens) ? -1 : futimens(fd, times);
}

int Fchown(int fd, uid_t owner, gid_t group) {
    return Faulted(Call::Fchown) ? -1 : fchown(fd, owner, group);
}

int RenameAt(int fromDirectory, const char *from, int toDirectory, const char *to) {
    return Faulted(Call::Rename) ? -1 : renameat(fromDirectory, from, toDirectory, to);
}

int LinkAt(int fromDirectory, const char *from, int toDirectory, const char *to, int flags) {
    return Faulted(Call::Link) ? -1 : linkat(fromDirectory, from, toDirectory, to, flags);
}

// With flags of 0 a directory is not removed: Linux answers EISDIR, which CreateTemporary takes as
// a sign to choose another name.
int UnlinkAt(int directory, const char *name) {
    return Faulted(Call::Unlink) ? -1 : unlinkat(directory, name, 0);
}

// Closes the descriptor even when the fault strikes, so that a test of a failing close does not
// leak it.
int Close(int fd) {
    const bool faulted = Faulted(Call::Close);
    // The real close may overwrite errno, so the fault's value is kept across it.
    const int error = errno;
    const int closed = close(fd);
    if (!faulted)
        return closed;
    errno = error;
    return -1;
}

int Flock(int fd, int operation) {
    return Faulted(Call::Flock) ? -1 : flock(fd, operation);
}

int InotifyInit(int flags) {
    return Faulted(Call::Inotify) ? -1 : inotify_init1(flags);
}

int InotifyAddWatch(int fd, const char *path, std::uint32_t mask) {
    return Faulted(Call::Inotify) ? -1 : inotify_add_watch(fd, path, mask);
}

// A timeout of 0 makes this a question rather than a wait: 1 when something is ready, 0 when
// nothing is, -1 on failure.
int InotifyPoll(int fd) {
    if (Faulted(Call::Inotify))
        return -1;
    pollfd ready = {fd, POLLIN, 0};
    return poll(&ready, 1, 0);
}

ssize_t InotifyRead(int fd, void *buffer, std::size_t count) {
    return Faulted(Call::Inotify) ? -1 : read(fd, buffer, count);
}

int EpollCreate() {
    return Faulted(Call::Epoll) ? -1 : epoll_create1(EPOLL_CLOEXEC);
}

// The caller's data, not the descriptor, is what EpollReady gives back, so it must be enough to
// tell the watched descriptors apart.
int EpollAdd(int epoll, int fd, std::uint64_t data) {
    if (Faulted(Call::Epoll))
        return -1;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = data;
    return epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event);
}

// Never waits, and gives at most 8 entries a call: a count of 20 is cut to 8. Since EpollAdd asks
// for level-triggered events, a descriptor left out stays ready for a later call.
int EpollReady(int epoll, std::uint64_t *data, int count) {
    if (Faulted(Call::Epoll))
        return -1;
    constexpr int kMost = 8;
    epoll_event events[kMost];
    const int ready = epoll_wait(epoll, events, count < kMost ? count : kMost, 0);
    // When epoll_wait fails, ready is -1 and the loop does not run, so data is left as it was.
    for (int i = 0; i < ready; ++i)
        data[i] = events[i].data.u64;
    return ready;
}

// Describes a symbolic link itself rather than its target. Only the type is asked for, so use the
// file type bits of mode and not the permissions. On failure mode is left unset.
int LinkStatus(const char *path, mode_t *mode) {
    if (Faulted(Call::Statx))
        return -1;
    struct statx status {};
    if (statx(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW, STATX_TYPE, &status) != 0)
        return -1;
    *mode = status.stx_mode;
    return 0;
}

int Stat(const char *path, struct stat *info) {
    return Faulted(Call::Stat) ? -1 : stat(path, info);
}

int Fstat(int fd, struct stat *info) {
    return Faulted(Call::Stat) ? -1 : fstat(fd, info);
}

int FstatAt(int directory, const char *name, struct stat *info, int flags) {
    return Faulted(Call::Stat) ? -1 : fstatat(directory, name, info, flags);
}

int Statfs(const char *path, struct statfs *info) {
    return Faulted(Call::Statfs) ? -1 : statfs(path, info);
}

ssize_t ReadLink(const char *path, char *buffer, std::size_t size) {
    return Faulted(Call::Readlink) ? -1 : readlink(path, buffer, size);
}

ssize_t Flistxattr(int fd, char *names, std::size_t size) {
    return Faulted(Call::Flistxattr) ? -1 : flistxattr(fd, names, size);
}

// With a size of 0 it returns the length of the value and copies nothing. CopyExtendedAttribute
// asks that way first, so reading one attribute takes two counted calls.
ssize_t Fgetxattr(int fd, const char *name, void *value, std::size_t size) {
    return Faulted(Call::Fgetxattr) ? -1 : fgetxattr(fd, name, value, size);
}

int Fsetxattr(int fd, const char *name, const void *value, std::size_t size, int flags) {
    return Faulted(Call::Fsetxattr) ? -1 : fsetxattr(fd, name, value, size, flags);
}

// Reading and setting share the name "ioctl". In CopyInodeFlags, when the flags differ, the first
// two calls read both files, the third sets and the fourth reads back, so a count of 3 fails the
// setting.
int GetInodeFlags(int fd, int *flags) {
    return Faulted(Call::Ioctl) ? -1 : ioctl(fd, FS_IOC_GETFLAGS, flags);
}

int SetInodeFlags(int fd, int flags) {
    return Faulted(Call::Ioctl) ? -1 : ioctl(fd, FS_IOC_SETFLAGS, &flags);
}

// May return fewer bytes than count, so the result must be checked against it and not only against
// -1.
ssize_t GetRandom(void *buffer, std::size_t count, unsigned flags) {
    return Faulted(Call::Getrandom) ? -1 : getrandom(buffer, count, flags);
}

int GetRlimit(int resource, struct rlimit *limit) {
    return Faulted(Call::Getrlimit) ? -1 : getrlimit(resource, limit);
}

int Poll(struct pollfd *fds, unsigned long count, int timeoutMilliseconds) {
    return Faulted(Call::Poll) ? -1 : poll(fds, count, timeoutMilliseconds);
}

int ClockGettime(clockid_t clock, struct timespec *now) {
    if (!Faulted(Call::ClockGettime))
        return clock_gettime(clock, now);
    // Callers read the time whatever the result, so a failed read gives them
    // the epoch rather than what the buffer held.
    *now = timespec{};
    return -1;
}

// A signal can end the pause early; the time left is not reported.
int Nanosleep(const struct timespec *pause) {
    return Faulted(Call::Nanosleep) ? -1 : nanosleep(pause, nullptr);
}

// Returns an error number, as getpwuid_r does, rather than -1 with errno. A result of 0 with found
// still null means that there is no such user. The strings of entry lie in buffer, which must
// outlive their use.
int GetUser(uid_t user, struct passwd *entry, char *buffer, std::size_t size,
            struct passwd **found) {
    *found = nullptr;
    return Faulted(Call::GetUser) ? errno : getpwuid_r(user, entry, buffer, size, found);
}

int GetGroup(gid_t group, struct group *entry, char *buffer, std::size_t size,
             struct group **found) {
    *found = nullptr;
    // Faulted has just set errno to the armed error, which is returned here in the place of
    // getgrgid_r's own result.
    return Faulted(Call::GetGroup) ? errno : getgrgid_r(group, entry, buffer, size, found);
}

// 2 << 20 is 2,097,152 bytes, or 2 MiB; a smaller block cannot hold a whole huge page.
constexpr std::size_t kHugePage = 2u << 20;

// Gives zero-filled private memory, or null on failure; a size of 0 fails too. The block goes back
// through UnmapMemory with the same size.
void *MapMemory(std::size_t size) {
    if (Faulted(Call::Mmap))
        return nullptr;
    void *block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure with MAP_FAILED, which is not null, so it is turned into the null that
    // callers test for.
    if (block == MAP_FAILED)
        return nullptr;
    // Advice only, so its failure changes nothing. A file's buffer is filled
    // whole, and huge pages fill it with one fault for each 2 MiB rather than
    // one for each 4 KiB: for a file of 36 MB that is a sixth of a write.
    if (size >= kHugePage)
        madvise(block, size, MADV_HUGEPAGE);
    return block;
}

// Takes the size from the caller, since none is stored with the block. It reports nothing, so
// there is no fault to arm for it.
void UnmapMemory(void *block, std::size_t size) {
    munmap(block, size);
}

} // namespace pelmor::platform::posix::sys

namespace pelmor::platform::testing {

// n counts from 1, and a null name means every call that counts. FailNthSyscall(2, ENOSPC,
// "write") lets one write through and fails the next with ENOSPC.
void FailNthSyscall(unsigned n, int error, const char *name) {
    posix::sys::Arm(n, error, false, name);
}

// The error is 0 because the process ends before errno would be set. What the earlier calls did to
// the files stays, as after a crash of the process.
void KillAtNthSyscall(unsigned n, const char *name) {
    posix::sys::Arm(n, 0, true, name);
}

// Null until the armed fault has struck, so a test that raises n step by step can stop at the
// first run that leaves it null.
const char *FailedSyscall() {
    return posix::sys::g_faulted.load();
}

// Counts since the last arming and only calls that match it, the failed one and those after it
// included.
unsigned SyscallsCounted() {
    return posix::sys::g_callsCounted.load();
}

} // namespace pelmor::platform::testing
