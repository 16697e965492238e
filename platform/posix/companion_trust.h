// Which companion files (a lock, a journal) a reader or writer may trust:
// those that someone who could write the file itself made.
#ifndef PELMOR_POSIX_COMPANION_TRUST_H
#define PELMOR_POSIX_COMPANION_TRUST_H

#include <string>

#include <sys/stat.h>

namespace pelmor::platform::posix {

// Whether a companion file with status companion, in the directory at
// directoryPath, is one that someone who could write the file (status file)
// made: a regular file with one name, owned by the file's owner, by root, by
// this user, by anyone when the file is writable by all, or by the file's
// group when the group may write it (and the directory gives no one else
// files of that group), or, given the file's descriptor fileFd, by a user
// whom the file's ACL lets write it; and one that lets no one read it whom
// the file does not let (with another group, the file's group members are
// among its others).
bool TrustedCompanion(const struct stat &companion, const struct stat &file,
                      const std::string &directoryPath, int fileFd = -1);

} // namespace pelmor::platform::posix

#endif // PELMOR_POSIX_COMPANION_TRUST_H
