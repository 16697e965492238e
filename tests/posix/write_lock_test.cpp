// The writers' lock where other users and other processes have a hand in it:
// a lock file left by another user in a sticky folder under
// fs.protected_regular, children made by fork() while a write runs, and a
// writer killed while a child of it lives on.
#include "file_replace.h"
#include "file_times.h"
#include "platform.h"
#include "profile_cache.h"
#include "support/files.h"
#include "support/profile_calls.h"
#include "support/text.h"
#include "support/unprivileged.h"
#include "testing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pelmor {
namespace {

using test::Read;
using test::ReadFile;
using test::TempDir;
using test::Write;
using test::WriteFile;

// A setting of /proc/sys set for the life of the object, then put back.
class Sysctl {
  public:
    Sysctl(const std::string &name, const std::string &value)
        : path_("/proc/sys/" + name), old_(ReadFile(path_)) {
        set_ = !old_.empty() && Put(value) && ReadFile(path_).compare(0, value.size(), value) == 0;
    }
    Sysctl(const Sysctl &) = delete;
    Sysctl &operator=(const Sysctl &) = delete;
    ~Sysctl() {
        if (set_)
            Put(old_);
    }
    bool set() const { return set_; }

  private:
    bool Put(const std::string &value) const {
        std::ofstream out(path_);
        out << value;
        out.flush();
        return static_cast<bool>(out);
    }

    std::string path_;
    std::string old_;
    bool set_ = false;
};

// With fs.protected_regular on, O_CREAT on another user's file in a sticky,
// world-writable folder fails with EACCES, even for root. A lock file left
// there by another user's killed writer must not stop the file's owner or
// root from writing.
TEST(WriteLock, AnotherUsersLockFileUnderProtectedRegular) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to leave a lock file of another user and set "
                        "fs.protected_regular";
    const Sysctl setting("fs/protected_regular", "1");
    if (!setting.set())
        GTEST_SKIP() << "cannot set fs.protected_regular here (/proc/sys is read-only)";
    constexpr uid_t kOtherWriter = 1002;
    TempDir dir;
    ASSERT_EQ(0, chmod(dir.path().c_str(), 01777));
    const std::string path = dir / "res.ini";
    const std::string lock = path + platform::posix::kLockSuffix;
    WriteFile(path, "[s]\nk=0\n");
    ASSERT_EQ(0, chown(path.c_str(), test::kUnprivilegedUid, test::kUnprivilegedGid));
    ASSERT_EQ(0, chmod(path.c_str(), 0666));
    // As another writer of the file leaves it: the file's write bits only.
    const auto leaveLock = [&lock] {
        WriteFile(lock, "");
        ASSERT_EQ(0, chown(lock.c_str(), kOtherWriter, kOtherWriter));
        ASSERT_EQ(0, chmod(lock.c_str(), 0222));
    };
    leaveLock();
    ASSERT_EQ(-1, open(lock.c_str(), O_WRONLY | O_CREAT, 0222));
    ASSERT_EQ(EACCES, errno) << "fs.protected_regular is set but does not act";

    EXPECT_EQ(1, Write("s", "k", "root", path)) << "root";
    EXPECT_EQ("root", Read("s", "k", path));
    leaveLock();
    test::AsUnprivilegedUser([&](const TempDir &) {
        EXPECT_EQ(1, Write("s", "k", "owner", path)) << "the file's owner";
        EXPECT_EQ("owner", Read("s", "k", path));
    });
}

// Children made by fork() while another thread of the parent writes: each
// child writes once, and may do so as soon as the parent's write has ended,
// by rename and in place alike, though the parent's thread writes back to
// back and would, were waiters not to mark the lock, take it again before
// they wake.
TEST(WriteLock, ChildrenForkedDuringAWriteCanWrite) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the AddressSanitizer runtime of this compiler holds no lock of its "
                    "allocator across fork(), so a child forked while another thread "
                    "allocates may hang in it";
#endif
    if (test::UnderValgrind())
        GTEST_SKIP() << "each child waits on its parent's writer thread against a bounded "
                        "wait, and valgrind runs the parent's threads one at a time";
    constexpr int kChildren = 100;
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "in place" : "by rename");
        TempDir dir;
        const std::string path = dir / "res.ini";
        WriteFile(path, "[s]\n");
        if (inPlace) {
            // A second name makes every write go in place.
            ASSERT_EQ(0, link(path.c_str(), (dir / "second.ini").c_str()));
        }
        std::atomic<bool> stop{false};
        std::atomic<int> parentFailures{0};
        std::thread writer([&] {
            for (int i = 0; !stop.load(); ++i) {
                if (Write("s", "parent", std::to_string(i), path) != 1)
                    ++parentFailures;
            }
        });
        int failed = 0;
        for (int c = 0; c < kChildren; ++c) {
            // The child tells its result through a pipe, not its exit status:
            // under valgrind, what only the writer thread's stack pointed to
            // is a leak in the child, and changes its status.
            int result[2];
            ASSERT_EQ(0, pipe(result));
            const pid_t child = fork();
            if (child == 0) {
                alarm(60); // a child that hangs fails, rather than the whole run
                const char wrote =
                    Write("s", "child" + std::to_string(c), "x", path) == 1 ? 'y' : 'n';
                _exit(write(result[1], &wrote, 1) == 1 ? 0 : 1);
            }
            close(result[1]);
            int status = 0;
            ASSERT_EQ(child, waitpid(child, &status, 0));
            char wrote = 'n';
            failed += read(result[0], &wrote, 1) == 1 && wrote == 'y' ? 0 : 1;
            close(result[0]);
        }
        stop = true;
        writer.join();
        EXPECT_EQ(0, failed) << "of " << kChildren << " children's writes";
        EXPECT_EQ(0, parentFailures.load());
        for (int c = 0; c < kChildren; ++c)
            EXPECT_EQ("x", Read("s", "child" + std::to_string(c), path)) << c;
    }
}

// Writers through two names of one file take two lock files, so only the
// file's own lock keeps one from writing over what the other just wrote:
// every write of both is in the file once they are done. With file times of
// whole seconds, the file's stamp cannot tell one write from the next.
TEST(WriteLock, WritersThroughTwoNamesLoseNoWrite) {
    constexpr int kWrites = 30;
    for (const std::int64_t tick : {std::int64_t{0}, std::int64_t{1000000000}}) {
        SCOPED_TRACE(tick == 0 ? "the file system's times" : "times of whole seconds");
        const TempDir dir;
        const std::string first = dir / "res.ini", second = dir / "second.ini";
        WriteFile(first, "[s]\n");
        ASSERT_EQ(0, link(first.c_str(), second.c_str()));
        platform::testing::CoarsenProfileStamps(tick);
        std::atomic<int> failures{0};
        const auto writes = [&failures](const std::string &path, const std::string &prefix) {
            for (int i = 0; i < kWrites; ++i) {
                if (Write("s", prefix + std::to_string(i), "x", path) != 1)
                    ++failures;
            }
        };
        std::thread one(writes, first, "a"), other(writes, second, "b");
        one.join();
        other.join();
        platform::testing::CoarsenProfileStamps(0);
        EXPECT_EQ(0, failures.load());
        for (int i = 0; i < kWrites; ++i) {
            for (const char *prefix : {"a", "b"})
                EXPECT_EQ("x", Read("s", prefix + std::to_string(i), first)) << prefix << i;
        }
    }
}

struct Blocked {
    int locked; // written to once the edit runs, under the lock
};

// An edit that never ends: its write holds the lock until the process dies.
profile::EditResult BlockForever(const std::string_view * /*current*/, profile::Change & /*change*/,
                                 void *context) {
    const char byte = 'l';
    if (write(static_cast<Blocked *>(context)->locked, &byte, 1) != 1)
        _exit(3);
    for (;;)
        pause();
}

// A writer killed while it holds the lock, with a child made by fork()
// meanwhile still alive: neither the child nor anyone else waits for the
// lock the child inherited.
TEST(WriteLock, AKilledWritersChildHoldsNoLock) {
    TempDir dir;
    const std::string path = dir / "res.ini";
    WriteFile(path, "[s]\nk=0\n");
    int ready[2], go[2], result[2];
    ASSERT_EQ(0, pipe(ready));
    ASSERT_EQ(0, pipe(go));
    ASSERT_EQ(0, pipe(result));
    platform::testing::SetLockTimeout(200);
    const pid_t writer = fork();
    if (writer == 0) {
        int locked[2];
        if (pipe(locked) != 0)
            _exit(2);
        Blocked blocked{locked[1]};
        std::thread edit([&] {
            (void)platform::posix::EditFile(
                path,
                [&blocked](const std::string_view *current, profile::Change &change) {
                    return BlockForever(current, change, &blocked);
                },
                nullptr);
        });
        char byte = 0;
        if (read(locked[0], &byte, 1) != 1)
            _exit(2);
        if (fork() == 0) {
            // The child outlives its parent, and writes when told to.
            const char written =
                read(go[0], &byte, 1) == 1 && Write("s", "k", "child", path) == 1 ? 'y' : 'n';
            _exit(write(result[1], &written, 1) == 1 ? 0 : 1);
        }
        if (write(ready[1], &byte, 1) != 1)
            _exit(2);
        edit.join();
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(1, read(ready[0], &byte, 1));
    ASSERT_EQ(0, kill(writer, SIGKILL));
    ASSERT_EQ(writer, waitpid(writer, nullptr, 0));
    EXPECT_EQ(1, Write("s", "k", "another", path)) << "another writer, while the child lives";
    EXPECT_EQ("another", Read("s", "k", path));
    ASSERT_EQ(1, write(go[1], "g", 1));
    ASSERT_EQ(1, read(result[0], &byte, 1));
    EXPECT_EQ('y', byte) << "the child's own write";
    EXPECT_EQ("child", Read("s", "k", path));
    platform::testing::SetLockTimeout(0);
    for (const int fd : {ready[0], ready[1], go[0], go[1], result[0], result[1]})
        close(fd);
}

} // namespace
} // namespace pelmor
