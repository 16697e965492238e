#include "companions.h"
#include "write_paths.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include <fcntl.h>
#include <linux/fs.h>
#include <unistd.h>

namespace pelmor::platform::posix {
namespace {

Progress FromError(int error) {
    if (error == EPERM || error == EACCES || error == ENOTSUP)
        return Step::CannotKeep;
    return Status::Error(error);
}

Progress CopyExtendedAttribute(int from, int to, const char *name) {
    const ssize_t size = sys::Fgetxattr(from, name, nullptr, 0);
    if (size < 0)
        return Step::Failed;
    std::string value(static_cast<std::size_t>(size), '\0');
    const ssize_t got = sys::Fgetxattr(from, name, value.data(), value.size());
    if (got < 0)
        return Step::Failed;
    value.resize(static_cast<std::size_t>(got));
    if (sys::Fsetxattr(to, name, value.data(), value.size(), 0) == 0)
        return Step::Done;
    const Status failed = Status::OfLastCall();
    // An attribute that the kernel gave the new file already (a security
    // label) need not be set again.
    std::string present(value.size() + 1, '\0');
    const ssize_t had = sys::Fgetxattr(to, name, present.data(), present.size());
    if (had >= 0 && present.compare(0, static_cast<std::size_t>(had), value) == 0 &&
        static_cast<std::size_t>(had) == value.size())
        return Step::Done;
    return FromError(failed.error());
}

// Copies every extended attribute, which carries POSIX ACLs and security
// labels with it.
Progress CopyExtendedAttributes(int from, int to) {
    const ssize_t size = sys::Flistxattr(from, nullptr, 0);
    if (size < 0)
        return errno == ENOTSUP ? Step::Done : Step::Failed;
    if (size == 0)
        return Step::Done;
    std::string names(static_cast<std::size_t>(size), '\0');
    const ssize_t listed = sys::Flistxattr(from, names.data(), names.size());
    if (listed < 0)
        return Step::Failed;
    names.resize(static_cast<std::size_t>(listed));
    for (std::size_t at = 0; at < names.size(); at += std::strlen(names.c_str() + at) + 1) {
        const Progress copied = CopyExtendedAttribute(from, to, names.c_str() + at);
        if (copied != Step::Done)
            return copied;
    }
    return Step::Done;
}

// The inode flags (chattr) that a new file takes from the old one. The
// others are states of the file system (extents, inline data, encryption,
// verity, an index) or would leave the file unwritable (immutable, append
// only), which no writer of the file can have opened it for.
constexpr int kKeptInodeFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_NODUMP_FL |
                                FS_NOATIME_FL | FS_JOURNAL_DATA_FL | FS_NOTAIL_FL | FS_DIRSYNC_FL |
                                FS_TOPDIR_FL | FS_NOCOW_FL | FS_NOCOMP_FL | FS_PROJINHERIT_FL |
                                FS_DAX_FL;

// A file system without inode flags, or without these ioctls.
bool HasNoInodeFlags(int error) {
    return error == ENOTTY || error == ENOTSUP || error == EINVAL || error == ENOSYS;
}

// Gives the new file the old one's inode flags, before anything is written
// to it (a file system may take "no copy on write" on an empty file only).
// A flag this writer may not set (data journaling needs CAP_SYS_RESOURCE),
// or that the file system does not keep, sends the write in place.
Progress CopyInodeFlags(int from, int to) {
    int old = 0;
    if (sys::GetInodeFlags(from, &old) != 0)
        return HasNoInodeFlags(errno) ? Step::Done : Step::Failed;
    int made = 0;
    if (sys::GetInodeFlags(to, &made) != 0)
        return Step::Failed;
    const int wanted = (made & ~kKeptInodeFlags) | (old & kKeptInodeFlags);
    if (wanted == made)
        return Step::Done;
    if (sys::SetInodeFlags(to, wanted) != 0)
        return errno == EINVAL ? Step::CannotKeep : FromError(errno);
    int set = 0;
    if (sys::GetInodeFlags(to, &set) != 0)
        return Step::Failed;
    return (set & kKeptInodeFlags) == (old & kKeptInodeFlags) ? Step::Done : Step::CannotKeep;
}

// Gives the new file the old one's group, owner, mode, attributes and inode
// flags, or says that it cannot. The group is set apart from the owner: a writer who may set
// the group but not the owner keeps at least the group. Changing the owner
// clears the set-id bits, which the mode then restores; the attributes come
// last, since an ACL also sets the mode's group bits.
Progress CopyMetadata(int from, int to, const struct stat &status) {
    if (sys::Fchown(to, static_cast<uid_t>(-1), status.st_gid) != 0)
        return FromError(errno);
    if (status.st_uid != geteuid() && sys::Fchown(to, status.st_uid, static_cast<gid_t>(-1)) != 0)
        return FromError(errno);
    if (sys::Fchmod(to, status.st_mode & 07777) != 0)
        return Step::Failed;
    const Progress attributes = CopyExtendedAttributes(from, to);
    return attributes == Step::Done ? CopyInodeFlags(from, to) : attributes;
}

// A fixed temporary name serves every write of the file, since the lock lets
// only one write run: one left by a killed writer is simply replaced. One
// that this user may not remove (another user's, in a sticky directory, or a
// directory) is left alone, and a name of random letters taken instead.
// Either is created exclusively and never followed, so nothing planted under
// it is ever written to.
int CreateTemporary(int directory, std::string &name) {
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    const int fd = sys::OpenAt(directory, name.c_str(), kFlags, 0600);
    if (fd >= 0 || errno != EEXIST)
        return fd;
    if (sys::UnlinkAt(directory, name.c_str()) == 0)
        return sys::OpenAt(directory, name.c_str(), kFlags, 0600);
    if (errno != EPERM && errno != EACCES && errno != EISDIR)
        return -1;
    if (!AddRandomSuffix(name))
        return -1;
    return sys::OpenAt(directory, name.c_str(), kFlags, 0600);
}

} // namespace

bool CanReplaceByRename(const Target &target) {
    return target.named && target.status.st_nlink == 1 &&
           (target.status.st_uid == geteuid() || geteuid() == 0);
}

Progress ReplaceByRename(const Target &target, std::string_view bytes, Written &written) {
    const int directory = target.directory.Get();
    std::string temporary = CompanionName(target.name, kTemporarySuffix);
    Descriptor file(CreateTemporary(directory, temporary));
    if (file.Get() < 0)
        return Step::Failed;
    Progress outcome = CopyMetadata(target.file.Get(), file.Get(), target.status);
    if (outcome == Step::Done) {
        const bool complete = FitsSizeLimit(bytes.size()) &&
                              WriteAll(file.Get(), bytes.data(), bytes.size()) &&
                              sys::Fsync(file.Get()) == 0;
        written.sealed = complete && sys::Fstat(file.Get(), &written.sealedStatus) == 0;
        const bool renamed = complete && sys::RenameAt(directory, temporary.c_str(), directory,
                                                       target.name.c_str()) == 0;
        // A file mounted on its own name cannot be renamed over.
        outcome = renamed                            ? Step::Done
                  : errno == EBUSY || errno == EXDEV ? Step::CannotKeep
                                                     : Step::Failed;
    }
    if (outcome != Step::Done) {
        sys::UnlinkAt(directory, temporary.c_str());
        return outcome;
    }
    // The rename is only durable once the directory is flushed; the new
    // content is in place and read by everyone, so a directory that cannot be
    // flushed does not make the write fail.
    FlushDirectory(directory);
    written.known = sys::Fstat(file.Get(), &written.status) == 0;
    return Step::Done;
}

} // namespace pelmor::platform::posix
