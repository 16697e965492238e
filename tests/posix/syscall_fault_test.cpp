// Every system call of a write and of a read made to fail in turn: the write
// returns 0 with the file byte-identical and nothing left beside it, the read
// returns null, and neither leaks a descriptor or a block.
#include "pelmor.h"
#include "profile_cache.h"
#include "support/files.h"
#include "support/text.h"
#include "testing.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pelmor {
namespace {

using platform::testing::FailedSyscall;
using platform::testing::FailNthSyscall;
using test::ListDir;
using test::P;
using test::ReadFile;
using test::T;
using test::TempDir;
using test::Text;
using test::WriteFile;

// Less the one that the reader keeps for the watch of each file it keeps.
std::size_t OpenDescriptors() {
    return ListDir("/proc/self/fd").size() - platform::testing::ProfileWatchDescriptors();
}

// Calls that also serve steps after the new content is in place, where a
// failure leaves the write done. By rename: the flush of the directory after
// the rename (some file systems cannot flush one), the status of the new file
// (which only the cache uses), as are the calls that watch it, removing the
// lock and closing what is no longer needed. In place, also emptying the journal once the file is
// flushed: its removal is enough, as long as that succeeds; and letting go of the file's lock,
// which its close does too.
bool FailsAfterTheWrite(const std::string &call, bool inPlace) {
    return call == "fsync_directory" || call == "stat" || call == "inotify" || call == "statfs" ||
           call == "statx" || call == "unlink" || call == "close" ||
           (inPlace && (call == "ftruncate" || call == "fsync" || call == "flock"));
}

// The names in directory, less what the next write takes over: the lock
// file, which stays when the call that failed was its removal or the lock
// itself (a lock not held may not be removed), and an emptied journal whose
// removal failed, which reads as incomplete.
std::set<std::string> Leftovers(const std::string &directory) {
    std::set<std::string> names;
    for (const std::string &name : ListDir(directory)) {
        const bool emptyJournal =
            name == "res.ini.pelmor-journal" && ReadFile(directory + '/' += name).empty();
        if (name != "res.ini.pelmor-lock" && !emptyJournal)
            names.insert(name);
    }
    return names;
}

struct WriteCase {
    const char *name;
    const char *before; // null: no file
    const char *key;
    const char *after;
    bool inPlace; // the file has a second name, so it is written in place
};

// One write of c with the n-th call failing. True once no call failed.
bool WriteWithNthCallFailing(const WriteCase &c, const TempDir &dir, unsigned n) {
    const std::string path = dir / "res.ini";
    CPelmor object;
    Text file = T(path), table = T("TEXTS"), key = T(c.key), value = T("new");
    EXPECT_EQ(1, object.SetResFilePath(P(file)));
    std::set<std::string> expected = {"res.ini"};
    unlink(path.c_str());
    if (c.before != nullptr)
        WriteFile(path, c.before);
    if (c.inPlace) {
        unlink((dir / "second.ini").c_str());
        EXPECT_EQ(0, link(path.c_str(), (dir / "second.ini").c_str()));
        expected.insert("second.ini");
    }
    const std::size_t descriptors = OpenDescriptors();
    FailNthSyscall(n, EIO);
    const int result = object.SaveString(P(table), P(key), P(value));
    const char *failed = FailedSyscall();
    FailNthSyscall(0, 0);
    EXPECT_EQ(descriptors, OpenDescriptors()) << "a descriptor leaked";
    if (failed == nullptr) {
        EXPECT_EQ(1, result);
        EXPECT_EQ(c.after, ReadFile(path));
        EXPECT_EQ(expected.size(), ListDir(dir.path()).size()) << "the lock file stayed";
        return true;
    }
    SCOPED_TRACE(std::string("the failed call: ") + failed);
    if (result != 0) {
        EXPECT_TRUE(FailsAfterTheWrite(failed, c.inPlace)) << "the failure went unnoticed";
        EXPECT_EQ(c.after, ReadFile(path));
    } else if (c.before != nullptr) {
        EXPECT_EQ(c.before, ReadFile(path));
    } else {
        expected.clear();
    }
    EXPECT_EQ(expected, Leftovers(dir.path()));
    return false;
}

TEST(SyscallFaults, EachFailingCallOfAWriteLeavesTheFileAsItWas) {
    const WriteCase cases[] = {
        {"change an entry", "[TEXTS]\nK=old\n", "K", "[TEXTS]\nK=new\n", false},
        {"add an entry", "[TEXTS]\nK=old\n", "L", "[TEXTS]\nK=old\nL=new\n", false},
        {"create the file", nullptr, "K", "[TEXTS]\nK=new\n", false},
        {"change an entry in place", "[TEXTS]\nK=old\n", "K", "[TEXTS]\nK=new\n", true},
        {"add an entry in place", "[TEXTS]\nK=old\n", "L", "[TEXTS]\nK=old\nL=new\n", true},
    };
    for (const WriteCase &c : cases) {
        TempDir dir;
        unsigned n = 1;
        for (; n < 200; ++n) {
            SCOPED_TRACE(std::string(c.name) + ", call " + std::to_string(n) + " fails");
            if (WriteWithNthCallFailing(c, dir, n))
                break;
        }
        EXPECT_GT(n, 10u) << c.name << ": a write makes more calls than that";
        EXPECT_LT(n, 200u) << c.name << ": the write never succeeds";
    }
}

TEST(SyscallFaults, EachFailingCallOfAReadGivesNull) {
    TempDir dir;
    const std::string path = dir / "res.ini";
    CPelmor object;
    Text file = T(path), table = T("TEXTS"), key = T("K");
    ASSERT_EQ(1, object.SetResFilePath(P(file)));
    const long blocks = platform::testing::LiveBlocks();
    for (unsigned n = 1;; ++n) {
        SCOPED_TRACE("call " + std::to_string(n) + " fails");
        // A new file each time, so the read cannot come from the cache.
        WriteFile(path, "[TEXTS]\nK=" + std::to_string(n) + "\n");
        const std::size_t descriptors = OpenDescriptors();
        FailNthSyscall(n, EIO);
        PelmorChar *result = object.LoadStringW(P(table), P(key));
        const char *failed = FailedSyscall();
        FailNthSyscall(0, 0);
        EXPECT_EQ(descriptors, OpenDescriptors()) << "a descriptor leaked";
        if (failed == nullptr) {
            ASSERT_NE(nullptr, result);
            EXPECT_EQ(T(std::to_string(n)), Text(result));
            object.ReleaseString(result);
            ASSERT_GT(n, 3u) << "a read makes more calls than that";
            break;
        }
        SCOPED_TRACE(std::string("the failed call: ") + failed);
        if (result != nullptr) {
            // Closing the file after it was read whole changes nothing; nor
            // do the calls of its watch, which leave freshness to a stat.
            const std::set<std::string> harmless = {"close", "inotify", "statfs", "statx"};
            EXPECT_EQ(1u, harmless.count(failed));
            object.ReleaseString(result);
        }
        EXPECT_EQ(blocks, platform::testing::LiveBlocks()) << "a block leaked";
        ASSERT_LT(n, 100u) << "the read never succeeds";
    }
}

// A read takes no lock, which a file system without locks (ENOLCK, as some
// network file systems answer) could refuse and another process could hold.
TEST(SyscallFaults, ReadsTakeNoLock) {
    TempDir dir;
    const std::string path = dir / "res.ini";
    WriteFile(path, "[TEXTS]\nK=v\n");
    CPelmor object;
    Text file = T(path), table = T("TEXTS"), key = T("K");
    ASSERT_EQ(1, object.SetResFilePath(P(file)));
    FailNthSyscall(1, ENOLCK, "flock");
    PelmorChar *result = object.LoadStringW(P(table), P(key));
    const char *failed = FailedSyscall();
    FailNthSyscall(0, 0);
    EXPECT_EQ(nullptr, failed);
    ASSERT_NE(nullptr, result);
    EXPECT_EQ(T("v"), Text(result));
    object.ReleaseString(result);
}

// A writer that waits for another writer's lock goes on waiting when a wait
// for the lock's release fails, and writes once the lock is let go.
TEST(SyscallFaults, AFailedWaitForTheLockKeepsWaiting) {
    TempDir dir;
    const std::string path = dir / "res.ini";
    WriteFile(path, "[TEXTS]\nK=old\n");
    int ready[2];
    ASSERT_EQ(0, pipe(ready));
    const pid_t holder = fork();
    if (holder == 0) {
        const int fd = open((path + ".pelmor-lock").c_str(), O_RDONLY | O_CREAT, 0600);
        const char byte = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
        if (write(ready[1], &byte, 1) != 1)
            _exit(1);
        usleep(200000);
        _exit(0); // the lock goes with the process
    }
    char byte = 0;
    ASSERT_EQ(1, read(ready[0], &byte, 1));
    ASSERT_EQ('y', byte);
    CPelmor object;
    Text file = T(path), table = T("TEXTS"), key = T("K"), value = T("new");
    ASSERT_EQ(1, object.SetResFilePath(P(file)));
    FailNthSyscall(1, EIO, "poll");
    const int result = object.SaveString(P(table), P(key), P(value));
    const char *failed = FailedSyscall();
    FailNthSyscall(0, 0);
    waitpid(holder, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    EXPECT_STREQ("poll", failed);
    EXPECT_EQ(1, result);
    EXPECT_EQ("[TEXTS]\nK=new\n", ReadFile(path));
}

// The key that names are hashed under comes from the kernel; where it has no
// random bytes to give, the key is still one a file cannot foresee: not the
// zero key, and not the same twice.
TEST(SyscallFaults, AHashKeyWithoutRandomBytesFromTheKernel) {
    const auto drawWithoutRandomBytes = [] {
        FailNthSyscall(1, ENOSYS, "getrandom");
        const profile::HashKey key = platform::DrawHashKey();
        EXPECT_STREQ("getrandom", FailedSyscall());
        FailNthSyscall(0, 0);
        return key;
    };
    const profile::HashKey first = drawWithoutRandomBytes();
    const profile::HashKey second = drawWithoutRandomBytes();
    EXPECT_TRUE(first.k0 != 0 || first.k1 != 0);
    EXPECT_TRUE(first.k0 != second.k0 || first.k1 != second.k1);
}

} // namespace
} // namespace pelmor
