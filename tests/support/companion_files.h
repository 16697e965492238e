// Files of the tests of companion files: a file made as some user would have
// made it, edited in place as an administrator's editor does, and the name
// of its journal.
#ifndef PELMOR_TESTS_COMPANION_FILES_H
#define PELMOR_TESTS_COMPANION_FILES_H

#include "support/files.h"
#include "write_types.h"

#include <gtest/gtest.h>

#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelmor::test {

// Writes content to path, then gives it uid, gid and mode.
inline void MakeFile(const std::string &path, const std::string &content, uid_t uid, gid_t gid,
                     mode_t mode) {
    WriteFile(path, content);
    ASSERT_EQ(0, chown(path.c_str(), uid, gid));
    ASSERT_EQ(0, chmod(path.c_str(), mode));
}

// Rewrites the file's content keeping its inode, as an administrator's editor
// writing in place does.
inline void EditInPlace(const std::string &path, const std::string &content) {
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(static_cast<ssize_t>(content.size()), write(fd, content.data(), content.size()));
    close(fd);
}

inline std::string JournalOf(const std::string &path) {
    return path + platform::posix::kJournalSuffix;
}

} // namespace pelmor::test

#endif // PELMOR_TESTS_COMPANION_FILES_H
