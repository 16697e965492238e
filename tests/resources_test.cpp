// pelmor.hpp and pelmor_c.h: whole entries, their reasons through both
// interfaces, names matched as the library matches them, saves that the
// file's encoding must hold, and the write's guarantees under threads,
// processes and kills.
#include "pelmor.h"
#include "pelmor.hpp"
#include "pelmor_c.h"
#ifndef _WIN32
#include "support/files.h"
#endif
#include "support/temp_dir.h"
#include "support/text.h"
#ifndef _WIN32
#include "support/unprivileged.h"
#endif

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <ctime>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace pelmor {
namespace {

using test::TempDir;
#ifdef _WIN32
// The POSIX suite's helpers use POSIX calls; these take any path.
std::string ReadFile(const std::filesystem::path &path) {
    // Binary mode keeps the bytes as stored; text mode on Windows would turn CRLF into LF and hide
    // a difference. A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::filesystem::path &path, const std::string &content) {
    // The stream closes when the function returns, so the bytes are with the system before the
    // caller's next read of the path. A failed open or write is not reported here.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}
#else
using test::ReadFile;
using test::WriteFile;
#endif

// A fixture that both platforms read as its text: the Windows service reads
// a file without a BOM in the ANSI code page, so beyond ASCII it gets
// UTF-16LE with a BOM there.
std::string Unicode(const std::string &utf8) {
#ifdef _WIN32
    // The mark FF FE announces little-endian units, so it has to agree with the byte order that
    // Utf16Bytes uses by default.
    return "\xff\xfe" + test::Utf16Bytes(utf8);
#else
    return utf8;
#endif
}

// The system's message for the error of a missing folder.
std::string MissingFolderMessage() {
#ifdef _WIN32
    return std::system_category().message(3); // ERROR_PATH_NOT_FOUND
#else
    return std::generic_category().message(ENOENT);
#endif
}

// [INFO] names the table to search when a call names none: a text is looked up in [Strings], a
// bitmap in [Bitmaps]. The gaps are deliberate, since kReadCases rests on them: MAIN_ICON_TABLE
// names Gone, which has no section, no entry serves plain files, EMPTY has a key without a value,
// and [Void] is a section without keys. Adding any of these would change the expected reasons.
const char kFixture[] = "[INFO]\n"
                        "MAIN_STRING_TABLE=Strings\n"
                        "MAIN_BITMAP_TABLE=Bitmaps\n"
                        "MAIN_ICON_TABLE=Gone\n"
                        "[Strings]\n"
                        "TITLE=Hello\n"
                        "EMPTY=\n"
                        "[Bitmaps]\n"
                        "LOGO=img/logo.png\n"
                        "ROOTED=/opt/logo.png\n"
                        "[Void]\n";

// A failure as a host meets it: which file, which call, which reason.
struct Case {
    const char *name;
    // PathOf turns the empty string into res.ini; any other name is taken relative to the
    // temporary folder.
    const char *file; // in the folder, "" for the fixture
    char kind;        // t text, b bitmap, i icon, f file
    // Null leaves the choice to the [INFO] index; the C++ calls get an empty string for it
    // instead.
    const char *table;
    const char *key;
    errc expected;
};

// Each row stops at a different step of the lookup: open the file, find the table, find the key,
// look at the value. The icon row, for example, reads Gone from [INFO], finds no [Gone] section
// and ends as no_table before LOGO matters. The last row fails on its key, since the byte FF never
// occurs in UTF-8. No row expects io_error, which ReadThroughCxx relies on as its starting code.
const Case kReadCases[] = {
    {"missing file", "none.ini", 't', nullptr, "TITLE", errc::no_file},
    {"folder as file", "folder", 't', nullptr, "TITLE", errc::no_file},
    {"named table missing", "", 't', "Nope", "TITLE", errc::no_table},
    {"index names a missing table", "", 'i', nullptr, "LOGO", errc::no_table},
    {"index names no table", "", 'f', nullptr, "LOGO", errc::no_table},
    {"empty table, no key", "", 't', "Void", "TITLE", errc::no_key},
    {"no key", "", 't', nullptr, "NOPE", errc::no_key},
    {"empty value", "", 't', nullptr, "EMPTY", errc::empty_value},
    {"bitmap no key", "", 'b', nullptr, "TITLE", errc::no_key},
    {"not UTF-8", "", 't', nullptr, "\xff", errc::invalid_argument},
};

class ResourcesFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        WriteFile(dir / "res.ini", kFixture);
        // A folder stands where a file is expected, so the "folder as file" row has a path that
        // exists and still must give no_file.
        std::filesystem::create_directory(dir.path() / "folder");
    }
    std::string PathOf(const char *file) const { return dir / (*file != 0 ? file : "res.ini"); }
    TempDir dir;
};

std::error_code ReadThroughCxx(const Resources &resources, const Case &c) {
    // Starting from a code that no row expects makes a call that leaves ec alone fail the
    // comparison in the caller.
    std::error_code ec = make_error_code(errc::io_error); // every call must set it
    const std::string_view table = c.table != nullptr ? c.table : "";
    switch (c.kind) {
    case 't':
        EXPECT_TRUE(resources.text(c.key, table, ec).empty()) << c.name;
        break;
    case 'b':
        EXPECT_TRUE(resources.bitmap(c.key, table, ec).empty()) << c.name;
        break;
    case 'i':
        EXPECT_TRUE(resources.icon(c.key, table, ec).empty()) << c.name;
        break;
    default:
        EXPECT_TRUE(resources.file(c.key, table, ec).empty()) << c.name;
    }
    return ec;
}

int ReadThroughC(pelmor_resources *resources, const Case &c) {
    // The pointer starts as its own address, which is not null, so a failing call that leaves it
    // untouched is caught by the check below.
    char *out = reinterpret_cast<char *>(&out); // must come back null
    int code = 0;
    switch (c.kind) {
    case 't':
        code = pelmor_text(resources, c.table, c.key, &out);
        break;
    case 'b':
        code = pelmor_bitmap(resources, c.table, c.key, &out);
        break;
    case 'i':
        code = pelmor_icon(resources, c.table, c.key, &out);
        break;
    default:
        code = pelmor_file(resources, c.table, c.key, &out);
    }
    EXPECT_EQ(nullptr, out) << c.name;
    return code;
}

TEST_F(ResourcesFixture, EachFailureHasItsReasonThroughBothInterfaces) {
    for (const Case &c : kReadCases) {
        // The C++ object gets a base folder and the C handle none; the reason for a failure must
        // be the same with or without one.
        const Resources resources(PathOf(c.file), dir.path());
        EXPECT_EQ(make_error_code(c.expected), ReadThroughCxx(resources, c)) << c.name;
        pelmor_resources *handle = pelmor_open(PathOf(c.file).c_str(), nullptr);
        ASSERT_NE(nullptr, handle);
        EXPECT_EQ(static_cast<int>(c.expected), ReadThroughC(handle, c)) << c.name;
        pelmor_close(handle);
    }
}

TEST_F(ResourcesFixture, ACallThatSucceedsClearsTheCode) {
    const Resources resources(PathOf(""));
    // The code starts as an old failure, as when a host reuses one variable for several calls. The
    // key is asked for in lower case, so the match with TITLE is tested too.
    std::error_code ec = make_error_code(errc::no_key);
    EXPECT_EQ("Hello", resources.text("title", ec));
    EXPECT_FALSE(ec);
}

TEST_F(ResourcesFixture, TheThrowingFormThrowsTheSameCode) {
    const Resources resources(PathOf(""));
    try {
        (void)resources.text("NOPE");
        FAIL() << "no exception";
    } catch (const std::system_error &error) {
        EXPECT_EQ(make_error_code(errc::no_key), error.code());
        // The message has to carry the key asked for, so that a host which only logs what() can
        // tell which entry is missing.
        EXPECT_NE(std::string::npos, std::string(error.what()).find("NOPE")) << error.what();
    }
    EXPECT_THROW((void)resources.bitmap(u"LOGO", u"Nope"), std::system_error);
    EXPECT_THROW((void)resources.text("\xff"), std::system_error);
    EXPECT_THROW(Resources(dir / "none.ini").save("K", "V"), std::system_error);
}

TEST(ResourcesErrors, TheCategoryNamesEveryCode) {
    EXPECT_STREQ("pelmor", category().name());
    std::vector<std::string> messages;
    // The loop takes io_error as the highest code and expects every value from 1 up to it to be a
    // code with a message. A code added after io_error would go unchecked until this bound moves.
    for (int value = 1; value <= static_cast<int>(errc::io_error); ++value) {
        const std::string message = make_error_code(static_cast<errc>(value)).message();
        EXPECT_FALSE(message.empty());
        // Comparing with each earlier message makes all of them distinct, so two codes cannot
        // share a text.
        for (const std::string &earlier : messages)
            EXPECT_NE(earlier, message);
        messages.push_back(message);
        EXPECT_STRNE(pelmor_strerror(0), pelmor_strerror(value));
    }
    // This line compiles only while errc is registered as an error code enum. Categories are equal
    // by identity, hence the comparison of addresses below.
    const std::error_code ec = errc::no_table; // is_error_code_enum
    EXPECT_EQ(&category(), &ec.category());
}

#ifndef _WIN32
TEST(ResourcesErrors, AnUnreadableFileIsToldFromAMissingOne) {
    // Root can open a file whatever its mode bits say, so with mode 0 the read would succeed under
    // root and the test would prove nothing.
    test::AsUnprivilegedUser([](const TempDir &dir) {
        const std::string path = dir / "res.ini";
        WriteFile(path, kFixture);
        ASSERT_EQ(0, chmod(path.c_str(), 0));
        std::error_code ec;
        (void)Resources(path).text("TITLE", ec);
        EXPECT_EQ(make_error_code(errc::unreadable), ec);
    });
}
#endif

TEST_F(ResourcesFixture, FileEntriesAreJoinedToTheBaseFolder) {
    const Resources resources(PathOf(""), "/usr/share/app");
    EXPECT_EQ(std::filesystem::path("/usr/share/app/img/logo.png"), resources.bitmap("LOGO"));
    // An absolute entry is not put under the base folder. The key and the table are given in other
    // case and as UTF-16 to take the same path through the other overload.
    EXPECT_EQ(std::filesystem::path("/opt/logo.png"), resources.bitmap(u"rooted", u"BITMAPS"));
    // Without a base folder the entry comes back as it stands in the file, still relative.
    EXPECT_EQ(std::filesystem::path("img/logo.png"), Resources(PathOf("")).bitmap("LOGO"));
    pelmor_resources *handle = pelmor_open(PathOf("").c_str(), "/usr/share/app");
    char *out = nullptr;
    ASSERT_EQ(0, pelmor_bitmap(handle, nullptr, "LOGO", &out));
    // The expected text is built with the path operator because the separator it inserts differs
    // by platform: a slash on POSIX, a backslash on Windows.
    EXPECT_EQ((std::filesystem::u8path("/usr/share/app") / "img/logo.png").u8string(), out);
    // The caller owns the string that a successful call places in out, and gives it back with
    // pelmor_free rather than free.
    pelmor_free(out);
    pelmor_close(handle);
}

TEST(ResourcesTexts, ComeBackWhole) {
    TempDir dir;
    // 700 units exceed the 520 that the reader tests use as a library capacity, and 70000 exceed
    // 65535, the largest 16-bit count. A fixed buffer or a narrow length would cut one of them.
    for (const std::size_t length : {700u, 70000u}) {
        std::string text;
        for (std::size_t i = 0; i < length; ++i)
            text += static_cast<char>('a' + i % 26);
        WriteFile(dir / "long.ini", "[INFO]\nMAIN_STRING_TABLE=S\n[S]\nLONG=" + text + "\n");
        const Resources resources(dir / "long.ini");
        EXPECT_EQ(text, resources.text("LONG"));
        // The text is all ASCII, so its count of UTF-16 units equals its count of bytes.
        EXPECT_EQ(length, resources.text(u"LONG").size());
        pelmor_resources *handle = pelmor_open((dir / "long.ini").c_str(), nullptr);
        char *out = nullptr;
        ASSERT_EQ(0, pelmor_text(handle, "S", "LONG", &out));
        EXPECT_EQ(text, out);
        pelmor_free(out);
        pelmor_close(handle);
    }
}

TEST(ResourcesPaths, APathLongerThanTheWindowsLimitIsRead) {
    TempDir dir;
    std::filesystem::path folder = dir.path();
    // Six folders of 60 letters with their separators make 366 characters, past 259 wherever the
    // temporary folder lies, while each single name stays short enough for common file systems.
    for (int i = 0; i < 6; ++i)
        folder /= std::string(60, static_cast<char>('a' + i));
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "res.ini";
    ASSERT_GT(file.native().size(), 259u);
    WriteFile(file.string(), kFixture);
    const Resources resources(file, folder);
    EXPECT_EQ("Hello", resources.text("TITLE"));
    EXPECT_EQ(folder / "img/logo.png", resources.bitmap("LOGO"));
    resources.save("NEW", "value");
    EXPECT_EQ("value", resources.text("new"));
}

TEST(ResourcesNames, MatchBeyondAsciiInEitherEncoding) {
    TempDir dir;
    WriteFile(dir / "names.ini", Unicode("[INFO]\nMAIN_STRING_TABLE=Überschriften\n"
                                         "[ÜBERSCHRIFTEN]\nПРИВЕТ=мир\nÄRGER=Ärger\n"));
    // The index says Überschriften and the section is written ÜBERSCHRIFTEN, so even a call
    // without a table needs case folding beyond ASCII to find it.
    const Resources resources(dir / "names.ini");
    EXPECT_EQ("мир", resources.text("привет"));
    EXPECT_EQ(u"мир", resources.text(u"Привет", u"überschriften"));
    EXPECT_EQ("Ärger", resources.text("ärger", "ÜberSchriften"));
    std::error_code ec;
    // The view holds seven units: five letters, a NUL and an X. Treated as a terminated string it
    // would end at the NUL and find ÄRGER; it must be refused instead.
    EXPECT_EQ(u"", resources.text(std::u16string_view(u"ÄRGER\0X", 7), ec));
    EXPECT_EQ(make_error_code(errc::invalid_argument), ec);
}

TEST(ResourcesSaves, KeepTheFileWholeOrRefuseWithAReason) {
    TempDir dir;
    WriteFile(dir / "utf8.ini", Unicode("[INFO]\nMAIN_STRING_TABLE=S\n[S]\nA=1\n"));
    // The byte E9 followed by a line end is not valid UTF-8, so the whole file is read as a code
    // page text. That page has é but no Cyrillic letters, which decides the two saves further
    // down.
    const std::string legacy = "[INFO]\nMAIN_STRING_TABLE=S\n[S]\nA=caf\xe9\n";
    WriteFile(dir / "legacy.ini", legacy);
    const Resources utf8(dir / "utf8.ini");
    utf8.save("GREETING", "Привет");
    EXPECT_EQ("Привет", utf8.text("greeting"));
    utf8.save(u"T", u"x", u"Other");
    EXPECT_EQ(u"x", utf8.text(u"T", u"OTHER"));

    const Resources windows1252(dir / "legacy.ini");
    std::error_code ec;
    windows1252.save("GREETING", "Привет", ec);
    EXPECT_EQ(make_error_code(errc::unrepresentable), ec);
    windows1252.save("GREETING", "café", ec); // the code page holds é
    EXPECT_FALSE(ec);
    EXPECT_EQ("café", windows1252.text("GREETING"));

    // Taken after the successful saves and before the refused ones, so the comparison after the
    // loop shows that a refusal changes no byte.
    const std::string before = ReadFile(dir / "utf8.ini");
    // Each pair would read back as something else if written. K=V with x would become key K with
    // value V=x, [K]=x would be a section header, the blank before K would be trimmed, and the
    // line break would cut the value after "two".
    struct Refused {
        const char *key;
        const char *value;
        errc expected;
    } const refusals[] = {
        {"K", "two\nlines", errc::invalid_argument},
        {"K=V", "x", errc::invalid_argument},
        {"[K]", "x", errc::invalid_argument},
        {" K", "x", errc::invalid_argument},
    };
    pelmor_resources *handle = pelmor_open((dir / "utf8.ini").c_str(), nullptr);
    for (const Refused &r : refusals) {
        utf8.save(r.key, r.value, ec);
        EXPECT_EQ(make_error_code(r.expected), ec) << r.key;
        EXPECT_EQ(static_cast<int>(r.expected), pelmor_save(handle, nullptr, r.key, r.value));
    }
    pelmor_close(handle);
    EXPECT_EQ(before, ReadFile(dir / "utf8.ini"));

    // No table is named, so the index must be read first, and the absent file ends the save as
    // no_file.
    Resources(dir / "none.ini").save("K", "V", ec);
    EXPECT_EQ(make_error_code(errc::no_file), ec);
    // An empty table name counts as none given and the index decides. This save changes utf8.ini,
    // so it has to come after the comparison above.
    Resources(dir / "utf8.ini").save("K", "V", "", ec);
    EXPECT_FALSE(ec);
    // With a table named the index is not needed, so the save gets as far as writing, and the
    // missing folder shows as io_error rather than no_file.
    Resources(dir / "no-folder/x.ini").save("K", "V", "S", ec);
    EXPECT_EQ(make_error_code(errc::io_error), ec);
    WriteFile(dir / "noindex.ini", "[S]\n");
    Resources(dir / "noindex.ini").save("K", "V", ec);
    EXPECT_EQ(make_error_code(errc::no_table), ec);
}

TEST(ResourcesSaves, TheThrowingFormSaysTheSystemsReason) {
    TempDir dir;
    try {
        Resources(dir / "no-folder/x.ini").save("K", "V", "S");
        FAIL() << "no exception";
    } catch (const std::system_error &error) {
        EXPECT_EQ(make_error_code(errc::io_error), error.code());
        EXPECT_NE(std::string::npos, std::string(error.what()).find(MissingFolderMessage()))
            << error.what();
    }
}

// One engine underneath: what one interface writes, the other reads at once.
TEST(ResourcesEngine, CPelmorAndResourcesSeeEachOthersWrites) {
    TempDir dir;
    const std::string path = dir / "res.ini";
    WriteFile(path, kFixture);
    const Resources resources(path);
    test::Text file16 = test::T(path);
    CPelmor object;
    ASSERT_EQ(1, object.SetResFilePath(file16.data()));
    // Reading before the other interface writes matters: an object that kept its first answer
    // would return Hello again below.
    EXPECT_EQ("Hello", resources.text("TITLE"));
    test::Text key = test::T("TITLE"), value = test::T("Changed");
    ASSERT_EQ(1, object.SaveString(nullptr, key.data(), value.data()));
    EXPECT_EQ("Changed", resources.text("TITLE"));
    resources.save("TITLE", "Again");
    PelmorChar *read = object.LoadStringW(nullptr, key.data());
    ASSERT_NE(nullptr, read);
    EXPECT_EQ("Again", test::U8(read));
    // A string from LoadStringW goes back to the object that gave it, not to pelmor_free.
    object.ReleaseString(read);
}

constexpr int kWriters = 4, kThreads = 2, kKeys = 20;

// The three numbers make each key unique, for example p1t0k7. No writer overwrites another's key,
// so one that is absent at the end can only be a lost update.
std::string WriterKey(int writer, int thread, int k) {
    return "p" + std::to_string(writer) + "t" + std::to_string(thread) + "k" + std::to_string(k);
}

// The saves and reads of one writer's threads; the count of those that failed.
int RunWriter(const Resources &resources, int writer) {
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    // Each thread counts in its own element, so no lock is needed; the sum is taken after the
    // joins.
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        // The index t is copied because the loop changes it while the thread runs; the rest is
        // shared by reference and outlives the threads, which are joined before the return.
        threads.emplace_back([&, t] {
            for (int k = 0; k < kKeys; ++k) {
                std::error_code ec;
                const std::string key = WriterKey(writer, t, k);
                resources.save(key, "v" + key, ec);
                failures[t] += ec ? 1 : 0;
                // The key is read back while the other writers go on. A failed read gives an empty
                // text, which differs from the value and so counts as well.
                failures[t] += resources.text(key, ec) == "v" + key ? 0 : 1;
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    int total = 0;
    for (const int count : failures)
        total += count;
    return total;
}

// Call this when all writers have ended. It expects 4 times 2 times 20, that is 160 keys; a
// missing one makes the throwing read end the test.
void ExpectEveryWriterKey(const Resources &resources) {
    for (int p = 0; p < kWriters; ++p) {
        for (int t = 0; t < kThreads; ++t) {
            for (int k = 0; k < kKeys; ++k)
                EXPECT_EQ("v" + WriterKey(p, t, k), resources.text(WriterKey(p, t, k)));
        }
    }
}

#ifdef _WIN32
// The Windows service serialises a process's writes itself; the writers are
// threads of this process here.
TEST(ResourcesConcurrency, ThreadsLoseNoUpdate) {
    TempDir dir;
    const std::string path = dir / "res.ini";
    WriteFile(path, "[INFO]\nMAIN_STRING_TABLE=S\n[S]\n");
    const Resources resources(path);
    std::vector<std::thread> writers;
    std::vector<int> failures(kWriters, 0);
    for (int p = 0; p < kWriters; ++p)
        writers.emplace_back([&, p] { failures[p] = RunWriter(resources, p); });
    for (std::thread &writer : writers)
        writer.join();
    for (const int count : failures)
        EXPECT_EQ(0, count);
    ExpectEveryWriterKey(resources);
}
#else
TEST(ResourcesConcurrency, ThreadsAndProcessesLoseNoUpdate) {
    if (test::UnderValgrind())
        GTEST_SKIP() << "many writers against a bounded wait: valgrind runs one thread at a time";
    TempDir dir;
    const std::string path = dir / "res.ini";
    WriteFile(path, "[INFO]\nMAIN_STRING_TABLE=S\n[S]\n");
    const Resources resources(path);
    std::vector<pid_t> children;
    for (int p = 0; p < kWriters; ++p) {
        // The parent has started no threads of its own at this point; each child starts its
        // threads after the fork, in RunWriter.
        const pid_t pid = fork();
        // The child reports through its exit status, since a failed check recorded there would not
        // reach the parent. Leaving by _exit runs no destructors, so the parent's temporary folder
        // is not torn down by a child.
        if (pid == 0)
            _exit(RunWriter(resources, p) == 0 ? 0 : 1);
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(pid, waitpid(pid, &status, 0));
        // A child ended by a signal fails here too, not only one that counted failures.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ExpectEveryWriterKey(resources);
}

// A writer killed at varied moments: the file is always one complete write.
TEST(ResourcesConcurrency, AKilledWriterLeavesOldOrNewContent) {
    TempDir dir;
    const std::string path = dir / "res.ini";
    const std::string head = "[INFO]\nMAIN_STRING_TABLE=S\n[S]\ncounter=";
    // The long filler makes each write take longer, so a kill is more likely to fall inside one,
    // and it follows the counter, so a file cut short shows.
    const std::string tail = "\nfiller=" + std::string(60000, 'x') + "\n";
    WriteFile(path, head + "0" + tail);
    const Resources resources(path);
    long last = 0;
    unsigned seed = 4711;
    for (int round = 0; round < 20; ++round) {
        const pid_t pid = fork();
        if (pid == 0) {
            // The loop has no end; the child leaves it by the kill. Counting on from the last
            // value seen keeps the counter rising from round to round.
            for (long n = last + 1;; ++n)
                resources.save("counter", std::to_string(n));
        }
        // A failed fork gives -1, and kill with -1 would signal every process this user may
        // signal, so the test must stop here.
        ASSERT_GT(pid, 0);
        // A fixed seed gives the same pauses every run, and unsigned arithmetic wraps without
        // harm. The first step gives 1749903380; shifted by 8 and taken modulo 4000 that is 3560,
        // a pause of 3.56 ms. The longest is 3.999 ms.
        seed = seed * 1103515245u + 12345u;
        const struct timespec pause = {0, static_cast<long>((seed >> 8) % 4000) * 1000};
        nanosleep(&pause, nullptr);
        kill(pid, SIGKILL);
        // Waiting for the child makes sure it is gone before the file is read, so nothing can
        // change between the two reads below.
        ASSERT_EQ(pid, waitpid(pid, nullptr, 0));
        const long n = std::stol(resources.text("counter"));
        // Equal is allowed, because the kill may come before the child's first save is complete.
        EXPECT_GE(n, last) << "round " << round;
        last = n;
        // The whole file is rebuilt around the number read, so a mix of two writes or a lost end
        // fails even where the counter itself reads well.
        std::string expected = head;
        expected += std::to_string(n);
        expected += tail;
        EXPECT_EQ(expected, ReadFile(path)) << "round " << round;
    }
}

#endif

} // namespace
} // namespace pelmor
