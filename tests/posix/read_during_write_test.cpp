// Reads of a file that changes under them: a read during an in-place write
// answers the old content or the new one, whole, never a mix and never
// nothing; and the cache does not keep an answer whose stamp an edit could
// repeat.
#include "platform.h"
#include "profile_cache.h"
#include "support/files.h"
#include "support/profile_calls.h"
#include "support/text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pelmor {
namespace {

using test::ReadFile;
using test::T;
using test::TempDir;
using test::Text;
using test::WriteFile;

// Long enough that an overwrite takes a while, so that reads meet it.
constexpr std::size_t kValueLength = 200000;
constexpr std::size_t kPrefixLength = 2000000;
// As coarse as the kernel's clock of file times ticks at its slowest.
constexpr std::int64_t kStampTick = 10000000;

// What a read of key k answered: a run of one letter, as written, or what
// went wrong.
std::string Judge(const std::u16string &value) {
    if (value.size() != kValueLength)
        return "a value of " + std::to_string(value.size()) + " units";
    for (const char16_t unit : value) {
        if (unit != value[0])
            return "a mix of two writes";
    }
    return value[0] == u'A' || value[0] == u'B' ? "" : "a value never written";
}

std::u16string ReadWholeValue(const Text &file, std::vector<PelmorChar> &buffer) {
    const Text section = T("s"), key = T("k"), fallback = T("(none)");
    const std::uint32_t count =
        platform::ReadProfileString(section.c_str(), key.c_str(), fallback.c_str(), buffer.data(),
                                    static_cast<std::uint32_t>(buffer.size()), file.c_str());
    return std::u16string(buffer.begin(), buffer.begin() + count);
}

// A temporary folder in memory where there is one, else the usual one:
// writes there are quick, so that many begin within one tick of the kernel's
// clock, where the file's times do not move and only the journal tells a
// reader of the write.
class QuickFolder {
  public:
    QuickFolder() {
        char name[] = "/dev/shm/pelmor-test-XXXXXX";
        if (mkdtemp(name) != nullptr)
            path_ = name;
        else
            path_ = fallback_.path().string();
    }
    QuickFolder(const QuickFolder &) = delete;
    QuickFolder &operator=(const QuickFolder &) = delete;
    ~QuickFolder() {
        std::error_code error;
        if (path_ != fallback_.path().string())
            std::filesystem::remove_all(path_, error);
    }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

  private:
    TempDir fallback_;
    std::string path_;
};

// A writer in another process rewrites the value in place, A's and B's in
// turn, while this one reads it, each read from the file itself, with stamps
// as coarse as the kernel's clock of file times.
TEST(ReadDuringWrite, AReadDuringAnInPlaceWriteIsWhole) {
    const QuickFolder dir;
    const std::string path = dir / "res.ini";
    // The write changes the end of the file, which a reader reaches late:
    // one that started before the journal came may meet the overwrite there.
    WriteFile(path, "[s]\np=" + std::string(kPrefixLength, 'p') +
                        "\nk=" + std::string(kValueLength, 'A') + "\n");
    ASSERT_EQ(0, link(path.c_str(), (dir / "second.ini").c_str()));
    // Set before the writer is made, so that it sees the same coarse times and
    // moves them as it would on such a file system.
    platform::testing::CoarsenProfileStamps(kStampTick);
    const pid_t writer = fork();
    if (writer == 0) {
        for (unsigned n = 0;; ++n)
            test::Write("s", "k", std::string(kValueLength, n % 2 == 0 ? 'B' : 'A'), path);
    }
    ASSERT_LT(0, writer);
    const Text file = T(path);
    std::vector<PelmorChar> buffer(kValueLength + 2);
    std::string fault;
    unsigned reads = 0;
    const auto ends = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (fault.empty() && std::chrono::steady_clock::now() < ends) {
        platform::ForgetCachedProfile(path);
        fault = Judge(ReadWholeValue(file, buffer));
        ++reads;
    }
    platform::testing::CoarsenProfileStamps(0);
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    EXPECT_EQ("", fault) << "read " << reads;
}

std::int64_t SecondsChanged(const std::string &path) {
    struct stat status {};
    EXPECT_EQ(0, stat(path.c_str(), &status));
    return status.st_ctim.tv_sec;
}

// Waits for the start of the next second of the clock that stamps files,
// which lags the real clock by up to a tick.
void WaitForTheNextSecond() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const timespec rest = {0, 1000000000 - now.tv_nsec};
    nanosleep(&rest, nullptr);
    const timespec tick = {0, 20000000};
    nanosleep(&tick, nullptr);
}

// Edits that put the modification time back where it was (as an unpacked
// archive or a copy that keeps times does), each of the same size: the
// change time, which the kernel always sets, is all that tells them apart,
// and within one tick of coarse stamps it does not. So the cache may not
// trust a stamp whose change time is recent, however old its modification
// time.
TEST(ReadDuringWrite, AnEditThatSetsTheModificationTimeBackIsSeen) {
    const TempDir dir;
    const std::string path = dir / "res.ini";
    const timespec old[2] = {{978307200, 0}, {978307200, 0}}; // 2001-01-01
    platform::testing::CoarsenProfileStamps(1000000000);
    bool sameSecond = false;
    for (int attempt = 0; attempt < 3 && !sameSecond; ++attempt) {
        WaitForTheNextSecond();
        WriteFile(path, "[s]\nk=1\n");
        ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), old, 0));
        const std::int64_t first = SecondsChanged(path);
        EXPECT_EQ("1", test::Read("s", "k", path));
        WriteFile(path, "[s]\nk=2\n");
        ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), old, 0));
        sameSecond = SecondsChanged(path) == first;
        if (sameSecond) {
            EXPECT_EQ("2", test::Read("s", "k", path, "", true));
        }
    }
    platform::testing::CoarsenProfileStamps(0);
    EXPECT_TRUE(sameSecond) << "the two edits never fell in one second";
}

// Of sections of the same name the first is the one read, so a write of a
// key that only a later one holds adds it to the first, where it is read.
TEST(ReadDuringWrite, AWriteIntoADuplicateSectionIsRead) {
    const TempDir dir;
    const std::string path = dir / "res.ini";
    WriteFile(path, "[s]\na=1\n[t]\nb=1\n[s]\nk=2\n");
    ASSERT_EQ("(none)", test::Read("s", "k", path, "(none)"));
    ASSERT_EQ(1, test::Write("s", "k", "3", path));
    EXPECT_EQ("3", test::Read("s", "k", path));
    EXPECT_EQ("[s]\na=1\nk=3\n[t]\nb=1\n[s]\nk=2\n", ReadFile(path));
}

} // namespace
} // namespace pelmor
