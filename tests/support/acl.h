// Access ACLs set by the tests, in the form the kernel keeps them in the
// system.posix_acl_access attribute: a version (2), then entries of tag,
// permissions and id, little-endian, in the order of their tags and ids.
#ifndef PELMOR_TESTS_ACL_H
#define PELMOR_TESTS_ACL_H

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/xattr.h>

namespace pelmor::test {

// Tags of ACL entries.
constexpr std::uint16_t kAclOwner = 0x01, kAclNamedUser = 0x02, kAclOwningGroup = 0x04,
                        kAclNamedGroup = 0x08, kAclMask = 0x10, kAclOther = 0x20;
// The id of an entry that names nobody (owner, owning group, mask, other).
constexpr std::uint32_t kAclNoId = 0xFFFFFFFF;

struct AclEntry {
    std::uint16_t tag, permissions;
    std::uint32_t id;
};

// Sets path's access ACL to entries, which may come in any order.
inline bool SetAccessAcl(const std::string &path, std::vector<AclEntry> entries) {
    std::sort(entries.begin(), entries.end(), [](const AclEntry &a, const AclEntry &b) {
        return a.tag != b.tag ? a.tag < b.tag : a.id < b.id;
    });
    std::string acl(4, '\0');
    acl[0] = 2; // the version
    for (const AclEntry &entry : entries) {
        const unsigned char bytes[8] = {static_cast<unsigned char>(entry.tag),
                                        static_cast<unsigned char>(entry.tag >> 8),
                                        static_cast<unsigned char>(entry.permissions),
                                        0,
                                        static_cast<unsigned char>(entry.id),
                                        static_cast<unsigned char>(entry.id >> 8),
                                        static_cast<unsigned char>(entry.id >> 16),
                                        static_cast<unsigned char>(entry.id >> 24)};
        acl.append(reinterpret_cast<const char *>(bytes), sizeof bytes);
    }
    return setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
}

} // namespace pelmor::test

#endif // PELMOR_TESTS_ACL_H
