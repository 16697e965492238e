// Runs part of a test as a user without privileges, for the checks that root
// passes by privilege alone: a read-only file or folder, an unreadable file.
// Run by root, the part runs in a child process that has become uid and gid
// 65534 with no supplementary groups; run by anyone else, in this process.
// Either way its assertions report in the calling test with their own file
// and line. POSIX only.
#ifndef PELMOR_TESTS_UNPRIVILEGED_H
#define PELMOR_TESTS_UNPRIVILEGED_H

#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pelmor::test {

// The user root becomes: nobody on most systems, and it owns no file of the
// tests but those of its own directory.
constexpr uid_t kUnprivilegedUid = 65534;
constexpr gid_t kUnprivilegedGid = 65534;

namespace unprivileged_detail {

// One assertion's result as it crosses the pipe: this record, then the file
// name's bytes, then the message's.
struct ResultRecord {
    std::int32_t type;
    std::int32_t line;
    std::uint32_t cbFile;
    std::uint32_t cbMessage;
};

inline bool WriteAll(int fd, const void *data, std::size_t cb) {
    const auto *bytes = static_cast<const char *>(data);
    while (cb > 0) {
        const ssize_t done = write(fd, bytes, cb);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        bytes += done;
        cb -= static_cast<std::size_t>(done);
    }
    return true;
}

// False at the end of the pipe, or when it ends inside the record.
inline bool ReadAll(int fd, void *data, std::size_t cb) {
    auto *bytes = static_cast<char *>(data);
    while (cb > 0) {
        const ssize_t done = read(fd, bytes, cb);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        bytes += done;
        cb -= static_cast<std::size_t>(done);
    }
    return true;
}

inline std::string ErrorText(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// In the child: gives up root for good, then checks that it cannot be taken
// back and that the user reaches directory. Where no such user can be (a user
// namespace that maps root alone), the test is skipped, saying so.
inline void BecomeUnprivileged(const std::string &directory) {
    if (setgroups(0, nullptr) != 0 ||
        setresgid(kUnprivilegedGid, kUnprivilegedGid, kUnprivilegedGid) != 0 ||
        setresuid(kUnprivilegedUid, kUnprivilegedUid, kUnprivilegedUid) != 0) {
        const int error = errno;
        GTEST_SKIP() << "root cannot become uid " << kUnprivilegedUid
                     << " here: " << ErrorText(error);
    }
    ASSERT_NE(0, setresuid(0, 0, 0)) << "the child could become root again";
    ASSERT_EQ(0, access(directory.c_str(), R_OK | W_OK | X_OK))
        << "uid " << kUnprivilegedUid << " cannot use " << directory << ": " << ErrorText(errno)
        << " (the folders above it must let every user through)";
}

// In the child: takes every result of the child's threads and sends it at
// once, so that what came before a crash still shows.
class ResultSender : public ::testing::ScopedFakeTestPartResultReporter {
  public:
    ResultSender(int fd, ::testing::TestPartResultArray *recorded)
        : ScopedFakeTestPartResultReporter(INTERCEPT_ALL_THREADS, recorded), fd_(fd) {}

    void ReportTestPartResult(const ::testing::TestPartResult &result) override {
        ScopedFakeTestPartResultReporter::ReportTestPartResult(result);
        const std::string file = result.file_name() == nullptr ? "" : result.file_name();
        const std::string message = result.message();
        const ResultRecord record = {static_cast<std::int32_t>(result.type()),
                                     static_cast<std::int32_t>(result.line_number()),
                                     static_cast<std::uint32_t>(file.size()),
                                     static_cast<std::uint32_t>(message.size())};
        sent_ = sent_ && WriteAll(fd_, &record, sizeof record) &&
                WriteAll(fd_, file.data(), file.size()) &&
                WriteAll(fd_, message.data(), message.size());
    }

    bool sent() const { return sent_; }

  private:
    int fd_;
    bool sent_ = true;
};

// In the parent: each result the child sent, as though recorded here; false
// when the pipe ended inside a record.
inline bool ReportResults(int fd) {
    for (ResultRecord record{}; ReadAll(fd, &record, sizeof record);) {
        std::string file(record.cbFile, '\0'), message(record.cbMessage, '\0');
        if (!ReadAll(fd, file.data(), file.size()) || !ReadAll(fd, message.data(), message.size()))
            return false;
        GTEST_MESSAGE_AT_(file.empty() ? nullptr : file.c_str(), record.line, message.c_str(),
                          static_cast<::testing::TestPartResult::Type>(record.type));
    }
    return true;
}

} // namespace unprivileged_detail

// Runs body with a fresh directory of its own, as a user without privileges
// who owns the directory. body may use any assertion; under root it runs in
// a child, so what it changes in memory stays there, and the files it leaves
// in the directory belong to that user (the parent still removes them).
inline void AsUnprivilegedUser(const std::function<void(const TempDir &directory)> &body) {
    namespace detail = unprivileged_detail;
    const TempDir directory;
    ASSERT_FALSE(directory.path().empty()) << "no temporary directory";
    if (geteuid() != 0) {
        body(directory);
        return;
    }
    // The directory is not sticky, so the rules of /tmp about links and files
    // of other users do not reach what the child makes inside it.
    if (chown(directory.path().c_str(), kUnprivilegedUid, kUnprivilegedGid) != 0) {
        const int error = errno;
        // EINVAL: a user namespace that maps no such user.
        if (error == EINVAL)
            GTEST_SKIP() << "uid " << kUnprivilegedUid << " does not exist here, so root cannot "
                         << "become it: " << detail::ErrorText(error);
        FAIL() << "chown of " << directory.path() << ": " << detail::ErrorText(error);
    }
    int results[2];
    ASSERT_EQ(0, pipe(results)) << detail::ErrorText(errno);
    const pid_t child = fork();
    if (child == 0) {
        close(results[0]);
        ::testing::TestPartResultArray recorded;
        bool sent = false;
        {
            detail::ResultSender sender(results[1], &recorded);
            detail::BecomeUnprivileged(directory.path().string());
            // Anything recorded so far is a skip or a failure to become the user.
            if (recorded.size() == 0)
                body(directory);
            sent = sender.sent();
        }
        // _exit: the parent's exit handlers and buffered output are not the child's.
        _exit(sent ? 0 : 1);
    }
    const int forkError = errno;
    close(results[1]);
    if (child < 0) {
        close(results[0]);
        FAIL() << "fork: " << detail::ErrorText(forkError);
    }
    const bool whole = detail::ReportResults(results[0]);
    close(results[0]);
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0)) << detail::ErrorText(errno);
    EXPECT_TRUE(whole) << "the child's results were cut short";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the child running as uid " << kUnprivilegedUid << " ended "
        << (WIFSIGNALED(status) ? "by signal " + std::to_string(WTERMSIG(status))
                                : "with status " + std::to_string(WEXITSTATUS(status)));
}

// Root only: runs body in a child that has become uid, with primary group gid
// and the supplementary groups given, and returns its exit status (128 plus
// the signal that ended it); 125 when the child could not become that user.
inline int InChildAsUser(uid_t uid, gid_t gid, const std::vector<gid_t> &groups,
                         const std::function<int()> &body) {
    return InChild([&] {
        if (setgroups(groups.size(), groups.data()) != 0 || setresgid(gid, gid, gid) != 0 ||
            setresuid(uid, uid, uid) != 0)
            return 125;
        return body();
    });
}

} // namespace pelmor::test

#endif // PELMOR_TESTS_UNPRIVILEGED_H
