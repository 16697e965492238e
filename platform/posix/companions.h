// The companion files beside the file a write changes (its lock, its
// temporary file, its journal): where they live and what they are named.
#ifndef PELMOR_POSIX_COMPANIONS_H
#define PELMOR_POSIX_COMPANIONS_H

#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/stat.h>

namespace pelmor::platform::posix {

void SplitPath(const std::string &path, std::string &directory, std::string &name);

// FNV-1a, 64 bits: the journal's checksums guard against a torn journal, not
// against an attacker, who could write the file itself.
std::uint64_t Checksum(const char *data, std::size_t size,
                       std::uint64_t hash = 14695981039346656037ULL);

// The name of a companion of the file called name: the name and suffix.
std::string CompanionName(const std::string &name, const char *suffix);

// Adds a dot and random letters to name, for a companion that a writer makes
// exclusively where its usual name is taken; false when the kernel has no
// random bytes to give.
bool AddRandomSuffix(std::string &name);

// Where the companion files of the open file fd live: beside the name the
// kernel has for it, or beside the path as given where /proc is missing.
bool CompanionLocation(int fd, const std::string &path, std::string &directory, std::string &name);

// Gives fd the group; EPERM means this user may not, which leaves the
// companion as readable as the user's own files.
bool GiveGroup(int fd, gid_t group);

// A clock for the bounded waits, which no change of the time of day moves.
std::int64_t MonotonicMilliseconds();

} // namespace pelmor::platform::posix

#endif // PELMOR_POSIX_COMPANIONS_H
