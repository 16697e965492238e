// The users and groups that the tests of shared folders act as, in the user
// and group databases: the library asks them whether the maker of a
// companion file is a member of the file's group. Run by root where mount
// namespaces can be made, the process gets a namespace of its own in which
// /etc/passwd and /etc/group are copies with these entries added, so the
// system's own databases are never touched. Elsewhere nothing changes, and
// the tests that act as other users skip. POSIX only.
#ifndef PELMOR_TESTS_TEST_USERS_H
#define PELMOR_TESTS_TEST_USERS_H

#include <sys/types.h>

namespace pelmor::test {

constexpr uid_t kFileOwner = 1001;      // owns the files; of kTeam
constexpr uid_t kTeamMember = 1002;     // of kTeam, which may write the files
constexpr uid_t kOtherMember = 1003;    // of kTeam too
constexpr uid_t kAclWriter = 1004;      // of no group but its own
constexpr uid_t kAclGroupMember = 1005; // of kAclGroup
constexpr gid_t kTeam = 1500;
constexpr gid_t kAclGroup = 1600;

// Whether the databases hold these users, so that membership can be told.
bool TestUsersKnown();

} // namespace pelmor::test

#endif // PELMOR_TESTS_TEST_USERS_H
