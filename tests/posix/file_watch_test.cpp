// The reader's watch of a kept file: it answers only while nothing on the
// file's path changed, leaves every read to a stat where it cannot be had, and
// holds no watch or descriptor longer than its entry, nor shares its queue
// with a child of fork.
#include "file_watch.h"
#include "platform.h"
#include "profile_cache.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "support/text.h"
#include "testing.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace pelmor {
namespace {

using platform::testing::FailedSyscall;
using platform::testing::FailNthSyscall;
using test::ReadFile;
using test::T;
using test::TempDir;
using test::Text;
using test::WriteFile;

std::string Read(const std::string &path) {
    const Text file = T(path), s = T("s"), k = T("k"), fallback = T("<none>");
    PelmorChar buffer[64];
    platform::ReadProfileString(s.c_str(), k.c_str(), fallback.c_str(), buffer, 64, file.c_str());
    return test::U8(buffer);
}

// A read of path while the first stat would fail: what it gave, and the
// call that failed (null where no stat was made, as a read the watch
// vouches for makes none).
struct ReadWithoutStat {
    std::string value;
    const char *failed;
};
ReadWithoutStat ReadFailingStat(const std::string &path) {
    FailNthSyscall(1, EIO, "stat");
    ReadWithoutStat read{Read(path), nullptr};
    read.failed = FailedSyscall();
    FailNthSyscall(0, 0);
    return read;
}

// Sets both times of the file to one old moment, so that a stat of the new
// content shows the old times: only its inode or change time tells.
void StampOld(const std::string &path) {
    const timespec old{1000000000, 0};
    const timespec times[2] = {old, old};
    ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW));
}

void WriteOld(const std::string &path, const std::string &value) {
    WriteFile(path, "[s]\nk=" + value + "\n");
    StampOld(path);
}

// Whether a file in dir can be watched here (the file system, the limits, the
// tests' switch): where not, the tests of the watch itself have nothing to see.
bool Watchable(const TempDir &dir) {
    const std::string probe = dir / "probe.ini";
    WriteFile(probe, "");
    const bool watched = platform::posix::WatchProfileFile(probe) != nullptr;
    unlink(probe.c_str());
    return watched;
}

// The inotify descriptors of this process and the epoll sets that ask them,
// and the watches they hold, as the kernel lists them.
struct Watches {
    std::size_t descriptors = 0;
    std::size_t watches = 0;
    bool allCloseOnExec = true;
};

Watches WatchesHeld() {
    Watches held;
    for (const std::string &name : test::ListDir("/proc/self/fd")) {
        char target[64] = {};
        const std::string link = "/proc/self/fd/" + name;
        if (readlink(link.c_str(), target, sizeof target - 1) <= 0 ||
            (std::string(target) != "anon_inode:inotify" &&
             std::string(target) != "anon_inode:[eventpoll]"))
            continue;
        ++held.descriptors;
        held.allCloseOnExec =
            held.allCloseOnExec && (fcntl(std::stoi(name), F_GETFD) & FD_CLOEXEC) != 0;
        std::istringstream info(ReadFile("/proc/self/fdinfo/" + name));
        for (std::string line; std::getline(info, line);)
            held.watches += line.rfind("inotify wd:", 0) == 0 ? 1 : 0;
    }
    return held;
}

struct PathChange {
    const char *name;
    // Turns dir/a/b/res.ini, holding "old", into one that holds "new".
    std::function<void(const std::string &dir)> apply;
};

// Every change leaves the new file with the size and the times of the old.
const PathChange kPathChanges[] = {
    {"the file written in place",
     [](const std::string &dir) {
         const std::string path = dir + "/a/b/res.ini";
         const int fd = open(path.c_str(), O_WRONLY);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(3, pwrite(fd, "new", 3, 6));
         close(fd);
         StampOld(path);
     }},
    {"the file renamed over",
     [](const std::string &dir) {
         WriteOld(dir + "/a/b/next.ini", "new");
         ASSERT_EQ(0, rename((dir + "/a/b/next.ini").c_str(), (dir + "/a/b/res.ini").c_str()));
     }},
    {"the file removed and made anew",
     [](const std::string &dir) {
         ASSERT_EQ(0, unlink((dir + "/a/b/res.ini").c_str()));
         WriteOld(dir + "/a/b/res.ini", "new");
     }},
    {"its folder moved away and another put in its place",
     [](const std::string &dir) {
         ASSERT_EQ(0, rename((dir + "/a/b").c_str(), (dir + "/a/gone").c_str()));
         ASSERT_EQ(0, mkdir((dir + "/a/b").c_str(), 0700));
         WriteOld(dir + "/a/b/res.ini", "new");
     }},
    {"a folder above it moved away and another put in its place",
     [](const std::string &dir) {
         ASSERT_EQ(0, rename((dir + "/a").c_str(), (dir + "/gone").c_str()));
         ASSERT_EQ(0, mkdir((dir + "/a").c_str(), 0700));
         ASSERT_EQ(0, mkdir((dir + "/a/b").c_str(), 0700));
         WriteOld(dir + "/a/b/res.ini", "new");
     }},
    {"its folder renamed over by another",
     [](const std::string &dir) {
         ASSERT_EQ(0, mkdir((dir + "/other").c_str(), 0700));
         WriteOld(dir + "/other/res.ini", "new");
         ASSERT_EQ(0, rename((dir + "/a/b").c_str(), (dir + "/gone").c_str()));
         ASSERT_EQ(0, rename((dir + "/other").c_str(), (dir + "/a/b").c_str()));
     }},
    {"its folder replaced by a link to another",
     [](const std::string &dir) {
         ASSERT_EQ(0, mkdir((dir + "/other").c_str(), 0700));
         WriteOld(dir + "/other/res.ini", "new");
         ASSERT_EQ(0, rename((dir + "/a/b").c_str(), (dir + "/gone").c_str()));
         ASSERT_EQ(0, symlink((dir + "/other").c_str(), (dir + "/a/b").c_str()));
     }},
};

// The first read after each change answers from the new file, though the
// reads before it were answered from the watch alone.
TEST(FileWatch, EveryChangeOnThePathShowsAtTheNextRead) {
    for (const PathChange &change : kPathChanges) {
        SCOPED_TRACE(change.name);
        const TempDir dir;
        ASSERT_EQ(0, mkdir((dir / "a").c_str(), 0700));
        ASSERT_EQ(0, mkdir((dir / "a/b").c_str(), 0700));
        const std::string path = dir / "a/b/res.ini";
        WriteOld(path, "old");
        ASSERT_EQ("old", Read(path));
        ASSERT_EQ("old", Read(path));
        change.apply(dir.path());
        EXPECT_EQ("new", Read(path));
        EXPECT_EQ("new", Read(path));
        platform::ForgetCachedProfile(path);
    }
}

// A file kept with its watch is read again without a stat: the stat's failure
// would show. A file whose watch could not be had keeps to its stat.
TEST(FileWatch, AWatchReplacesTheStatWhereItCanBeHad) {
    const TempDir dir;
    if (!Watchable(dir))
        GTEST_SKIP() << "no watch to be had here";
    struct Case {
        const char *failing; // the call that fails once as the file is kept
        bool watched;
    } const cases[] = {{nullptr, true}, {"inotify", false}, {"statfs", false}, {"statx", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.failing != nullptr ? c.failing : "none");
        const std::string path = dir / "res.ini";
        WriteOld(path, "v");
        // Once its change time is clearly past, the stat alone answers, and
        // the file is not read again (with a watch) after its first read.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        platform::ForgetCachedProfile(path);
        FailNthSyscall(c.failing != nullptr ? 1 : 0, EMFILE, c.failing);
        ASSERT_EQ("v", Read(path));
        FailNthSyscall(0, 0);
        ASSERT_EQ("v", Read(path));
        const ReadWithoutStat read = ReadFailingStat(path);
        EXPECT_EQ(c.watched ? "v" : "<none>", read.value);
        EXPECT_EQ(c.watched, read.failed == nullptr);
        platform::ForgetCachedProfile(path);
    }
}

// A read whose thread cannot ask the watch falls back to the stat, and still
// sees a change that the watch holds.
TEST(FileWatch, AReadThatCannotAskItsWatchStats) {
    const TempDir dir;
    if (!Watchable(dir))
        GTEST_SKIP() << "no watch to be had here";
    const std::string path = dir / "res.ini";
    WriteOld(path, "old");
    ASSERT_EQ("old", Read(path));
    ASSERT_EQ("old", Read(path));
    const int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(3, pwrite(fd, "new", 3, 6));
    close(fd);
    StampOld(path);
    FailNthSyscall(1, EIO, "epoll");
    const std::string value = Read(path);
    const char *failed = FailedSyscall();
    FailNthSyscall(0, 0);
    EXPECT_STREQ("epoll", failed);
    EXPECT_EQ("new", value);
    platform::ForgetCachedProfile(path);
}

// Names coming and going beside the file change nothing of it: the reads
// after them need no stat either.
TEST(FileWatch, OtherNamesInTheFoldersChangeNothing) {
    const TempDir dir;
    if (!Watchable(dir))
        GTEST_SKIP() << "no watch to be had here";
    ASSERT_EQ(0, mkdir((dir / "a").c_str(), 0700));
    const std::string path = dir / "a/res.ini";
    WriteOld(path, "v");
    ASSERT_EQ("v", Read(path));
    WriteOld(dir / "a/other.ini", "w");
    ASSERT_EQ(0, rename((dir / "a/other.ini").c_str(), (dir / "a/moved.ini").c_str()));
    ASSERT_EQ(0, mkdir((dir / "beside").c_str(), 0700));
    const ReadWithoutStat read = ReadFailingStat(path);
    EXPECT_EQ("v", read.value);
    EXPECT_EQ(nullptr, read.failed);
    platform::ForgetCachedProfile(path);
}

// After this process's own write, the next read needs no stat either.
TEST(FileWatch, AFileJustWrittenHereIsWatchedAtOnce) {
    const TempDir dir;
    if (!Watchable(dir))
        GTEST_SKIP() << "no watch to be had here";
    const std::string path = dir / "res.ini";
    WriteOld(path, "old");
    const Text file = T(path), s = T("s"), k = T("k"), value = T("new");
    ASSERT_NE(0, platform::WriteProfileString(s.c_str(), k.c_str(), value.c_str(), file.c_str()));
    const ReadWithoutStat read = ReadFailingStat(path);
    EXPECT_EQ("new", read.value);
    EXPECT_EQ(nullptr, read.failed);
    platform::ForgetCachedProfile(path);
}

// Watches go with the entries that hold them, whether forgotten or dropped by
// the cache's bound, and their descriptors are closed on exec.
TEST(FileWatch, WatchesGoWithTheirEntries) {
    const TempDir dir;
    if (!Watchable(dir))
        GTEST_SKIP() << "no watch to be had here";
    const Watches before = WatchesHeld();
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < platform::posix::kMaxCachedFiles + 4; ++i) {
        paths.push_back(dir / ("res" + std::to_string(i) + ".ini"));
        WriteOld(paths.back(), std::to_string(i));
        ASSERT_EQ(std::to_string(i), Read(paths.back()));
    }
    const Watches reading = WatchesHeld();
    EXPECT_GT(reading.watches, before.watches);
    EXPECT_TRUE(reading.allCloseOnExec);
    // One for each file kept, and this thread's set.
    EXPECT_LE(platform::testing::ProfileWatchDescriptors(), platform::posix::kMaxCachedFiles + 1);
    EXPECT_EQ(reading.descriptors, platform::testing::ProfileWatchDescriptors())
        << "a watch outlived its entry";
    for (const std::string &path : paths)
        platform::ForgetCachedProfile(path);
    const Watches after = WatchesHeld();
    EXPECT_LE(after.watches, before.watches);
    EXPECT_EQ(after.descriptors, platform::testing::ProfileWatchDescriptors());
}

// A child of fork shares the parent's watch descriptors, and so their queues:
// were it to read an event there, the parent would never see the change. The
// child reads the changed file, then the parent must see the change too.
TEST(FileWatch, AChildOfForkLeavesTheParentsEventsToIt) {
    const TempDir dir;
    const std::string path = dir / "res.ini";
    WriteOld(path, "old");
    ASSERT_EQ("old", Read(path));
    ASSERT_EQ("old", Read(path));
    const int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(3, pwrite(fd, "new", 3, 6));
    close(fd);
    StampOld(path);
    const pid_t child = fork();
    if (child == 0)
        _exit(Read(path) == "new" && Read(path) == "new" ? 0 : 1);
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child read the old file";
    EXPECT_EQ("new", Read(path));
    platform::ForgetCachedProfile(path);
}

// A child of fork watches the files it kept from its parent with watches of
// its own, once it has read each one again: its later reads need no stat.
TEST(FileWatch, AChildOfForkWatchesWhatItKeptAnew) {
    const TempDir dir;
    if (!Watchable(dir))
        GTEST_SKIP() << "no watch to be had here";
    const std::string path = dir / "res.ini";
    WriteOld(path, "v");
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    ASSERT_EQ("v", Read(path));
    const pid_t child = fork();
    if (child == 0) {
        const bool read = Read(path) == "v" && Read(path) == "v";
        FailNthSyscall(1, EIO, "stat");
        const bool watched = Read(path) == "v" && FailedSyscall() == nullptr;
        _exit(read ? (watched ? 0 : 2) : 1);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(1, WEXITSTATUS(status)) << "the child read another file";
    EXPECT_NE(2, WEXITSTATUS(status)) << "the child kept to its stat";
    platform::ForgetCachedProfile(path);
}

} // namespace
} // namespace pelmor
