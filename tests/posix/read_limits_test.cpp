// The reader under pressure: many threads missing one file at once, a host
// that forks while another thread reads, too little address space, and
// files that change size. Each shows through a counter or a result, never a
// timing.
#include "pelmor.h"
#include "platform.h"
#include "profile/index.h"
#include "profile_cache.h"
#include "support/files.h"
#include "support/text.h"
#include "testing.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pelmor {
namespace {

using test::P;
using test::T;
using test::TempDir;
using test::Text;
using test::WriteFile;

// A resource file of count text entries, each line about as long as a real one.
std::string Resources(long count, const std::string &text = "The text of entry number ") {
    std::string out = "[INFO]\nMAIN_STRING_TABLE=TEXTS\n[TEXTS]\n";
    for (long i = 0; i < count; ++i)
        out += "TEXT_" + std::to_string(i) + "=" + text + std::to_string(i) + "\n";
    return out;
}

// Stamps the file long ago, so that the reader may trust its stamp at once.
void Age(const std::string &path) {
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), old, 0));
    // The change time is now: wait until it is clearly past.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
}

std::string Read(const std::string &path, const char *key = "TEXT_1") {
    const Text file = T(path), section = T("TEXTS"), k = T(key), fallback = T("<none>");
    PelmorChar buffer[128];
    platform::ReadProfileString(section.c_str(), k.c_str(), fallback.c_str(), buffer, 128,
                                file.c_str());
    return test::U8(buffer);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// Runs body in a child process and returns what it returned, or -1 when the
// child did not end within the bound (its watchdog then kills it): a hang
// shows as a failure, not as a test that never ends. The answer comes
// through a pipe, since a checker such as valgrind may set its own exit
// status in the child.
template <typename Body> int InChild(Body body, int boundSeconds) {
    int answer[2];
    if (pipe(answer) != 0)
        return -2;
    const pid_t child = fork();
    if (child == 0) {
        close(answer[0]);
        alarm(static_cast<unsigned>(boundSeconds));
        const char result = static_cast<char>(body());
        _exit(write(answer[1], &result, 1) == 1 ? 0 : 1);
    }
    close(answer[1]);
    char result = -2;
    if (child < 0 || read(answer[0], &result, 1) != 1)
        result = -2;
    close(answer[0]);
    int status = 0;
    if (child > 0)
        waitpid(child, &status, 0);
    if (child > 0 && WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
        return -1;
    return result;
}

TEST(ReadLimits, ConcurrentMissesOfOneFileParseItOnce) {
    TempDir dir;
    const std::string path = dir / "shared.ini";
    WriteFile(path, Resources(20000));
    Age(path);
    constexpr int kThreads = 16;
    std::mutex mutex;
    std::condition_variable start;
    bool go = false;
    std::atomic<int> wrong{0};
    const unsigned long parsesBefore = platform::testing::ProfileParses();
    std::vector<std::thread> readers;
    readers.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        readers.emplace_back([&, t] {
            {
                std::unique_lock<std::mutex> lock(mutex);
                start.wait(lock, [&] { return go; });
            }
            const std::string key = "TEXT_" + std::to_string(t * 1000);
            if (Read(path, key.c_str()) != "The text of entry number " + std::to_string(t * 1000))
                ++wrong;
        });
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        go = true;
    }
    start.notify_all();
    for (std::thread &reader : readers)
        reader.join();
    EXPECT_EQ(0, wrong.load());
    EXPECT_EQ(1u, platform::testing::ProfileParses() - parsesBefore);
}

// The parsed form of a file costs at most twice the file, also after it
// changed: growing, shrinking, rewritten through the writer.
TEST(ReadLimits, CachedFormStaysWithinTwiceTheFile) {
    TempDir dir;
    const std::string path = dir / "memory.ini";
    const auto expectBound = [&](const char *step) {
        Read(path);
        const std::size_t cached = platform::testing::CachedProfileBytes(path);
        const std::size_t size = test::ReadFile(path).size();
        EXPECT_GT(cached, size) << step;
        EXPECT_LE(cached, 2 * size) << step << ": " << cached << " bytes for a file of " << size;
    };
    WriteFile(path, Resources(10000));
    expectBound("first read");
    WriteFile(path, Resources(30000));
    expectBound("grown");
    WriteFile(path, Resources(500));
    expectBound("shrunk");
    std::ofstream(path, std::ios::binary | std::ios::app) << "LATE=appended at the end\n";
    expectBound("appended");
    const Text file = T(path), section = T("TEXTS"), key = T("TEXT_7"), value = T("written");
    ASSERT_NE(
        0, platform::WriteProfileString(section.c_str(), key.c_str(), value.c_str(), file.c_str()));
    ASSERT_EQ("written", Read(path, "TEXT_7"));
    expectBound("written");
    // A writer's buffer keeps room for its edit, which a small file must not
    // carry into the cache.
    WriteFile(path, Resources(100));
    expectBound("small");
    const Text again = T("written again");
    ASSERT_NE(
        0, platform::WriteProfileString(section.c_str(), key.c_str(), again.c_str(), file.c_str()));
    expectBound("small, written");
}

// A large file's buffers are mapped apart from the heap; a mapping that
// fails (whichever of them) takes the block from the heap instead, and the
// reads and the write answer as ever.
TEST(ReadLimits, LargeFilesReadAndWriteWhateverMappingFails) {
    TempDir dir;
    const std::string path = dir / "large.ini";
    const std::string original = Resources(20000); // about 700 KB
    // Each mapping of the read fails in turn, up to the first count that the
    // read no longer reaches.
    for (unsigned failing = 0;; ++failing) {
        WriteFile(path, original);
        platform::ForgetCachedProfile(path);
        platform::testing::FailNthSyscall(failing, ENOMEM, "mmap");
        EXPECT_EQ("The text of entry number 1", Read(path)) << "mapping " << failing << " fails";
        // Read again, whether or not its watch would have answered.
        platform::ForgetCachedProfile(path);
        EXPECT_EQ("The text of entry number 19999", Read(path, "TEXT_19999")) << failing;
        if (failing > 1 && platform::testing::FailedSyscall() == nullptr)
            break;
        EXPECT_STREQ(failing != 0 ? "mmap" : nullptr, platform::testing::FailedSyscall());
        const Text file = T(path), section = T("TEXTS"), key = T("TEXT_7"), value = T("written");
        platform::testing::FailNthSyscall(failing, ENOMEM, "mmap");
        EXPECT_NE(0, platform::WriteProfileString(section.c_str(), key.c_str(), value.c_str(),
                                                  file.c_str()))
            << failing;
        platform::testing::FailNthSyscall(0, 0);
        EXPECT_EQ("written", Read(path, "TEXT_7")) << failing;
        EXPECT_EQ("The text of entry number 19999", Read(path, "TEXT_19999")) << failing;
        std::string expected = original;
        const std::string old = "TEXT_7=The text of entry number 7\n";
        expected.replace(expected.find(old), old.size(), "TEXT_7=written\n");
        EXPECT_EQ(expected, test::ReadFile(path)) << failing;
    }
}

// A host that forks while another thread reads: the child finds the cache
// usable, even where a thread of the parent held its lock or was loading a
// file at the moment of the fork.
// Reads the two files as a child of the fork test: 0 when both answers are
// one of the versions written.
int ReadBothInChild(const std::string &steady, const std::string &changing) {
    const std::string value = Read(changing);
    const bool ok =
        Read(steady) == "The text of entry number 1" && (value == "first 1" || value == "second 1");
    return ok ? 0 : 1;
}

// Reads steady and a new version of changing in turn, until stop.
void ReadAndReplace(const std::string &steady, const std::string &changing,
                    const std::atomic<bool> &stop) {
    for (long round = 0; !stop; ++round) {
        Read(steady);
        // A new version at each round keeps a load of it under way.
        const std::string temporary = changing + ".new";
        WriteFile(temporary, Resources(2000, round % 2 == 0 ? "second " : "first "));
        std::rename(temporary.c_str(), changing.c_str());
        Read(changing);
    }
}

TEST(ReadLimits, ForkWhileAnotherThreadReads) {
    // The allocator of AddressSanitizer (as of GCC 12) keeps no fork
    // handlers of its own: a child can hang in it, whatever the reader does.
    if (kAddressSanitizer)
        GTEST_SKIP() << "the allocator of this build is not safe across fork";
    TempDir dir;
    const std::string steady = dir / "steady.ini";
    const std::string changing = dir / "changing.ini";
    WriteFile(steady, Resources(2000));
    Age(steady);
    WriteFile(changing, Resources(2000, "first "));
    std::atomic<bool> stop{false};
    std::thread reader(ReadAndReplace, std::cref(steady), std::cref(changing), std::cref(stop));
    const int forks = test::UnderValgrind() ? 30 : 300;
    int failed = 0;
    int hung = 0;
    // One hang is enough, and each costs the whole bound.
    for (int i = 0; i < forks && hung == 0; ++i) {
        const int status = InChild([&] { return ReadBothInChild(steady, changing); }, 20);
        hung += status == -1 ? 1 : 0;
        failed += status != 0 ? 1 : 0;
    }
    stop = true;
    reader.join();
    EXPECT_EQ(0, hung);
    EXPECT_EQ(0, failed);
}

// Every key of the file, read through the service (the cache) and from a
// fresh parse of the file's bytes: both must give the same.
void ExpectSameAsAFreshParse(const std::string &path, const std::vector<std::string> &keys) {
    const profile::ProfileIndex fresh(test::ReadFile(path), profile::HashKey{3, 4});
    const Text file = T(path), section = T("s");
    for (const std::string &key : keys) {
        const Text k = T(key);
        PelmorChar cached[64];
        char16_t parsed[64];
        const std::uint32_t count = platform::ReadProfileString(section.c_str(), k.c_str(), nullptr,
                                                                cached, 64, file.c_str());
        ASSERT_EQ(
            fresh.Read(u"s", reinterpret_cast<const char16_t *>(k.c_str()), nullptr, parsed, 64),
            count)
            << key;
        EXPECT_EQ(std::u16string(parsed),
                  std::u16string(reinterpret_cast<const char16_t *>(cached)))
            << key;
    }
}

// Entries that no write below touches.
std::string Filler(int count) {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += "filler" + std::to_string(i) + "=some text that pads the file\n";
    return out;
}

// A write that changes one value leaves the cache holding the new content
// without a parse of the whole file, and what it holds answers as a parse of
// the file would; a write that changes more is parsed.
TEST(ReadLimits, WrittenValuesAreKeptWithoutAParse) {
    struct Case {
        const char *name;
        std::string file;
        bool valuesOnly; // every write below changes a value that is there
    };
    const std::vector<Case> cases = {
        {"UTF-8", "[s]\na=1\nb = two \nc=\"3\"\n[t]\nd=4\n", true},
        {"UTF-8 with a BOM", "\xEF\xBB\xBF[s]\na=1\nb=2\nc=3\n[t]\nd=4\n", true},
        {"CRLF and lone CR", "[s]\r\na=1\r\nb=2\rc=3\r\n[t]\r\nd=4\r\n", true},
        {"Windows-1252", "[s]\na=1\nb=caf\xE9\nc=3\n[t]\nd=caf\xE9\n", true},
        {"a key that begins with a bracket", "[s]\n[a=1\nb=2\nc=3\n", false},
        {"long, the values in the middle",
         "[s]\n" + Filler(300) + "a=1\nb=2\nc=3\n" + Filler(300) + "[t]\nd=4\n", true},
    };
    const std::vector<std::string> keys = {"a", "[a", "b", "c", "d", "new"};
    // Values that grow, shrink, empty, need quotes or hold non-ASCII text.
    const std::vector<std::pair<std::string, std::string>> writes = {
        {"b", "a much longer value than before"},
        {"b", "x"},
        {"a", ""},
        {"c", "  blanks kept  "},
        {"a", "\"q\""},
        {"b", "\xC3\xA4\xE2\x82\xAC"},
    };
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / "values.ini";
        WriteFile(path, c.file);
        ExpectSameAsAFreshParse(path, keys);
        for (const auto &[key, value] : writes) {
            SCOPED_TRACE(std::string(key).append("=").append(value));
            const Text file = T(path), s = T("s"), k = T(key), v = T(value);
            const unsigned long parses = platform::testing::ProfileParses();
            ASSERT_NE(0,
                      platform::WriteProfileString(s.c_str(), k.c_str(), v.c_str(), file.c_str()));
            ExpectSameAsAFreshParse(path, keys);
            if (c.valuesOnly) {
                EXPECT_EQ(parses, platform::testing::ProfileParses());
            }
        }
        const Text file = T(path), s = T("s"), k = T("new"), v = T("added");
        const unsigned long parses = platform::testing::ProfileParses();
        ASSERT_NE(0, platform::WriteProfileString(s.c_str(), k.c_str(), v.c_str(), file.c_str()));
        ExpectSameAsAFreshParse(path, keys);
        EXPECT_LT(parses, platform::testing::ProfileParses()) << "a new entry is parsed";
    }
}

// Address space in use now, in bytes.
std::size_t AddressSpaceInUse() {
    std::size_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Writes a resource file of count entries line by line: the process of the
// death test below runs this part too, and must not keep blocks of the
// file's size free in its heap.
void WriteLineByLine(const std::string &path, long count) {
    std::ofstream out(path, std::ios::binary);
    out << "[INFO]\nMAIN_STRING_TABLE=TEXTS\n[TEXTS]\n";
    for (long i = 0; i < count; ++i)
        out << "TEXT_" << i << "=The text of entry number " << i << "\n";
}

// Runs in a process of its own (see below): under a limit of the address
// space too small for the big file, a lookup in it gives null and a write 0;
// a small file still reads afterwards.
int ReadAndWriteUnderTheLimit(const std::string &big, const std::string &small) {
    Text bigPath = T(big), smallPath = T(small), table = T("TEXTS"), key = T("TEXT_5"),
         value = T("changed");
    CPelmor resources, other;
    resources.SetResFilePath(P(bigPath));
    other.SetResFilePath(P(smallPath));
    other.ReleaseString(other.LoadStringW(nullptr, P(key)));
    // Blocks as large as the file then come straight from the system, never
    // from room that the allocator set aside earlier.
    mallopt(M_MMAP_THRESHOLD, 1 << 17); // NOLINT(concurrency-mt-unsafe): one thread runs here
    const rlimit limit{AddressSpaceInUse() + (2u << 20), RLIM_INFINITY};
    if (setrlimit(RLIMIT_AS, &limit) != 0) {
        std::perror("setrlimit");
        return 1;
    }
    if (resources.LoadStringW(nullptr, P(key)) != nullptr) {
        std::fputs("the lookup did not give null\n", stderr);
        return 1;
    }
    struct stat before {
    }, after{};
    stat(big.c_str(), &before);
    const int saved = resources.SaveString(P(table), P(key), P(value));
    stat(big.c_str(), &after);
    if (after.st_ino != before.st_ino || after.st_size != before.st_size ||
        after.st_ctim.tv_sec != before.st_ctim.tv_sec ||
        after.st_ctim.tv_nsec != before.st_ctim.tv_nsec) {
        std::fputs("the file was changed\n", stderr);
        return 1;
    }
    if (saved != 0) {
        std::fputs("the write did not give 0\n", stderr);
        return 1;
    }
    PelmorChar *text = other.LoadStringW(nullptr, P(key));
    const bool smallRead = test::U8(text) == "The text of entry number 5";
    other.ReleaseString(text);
    if (!smallRead)
        std::fputs("the small file no longer reads\n", stderr);
    return smallRead ? 0 : 1;
}

// Too little address space for the file: a clean null and 0, instead of an
// exception that would end the host, and the file untouched. The check runs in
// a fresh process, started by the death-test machinery, so that no room the
// allocator set aside for the threads of earlier tests serves the read.
TEST(ReadLimits, TooLittleAddressSpaceFailsCleanly) {
    // AddressSanitizer and valgrind put their own allocators in place, which
    // end the process rather than report a failed allocation. (Under
    // AddressSanitizer of GCC 12, operator new ends it even with
    // allocator_may_return_null=1, and under this limit its report hangs.)
    if (kAddressSanitizer || test::UnderValgrind())
        GTEST_SKIP() << "the allocator of this build does not report failure";
    TempDir dir;
    const std::string big = dir / "big.ini";
    const std::string small = dir / "small.ini";
    WriteLineByLine(big, 150000); // about 6 MB
    WriteFile(small, Resources(10));
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The process of the death test ends without destructors, so it removes
    // its own copy of the files first.
    const auto checkAndClean = [&] {
        const int result = ReadAndWriteUnderTheLimit(big, small);
        std::error_code ignored;
        std::filesystem::remove_all(dir.path(), ignored);
        return result;
    };
    EXPECT_EXIT(_exit(checkAndClean()), ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace pelmor
