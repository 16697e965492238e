#include "companion_trust.h"
#include "syscalls.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace pelmor::platform::posix {
namespace {

// A directory that is set-group-ID and writable by all gives anyone files of
// its group, so there the group proves nothing of who made one.
bool GroupProvesMaker(const std::string &directoryPath) {
    struct stat directory {};
    return sys::Stat(directoryPath.c_str(), &directory) == 0 &&
           !((directory.st_mode & S_ISGID) != 0 && (directory.st_mode & S_IWOTH) != 0);
}

// Whether the access ACL of the file open at fd lets a writer that is neither
// the file's owner nor of its group write it (the mask permitting): through
// an entry of user, or of group where the group proves who made a companion
// in directoryPath (asked only then). The kernel keeps the ACL in this
// attribute as a version (2) and entries of tag, permissions and id,
// little-endian.
bool AclLetsWrite(int fd, uid_t user, gid_t group, const std::string &directoryPath) {
    constexpr unsigned kUserTag = 0x02, kGroupTag = 0x08, kMaskTag = 0x10, kWrite = 2;
    unsigned char acl[2048];
    const ssize_t size = sys::Fgetxattr(fd, "system.posix_acl_access", acl, sizeof acl);
    const auto half = [&acl](ssize_t at) { return unsigned(acl[at]) | unsigned(acl[at + 1]) << 8; };
    if (size < 4 || half(0) != 2)
        return false;
    bool namedUser = false;
    bool namedGroup = false;
    bool masked = false;
    for (ssize_t at = 4; at + 8 <= size; at += 8) {
        const unsigned tag = half(at);
        const bool writes = (half(at + 2) & kWrite) != 0;
        const uid_t id = static_cast<uid_t>(half(at + 4) | half(at + 6) << 16);
        namedUser = namedUser || (tag == kUserTag && id == user && writes);
        namedGroup = namedGroup || (tag == kGroupTag && id == static_cast<uid_t>(group) && writes);
        masked = masked || (tag == kMaskTag && !writes);
    }
    return !masked && (namedUser || (namedGroup && GroupProvesMaker(directoryPath)));
}

} // namespace

bool TrustedCompanion(const struct stat &companion, const struct stat &file,
                      const std::string &directoryPath, int fileFd) {
    if (!S_ISREG(companion.st_mode) || companion.st_nlink != 1)
        return false;
    const bool grouped = companion.st_gid == file.st_gid;
    // Without the file's group, its members are among the companion's others.
    const mode_t others = grouped ? file.st_mode & 0007 : file.st_mode & (file.st_mode >> 3) & 0007;
    const mode_t looser = (companion.st_mode & 0007 & ~others) |
                          (companion.st_mode & 0070 & (grouped ? ~file.st_mode : 0070));
    if (looser != 0)
        return false;
    if (companion.st_uid == file.st_uid || companion.st_uid == 0 || companion.st_uid == geteuid() ||
        (file.st_mode & S_IWOTH) != 0)
        return true;
    if (companion.st_gid == file.st_gid && (file.st_mode & S_IWGRP) != 0 &&
        GroupProvesMaker(directoryPath))
        return true;
    return fileFd >= 0 && AclLetsWrite(fileFd, companion.st_uid, companion.st_gid, directoryPath);
}

} // namespace pelmor::platform::posix
