// The profile-file read as the library calls it, driven by a table of small
// files given as bytes. The same table runs against the platform's own
// service on Windows; rows where Windows answers differently by design
// (a file without BOM is read in the ANSI code page there) or where Wine,
// which runs the Windows tests, is known to differ from Windows, run on the
// POSIX implementation only.
#include "platform.h"
#include "support/resource_file.h"
#include "support/text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace pelmor {
namespace {

using namespace std::string_literals;
using test::Repeat;
using test::T;
using test::Text;

#if defined(_WIN32)
constexpr bool kPosix = false;
#else
constexpr bool kPosix = true;
#endif

// Runs on both platforms, or only on the POSIX implementation.
enum class Where { Both, PosixOnly };

constexpr PelmorChar kMarker = 0xA5A5;

class Reader : public ::testing::Test {
  protected:
    // Writes bytes to a new file of the fixture and returns its path. Every
    // file gets a name of its own, so no read can see an earlier row's file.
    Text Put(const std::string &bytes) {
        const std::filesystem::path path = dir_.path() / ("f" + std::to_string(++files_) + ".ini");
        std::ofstream(path, std::ios::binary) << bytes;
        return PathText(path);
    }
    static Text PathText(const std::filesystem::path &path) {
        const std::u16string wide = path.u16string();
        return Text(wide.begin(), wide.end());
    }

    test::ResourceDir dir_;
    int files_ = 0;
};

struct Row {
    const char *label;
    Where where;
    std::string file;
    const char *section; // UTF-8; null passes null
    const char *key;
    const char *defaultValue;
    std::uint32_t cch;
    std::uint32_t count;
    std::u16string expected; // the units placed, terminators included
};

// Reads into a marker-filled buffer and checks the count, the placed units
// and that nothing beyond them changed, so a misplaced terminator shows.
void Check(const Row &row, const Text &path) {
    SCOPED_TRACE(row.label);
    Text section = row.section ? T(row.section) : Text();
    Text key = row.key ? T(row.key) : Text();
    Text defaultValue = row.defaultValue ? T(row.defaultValue) : Text();
    Text buffer(row.cch + 4, kMarker);
    const std::uint32_t count = platform::ReadProfileString(
        row.section ? section.c_str() : nullptr, row.key ? key.c_str() : nullptr,
        row.defaultValue ? defaultValue.c_str() : nullptr, buffer.data(), row.cch, path.c_str());
    EXPECT_EQ(row.count, count);
    const Text expected(row.expected.begin(), row.expected.end());
    ASSERT_LE(expected.size(), buffer.size());
    EXPECT_EQ(test::U8(expected), test::U8(buffer.substr(0, expected.size())));
    EXPECT_TRUE(expected == buffer.substr(0, expected.size()));
    // Wine writes a terminator where the closing quote of a value stood, so
    // on Windows only the units up to the terminator are checked.
    if (kPosix) {
        for (std::size_t i = expected.size(); i < buffer.size(); ++i)
            EXPECT_EQ(kMarker, buffer[i]) << "unit " << i << " was written";
    }
}

std::u16string U(const Text &text) {
    return std::u16string(text.begin(), text.end());
}

const std::string kSections = "[s1]\r\nk1=v1\r\nK1=dup\r\n[S1]\r\nk2=v2\r\n[s2]\r\nx=1\r\n";

TEST_F(Reader, TableOfRules) {
    const Row rows[] = {
        // Names match regardless of case; the first of equal keys wins and of
        // equal sections only the first is searched.
        {"plain", Where::Both, "[s]\nk=v\n", "s", "k", nullptr, 260, 1, u"v\0"s},
        {"case of ASCII letters", Where::Both, "[Sec]\nKey=v", "sEC", "kEY", nullptr, 260, 1,
         u"v\0"s},
        {"first key wins", Where::Both, kSections, "s1", "k1", nullptr, 260, 2, u"v1\0"s},
        {"equal sections not merged", Where::Both, kSections, "s1", "k2", "d", 260, 1, u"d\0"s},
        {"Latin-1 case", Where::PosixOnly, "\xEF\xBB\xBF[\xC3\x84rger]\n\xC3\x84=1\n",
         "\xC3\xA4RGER", "\xC3\xA4", nullptr, 260, 1, u"1\0"s},
        {"Greek case, final sigma", Where::PosixOnly, "\xEF\xBB\xBF[s]\n\xCE\xA3\xCE\xA6=2\n", "s",
         "\xCF\x82\xCF\x86", nullptr, 260, 1, u"2\0"s},
        {"Cyrillic case", Where::PosixOnly, "\xEF\xBB\xBF[\xD0\x96]\n\xD1\x91=3\n", "\xD0\xB6",
         "\xD0\x81", nullptr, 260, 1, u"3\0"s},
        {"Latin Extended-A case", Where::PosixOnly, "\xEF\xBB\xBF[s]\n\xC5\x81\xC5\xBD=4\n", "S",
         "\xC5\x82\xC5\xBE", nullptr, 260, 1, u"4\0"s},
        // By the uppercase mapping of each unit: fullwidth ａｂｃ finds ＡＢＣ, dotless ı
        // finds I, and the Kelvin sign (an uppercase letter of its own) is not k.
        {"fullwidth Latin case", Where::PosixOnly,
         "\xEF\xBB\xBF[\xEF\xBC\xA1\xEF\xBC\xA2\xEF\xBC\xA3]\n\xEF\xBC\xA1\xEF\xBC\xA2\xEF\xBC\xA3="
         "5\n",
         "\xEF\xBD\x81\xEF\xBD\x82\xEF\xBD\x83", "\xEF\xBD\x81\xEF\xBD\x82\xEF\xBD\x83", nullptr,
         260, 1, u"5\0"s},
        {"dotless i is I", Where::PosixOnly, "[SI]\nI=6\n", "s\xC4\xB1", "\xC4\xB1", nullptr, 260,
         1, u"6\0"s},
        {"Kelvin sign is not k", Where::Both,
         "\xFF\xFE" + test::Utf16Bytes("[s]\n\xE2\x84\xAA=7\n"), "s", "k", "d", 260, 1, u"d\0"s},

        // Blanks, quotes, comments, lines without '='.
        {"blanks trimmed", Where::Both, "[ s ]\n \t k \t = \t v  v \t \n", "s", "k", nullptr, 260,
         4, u"v  v\0"s},
        {"double quotes", Where::Both, "[q]\nk=\"v\"\n", "q", "k", nullptr, 260, 1, u"v\0"s},
        {"single quotes", Where::Both, "[q]\nk= 'v' \n", "q", "k", nullptr, 260, 1, u"v\0"s},
        {"quotes keep inner blanks", Where::Both, "[q]\nk=\" a \"\n", "q", "k", nullptr, 260, 3,
         u" a \0"s},
        {"unmatched quotes stay", Where::Both, "[q]\nk=\"v'\n", "q", "k", nullptr, 260, 3,
         u"\"v'\0"s},
        {"one pair only", Where::Both, "[q]\nk=''x''\n", "q", "k", nullptr, 260, 3, u"'x'\0"s},
        {"lone quote", Where::Both, "[q]\nk=\"\n", "q", "k", nullptr, 260, 1, u"\"\0"s},
        {"empty quotes", Where::Both, "[q]\nk=\"\"\n", "q", "k", "d", 260, 0, u"\0"s},
        {"empty value", Where::Both, "[q]\nk=\n", "q", "k", "d", 260, 0, u"\0"s},
        {"no inline comment", Where::Both, "[q]\nk=v ; c\n", "q", "k", nullptr, 260, 5,
         u"v ; c\0"s},
        {"'#' starts no comment", Where::Both, "[q]\n#h=3\n", "q", "#h", nullptr, 260, 1, u"3\0"s},
        // Wine finds ";k" on these lines, though it lists no such key.
        {"';' comment", Where::PosixOnly, "[q]\n;k=1\n", "q", ";k", "d", 260, 1, u"d\0"s},
        {"';' after blanks", Where::PosixOnly, "[q]\n \t;k=1\n", "q", ";k", "d", 260, 1, u"d\0"s},
        {"comments are not listed", Where::Both, "[q]\n;k=1\n#g=3\n", "q", nullptr, nullptr, 260, 3,
         u"#g\0\0"s},
        {"line without '='", Where::Both, "[q]\nnoeq\nk=1\n", "q", "noeq", "d", 260, 1, u"d\0"s},
        {"'=' in value", Where::Both, "[q]\nk==v=\n", "q", "k", nullptr, 260, 3, u"=v=\0"s},
        {"header to last ']'", Where::Both, "[a]b] x\nk=1\n", "a]b", "k", nullptr, 260, 1, u"1\0"s},
        {"'[' without ']' is no header", Where::Both, "[s]\n[bad\nk=1\n", "s", "k", nullptr, 260, 1,
         u"1\0"s},
        {"explicit empty section", Where::PosixOnly, "k=0\n[]\nk=2\n", "", "k", nullptr, 260, 1,
         u"2\0"s},
        {"entries before any section", Where::PosixOnly, "k=0\n[s]\n", "", "k", "d", 260, 1,
         u"d\0"s},

        // Defaults: null reads as empty, trailing spaces go, the cut applies.
        {"missing section", Where::Both, "[s]\nk=v\n", "t", "k", "dflt", 260, 4, u"dflt\0"s},
        {"missing key", Where::Both, "[s]\nk=v\n", "s", "j", "dflt", 260, 4, u"dflt\0"s},
        {"null default", Where::Both, "[s]\nk=v\n", "s", "j", nullptr, 260, 0, u"\0"s},
        {"default trailing spaces", Where::Both, "[s]\n", "s", "j", "d \t  ", 260, 3, u"d \t\0"s},
        {"default cut", Where::Both, "[s]\n", "s", "j", "default", 4, 3, u"def\0"s},
        {"empty file", Where::Both, "", "s", "k", "d", 260, 1, u"d\0"s},

        // Lists: each name terminated, one more terminator at the end.
        {"section list", Where::Both, kSections, nullptr, nullptr, "d", 260, 9, u"s1\0S1\0s2\0\0"s},
        {"section list ignores key", Where::Both, kSections, nullptr, "k1", "d", 260, 9,
         u"s1\0S1\0s2\0\0"s},
        {"key list with duplicates", Where::Both, kSections, "s1", nullptr, "d", 260, 6,
         u"k1\0K1\0\0"s},
        {"key list leaves out lines without '='", Where::Both, "[q]\nnoeq\n;c=1\nk=1\n", "q",
         nullptr, nullptr, 260, 2, u"k\0\0"s},
        {"key list of missing section", Where::Both, kSections, "nos", nullptr, "dflt", 260, 4,
         u"dflt\0"s},
        {"empty key list", Where::Both, "[e]\n", "e", nullptr, nullptr, 260, 0, u"\0"s},
        {"empty section list", Where::Both, "k=v\n", nullptr, nullptr, nullptr, 260, 0, u"\0"s},
        {"list at 1", Where::Both, kSections, nullptr, nullptr, nullptr, 1, 0, u"\0"s},
        {"list at 2", Where::Both, kSections, nullptr, nullptr, nullptr, 2, 0, u"\0\0"s},
        {"list at 3", Where::Both, kSections, nullptr, nullptr, nullptr, 3, 1, u"s\0\0"s},
        {"list at 5", Where::Both, kSections, nullptr, nullptr, nullptr, 5, 3, u"s1\0\0\0"s},
        {"list at 8", Where::Both, kSections, nullptr, nullptr, nullptr, 8, 6, u"s1\0S1\0\0\0"s},
        {"list at 9", Where::Both, kSections, nullptr, nullptr, nullptr, 9, 7, u"s1\0S1\0s\0\0"s},
        {"list fills the buffer", Where::Both, kSections, nullptr, nullptr, nullptr, 10, 8,
         u"s1\0S1\0s2\0\0"s},
        {"list with room", Where::Both, kSections, nullptr, nullptr, nullptr, 11, 9,
         u"s1\0S1\0s2\0\0"s},
        {"key list at 5", Where::PosixOnly, kSections, "s1", nullptr, nullptr, 5, 3, u"k1\0\0\0"s},

        // Line ends: CRLF, LF, lone CR, none at the end, mixed.
        {"CRLF", Where::Both, "[s]\r\nk=v\r\n", "s", "k", nullptr, 260, 1, u"v\0"s},
        {"lone CR", Where::Both, "[s]\rk=v\rj=w", "s", "j", nullptr, 260, 1, u"w\0"s},
        {"mixed ends", Where::Both, "[s]\r\na=1\nb=2\rc=3", "s", nullptr, nullptr, 260, 6,
         u"a\0b\0c\0\0"s},

        // Encodings.
        {"UTF-16LE", Where::Both, "\xFF\xFE[\0s\0]\0\r\0\n\0k\0=\0\xE4\0\x3D\xD8\x00\xDE"s, "s",
         "k", nullptr, 260, 3, u"\u00E4\U0001F600\0"s},
        {"UTF-16BE", Where::PosixOnly, "\xFE\xFF\0[\0s\0]\0\n\0k\0=\0\xE4"s, "s", "k", nullptr, 260,
         1, u"\u00E4\0"s},
        {"UTF-8 BOM", Where::PosixOnly, "\xEF\xBB\xBF[s]\nk=\xE2\x82\xAC\n", "s", "k", nullptr, 260,
         1, u"\u20AC\0"s},
        {"UTF-8 without BOM", Where::PosixOnly, "[s]\nk=\xC3\xA4\xF0\x9F\x98\x80\n", "s", "k",
         nullptr, 260, 3, u"\u00E4\U0001F600\0"s},
        {"invalid UTF-8 bytes", Where::PosixOnly, "[s]\nk=a\xE4\xC3(\xFF\n", "s", "k", nullptr, 260,
         5, u"a\u00E4\u00C3(\u00FF\0"s},
        {"NUL ends nothing", Where::PosixOnly, "[s]\nk\0ey=va\0lue\nz=1\n"s, "s", "key", nullptr,
         260, 5, u"value\0"s},
        {"NUL in a section name", Where::PosixOnly, "[s\0]\nk=v\n"s, "s", "k", nullptr, 260, 1,
         u"v\0"s},

        // Capacity 0 writes nothing; 1 leaves just the terminator.
        {"capacity 0", Where::Both, "[s]\nk=v\n", "s", "k", nullptr, 0, 0, u""s},
        {"capacity 1", Where::Both, "[s]\nk=v\n", "s", "k", nullptr, 1, 0, u"\0"s},
        {"capacity 2 cuts", Where::Both, "[s]\nk=vw\n", "s", "k", nullptr, 2, 1, u"v\0"s},
    };
    for (const Row &row : rows) {
        if (row.where == Where::Both || kPosix)
            Check(row, Put(row.file));
    }
}

// The cut rules at the library's capacities: the count is exactly capacity
// minus one when the value does not fit.
TEST_F(Reader, CutRulesAt260And520) {
    const struct {
        std::size_t length;
        std::uint32_t cch;
        std::uint32_t count;
    } cases[] = {
        {258, 260, 258}, {259, 260, 259}, {260, 260, 259}, {300, 260, 259},
        {300, 520, 300}, {519, 520, 519}, {520, 520, 519}, {700, 520, 519},
    };
    for (const auto &c : cases) {
        const Text value = Repeat(c.length);
        const std::string file = "[t]\nk=" + test::U8(value) + "\n";
        const Text expected = value.substr(0, c.count) + Text(1, 0);
        const std::string label = std::to_string(c.length) + " at " + std::to_string(c.cch);
        Check(Row{label.c_str(), Where::Both, file, "t", "k", nullptr, c.cch, c.count, U(expected)},
              Put(file));
    }
    // Lists are cut the same way at those sizes: the first cch - 2 units and
    // two terminators.
    std::string file;
    std::u16string whole;
    for (char c = 'a'; c < 'd'; ++c) {
        const Text name = Repeat(100, c);
        file += "[" + test::U8(name) + "]\n";
        whole += U(name) + u'\0';
    }
    const Text path = Put(file);
    Check(Row{"list at 260", Where::Both, file, nullptr, nullptr, nullptr, 260, 258,
              whole.substr(0, 258) + u"\0\0"s},
          path);
    Check(Row{"list at 520", Where::Both, file, nullptr, nullptr, nullptr, 520, 303, whole + u'\0'},
          path);
}

TEST_F(Reader, NoFileReadsAsTheDefault) {
    const Text missing = PathText(dir_.path() / "missing.ini");
    const Text directory = PathText(dir_.path());
    const Text empty;
    for (const Text *path : {&missing, &directory, &empty}) {
        SCOPED_TRACE(test::U8(*path));
        Check(Row{"value", Where::Both, "", "s", "k", nullptr, 260, 0, u"\0"s}, *path);
        Check(Row{"default", Where::Both, "", "s", "k", "dd", 260, 2, u"dd\0"s}, *path);
        // Wine leaves the buffer untouched for a directory or an empty path.
        if (kPosix || path == &missing)
            Check(Row{"section list", Where::Both, "", nullptr, nullptr, "dd", 260, 0, u"\0"s},
                  *path);
    }
}

} // namespace
} // namespace pelmor
