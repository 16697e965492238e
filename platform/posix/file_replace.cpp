#include "file_replace.h"
#include "syscalls.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace pelmor::platform::posix {
namespace {

// The kernel's own limit on the links it follows in one lookup.
constexpr int kMaxLinks = 40;
// A writer retries when the file it locked was replaced meanwhile; a file
// replaced this often while one write waits is being fought over.
constexpr int kMaxLockAttempts = 1000;
// The part of the file's name that names its temporary files, short enough
// that the pid, a sequence number and the suffix still fit in a name.
constexpr std::size_t kMaxNamePrefix = 200;
// A temporary file this old belongs to no running write, even where its pid
// was reused or names a process on another machine.
constexpr time_t kStaleSeconds = time_t{60} * 60;

// Temporary names also carry a sequence number, so two threads of one process
// writing files whose names share a long prefix never pick the same one.
std::atomic<unsigned long> temporarySequence{0};

class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    ~Descriptor() { Reset(); }
    int Get() const { return fd_; }
    void Reset(int fd = -1) {
        if (fd_ >= 0)
            sys::Close(fd_);
        fd_ = fd;
    }
    // Closes and reports whether the close succeeded: on some file systems a
    // failed write shows only there.
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || sys::Close(fd) == 0;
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

// Reads straight into content, sized by the file's length and grown should
// the file grow meanwhile.
bool ReadAll(int fd, std::string &content) {
    struct stat info {};
    std::size_t capacity = 65536;
    if (sys::Fstat(fd, &info) == 0 && info.st_size > 0)
        capacity = static_cast<std::size_t>(info.st_size) + 1;
    content.resize(capacity);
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
// nothing is written past it and the signal never comes.
bool FitsSizeLimit(std::size_t size) {
    struct rlimit limit {};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return true;
    if (limit.rlim_cur == RLIM_INFINITY || size <= limit.rlim_cur)
        return true;
    errno = EFBIG;
    return false;
}

std::string NamePrefix(const std::string &name) {
    return name.substr(0, kMaxNamePrefix) + ".";
}

std::string TemporaryName(const std::string &name) {
    return NamePrefix(name) + std::to_string(getpid()) + "-" +
           std::to_string(temporarySequence.fetch_add(1)) + kTemporarySuffix;
}

// The pid in the name of one of name's temporary files, or -1 when entry is
// not one of them.
long TemporaryPid(const std::string &prefix, const char *entry) {
    const std::size_t length = std::strlen(entry);
    const std::size_t suffixLength = sizeof kTemporarySuffix - 1;
    if (length <= prefix.size() + suffixLength ||
        prefix.compare(0, prefix.size(), entry, prefix.size()) != 0 ||
        std::strcmp(entry + length - suffixLength, kTemporarySuffix) != 0)
        return -1;
    const char *digits = entry + prefix.size();
    const char *end = entry + length - suffixLength;
    long pid = 0;
    const char *at = digits;
    for (; at < end && *at >= '0' && *at <= '9'; ++at) {
        if (pid > 100000000L)
            return -1;
        pid = pid * 10 + (*at - '0');
    }
    if (at == digits || at == end || *at != '-')
        return -1;
    for (++at; at < end; ++at) {
        if (*at < '0' || *at > '9')
            return -1;
    }
    return pid;
}

// Removes the temporary files of name that a writer killed mid-write left:
// those whose process is gone, and any old enough to belong to no running
// write. The caller holds the file's lock, so no live writer of another
// process is between creating and renaming one of them.
void RemoveStaleTemporaries(int directory, const std::string &name) {
    const int scan = dup(directory);
    if (scan < 0)
        return;
    DIR *entries = fdopendir(scan);
    if (entries == nullptr) {
        close(scan);
        return;
    }
    const std::string prefix = NamePrefix(name);
    const long self = static_cast<long>(getpid());
    const time_t now = time(nullptr);
    // The stream is this call's own, which readdir serves safely.
    while (const dirent *entry = readdir(entries)) { // NOLINT(concurrency-mt-unsafe)
        const long pid = TemporaryPid(prefix, entry->d_name);
        if (pid < 0)
            continue;
        bool stale = pid != self && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
        struct stat info {};
        if (!stale && sys::FstatAt(directory, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0)
            stale = now - info.st_mtime > kStaleSeconds;
        if (stale)
            sys::UnlinkAt(directory, entry->d_name);
    }
    closedir(entries);
}

bool SameFile(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Writes the spliced content to a new temporary file beside name with the
// mode and owner of original, flushes it and renames it over name. On failure
// the temporary file is gone and name is untouched.
bool Replace(int directory, const std::string &name, const struct stat &original,
             const std::string &current, const Splice &splice) {
    std::string temporary;
    Descriptor file;
    for (int attempt = 0; attempt < 8 && file.Get() < 0; ++attempt) {
        temporary = TemporaryName(name);
        file.Reset(sys::OpenAt(directory, temporary.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (file.Get() < 0 && errno != EEXIST)
            return false;
    }
    if (file.Get() < 0)
        return false;
    // The owner first, since changing it clears the set-id bits that the mode
    // then restores. Only a privileged process may give a file away, so a
    // failure there leaves the file ours, as a new file would be.
    if (original.st_uid != geteuid() || original.st_gid != getegid()) {
        if (sys::Fchown(file.Get(), original.st_uid, original.st_gid) != 0) {
            // Keep going: the content matters more than the owner.
        }
    }
    const std::size_t tail = current.size() - splice.end;
    const bool written = FitsSizeLimit(splice.begin + splice.text.size() + tail) &&
                         WriteAll(file.Get(), current.data(), splice.begin) &&
                         WriteAll(file.Get(), splice.text.data(), splice.text.size()) &&
                         WriteAll(file.Get(), current.data() + splice.end, tail) &&
                         sys::Fchmod(file.Get(), original.st_mode & 07777) == 0 &&
                         sys::Fsync(file.Get()) == 0 && file.Close() &&
                         sys::RenameAt(directory, temporary.c_str(), directory, name.c_str()) == 0;
    if (!written) {
        const int error = errno;
        file.Reset();
        sys::UnlinkAt(directory, temporary.c_str());
        errno = error;
        return false;
    }
    // The rename is only durable once the directory is flushed. Some file
    // systems cannot flush a directory; the new content is in place and read
    // by everyone, so that is not reported as a failed write.
    sys::FsyncDirectory(directory);
    return true;
}

} // namespace

std::string ResolveLinks(const std::string &path) {
    std::string current = path;
    for (int hop = 0; hop <= kMaxLinks; ++hop) {
        struct stat info {};
        if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return current;
        std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1,
                           '\0');
        const ssize_t length = readlink(current.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= target.size())
            return std::string();
        target.resize(static_cast<std::size_t>(length));
        if (target[0] == '/') {
            current = target;
        } else {
            std::string directory, name;
            SplitPath(current, directory, name);
            current = directory;
            current += '/';
            current += target;
        }
    }
    return std::string();
}

bool EditFile(const std::string &path, EditFunction edit, void *context, std::string *finalPath) {
    const std::string target = ResolveLinks(path);
    if (target.empty())
        return false;
    std::string directoryPath, name;
    SplitPath(target, directoryPath, name);
    if (name.empty() || name == "." || name == "..")
        return false;
    Descriptor directory(sys::Open(directoryPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
#ifdef O_PATH
    // A directory that may be written but not listed still takes the new
    // file; only the flush of the directory and the removal of stale
    // temporary files, which need it open for reading, are left out.
    if (directory.Get() < 0 && errno == EACCES)
        directory.Reset(sys::Open(directoryPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
#endif
    if (directory.Get() < 0)
        return false;

    // The lock is flock on the file itself. Unlike fcntl record locks, it
    // belongs to the open file, so threads of one process exclude each other
    // and a close of the same file elsewhere in the process (a reader) does
    // not drop it; and unlike a companion lock file it leaves nothing beside
    // the user's file. Since every write replaces the file, a writer that got
    // the lock checks that the name still leads to the file it locked, and
    // locks again when it does not.
    Descriptor file;
    bool created = false;
    std::string content;
    Splice edited;
    EditOutcome outcome = EditOutcome::kRefuse;
    struct stat locked {};
    for (int attempt = 0;; ++attempt) {
        if (attempt == kMaxLockAttempts)
            return false;
        // Read and write access, though only reading happens: the rename
        // ignores the file's own permission, and a read-only file must stay
        // read-only for this service as it is for any editor.
        file.Reset(sys::OpenAt(directory.Get(), name.c_str(),
                               O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (file.Get() < 0 && errno == ENOENT) {
            // A missing file: ask the edit first, so that a deletion creates
            // nothing. The file is created empty (it reads as missing) to
            // have something to lock, and removed again if the write fails.
            edited = Splice();
            outcome = edit(nullptr, edited, context);
            if (outcome != EditOutcome::kReplace)
                return outcome == EditOutcome::kUnchanged;
            file.Reset(sys::OpenAt(directory.Get(), name.c_str(),
                                   O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
            if (file.Get() < 0 && errno == EEXIST)
                continue;
            created = file.Get() >= 0;
        }
        if (file.Get() < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        int locking;
        do {
            locking = sys::Flock(file.Get(), LOCK_EX);
        } while (locking != 0 && errno == EINTR);
        struct stat named {};
        if (locking != 0 || sys::Fstat(file.Get(), &locked) != 0) {
            if (created)
                sys::UnlinkAt(directory.Get(), name.c_str());
            return false;
        }
        if (sys::FstatAt(directory.Get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            SameFile(locked, named))
            break;
        created = false;
    }
    if (!S_ISREG(locked.st_mode))
        return false;

    if (!created) {
        if (!ReadAll(file.Get(), content))
            return false;
        edited = Splice();
        outcome = edit(&content, edited, context);
        if (outcome == EditOutcome::kReplace &&
            (edited.begin > edited.end || edited.end > content.size()))
            return false;
    }
    bool done = outcome == EditOutcome::kUnchanged;
    if (outcome == EditOutcome::kReplace) {
        RemoveStaleTemporaries(directory.Get(), name);
        done = Replace(directory.Get(), name, locked, content, edited);
    }
    if (!done && created) {
        // Nobody else writes the file while the lock is held, so the name
        // still leads to the empty file created above.
        struct stat named {};
        if (sys::FstatAt(directory.Get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            SameFile(locked, named))
            sys::UnlinkAt(directory.Get(), name.c_str());
    }
    if (finalPath != nullptr)
        *finalPath = target;
    return done;
}

} // namespace pelmor::platform::posix
