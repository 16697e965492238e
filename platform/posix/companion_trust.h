// Which companion files (a lock, a journal) a reader or writer may trust:
// those that someone who could write the file itself made.
#ifndef PELMOR_POSIX_COMPANION_TRUST_H
#define PELMOR_POSIX_COMPANION_TRUST_H

#include <string>

#include <sys/stat.h>

namespace pelmor::platform::posix {

// Whether a companion file with status companion is one that someone who
// could write the file (status file, open at fileFd) made: a regular file
// with one name, owned by the file's owner, by root, by this user, by anyone
// when the file is writable by all, by a member of the file's group (by the
// user and group databases) with that group when the group may write it, or
// by a user whom the file's ACL lets write it, itself or through a group it
// is a member of; and one that lets no one read or write it whom the file
// does not let. Where the file has an ACL, the companion's own, read through
// companionFd, must be no looser than GiveCompanionAcl makes it; without
// companionFd that is left to a check once it is open.
bool TrustedCompanion(const struct stat &companion, const struct stat &file, int fileFd = -1,
                      int companionFd = -1);

// Gives the companion open at companionFd, made by this user with the file's
// group when grouped, an ACL from the file's (open at fileFd, status file):
// each of the file's users and groups keeps of permissions (read 4, write 2)
// what the file grants it, this user gets ownerPermissions. Nothing to do
// where the file has no ACL beyond its mode; false when the ACL cannot be set.
bool GiveCompanionAcl(int companionFd, int fileFd, const struct stat &file, bool grouped,
                      unsigned permissions, unsigned ownerPermissions);

} // namespace pelmor::platform::posix

#endif // PELMOR_POSIX_COMPANION_TRUST_H
