// Every system call of a write and of a read made to fail in turn: the write
// returns 0 with the file byte-identical and nothing left beside it, the read
// returns null, and neither leaks a descriptor or a block.
#include "pelmor.h"
#include "support/files.h"
#include "support/text.h"
#include "testing.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <vector>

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

std::size_t OpenDescriptors() {
    return ListDir("/proc/self/fd").size();
}

// Calls that also serve steps after the new content is in place, where a
// failure leaves the write done: the flush of the directory after the rename
// (some file systems cannot flush one), the status of the new file (which only
// the cache uses), removing the lock and closing what is no longer needed.
bool FailsAfterTheWrite(const std::string &call) {
    return call == "fsync_directory" || call == "stat" || call == "unlink" || call == "close";
}

// What may stay beside the file after a write: the lock file, when the call
// that failed was its removal or the lock itself (a lock not held may not be
// removed). The next write takes it and removes it.
std::set<std::string> Leftovers(const std::string &directory) {
    std::set<std::string> names;
    for (const std::string &name : ListDir(directory)) {
        if (name != "res.ini.pelmor-lock")
            names.insert(name);
    }
    return names;
}

TEST(SyscallFaults, EachFailingCallOfAWriteLeavesTheFileAsItWas) {
    struct Case {
        const char *name;
        const char *before; // null: no file
        const char *key;
        const char *after;
    };
    const Case cases[] = {
        {"change an entry", "[TEXTS]\nK=old\n", "K", "[TEXTS]\nK=new\n"},
        {"add an entry", "[TEXTS]\nK=old\n", "L", "[TEXTS]\nK=old\nL=new\n"},
        {"create the file", nullptr, "K", "[TEXTS]\nK=new\n"},
    };
    for (const Case &c : cases) {
        TempDir dir;
        const std::string path = dir / "res.ini";
        CPelmor object;
        Text file = T(path), table = T("TEXTS"), key = T(c.key), value = T("new");
        ASSERT_EQ(1, object.SetResFilePath(P(file)));
        for (unsigned n = 1;; ++n) {
            SCOPED_TRACE(std::string(c.name) + ", call " + std::to_string(n) + " fails");
            if (c.before != nullptr)
                WriteFile(path, c.before);
            else
                unlink(path.c_str());
            const std::size_t descriptors = OpenDescriptors();
            FailNthSyscall(n, EIO);
            const int result = object.SaveString(P(table), P(key), P(value));
            const char *failed = FailedSyscall();
            FailNthSyscall(0, 0);
            EXPECT_EQ(descriptors, OpenDescriptors()) << "a descriptor leaked";
            const std::set<std::string> names = Leftovers(dir.path());
            if (failed == nullptr) {
                EXPECT_EQ(1, result);
                EXPECT_EQ(c.after, ReadFile(path));
                EXPECT_EQ(std::vector<std::string>{"res.ini"}, ListDir(dir.path()));
                ASSERT_GT(n, 3u) << "a write makes more calls than that";
                break;
            }
            SCOPED_TRACE(std::string("the failed call: ") + failed);
            if (result != 0) {
                EXPECT_TRUE(FailsAfterTheWrite(failed)) << "the failure went unnoticed";
                EXPECT_EQ(c.after, ReadFile(path));
                EXPECT_EQ(std::set<std::string>{"res.ini"}, names);
                continue;
            }
            if (c.before != nullptr) {
                EXPECT_EQ(c.before, ReadFile(path));
                EXPECT_EQ(std::set<std::string>{"res.ini"}, names);
            } else {
                EXPECT_TRUE(names.empty()) << "a failed write left " << *names.begin();
            }
            ASSERT_LT(n, 200u) << "the write never succeeds";
        }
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
            // Closing the file after it was read whole changes nothing.
            EXPECT_STREQ("close", failed);
            object.ReleaseString(result);
        }
        EXPECT_EQ(blocks, platform::testing::LiveBlocks()) << "a block leaked";
        ASSERT_LT(n, 100u) << "the read never succeeds";
    }
}

} // namespace
} // namespace pelmor
