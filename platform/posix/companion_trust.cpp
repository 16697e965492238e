#include "companion_trust.h"
#include "syscalls.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace pelmor::platform::posix {
namespace {

// The kernel keeps an access ACL in this attribute as a version (2) and
// entries of tag, permissions and id, little-endian, in the order of their
// tags and ids.
constexpr const char *kAccessAcl = "system.posix_acl_access";
constexpr unsigned kAclVersion = 2;
constexpr unsigned kUserObject = 0x01, kUser = 0x02, kGroupObject = 0x04, kGroup = 0x08,
                   kMask = 0x10, kOther = 0x20;
constexpr std::uint32_t kNoId = 0xFFFFFFFF;
constexpr unsigned kWrite = 2;
constexpr std::size_t kAclEntryBytes = 8;

struct AclEntry {
    unsigned tag;
    unsigned permissions;
    std::uint32_t id;
};

bool operator<(const AclEntry &a, const AclEntry &b) {
    return a.tag != b.tag ? a.tag < b.tag : a.id < b.id;
}

// The access ACL of the file open at fd: empty when it has none, or none but
// the three entries that its mode already says. False when it cannot be read.
bool ReadAccessAcl(int fd, std::vector<AclEntry> &entries) {
    unsigned char acl[2048];
    const ssize_t size = sys::Fgetxattr(fd, kAccessAcl, acl, sizeof acl);
    const auto half = [&acl](ssize_t at) { return unsigned(acl[at]) | unsigned(acl[at + 1]) << 8; };
    entries.clear();
    if (size < 0)
        return errno == ENODATA || errno == ENOTSUP;
    if (size < 4 || half(0) != kAclVersion)
        return true;
    for (ssize_t at = 4; at + 8 <= size; at += 8)
        entries.push_back({half(at), half(at + 2),
                           static_cast<std::uint32_t>(half(at + 4) | half(at + 6) << 16)});
    if (entries.size() <= 3)
        entries.clear();
    return true;
}

std::string EncodeAcl(const std::vector<AclEntry> &entries) {
    std::string out(4 + entries.size() * kAclEntryBytes, '\0');
    out[0] = static_cast<char>(kAclVersion);
    std::size_t at = 4;
    for (const AclEntry &entry : entries) {
        const std::uint32_t fields[] = {entry.tag, entry.permissions};
        for (const std::uint32_t field : fields) {
            out[at++] = static_cast<char>(field & 0xFF);
            out[at++] = static_cast<char>(field >> 8);
        }
        for (int shift = 0; shift < 32; shift += 8)
            out[at++] = static_cast<char>((entry.id >> shift) & 0xFF);
    }
    return out;
}

// Whether user is a member of group, by the user and group databases: its
// primary group or one that names it.
bool MemberOf(uid_t user, gid_t group) {
    std::vector<char> buffer(4096);
    constexpr std::size_t kMaxBuffer = 1 << 20;
    passwd account{};
    passwd *foundAccount = nullptr;
    while (sys::GetUser(user, &account, buffer.data(), buffer.size(), &foundAccount) == ERANGE &&
           buffer.size() < kMaxBuffer)
        buffer.resize(buffer.size() * 2);
    if (foundAccount == nullptr)
        return false;
    if (account.pw_gid == group)
        return true;
    const std::string name = account.pw_name;
    struct group members {};
    struct group *foundGroup = nullptr;
    while (sys::GetGroup(group, &members, buffer.data(), buffer.size(), &foundGroup) == ERANGE &&
           buffer.size() < kMaxBuffer)
        buffer.resize(buffer.size() * 2);
    if (foundGroup == nullptr || members.gr_mem == nullptr)
        return false;
    for (char **member = members.gr_mem; *member != nullptr; ++member) {
        if (name == *member)
            return true;
    }
    return false;
}

// Whether the ACL entries let user, who is neither the file's owner nor
// proved by its group, write the file (the mask permitting): through an entry
// of that user, or of a group that the user is a member of (asked only then).
bool AclLetsWrite(const std::vector<AclEntry> &entries, uid_t user) {
    const auto masked = std::any_of(entries.begin(), entries.end(), [](const AclEntry &entry) {
        return entry.tag == kMask && (entry.permissions & kWrite) == 0;
    });
    return !masked && std::any_of(entries.begin(), entries.end(), [user](const AclEntry &entry) {
        return (entry.permissions & kWrite) != 0 &&
               ((entry.tag == kUser && entry.id == user) ||
                (entry.tag == kGroup && MemberOf(user, static_cast<gid_t>(entry.id))));
    });
}

// Adds entry, or where one of its tag and id is there, keeps only what both
// permit.
void Narrow(std::vector<AclEntry> &entries, const AclEntry &entry) {
    for (AclEntry &present : entries) {
        if (present.tag == entry.tag && present.id == entry.id) {
            present.permissions &= entry.permissions;
            return;
        }
    }
    entries.push_back(entry);
}

// The ACL of a companion of owner's, with the file's group when grouped, that
// lets each of the file's users and groups no more of permissions than the
// file does: the file's entries, cut to permissions and to its mask, the
// owner's own entry ownerPermissions, the file's owner by an entry of its own
// and, without the file's group, the file's group by one too (and the
// companion's own group nothing).
std::vector<AclEntry> CompanionAcl(const std::vector<AclEntry> &file, const struct stat &status,
                                   uid_t owner, bool grouped, unsigned permissions,
                                   unsigned ownerPermissions) {
    unsigned mask = 7, ownerOfFile = 0, groupOfFile = 0;
    for (const AclEntry &entry : file) {
        mask = entry.tag == kMask ? entry.permissions : mask;
        ownerOfFile = entry.tag == kUserObject ? entry.permissions : ownerOfFile;
        groupOfFile = entry.tag == kGroupObject ? entry.permissions : groupOfFile;
    }
    std::vector<AclEntry> out = {
        {kUserObject, ownerPermissions, kNoId},
        {kGroupObject, grouped ? groupOfFile & mask & permissions : 0, kNoId}};
    for (const AclEntry &entry : file) {
        if ((entry.tag == kUser && entry.id != owner) || entry.tag == kGroup)
            Narrow(out, {entry.tag, entry.permissions & mask & permissions, entry.id});
        else if (entry.tag == kOther)
            out.push_back({kOther, entry.permissions & permissions, kNoId});
    }
    if (status.st_uid != owner)
        Narrow(out, {kUser, ownerOfFile & permissions, static_cast<std::uint32_t>(status.st_uid)});
    if (!grouped)
        Narrow(out, {kGroup, groupOfFile & mask & permissions,
                     static_cast<std::uint32_t>(status.st_gid)});
    unsigned groupClass = 0;
    for (const AclEntry &entry : out)
        groupClass |= entry.tag == kUser || entry.tag == kGroupObject || entry.tag == kGroup
                          ? entry.permissions
                          : 0;
    out.push_back({kMask, groupClass, kNoId});
    std::sort(out.begin(), out.end());
    return out;
}

// Whether the ACL of the companion open at fd lets no one more than the file
// lets: the entries of CompanionAcl, each with no more permissions (its
// owner's own entry aside).
bool AclNoLooser(int fd, const std::vector<AclEntry> &file, const struct stat &status,
                 const struct stat &companion) {
    const std::vector<AclEntry> allowed =
        CompanionAcl(file, status, companion.st_uid, companion.st_gid == status.st_gid, 6, 7);
    std::vector<AclEntry> has;
    if (!ReadAccessAcl(fd, has) || has.size() != allowed.size())
        return false;
    for (std::size_t i = 0; i < has.size(); ++i) {
        if (has[i].tag != allowed[i].tag || has[i].id != allowed[i].id ||
            (has[i].tag != kUserObject && (has[i].permissions & ~allowed[i].permissions) != 0))
            return false;
    }
    return true;
}

// Whether a companion's mode lets no one read or write it whom the file
// does not let (with another group, the file's group members are among its
// others).
bool ModeNoLooser(const struct stat &companion, const struct stat &file) {
    const bool grouped = companion.st_gid == file.st_gid;
    const mode_t others = grouped ? file.st_mode & 0007 : file.st_mode & (file.st_mode >> 3) & 0007;
    const mode_t looser = (companion.st_mode & 0007 & ~others) |
                          (companion.st_mode & 0070 & (grouped ? ~file.st_mode : 0070));
    return looser == 0;
}

} // namespace

bool TrustedCompanion(const struct stat &companion, const struct stat &file, int fileFd,
                      int companionFd) {
    if (!S_ISREG(companion.st_mode) || companion.st_nlink != 1)
        return false;
    std::vector<AclEntry> acl;
    if (fileFd >= 0 && !ReadAccessAcl(fileFd, acl))
        return false;
    // With an ACL, the mode's group bits are its mask, which says little of
    // who may read; the entries themselves are compared once it is open.
    if (acl.empty() ? !ModeNoLooser(companion, file)
                    : companionFd >= 0 && !AclNoLooser(companionFd, acl, file, companion))
        return false;
    if (companion.st_uid == file.st_uid || companion.st_uid == 0 || companion.st_uid == geteuid() ||
        (file.st_mode & S_IWOTH) != 0)
        return true;
    // A folder may give its group to anyone's files (set-group-ID), so only
    // the maker's membership proves it a writer.
    if (companion.st_gid == file.st_gid && (file.st_mode & S_IWGRP) != 0 &&
        MemberOf(companion.st_uid, file.st_gid))
        return true;
    return AclLetsWrite(acl, companion.st_uid);
}

bool GiveCompanionAcl(int companionFd, int fileFd, const struct stat &file, bool grouped,
                      unsigned permissions, unsigned ownerPermissions) {
    std::vector<AclEntry> acl;
    if (!ReadAccessAcl(fileFd, acl))
        return false;
    if (acl.empty())
        return true;
    const std::string encoded =
        EncodeAcl(CompanionAcl(acl, file, geteuid(), grouped, permissions, ownerPermissions));
    return sys::Fsetxattr(companionFd, kAccessAcl, encoded.data(), encoded.size(), 0) == 0;
}

} // namespace pelmor::platform::posix
