// Reads stay exactly fresh although the POSIX reader keeps parsed files: every
// kind of change between two reads shows at the second one.
#include "platform.h"
#include "profile_cache.h"
#include "support/temp_dir.h"
#include "support/text.h"
#include "support/unprivileged.h"
#include "utf8_path.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace pelmor {
namespace {

using test::T;
using test::Text;

class Freshness : public ::testing::Test {
  protected:
    std::string PathOf(const std::string &name) const { return dir_ / name; }

    static void Write(const std::string &path, const std::string &bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
    // Overwrites the bytes in place: same inode, same size when bytes has it.
    static void Overwrite(const std::string &path, const std::string &bytes) {
        const int fd = open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(static_cast<ssize_t>(bytes.size()), pwrite(fd, bytes.data(), bytes.size(), 0));
        close(fd);
    }
    // Sets both times of the file to one moment, as a tick would stamp them.
    static void SetTimes(const std::string &path, const timespec &when) {
        const timespec times[2] = {when, when};
        ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0));
    }

    static std::string Read(const std::string &path, const char *section = "s",
                            const char *key = "k") {
        const Text file = T(path), s = T(section), k = T(key), fallback = T("<none>");
        PelmorChar buffer[64];
        platform::ReadProfileString(s.c_str(), k.c_str(), fallback.c_str(), buffer, 64,
                                    file.c_str());
        return test::U8(buffer);
    }

    // Waits until the file times set so far are clearly older than the
    // next read, so that the reader may trust them.
    static void LetTheStampsAge() { std::this_thread::sleep_for(std::chrono::milliseconds(60)); }

    test::TempDir dir_;
};

TEST_F(Freshness, SameSizeEditRightAfterARead) {
    const std::string path = PathOf("a.ini");
    Write(path, "[s]\nk=AAAA\n");
    for (int round = 0; round < 50; ++round) {
        const std::string value = round % 2 == 0 ? "BBBB" : "AAAA";
        ASSERT_EQ(round % 2 == 0 ? "AAAA" : "BBBB", Read(path)) << "round " << round;
        Overwrite(path, "[s]\nk=" + value + "\n");
        ASSERT_EQ(value, Read(path)) << "round " << round;
    }
}

// An old file is answered from its stamp alone; an edit that keeps the size
// and even the modification time still shows, through the change time.
// An old file is answered from its stamp alone; an edit that keeps the size
// and even the modification time still shows, through the change time.
TEST_F(Freshness, SameSizeEditOfAnOldFileKeepingItsModificationTime) {
    const std::string path = PathOf("old.ini");
    const timespec old{1000000000, 0};
    Write(path, "[s]\nk=AAAA\n");
    SetTimes(path, old);
    LetTheStampsAge();
    ASSERT_EQ("AAAA", Read(path));
    ASSERT_EQ("AAAA", Read(path));
    Overwrite(path, "[s]\nk=BBBB\n");
    SetTimes(path, old);
    LetTheStampsAge();
    EXPECT_EQ("BBBB", Read(path));
}

// A file stamped in the future, as an unpacked archive leaves it, is trusted
// as any other once its change time is past; a change still shows, even one
// that keeps the size and puts the same stamp back.
TEST_F(Freshness, FileStampedInTheFuture) {
    const std::string path = PathOf("future.ini");
    const timespec future{time(nullptr) + 3600, 0};
    Write(path, "[s]\nk=AAAA\n");
    SetTimes(path, future);
    LetTheStampsAge();
    ASSERT_EQ("AAAA", Read(path));
    const unsigned long reads = platform::testing::ProfileFileReads();
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ("AAAA", Read(path));
    EXPECT_EQ(reads, platform::testing::ProfileFileReads()) << "the stamp was not trusted";
    Overwrite(path, "[s]\nk=BBBB\n");
    SetTimes(path, future);
    EXPECT_EQ("BBBB", Read(path));
}

// A rename over the file brings another inode, even when size and
// modification time are those of the old file.
TEST_F(Freshness, RenameOverTheFile) {
    const std::string path = PathOf("r.ini");
    const timespec old{1000000000, 0};
    Write(path, "[s]\nk=AAAA\n");
    SetTimes(path, old);
    LetTheStampsAge();
    ASSERT_EQ("AAAA", Read(path));
    for (int round = 0; round < 3; ++round) {
        const std::string value = round % 2 == 0 ? "BBBB" : "AAAA";
        const std::string temporary = PathOf("r.tmp");
        Write(temporary, "[s]\nk=" + value + "\n");
        SetTimes(temporary, old);
        ASSERT_EQ(0, rename(temporary.c_str(), path.c_str()));
        ASSERT_EQ(value, Read(path)) << "round " << round;
        LetTheStampsAge();
        ASSERT_EQ(value, Read(path)) << "round " << round;
    }
}

// On a file system whose clock ticks in whole seconds, two writes within one
// tick leave equal stamps: only a file stamped clearly before it was read
// may be answered from its stamp.
TEST_F(Freshness, TwoWritesWithinOneTick) {
    platform::testing::CoarsenProfileStamps(1000000000);
    const std::string path = PathOf("t.ini");
    for (int round = 0; round < 5; ++round) {
        Write(path, "[s]\nk=AAAA\n");
        EXPECT_EQ("AAAA", Read(path)) << "round " << round;
        Overwrite(path, "[s]\nk=BBBB\n");
        EXPECT_EQ("BBBB", Read(path)) << "round " << round;
    }
    platform::testing::CoarsenProfileStamps(0);
}

// This process's own write is trusted at once where the kernel keeps a
// change after a stat apart from it (Linux 6.13 and later, on ext4, tmpfs
// and the like): the reads right after it read no file. A change by another
// program right after them, of the same size, still shows at the next read,
// as does one made with the stamps coarsened, where the write is not trusted.
TEST_F(Freshness, OwnWriteTrustedAtOnceAndAChangeRightAfterShows) {
    const std::string path = PathOf("w.ini");
    const Text file = T(path), s = T("s"), k = T("k");
    for (const std::int64_t tick : {std::int64_t{0}, std::int64_t{1000000000}}) {
        platform::testing::CoarsenProfileStamps(tick);
        for (int round = 0; round < 20; ++round) {
            Write(path, "[s]\nk=AAAA\n");
            const Text value = T(round % 2 == 0 ? "CCCC" : "DDDD");
            ASSERT_NE(
                0, platform::WriteProfileString(s.c_str(), k.c_str(), value.c_str(), file.c_str()));
            const unsigned long reads = platform::testing::ProfileFileReads();
            ASSERT_EQ(test::U8(value.c_str()), Read(path)) << "round " << round;
            ASSERT_EQ(test::U8(value.c_str()), Read(path)) << "round " << round;
            if (tick == 0) {
                EXPECT_EQ(reads, platform::testing::ProfileFileReads()) << "round " << round;
            }
            Overwrite(path, "[s]\nk=BBBB\n");
            EXPECT_EQ("BBBB", Read(path)) << "round " << round << ", tick " << tick;
        }
    }
    platform::testing::CoarsenProfileStamps(0);
}

TEST_F(Freshness, DeletedFileReadsAsMissing) {
    const std::string path = PathOf("d.ini");
    Write(path, "[s]\nk=AAAA\n");
    ASSERT_EQ("AAAA", Read(path));
    std::filesystem::remove(path);
    EXPECT_EQ("<none>", Read(path));
    Write(path, "[s]\nk=CCCC\n");
    EXPECT_EQ("CCCC", Read(path));
}

// More files than the cache keeps: each read still answers from its own file.
TEST_F(Freshness, ManyFilesBeyondTheCacheBound) {
    std::vector<std::string> paths;
    for (int i = 0; i < 40; ++i) {
        paths.push_back(PathOf("m" + std::to_string(i) + ".ini"));
        Write(paths.back(), "[s]\nk=" + std::to_string(i) + "\n");
    }
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < 40; ++i)
            ASSERT_EQ(std::to_string(i), Read(paths[i]));
    }
    platform::ForgetCachedProfile(paths[0]);
    EXPECT_EQ("0", Read(paths[0]));
}

// A host that falls back from one language's file to another's takes turns
// between two: however large they are, the two files used last stay parsed,
// and what goes beyond the bound is the one used longest ago.
TEST_F(Freshness, TheTwoFilesUsedLastStayBeyondTheByteBound) {
    struct Bound {
        Bound() { platform::testing::BoundCachedProfileBytes(1); }
        ~Bound() { platform::testing::BoundCachedProfileBytes(0); }
    } bound;
    const std::string first = PathOf("first.ini"), second = PathOf("second.ini"),
                      third = PathOf("third.ini");
    Write(first, "[s]\nk=first\n");
    Write(second, "[s]\nk=second\n");
    Write(third, "[s]\nk=third\n");
    const auto kept = [](const std::string &path) {
        return platform::testing::CachedProfileBytes(path) != 0;
    };
    for (int turn = 0; turn < 3; ++turn) {
        ASSERT_EQ("first", Read(first));
        ASSERT_EQ("second", Read(second));
        EXPECT_TRUE(kept(first) && kept(second)) << "turn " << turn;
    }
    ASSERT_EQ("first", Read(first));
    ASSERT_EQ("third", Read(third));
    EXPECT_TRUE(kept(first));
    EXPECT_TRUE(kept(third));
    EXPECT_FALSE(kept(second));
    EXPECT_EQ("second", Read(second));
}

// Several threads read while another one replaces the file: every answer is
// one of the versions, never a mixture or a miss.
TEST_F(Freshness, ThreadsReadWhileTheFileIsReplaced) {
    const std::string path = PathOf("th.ini");
    const std::string other = PathOf("other.ini");
    Write(path, "[s]\nk=AAAA\n");
    Write(other, "[s]\nk=OTHER\n");
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    readers.reserve(4);
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            while (!stop) {
                const std::string value = Read(path);
                if (value != "AAAA" && value != "BBBBBB")
                    ++wrong;
                if (Read(other) != "OTHER")
                    ++wrong;
            }
        });
    }
    for (int round = 0; round < 200; ++round) {
        const std::string temporary = PathOf("th.tmp");
        Write(temporary, round % 2 == 0 ? "[s]\nk=BBBBBB\n" : "[s]\nk=AAAA\n");
        ASSERT_EQ(0, rename(temporary.c_str(), path.c_str()));
    }
    stop = true;
    for (std::thread &reader : readers)
        reader.join();
    EXPECT_EQ(0, wrong.load());
    EXPECT_EQ("AAAA", Read(path));
}

// Only regular files are read: a FIFO in the file's place must not hang the
// read, and a file that cannot be opened reads as missing.
TEST_F(Freshness, OnlyReadableRegularFilesAreRead) {
    const std::string fifo = PathOf("fifo.ini");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    EXPECT_EQ("<none>", Read(fifo));
    // Root may read any file, so a user without privileges reads.
    test::AsUnprivilegedUser([](const test::TempDir &dir) {
        const std::string locked = dir / "locked.ini";
        Write(locked, "[s]\nk=v\n");
        ASSERT_EQ(0, chmod(locked.c_str(), 0));
        EXPECT_EQ("<none>", Read(locked));
        ASSERT_EQ(0, chmod(locked.c_str(), 0600));
        EXPECT_EQ("v", Read(locked)) << "once it may be opened";
    });
}

TEST_F(Freshness, PathsAreConvertedToUtf8) {
    const std::string path = PathOf("\xC3\xA4\xF0\x9F\x98\x80.ini");
    Write(path, "[s]\nk=v\n");
    EXPECT_EQ("v", Read(path));
    // A lone surrogate has no UTF-8 form and names no file.
    Text broken = T(PathOf("x.ini"));
    broken.back() = 0xD800;
    const Text s = T("s"), k = T("k"), fallback = T("d");
    PelmorChar buffer[8];
    EXPECT_EQ(1u, platform::ReadProfileString(s.c_str(), k.c_str(), fallback.c_str(), buffer, 8,
                                              broken.c_str()));
    std::string converted;
    EXPECT_FALSE(platform::Utf8Path(broken.c_str(), converted));
}

} // namespace
} // namespace pelmor
