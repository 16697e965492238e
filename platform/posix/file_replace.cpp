#include "file_replace.h"
#include "syscalls.h"
#include "testing.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelmor::platform::posix {
namespace {

std::atomic<unsigned> g_lockTimeout{kLockTimeoutMilliseconds};

// A writer opens the file again when another writer replaced it between the
// open and the lock; a file replaced this often while one write waits is
// being fought over.
constexpr int kMaxOpenAttempts = 100;
// Companion names are the file's name and a suffix; a longer name is cut to
// this and followed by its hash, so the whole still fits in a name.
constexpr std::size_t kMaxNamePrefix = 200;
// The longest pause between two tries of a lock, should the sign of its
// release be missed: short enough that a lock let go is soon taken, long
// enough to cost nothing while waiting.
constexpr long kMaxLockPauseMicroseconds = 20000;

class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    ~Descriptor() { Reset(); }
    int Get() const { return fd_; }
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void Reset(int fd = -1) {
        if (fd_ >= 0)
            sys::Close(fd_);
        fd_ = fd;
    }

  private:
    int fd_;
};

void SplitPath(const std::string &path, std::string &directory, std::string &name) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        directory = ".";
        name = path;
    } else {
        directory = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
}

bool SameFile(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// FNV-1a, 64 bits: the journal's checksums guard against a torn journal, not
// against an attacker, who could write the file itself.
std::uint64_t Checksum(const char *data, std::size_t size,
                       std::uint64_t hash = 14695981039346656037ULL) {
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= static_cast<unsigned char>(data[i]);
        hash *= 1099511628211ULL;
    }
    return hash;
}

std::string CompanionName(const std::string &name, const char *suffix) {
    if (name.size() <= kMaxNamePrefix)
        return name + suffix;
    static const char kDigits[] = "0123456789abcdef";
    std::uint64_t hash = Checksum(name.data(), name.size());
    std::string out = name.substr(0, kMaxNamePrefix) + "~";
    for (int i = 0; i < 16; ++i, hash >>= 4)
        out += kDigits[hash & 15];
    return out + suffix;
}

std::int64_t MonotonicMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Wakes a waiting locker as soon as the file it waits for may have been let
// go: a writer lets go of a lock file by removing and closing it, and of the
// file it wrote in place by closing it. Polling alone would let the holder's
// next write take the lock again before any sleeping waiter looks, and
// waiters would starve. Where inotify is missing the wait is a plain pause.
class ReleaseWatch {
  public:
    explicit ReleaseWatch(int fd) : watch_(sys::InotifyInit(IN_NONBLOCK | IN_CLOEXEC)) {
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        if (watch_.Get() >= 0 &&
            sys::InotifyAddWatch(watch_.Get(), link.c_str(),
                                 IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF) < 0)
            watch_.Reset();
    }

    // Waits for a sign of release, at most microseconds.
    void Wait(long microseconds) const {
        if (watch_.Get() < 0) {
            const timespec pause = {0, microseconds * 1000};
            nanosleep(&pause, nullptr);
            return;
        }
        pollfd ready = {watch_.Get(), POLLIN, 0};
        if (sys::Poll(&ready, 1, static_cast<int>((microseconds + 999) / 1000)) <= 0)
            return;
        char events[4096];
        while (sys::Read(watch_.Get(), events, sizeof events) > 0) {
        }
    }

  private:
    Descriptor watch_;
};

// Takes the flock lock operation (LOCK_EX or LOCK_SH) on fd, waiting at most
// the lock timeout. flock cannot time out by itself, and an alarm would touch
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

// The path by which the kernel knows an open file: its own answer, not a walk
// of the links. Empty, with errno ENOENT, where /proc is not mounted.
std::string KernelPath(int fd) {
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    std::string path(4096, '\0');
    const ssize_t length = sys::ReadLink(link.c_str(), path.data(), path.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size() || path[0] != '/') {
        if (length >= 0)
            errno = ENOENT;
        return std::string();
    }
    path.resize(static_cast<std::size_t>(length));
    return path;
}

// Where the companion files of the open file fd live: beside the name the
// kernel has for it, or beside the path as given where /proc is missing.
bool CompanionLocation(int fd, const std::string &path, std::string &directory, std::string &name) {
    std::string where = KernelPath(fd);
    if (where.empty() && errno != ENOENT)
        return false;
    SplitPath(where.empty() ? path : where, directory, name);
    return !name.empty() && name != "." && name != "..";
}

// Room for an edit to grow the content in its buffer.
constexpr std::size_t kEditSlack = 4096;

bool ReadAll(int fd, std::size_t size, std::string &content) {
    content.reserve(size + kEditSlack);
    content.resize(size + 1);
    std::size_t length = 0;
    for (;;) {
        if (length == content.size())
            content.resize(2 * content.size());
        const ssize_t got = sys::Read(fd, &content[length], content.size() - length);
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        length += static_cast<std::size_t>(got);
    }
    content.resize(length);
    return true;
}

// The same into a buffer of the file services, which the read fills without
// its room being zeroed first.
bool ReadAll(int fd, std::size_t size, profile::Bytes &content) {
    content.Reserve(size + kEditSlack);
    for (;;) {
        if (content.size() == content.capacity())
            content.Reserve(2 * content.capacity());
        const ssize_t got =
            sys::Read(fd, content.data() + content.size(), content.capacity() - content.size());
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        content.SetSize(content.size() + static_cast<std::size_t>(got));
    }
    return true;
}

bool WriteAll(int fd, const char *next, std::size_t left) {
    while (left > 0) {
        const ssize_t put = sys::Write(fd, next, left);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        next += put;
        left -= static_cast<std::size_t>(put);
    }
    return true;
}

// A write that would cross the file size limit raises SIGXFSZ, and its default
// action ends the process. Changing that process-wide disposition is not a
// library's business, so the size is checked against the limit beforehand:
// nothing is written past it and the signal never comes. A limit that cannot
// be read may be any, so nothing is written then either.
bool FitsSizeLimit(std::size_t size) {
    struct rlimit limit {};
    if (sys::GetRlimit(RLIMIT_FSIZE, &limit) != 0)
        return false;
    if (limit.rlim_cur == RLIM_INFINITY || size <= limit.rlim_cur)
        return true;
    errno = EFBIG;
    return false;
}

// Makes bytes the whole content of fd, whose first `from` bytes hold them
// already.
bool Overwrite(int fd, std::string_view bytes, std::size_t from) {
    if (!FitsSizeLimit(bytes.size()))
        return false;
    for (std::size_t at = from; at < bytes.size();) {
        const ssize_t put =
            sys::PositionedWrite(fd, bytes.data() + at, bytes.size() - at, static_cast<off_t>(at));
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            return false;
        at += static_cast<std::size_t>(put);
    }
    return sys::Truncate(fd, static_cast<off_t>(bytes.size())) == 0 && sys::Fsync(fd) == 0;
}

// The flush of a directory after a name in it changed. File systems that
// cannot flush a directory say EINVAL; their names are as durable as they get.
bool FlushDirectory(int directory) {
    return sys::FsyncDirectory(directory) == 0 || errno == EINVAL || errno == EBADF;
}

// ---- The journal of an in-place write ----
//
// A rollback journal: the file's old content, after a header that names the
// file and makes a complete journal recognisable. It exists, complete and
// flushed, before the first byte of the file is overwritten, and is emptied
// only after the new content is flushed. A journal found complete therefore
// means the file may be half-written and the journal holds its content; one
// found incomplete means the file was never touched.

struct JournalHeader {
    char magic[8];
    std::uint64_t device;
    std::uint64_t inode;
    std::uint64_t length;
    std::uint64_t contentChecksum;
    std::uint64_t headerChecksum; // of the fields above
};
constexpr char kJournalMagic[8] = {'P', 'E', 'L', 'M', 'J', 'R', 'N', '1'};

std::uint64_t HeaderChecksum(const JournalHeader &header) {
    return Checksum(reinterpret_cast<const char *>(&header),
                    offsetof(JournalHeader, headerChecksum));
}

enum class JournalState { Complete, Incomplete, Failed };

// Reads the journal open at fd; Complete when it holds the whole old content
// of the file described by file, which it puts in content.
JournalState ReadJournal(int fd, const struct stat &file, std::string &content) {
    struct stat status {};
    std::string bytes;
    if (sys::Fstat(fd, &status) != 0 ||
        !ReadAll(fd, static_cast<std::size_t>(status.st_size), bytes))
        return JournalState::Failed;
    JournalHeader header{};
    if (bytes.size() < sizeof header)
        return JournalState::Incomplete;
    std::memcpy(&header, bytes.data(), sizeof header);
    const bool whole = std::memcmp(header.magic, kJournalMagic, sizeof kJournalMagic) == 0 &&
                       header.headerChecksum == HeaderChecksum(header) &&
                       header.device == static_cast<std::uint64_t>(file.st_dev) &&
                       header.inode == static_cast<std::uint64_t>(file.st_ino) &&
                       header.length == bytes.size() - sizeof header &&
                       header.contentChecksum ==
                           Checksum(bytes.data() + sizeof header, bytes.size() - sizeof header);
    if (!whole)
        return JournalState::Incomplete;
    content.assign(bytes, sizeof header, std::string::npos);
    return JournalState::Complete;
}

// The file a write changes, as the kernel opened it.
struct Target {
    Descriptor file;
    struct stat status {};
    Descriptor directory;
    std::string directoryPath;
    std::string name;     // in directory
    bool named = false;   // directory/name leads to the file: a rename can replace it
    bool created = false; // this write created it, empty
};

class Journal {
  public:
    explicit Journal(Target &target)
        : target_(target), name_(CompanionName(target.name, kJournalSuffix)) {}
    Journal(const Journal &) = delete;
    Journal &operator=(const Journal &) = delete;

    // Writes content, the file's content before the write, and flushes it and
    // the directory. On failure nothing is left.
    bool Save(const std::string &content) {
        const int directory = target_.directory.Get();
        for (int attempt = 0; attempt < 2 && fd_.Get() < 0; ++attempt) {
            fd_.Reset(sys::OpenAt(directory, name_.c_str(),
                                  O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            // One that exists was discarded already, and is replaced.
            if (fd_.Get() < 0 && (errno != EEXIST || sys::UnlinkAt(directory, name_.c_str()) != 0))
                return false;
        }
        if (fd_.Get() < 0)
            return false;
        JournalHeader header{};
        std::memcpy(header.magic, kJournalMagic, sizeof kJournalMagic);
        header.device = static_cast<std::uint64_t>(target_.status.st_dev);
        header.inode = static_cast<std::uint64_t>(target_.status.st_ino);
        header.length = content.size();
        header.contentChecksum = Checksum(content.data(), content.size());
        header.headerChecksum = HeaderChecksum(header);
        // Whoever may read the file may read its journal: a reader answers
        // from it while the file is half-written.
        if (sys::Fchmod(fd_.Get(), (target_.status.st_mode & 0044) | 0600) != 0 ||
            !SetGroup(fd_.Get(), target_.status.st_gid) ||
            !FitsSizeLimit(sizeof header + content.size()) ||
            !WriteAll(fd_.Get(), reinterpret_cast<const char *>(&header), sizeof header) ||
            !WriteAll(fd_.Get(), content.data(), content.size()) || sys::Fsync(fd_.Get()) != 0 ||
            !FlushDirectory(directory)) {
            Discard();
            return false;
        }
        return true;
    }

    // Empties the journal, flushed, so that it reads as incomplete even should
    // its removal be lost in a crash, and removes it. False when it may
    // still read as complete.
    bool Finish() {
        const bool emptied = sys::Truncate(fd_.Get(), 0) == 0 && sys::Fsync(fd_.Get()) == 0;
        const bool removed = sys::UnlinkAt(target_.directory.Get(), name_.c_str()) == 0;
        fd_.Reset();
        return emptied || removed;
    }

    void Discard() {
        sys::UnlinkAt(target_.directory.Get(), name_.c_str());
        fd_.Reset();
    }

    // Gives fd the group; EPERM means this user may not, which leaves the
    // journal as readable as the user's own files.
    static bool SetGroup(int fd, gid_t group) {
        return sys::Fchown(fd, static_cast<uid_t>(-1), group) == 0 || errno == EPERM;
    }

  private:
    Target &target_;
    std::string name_;
    Descriptor fd_;
};

// Rolls back what an in-place write killed mid-way left: a complete journal
// of this file is copied back into it, and any journal is then removed.
bool RollBackJournal(Target &target) {
    const std::string name = CompanionName(target.name, kJournalSuffix);
    const int directory = target.directory.Get();
    const Descriptor journal(
        sys::OpenAt(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (journal.Get() < 0)
        return errno == ENOENT;
    std::string old;
    switch (ReadJournal(journal.Get(), target.status, old)) {
    case JournalState::Failed:
        return false;
    case JournalState::Complete:
        if (!LockWithin(target.file.Get(), LOCK_EX) || !Overwrite(target.file.Get(), old, 0))
            return false;
        sys::Flock(target.file.Get(), LOCK_UN);
        break;
    case JournalState::Incomplete:
        break;
    }
    return sys::UnlinkAt(directory, name.c_str()) == 0 &&
           sys::Fstat(target.file.Get(), &target.status) == 0;
}

// ---- The writers' lock ----
//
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
    ~WriteLock() {
        if (fd_.Get() >= 0)
            sys::UnlinkAt(directory_, name_.c_str());
    }

    bool Take(const Target &target) {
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

  private:
    static mode_t LockMode(const struct stat &file) { return (file.st_mode & 0222) | 0200; }

    // Opens or creates the lock file. A lock file just created by another
    // writer may not have its permissions yet; it is tried again meanwhile.
    int Open(const struct stat &file, std::int64_t deadline) const {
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
    bool SetPermissions(const struct stat &held, const struct stat &file) {
        if (held.st_uid != geteuid())
            return true;
        const mode_t mode = LockMode(file);
        if ((held.st_mode & 07777) != mode && sys::Fchmod(fd_.Get(), mode) != 0)
            return false;
        if (held.st_uid != file.st_uid && geteuid() == 0)
            return sys::Fchown(fd_.Get(), file.st_uid, file.st_gid) == 0;
        return held.st_gid == file.st_gid || Journal::SetGroup(fd_.Get(), file.st_gid);
    }

    Descriptor fd_;
    int directory_ = -1;
    std::string name_;
};

// ---- Replacing by rename ----

// Done; Failed; CannotKeep: the new file cannot carry the old one's metadata,
// so the write goes in place; Again: the file changed under this write, which
// starts over.
enum class Outcome { Done, Failed, CannotKeep, Again };

Outcome FromError(int error) {
    return error == EPERM || error == EACCES || error == ENOTSUP ? Outcome::CannotKeep
                                                                 : Outcome::Failed;
}

Outcome CopyExtendedAttribute(int from, int to, const char *name) {
    const ssize_t size = sys::Fgetxattr(from, name, nullptr, 0);
    if (size < 0)
        return Outcome::Failed;
    std::string value(static_cast<std::size_t>(size), '\0');
    const ssize_t got = sys::Fgetxattr(from, name, value.data(), value.size());
    if (got < 0)
        return Outcome::Failed;
    value.resize(static_cast<std::size_t>(got));
    if (sys::Fsetxattr(to, name, value.data(), value.size(), 0) == 0)
        return Outcome::Done;
    const int error = errno;
    // An attribute that the kernel gave the new file already (a security
    // label) need not be set again.
    std::string present(value.size() + 1, '\0');
    const ssize_t had = sys::Fgetxattr(to, name, present.data(), present.size());
    if (had >= 0 && present.compare(0, static_cast<std::size_t>(had), value) == 0 &&
        static_cast<std::size_t>(had) == value.size())
        return Outcome::Done;
    return FromError(error);
}

// Copies every extended attribute, which carries POSIX ACLs and security
// labels with it.
Outcome CopyExtendedAttributes(int from, int to) {
    const ssize_t size = sys::Flistxattr(from, nullptr, 0);
    if (size < 0)
        return errno == ENOTSUP ? Outcome::Done : Outcome::Failed;
    if (size == 0)
        return Outcome::Done;
    std::string names(static_cast<std::size_t>(size), '\0');
    const ssize_t listed = sys::Flistxattr(from, names.data(), names.size());
    if (listed < 0)
        return Outcome::Failed;
    names.resize(static_cast<std::size_t>(listed));
    for (std::size_t at = 0; at < names.size(); at += std::strlen(names.c_str() + at) + 1) {
        const Outcome copied = CopyExtendedAttribute(from, to, names.c_str() + at);
        if (copied != Outcome::Done)
            return copied;
    }
    return Outcome::Done;
}

// Gives the new file the old one's group, owner, mode and attributes, or says
// that it cannot. The group is set apart from the owner: a writer who may set
// the group but not the owner keeps at least the group. Changing the owner
// clears the set-id bits, which the mode then restores; the attributes come
// last, since an ACL also sets the mode's group bits.
Outcome CopyMetadata(int from, int to, const struct stat &status) {
    if (sys::Fchown(to, static_cast<uid_t>(-1), status.st_gid) != 0)
        return FromError(errno);
    if (status.st_uid != geteuid() && sys::Fchown(to, status.st_uid, static_cast<gid_t>(-1)) != 0)
        return FromError(errno);
    if (sys::Fchmod(to, status.st_mode & 07777) != 0)
        return Outcome::Failed;
    return CopyExtendedAttributes(from, to);
}

// A fixed temporary name serves every write of the file, since the lock lets
// only one write run: one left by a killed writer is simply replaced.
int CreateTemporary(int directory, const std::string &name) {
    for (int attempt = 0;; ++attempt) {
        const int fd = sys::OpenAt(directory, name.c_str(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST || attempt == 1)
            return fd;
        if (sys::UnlinkAt(directory, name.c_str()) != 0)
            return -1;
    }
}

Outcome ReplaceByRename(const Target &target, profile::Bytes &bytes, Written &written) {
    const int directory = target.directory.Get();
    const std::string temporary = CompanionName(target.name, kTemporarySuffix);
    Descriptor file(CreateTemporary(directory, temporary));
    if (file.Get() < 0)
        return Outcome::Failed;
    Outcome outcome = CopyMetadata(target.file.Get(), file.Get(), target.status);
    if (outcome == Outcome::Done) {
        const bool renamed =
            FitsSizeLimit(bytes.size()) && WriteAll(file.Get(), bytes.data(), bytes.size()) &&
            sys::Fsync(file.Get()) == 0 &&
            sys::RenameAt(directory, temporary.c_str(), directory, target.name.c_str()) == 0;
        // A file mounted on its own name cannot be renamed over.
        outcome = renamed                            ? Outcome::Done
                  : errno == EBUSY || errno == EXDEV ? Outcome::CannotKeep
                                                     : Outcome::Failed;
    }
    if (outcome != Outcome::Done) {
        const int error = errno;
        sys::UnlinkAt(directory, temporary.c_str());
        errno = error;
        return outcome;
    }
    // The rename is only durable once the directory is flushed; the new
    // content is in place and read by everyone, so a directory that cannot be
    // flushed does not make the write fail.
    FlushDirectory(directory);
    written.known = sys::Fstat(file.Get(), &written.status) == 0;
    if (written.known)
        written.bytes = std::move(bytes);
    return Outcome::Done;
}

// ---- Writing in place ----

// Overwrites the file with bytes, its old content kept in a journal until the
// new one is flushed. The caller holds the exclusive lock on the file itself,
// which readers wait for, so none reads it half-written. A failure after the overwrite began writes
// the old content back; should that fail too, the journal stays, and the next
// reader or writer takes the old content from it.
bool WriteInPlace(Target &target, const std::string &old, profile::Bytes &bytes, std::size_t from,
                  Written &written) {
    Journal journal(target);
    if (!journal.Save(old))
        return false;
    const int file = target.file.Get();
    bool done = Overwrite(file, bytes, from) && sys::Fstat(file, &written.status) == 0;
    if (done && !journal.Finish()) {
        done = false;
    }
    if (!done) {
        const int error = errno;
        if (Overwrite(file, old, from))
            journal.Discard();
        errno = error;
    }
    written.known = done;
    if (done)
        written.bytes = std::move(bytes);
    return done;
}

// True when the status and content of the file open at fd could be read;
// same tells whether the content is content.
bool StillHolds(int fd, const std::string &content, bool &same) {
    struct stat status {};
    if (sys::Fstat(fd, &status) != 0)
        return false;
    same = static_cast<std::size_t>(status.st_size) == content.size();
    std::string now(same ? content.size() : 0, '\0');
    for (std::size_t at = 0; same && at < now.size();) {
        const ssize_t got =
            sys::PositionedRead(fd, &now[at], now.size() - at, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        same = got > 0;
        at += static_cast<std::size_t>(got);
    }
    same = same && now == content;
    return true;
}

// Overwrites the file with bytes behind the journal, under the file's own
// exclusive lock. Writers through another name of the file (a hard link, the
// other side of a mount) take another lock file, so under this lock the file
// must still hold the content that was edited; should it not, the write
// starts over.
Outcome LockAndWriteInPlace(Target &target, const std::string &old, profile::Bytes &bytes,
                            std::size_t from, Written &written) {
    const int file = target.file.Get();
    bool same = false;
    if (!LockWithin(file, LOCK_EX) || !StillHolds(file, old, same))
        return Outcome::Failed;
    const Outcome outcome =
        !same ? Outcome::Again
              : (WriteInPlace(target, old, bytes, from, written) ? Outcome::Done : Outcome::Failed);
    const int error = errno;
    sys::Flock(file, LOCK_UN);
    errno = error;
    return outcome;
}

bool CanReplaceByRename(const Target &target) {
    return target.named && target.status.st_nlink == 1 &&
           (target.status.st_uid == geteuid() || geteuid() == 0);
}

// ---- The steps of a write ----

enum class Step { Go, Done, Failed, Again };

// Opens the file through the kernel, which follows links as for any program.
// A missing file is asked about first, so that a deletion creates nothing;
// it is then created empty (it reads as missing) to have something to lock.
Step OpenTarget(const std::string &path, EditFunction edit, void *context, Target &target) {
    const int flags = O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    target.file.Reset(sys::Open(path.c_str(), flags));
    if (target.file.Get() < 0 && errno == ENOENT) {
        profile::Change change;
        const profile::EditResult result = edit(nullptr, change, context);
        if (result != profile::EditResult::Changed)
            return result == profile::EditResult::Unchanged ? Step::Done : Step::Failed;
        target.file.Reset(sys::Open(path.c_str(), flags | O_CREAT | O_EXCL, 0666));
        target.created = target.file.Get() >= 0;
        // A link to a missing file: the kernel creates what it names.
        if (target.file.Get() < 0 && errno == EEXIST)
            target.file.Reset(sys::Open(path.c_str(), flags | O_CREAT, 0666));
    }
    if (target.file.Get() < 0)
        return errno == EINTR ? Step::Again : Step::Failed;
    if (sys::Fstat(target.file.Get(), &target.status) != 0) {
        // Nothing can tell the file created apart from another one now but
        // its name, which an exclusive create never reaches through a link.
        const int error = errno;
        if (target.created)
            sys::UnlinkAt(AT_FDCWD, path.c_str());
        errno = error;
        return Step::Failed;
    }
    if (!S_ISREG(target.status.st_mode)) {
        errno = EINVAL;
        return Step::Failed;
    }
    return Step::Go;
}

// Finds the directory and name of the opened file: from the kernel's path of
// it, checked against the open file, since the name may lead elsewhere by
// now. Where it does not match, the file is written in place.
bool LocateTarget(const std::string &path, Target &target) {
    if (!CompanionLocation(target.file.Get(), path, target.directoryPath, target.name))
        return false;
    const char *directory = target.directoryPath.c_str();
    target.directory.Reset(sys::Open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
#ifdef O_PATH
    // A directory that may be written but not listed still takes the new
    // file; only its flush, which needs it open for reading, is left out.
    if (target.directory.Get() < 0 && errno == EACCES)
        target.directory.Reset(sys::Open(directory, O_PATH | O_DIRECTORY | O_CLOEXEC));
#endif
    if (target.directory.Get() < 0)
        return false;
    struct stat named {};
    if (sys::FstatAt(target.directory.Get(), target.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    target.named = SameFile(named, target.status);
    return true;
}

// After the lock: the file opened must still be the one that path leads to,
// since another writer may have replaced it meanwhile.
Step CheckStillCurrent(const std::string &path, Target &target) {
    struct stat now {};
    const int found = target.named ? sys::FstatAt(target.directory.Get(), target.name.c_str(), &now,
                                                  AT_SYMLINK_NOFOLLOW)
                                   : sys::Stat(path.c_str(), &now);
    if (found != 0)
        return errno == ENOENT ? Step::Again : Step::Failed;
    if (!SameFile(now, target.status))
        return Step::Again;
    return sys::Fstat(target.file.Get(), &target.status) == 0 ? Step::Go : Step::Failed;
}

// Removes the empty file that this write created, when the write failed.
// Before the file was located, it is still at path itself: a file created
// exclusively is never behind a link.
void RemoveCreated(const std::string &path, const Target &target) {
    const bool located = target.directory.Get() >= 0;
    const int directory = located ? target.directory.Get() : AT_FDCWD;
    const char *name = located ? target.name.c_str() : path.c_str();
    struct stat named {};
    if (target.created && sys::FstatAt(directory, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameFile(named, target.status) && named.st_size == 0)
        sys::UnlinkAt(directory, name);
}

// A failed write: what it created goes, and errno still tells why.
bool Fail(const std::string &path, const Target &target) {
    const int error = errno;
    RemoveCreated(path, target);
    errno = error;
    return false;
}

// The edit and the write, under the lock.
Outcome EditLocked(Target &target, EditFunction edit, void *context, Written &written) {
    profile::Bytes content(MappedBlocks());
    if (!RollBackJournal(target) ||
        !ReadAll(target.file.Get(), static_cast<std::size_t>(target.status.st_size), content))
        return Outcome::Failed;
    profile::Change change;
    const std::string_view current = content.view();
    const profile::EditResult result =
        edit(target.created && content.empty() ? nullptr : &current, change, context);
    if (result != profile::EditResult::Changed)
        return result == profile::EditResult::Unchanged ? Outcome::Done : Outcome::Failed;
    if (change.begin > change.end || change.end > content.size()) {
        errno = EINVAL;
        return Outcome::Failed;
    }
    // The edit is made in the buffer read, and undone should the rename not
    // do, so that a large file is held once.
    const std::string removed(content.view().substr(change.begin, change.end - change.begin));
    content.Replace(change.begin, removed.size(), change.text);
    written.changed = {change.begin, change.end, change.begin + change.text.size()};
    if (CanReplaceByRename(target)) {
        const Outcome outcome = ReplaceByRename(target, content, written);
        if (outcome != Outcome::CannotKeep)
            return outcome;
    }
    std::string old(content.view());
    old.replace(change.begin, change.text.size(), removed);
    return LockAndWriteInPlace(target, old, content, change.begin, written);
}

} // namespace

bool EditFile(const std::string &path, EditFunction edit, void *context, Written *written) {
    Written ignored;
    Written &out = written != nullptr ? *written : ignored;
    for (int attempt = 0; attempt < kMaxOpenAttempts; ++attempt) {
        Target target;
        const Step opened = OpenTarget(path, edit, context, target);
        if (opened == Step::Again)
            continue;
        if (opened != Step::Go)
            return opened == Step::Done;
        WriteLock lock;
        if (!LocateTarget(path, target) || !lock.Take(target))
            return Fail(path, target);
        const Step current = CheckStillCurrent(path, target);
        if (current == Step::Again)
            continue;
        const Outcome edited =
            current == Step::Go ? EditLocked(target, edit, context, out) : Outcome::Failed;
        if (edited == Outcome::Again)
            continue;
        if (edited != Outcome::Done)
            return Fail(path, target);
        out.path = target.directoryPath + "/" + target.name;
        return true;
    }
    return false;
}

ReadSource PrepareRead(int fd, const std::string &path, std::string &content) {
    // Without the lock (its holder kept it past the timeout, or the file
    // system has no locks) the file is read all the same, unless a journal
    // says it is half-written: a holder that is no writer of ours must not
    // stop the readers.
    if (!LockWithin(fd, LOCK_SH) && errno != EWOULDBLOCK && errno != ENOLCK &&
        errno != EOPNOTSUPP && errno != ENOSYS)
        return ReadSource::Unreadable;
    std::string directory, name;
    if (!CompanionLocation(fd, path, directory, name))
        return ReadSource::Unreadable;
    const std::string journalPath = directory + "/" + CompanionName(name, kJournalSuffix);
    const Descriptor journal(
        sys::Open(journalPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (journal.Get() < 0)
        return errno == ENOENT ? ReadSource::File : ReadSource::Unreadable;
    struct stat status {};
    if (sys::Fstat(fd, &status) != 0)
        return ReadSource::Unreadable;
    switch (ReadJournal(journal.Get(), status, content)) {
    case JournalState::Complete:
        return ReadSource::Journal;
    case JournalState::Incomplete:
        return ReadSource::File;
    case JournalState::Failed:
        break;
    }
    return ReadSource::Unreadable;
}

} // namespace pelmor::platform::posix

namespace pelmor::platform::testing {

void SetLockTimeout(unsigned milliseconds) {
    posix::g_lockTimeout.store(milliseconds != 0 ? milliseconds : posix::kLockTimeoutMilliseconds);
}

} // namespace pelmor::platform::testing
