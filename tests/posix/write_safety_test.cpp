// The profile write on Linux under faults, concurrency and crashes: the file
// holds the old content or the new one, whole, and nothing is left beside it.
#include "file_replace.h"
#include "platform.h"
#include "profile/lines.h"
#include "support/files.h"
#include "support/profile_calls.h"
#include "support/text.h"
#include "support/unprivileged.h"
#include "testing.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace pelmor {
namespace {

using test::InChild;

using test::ListDir;
using test::ReadFile;
using test::TempDir;
using test::Text;
using test::Write;
using test::WriteFile;

// The entries of a file as "section/key" -> value, the first of duplicates.
std::map<std::string, std::string> Entries(const std::string &file) {
    const auto *bytes = reinterpret_cast<const unsigned char *>(file.data());
    profile::LineScanner scanner(bytes, file.size());
    std::map<std::string, std::string> entries;
    std::u16string section, name, value;
    for (profile::Line line; scanner.Next(line);) {
        name.clear();
        profile::DecodeName(scanner.encoding(), bytes, line.nameBegin, line.nameEnd, name);
        if (line.kind == profile::LineKind::Section) {
            section = name;
        } else if (line.kind == profile::LineKind::Entry) {
            value.clear();
            profile::DecodeName(scanner.encoding(), bytes, line.valueBegin, line.valueEnd, value);
            entries.emplace(test::U8(Text(section.begin(), section.end())) + "/" +
                                test::U8(Text(name.begin(), name.end())),
                            test::U8(Text(value.begin(), value.end())));
        }
    }
    return entries;
}

// Temporary files in directory: any name carrying the writer's suffix.
std::vector<std::string> Temporaries(const std::string &directory) {
    std::vector<std::string> found;
    for (const std::string &name : ListDir(directory)) {
        if (name.find(platform::posix::kTemporarySuffix) != std::string::npos)
            found.push_back(name);
    }
    return found;
}

// A file of n entries in one section, about 40 bytes each.
std::string Filler(int n) {
    std::string out = "; generated\n[fill]\n";
    for (int i = 0; i < n; ++i)
        out += "entry" + std::to_string(i) + " = some text of entry " + std::to_string(i) + "\n";
    return out;
}

constexpr int kSkipped = 77;

TEST(WriteSafety, KeepsPermissionBitsAndOwner) {
    for (mode_t mode : {0600, 0640, 0604, 0751}) {
        SCOPED_TRACE(mode);
        TempDir dir;
        const std::string path = dir / "res.ini";
        WriteFile(path, "[s]\nk=1\n");
        ASSERT_EQ(0, chmod(path.c_str(), mode));
        const bool root = geteuid() == 0;
        if (root) {
            ASSERT_EQ(0, chown(path.c_str(), 4321, 4321));
        }
        ASSERT_EQ(1, Write("s", "k", "2", path));
        struct stat info {};
        ASSERT_EQ(0, stat(path.c_str(), &info));
        EXPECT_EQ(mode, info.st_mode & 07777);
        if (root) {
            EXPECT_EQ(4321u, info.st_uid);
            EXPECT_EQ(4321u, info.st_gid);
        }
        EXPECT_EQ("[s]\nk=2\n", ReadFile(path));
    }
}

// A file made read-only takes no write, not even from its owner (root may
// write any file, so a user without privileges writes).
TEST(WriteSafety, ReadOnlyFileStaysUnwritten) {
    test::AsUnprivilegedUser([](const TempDir &dir) {
        const std::string path = dir / "res.ini";
        WriteFile(path, "[s]\nk=1\n");
        ASSERT_EQ(0, chmod(path.c_str(), 0444));
        EXPECT_EQ(0, Write("s", "k", "2", path));
        EXPECT_EQ("[s]\nk=1\n", ReadFile(path));
        EXPECT_EQ(1u, ListDir(dir.path()).size());
    });
}

// A directory that may be written but not listed still takes the write.
TEST(WriteSafety, WritesIntoAnUnlistableDirectory) {
    TempDir dir;
    const std::string path = dir / "res.ini";
    WriteFile(path, "[s]\nk=1\n");
    ASSERT_EQ(0, chmod(dir.path().c_str(), 0300));
    const int written = Write("s", "k", "2", path);
    ASSERT_EQ(0, chmod(dir.path().c_str(), 0700));
    EXPECT_EQ(1, written);
    EXPECT_EQ("[s]\nk=2\n", ReadFile(path));
    EXPECT_EQ(1u, ListDir(dir.path()).size());
}

// The link stays a link and the file it names gets the new content.
TEST(WriteSafety, FollowsSymbolicLinks) {
    TempDir dir;
    ASSERT_EQ(0, mkdir((dir / "real").c_str(), 0700));
    ASSERT_EQ(0, mkdir((dir / "links").c_str(), 0700));
    WriteFile(dir / "real/res.ini", "[s]\nk=1\n");
    ASSERT_EQ(0, symlink("../real/res.ini", (dir / "links/first").c_str()));
    ASSERT_EQ(0, symlink("first", (dir / "links/second").c_str()));

    ASSERT_EQ(1, Write("s", "k", "2", dir / "links/second"));
    char target[64] = {};
    ASSERT_GT(readlink((dir / "links/second").c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ("first", target);
    EXPECT_EQ("[s]\nk=2\n", ReadFile(dir / "real/res.ini"));
    EXPECT_EQ(2u, ListDir(dir / "links").size());
    EXPECT_EQ(1u, ListDir(dir / "real").size());

    // A link to a file not there yet creates the file it names.
    ASSERT_EQ(0, symlink("../real/new.ini", (dir / "links/dangling").c_str()));
    ASSERT_EQ(1, Write("s", "k", "v", dir / "links/dangling"));
    EXPECT_EQ("[s]\nk=v\n", ReadFile(dir / "real/new.ini"));

    ASSERT_EQ(0, symlink("loop", (dir / "links/loop").c_str()));
    EXPECT_EQ(0, Write("s", "k", "v", dir / "links/loop"));
}

// What a killed writer left beside the file (its lock, its temporary file, a
// journal it had not finished) is replaced or removed by the next write;
// the files of other resource files and unrelated files stay.
TEST(WriteSafety, NextWriteRemovesWhatAKilledWriterLeft) {
    TempDir dir;
    const std::string path = dir / "res.ini";
    WriteFile(path, "[s]\nk=1\n");
    using namespace platform::posix;
    const std::string left[] = {std::string("res.ini") + kLockSuffix,
                                std::string("res.ini") + kTemporarySuffix,
                                std::string("res.ini") + kJournalSuffix};
    const std::string kept[] = {std::string("other.ini") + kTemporarySuffix,
                                std::string("other.ini") + kJournalSuffix, "x.txt"};
    for (const std::string &name : left)
        WriteFile(dir / name, "partial");
    for (const std::string &name : kept)
        WriteFile(dir / name, "partial");

    ASSERT_EQ(1, Write("s", "k", "2", path));
    EXPECT_EQ("[s]\nk=2\n", ReadFile(path));
    for (const std::string &name : left)
        EXPECT_FALSE(test::Exists(dir / name)) << name;
    for (const std::string &name : kept)
        EXPECT_EQ("partial", ReadFile(dir / name)) << name;
}

// A write past the file size limit fails cleanly, and the process lives:
// the limit is checked before anything is written, so no SIGXFSZ comes.
TEST(WriteSafety, FileSizeLimitLeavesTheOldFile) {
    struct Case {
        int entries;     // of the original file
        int valueLength; // of the value written
        long slack;      // the limit less the original's size: negative when it is over already
        int expected;
    };
    const Case cases[] = {
        {1, 200, 100, 0},   {1000, 10, 5, 0},  {20000, 100000, 50000, 0},
        {1000, 10, -10, 0}, {1000, 10, 16, 1}, // exactly at the limit
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entries);
        TempDir dir;
        const std::string path = dir / "res.ini";
        const std::string original = Filler(c.entries);
        WriteFile(path, original);
        const int status = InChild([&] {
            const struct rlimit limit = {
                static_cast<rlim_t>(static_cast<long>(original.size()) + c.slack), RLIM_INFINITY};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                return 2;
            return Write("fill", "new", std::string(static_cast<std::size_t>(c.valueLength), 'x'),
                         path);
        });
        EXPECT_EQ(c.expected, status) << "the write's result, or 128 + the signal that killed it";
        if (c.expected == 0) {
            EXPECT_TRUE(original == ReadFile(path));
        }
        EXPECT_EQ(1u, ListDir(dir.path()).size());
    }
}

// A directory that refuses new names leaves the file as it was, and no new
// file appears. Root writes into read-only directories, so a user without
// privileges writes; ImmutableDirectoryLeavesTheOldFile is the same for root.
TEST(WriteSafety, ReadOnlyDirectoryLeavesTheOldFile) {
    test::AsUnprivilegedUser([](const TempDir &dir) {
        const std::string path = dir / "res.ini";
        WriteFile(path, Filler(100));
        ASSERT_EQ(0, chmod(dir.path().c_str(), 0555));
        EXPECT_EQ(0, Write("fill", "entry1", "changed", path));
        EXPECT_EQ(0, Write("s", "k", "v", dir / "missing.ini"));
        ASSERT_EQ(0, chmod(dir.path().c_str(), 0700));
        EXPECT_TRUE(Filler(100) == ReadFile(path));
        EXPECT_EQ(1u, ListDir(dir.path()).size());
    });
}

// An immutable directory refuses new names even to root.
TEST(WriteSafety, ImmutableDirectoryLeavesTheOldFile) {
    TempDir dir;
    const std::string path = dir / "res.ini";
    WriteFile(path, Filler(100));
    const int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    int flags = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0 ||
        (flags |= FS_IMMUTABLE_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0)) {
        const int error = errno;
        close(fd);
        GTEST_SKIP() << "cannot make a directory immutable here (needs CAP_LINUX_IMMUTABLE): "
                     << std::error_code(error, std::generic_category()).message();
    }
    const int changed = Write("fill", "entry1", "changed", path);
    const int created = Write("s", "k", "v", dir / "missing.ini");
    flags &= ~FS_IMMUTABLE_FL;
    ASSERT_EQ(0, ioctl(fd, FS_IOC_SETFLAGS, &flags));
    close(fd);
    EXPECT_EQ(0, changed);
    EXPECT_EQ(0, created);
    EXPECT_TRUE(Filler(100) == ReadFile(path));
    EXPECT_EQ(1u, ListDir(dir.path()).size());
}

// A write of entries into a fresh tmpfs of 1 MiB over directory, filled to
// the last byte, in a mount namespace of its own: 0 when it failed cleanly,
// kSkipped when this process may not mount.
int WriteOnAFullDisk(const std::string &directory, const std::string &original) {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", directory.c_str(), "tmpfs", 0, "size=1m") != 0)
        return kSkipped;
    const std::string path = directory + "/res.ini";
    WriteFile(path, original);
    // Fill what is left, so that no new file can take a block.
    const int fd = open((directory + "/ballast").c_str(), O_WRONLY | O_CREAT, 0600);
    const std::string block(4096, 'b');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    while (write(fd, block.data(), 1) > 0) {
    }
    close(fd);
    if (Write("fill", "entry0", "a longer value than before", path) != 0)
        return 11;
    if (ReadFile(path) != original)
        return 12;
    return ListDir(directory).size() == 2 ? 0 : 13;
}

// A full disk: a small tmpfs, mounted in a mount namespace of a child, where
// this process may mount; and everywhere the disk's answer, ENOSPC, given to
// the write's first write and to its flush through the system-call seam.
TEST(WriteSafety, FullDiskLeavesTheOldFile) {
    bool mounted = true;
    for (int entries : {1, 5000}) {
        SCOPED_TRACE(entries);
        TempDir dir;
        const std::string path = dir / "res.ini";
        const std::string original = Filler(entries);
        const int status = InChild([&] { return WriteOnAFullDisk(dir.path(), original); });
        mounted = mounted && status != kSkipped;
        if (status != kSkipped) {
            EXPECT_EQ(0, status) << "11: write succeeded, 12: file changed, 13: file left";
        }
        for (const char *call : {"write", "fsync"}) {
            SCOPED_TRACE(call);
            WriteFile(path, original);
            platform::testing::FailNthSyscall(1, ENOSPC, call);
            EXPECT_EQ(0, Write("fill", "entry0", "a longer value than before", path));
            platform::testing::FailNthSyscall(0, 0);
            EXPECT_TRUE(original == ReadFile(path));
            EXPECT_EQ(1u, ListDir(dir.path()).size());
        }
    }
    if (!mounted)
        GTEST_SKIP() << "no tmpfs could be mounted here (needs CAP_SYS_ADMIN): "
                        "only the seam's full disk was checked";
}

// Writes the keys of process p, alternately into two sections: 0 when every
// write succeeded.
int WriteKeysOfProcess(int p, int keys, const std::string &path) {
    int failed = 0;
    for (int k = 0; k < keys; ++k) {
        const std::string key = "p" + std::to_string(p) + "k" + std::to_string(k);
        failed += Write(k % 2 == 0 ? "s" : "t", key, "v" + key, path) == 1 ? 0 : 1;
    }
    return failed == 0 ? 0 : 1;
}

// Several processes, started at once, each writing its own keys into one
// file: every key arrives.
TEST(WriteSafety, ConcurrentProcessesLoseNoUpdate) {
    TempDir dir;
    const std::string path = dir / "res.ini";
    WriteFile(path, "; shared\n[s]\n");
    constexpr int kProcesses = 4, kKeys = 25;
    int gate[2];
    ASSERT_EQ(0, pipe(gate));
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = fork();
        if (pid == 0) {
            close(gate[1]);
            char go;
            _exit(read(gate[0], &go, 1) != 0 ? 3 : WriteKeysOfProcess(p, kKeys, path));
        }
        children.push_back(pid);
    }
    close(gate[0]);
    close(gate[1]); // everyone starts now
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(pid, waitpid(pid, &status, 0));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const auto entries = Entries(ReadFile(path));
    EXPECT_EQ(static_cast<std::size_t>(kProcesses * kKeys), entries.size());
    for (int p = 0; p < kProcesses; ++p) {
        for (int k = 0; k < kKeys; ++k) {
            const std::string key = "p" + std::to_string(p) + "k" + std::to_string(k);
            const auto found = entries.find((k % 2 == 0 ? "s/" : "t/") + key);
            ASSERT_NE(entries.end(), found) << key;
            EXPECT_EQ("v" + key, found->second);
        }
    }
    EXPECT_TRUE(Temporaries(dir.path()).empty());
}

TEST(WriteSafety, ConcurrentThreadsLoseNoUpdate) {
    TempDir dir;
    const std::string path = dir / "res.ini";
    constexpr int kThreads = 4, kKeys = 25;
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int k = 0; k < kKeys; ++k) {
                const std::string key = "t" + std::to_string(t) + "k" + std::to_string(k);
                failures[t] += Write("s", key, key, path) == 1 ? 0 : 1;
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    const auto entries = Entries(ReadFile(path));
    EXPECT_EQ(static_cast<std::size_t>(kThreads * kKeys), entries.size());
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(0, failures[t]);
        for (int k = 0; k < kKeys; ++k) {
            const std::string key = "t" + std::to_string(t) + "k" + std::to_string(k);
            EXPECT_EQ(1u, entries.count("s/" + key)) << key;
        }
    }
    EXPECT_TRUE(Temporaries(dir.path()).empty());
}

// A writer killed at varied moments of many writes: after every kill the file
// is the content of one complete write, never older than the last one seen,
// and at most the killed write's temporary file is left, which the next write
// removes.
TEST(WriteSafety, KilledWriterLeavesOldOrNewContent) {
    TempDir dir;
    const std::string path = dir / "res.ini";
    const std::string head = "[s]\ncounter=";
    const std::string tail = "\n" + Filler(1500); // about 60 KB after the entry
    WriteFile(path, head + "0" + tail);
    constexpr int kRounds = 40;
    long last = 0;
    int killedMidWrite = 0;
    unsigned seed = 12345;
    for (int round = 0; round < kRounds; ++round) {
        const pid_t pid = fork();
        if (pid == 0) {
            for (long n = last + 1;; ++n)
                Write("s", "counter", std::to_string(n), path);
        }
        ASSERT_GT(pid, 0);
        seed = seed * 1103515245u + 12345u;
        const struct timespec pause = {0, static_cast<long>((seed >> 8) % 4000) * 1000};
        nanosleep(&pause, nullptr);
        kill(pid, SIGKILL);
        ASSERT_EQ(pid, waitpid(pid, nullptr, 0));

        const std::string content = ReadFile(path);
        ASSERT_EQ(0, content.compare(0, head.size(), head)) << "round " << round;
        const std::size_t digits = content.find('\n', head.size());
        ASSERT_NE(std::string::npos, digits) << "round " << round;
        ASSERT_EQ(tail, content.substr(digits)) << "round " << round;
        const long n = std::stol(content.substr(head.size(), digits - head.size()));
        EXPECT_GE(n, last) << "round " << round;
        last = n;
        const std::size_t left = Temporaries(dir.path()).size();
        EXPECT_LE(left, 1u) << "round " << round;
        killedMidWrite += static_cast<int>(left);
    }
    ASSERT_EQ(1, Write("s", "counter", "done", path));
    EXPECT_EQ(head + "done" + tail, ReadFile(path));
    EXPECT_TRUE(Temporaries(dir.path()).empty());
    RecordProperty("kills", kRounds);
    RecordProperty("killed_mid_write", killedMidWrite);
    RecordProperty("writes_completed", static_cast<int>(last));
}

} // namespace
} // namespace pelmor
