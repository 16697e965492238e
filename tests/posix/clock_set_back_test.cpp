// The reader's cache after the clock was set back, which leaves the file's
// change time in the future. This program's own clock_gettime takes the
// place of the C library's for everything linked into it, the reader
// included, and runs behind the real clock by a shift the test sets: the
// kernel still stamps files from the real one. It is a program of its own,
// so that no other test runs on a clock that lies.
#include "platform.h"
#include "profile_cache.h"
#include "support/files.h"
#include "support/profile_calls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <string>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::atomic<std::int64_t> g_clockBehindNanoseconds{0};

} // namespace

// The C library names the parameters with reserved names.
// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" int clock_gettime(clockid_t clock, struct timespec *time) noexcept {
    const long result = syscall(SYS_clock_gettime, clock, time);
    const std::int64_t behind = g_clockBehindNanoseconds.load();
    if (result != 0 || behind == 0 || (clock != CLOCK_REALTIME && clock != CLOCK_REALTIME_COARSE))
        return static_cast<int>(result);
    const std::int64_t ns = std::int64_t{time->tv_sec} * 1000000000 + time->tv_nsec - behind;
    time->tv_sec = static_cast<time_t>(ns / 1000000000);
    time->tv_nsec = static_cast<long>(ns % 1000000000);
    return 0;
}

namespace pelmor {
namespace {

using test::TempDir;
using test::WriteFile;

constexpr std::int64_t kSecond = 1000000000;

timespec RealNow() {
    timespec now{};
    syscall(SYS_clock_gettime, CLOCK_REALTIME, &now);
    return now;
}

// Sleeps until the real clock is nanoseconds into its current second.
void SleepUntilIntoTheSecond(long nanoseconds) {
    const timespec now = RealNow();
    if (now.tv_nsec >= nanoseconds)
        return;
    const timespec rest = {0, nanoseconds - now.tv_nsec};
    nanosleep(&rest, nullptr);
}

std::int64_t SecondsChanged(const std::string &path) {
    struct stat status {};
    EXPECT_EQ(0, stat(path.c_str(), &status));
    return status.st_ctim.tv_sec;
}

// With stamps of whole seconds and the clock 3.5 s behind, a file changed
// now looks changed 3.5 s ahead: far enough that its stamp proves it
// unchanged for a while, but only until the clock is near that change time,
// since a change then can be stamped the same again. An edit of the same
// size in that second is then seen.
TEST(ClockSetBack, AStampFromTheFutureIsTrustedOnlyUntilTheClockNearsIt) {
    const TempDir dir;
    const std::string path = dir / "res.ini";
    platform::testing::CoarsenProfileStamps(kSecond);
    bool sameSecond = false;
    for (int attempt = 0; attempt < 3 && !sameSecond; ++attempt) {
        // Just into the next second of the clock that stamps files, which
        // lags the real clock by up to a tick.
        const timespec start = RealNow();
        const timespec rest = {0, kSecond - start.tv_nsec};
        nanosleep(&rest, nullptr);
        SleepUntilIntoTheSecond(20000000);
        WriteFile(path, "[s]\nk=1\n");
        const std::int64_t first = SecondsChanged(path);
        g_clockBehindNanoseconds.store(3 * kSecond + kSecond / 2);
        EXPECT_EQ("1", test::Read("s", "k", path));
        // Past the point where the clock is within a tick's margin of the
        // change time, and still within the second of the first edit.
        SleepUntilIntoTheSecond(700000000);
        WriteFile(path, "[s]\nk=2\n");
        sameSecond = SecondsChanged(path) == first;
        if (sameSecond) {
            EXPECT_EQ("2", test::Read("s", "k", path, "", true));
        }
        g_clockBehindNanoseconds.store(0);
    }
    platform::testing::CoarsenProfileStamps(0);
    EXPECT_TRUE(sameSecond) << "the two edits never fell in one second";
}

} // namespace
} // namespace pelmor
