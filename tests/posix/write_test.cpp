// The profile write on Linux: which bytes of a file change, byte for byte.
#include "platform.h"
#include "support/files.h"
#include "support/text.h"

#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>

namespace pelmor {
namespace {

using namespace std::string_literals;
using test::ReadFile;
using test::T;
using test::TempDir;
using test::Text;
using test::Utf16Bytes;
using test::WriteFile;

// A string argument that may be null, given in UTF-8.
struct Arg {
    // Implicit, as is the constructor from Text, so that a table row or a call can give a literal,
    // nullptr or a Text where an Arg is expected. The null test comes before T, which therefore
    // sees no null pointer; a null argument leaves text empty and is told apart by isNull alone.
    Arg(const char *utf8) : isNull(utf8 == nullptr), text(utf8 != nullptr ? T(utf8) : Text()) {}
    // Takes the units as they are, which lets a test pass text that has no UTF-8 spelling, such as
    // a lone surrogate. An Arg made this way is not null, even when units is empty.
    Arg(const Text &units) : isNull(false), text(units) {}
    // The pointer leads into text, so it is good only while this Arg lives and text is unchanged.
    // It carries no length: a zero unit inside text would end the argument early.
    const PelmorChar *get() const { return isNull ? nullptr : text.c_str(); }
    // Null and empty must stay distinct: a null value deletes a key and a null key deletes a whole
    // section, while an empty section name addresses the header "[]".
    bool isNull;
    Text text;
};

// Passes the result on unchanged: 1 for success, which includes having nothing to change, and 0
// for a refused or failed write. Args built from literals at the call live until the call's full
// expression ends, so the pointers from get() hold throughout.
int Write(const Arg &section, const Arg &key, const Arg &value, const std::string &path) {
    const Text file = T(path);
    return platform::WriteProfileString(section.get(), key.get(), value.get(), file.c_str());
}

// Comments, blank lines, odd spacing and mixed case, with CRLF line ends.
const std::string kMixed = "; Texts of the demo\r\n"
                           "\r\n"
                           "[Info]\r\n"
                           "  MAIN_STRING_TABLE =  Texts \r\n"
                           "\r\n"
                           "  [ TEXTS ]   ; the texts\r\n"
                           "Title=Old\r\n"
                           "  gReeting   =   \"Hello, world\"   \r\n"
                           "; comment that leads into the next section\r\n"
                           "\r\n"
                           "[Other]\r\n"
                           "title=other\r\n";

// UTF-8 with a BOM, LF, bytes that are not UTF-8 and no line end at the end.
const std::string kBomLf = "\xEF\xBB\xBF; caf\xE9 \xC3(\n"
                           "[s]\n"
                           "k=\xFF\xFE v\n"
                           "\n"
                           "[\xE9t\xE9]\n"
                           "a = \xC3\xA9t\xC3\xA9";

// One row, filled by position, so the order of the members matters to the tables of all three
// tests that use it. Where a write must leave the file as it was, after simply repeats before.
struct Case {
    const char *name;
    // A plain literal converted to std::string stops at its first zero byte. UTF-16 text has such
    // bytes, so those rows join a BOM literal to the string from Utf16Bytes.
    std::string before;
    Arg section, key, value;
    std::string after; // what the file must hold, byte for byte
};

// Each write changes exactly the expected bytes and nothing else.
TEST(ProfileWrite, ChangesOnlyTheWrittenEntry) {
    // Some rows rest on rules that are easy to miss. The majority line end counts blank lines: two
    // CRLF against four LF give "e=5" an LF. In the CR row the new line lands before a bare LF;
    // ending it with CR alone would fuse the two into one CRLF and swallow the blank line, so it
    // gets CRLF. The header bytes E9 't' E9 are not valid UTF-8, yet match the name given as C3 A9
    // 't' C3 A9, while the new value is written as proper UTF-8.
    const Case cases[] = {
        {"replace keeps key, spacing and line", kMixed, "texts", "TITLE", "New",
         "; Texts of the demo\r\n\r\n[Info]\r\n  MAIN_STRING_TABLE =  Texts \r\n\r\n"
         "  [ TEXTS ]   ; the texts\r\nTitle=New\r\n  gReeting   =   \"Hello, world\"   \r\n"
         "; comment that leads into the next section\r\n\r\n[Other]\r\ntitle=other\r\n"},
        {"replace a quoted value", kMixed, "TEXTS", "greeting", "Bye",
         "; Texts of the demo\r\n\r\n[Info]\r\n  MAIN_STRING_TABLE =  Texts \r\n\r\n"
         "  [ TEXTS ]   ; the texts\r\nTitle=Old\r\n  gReeting   =   Bye   \r\n"
         "; comment that leads into the next section\r\n\r\n[Other]\r\ntitle=other\r\n"},
        {"new key after the last entry, before comments", kMixed, "Texts", "Added", "v",
         "; Texts of the demo\r\n\r\n[Info]\r\n  MAIN_STRING_TABLE =  Texts \r\n\r\n"
         "  [ TEXTS ]   ; the texts\r\nTitle=Old\r\n  gReeting   =   \"Hello, world\"   \r\n"
         "Added=v\r\n"
         "; comment that leads into the next section\r\n\r\n[Other]\r\ntitle=other\r\n"},
        {"new section at the end", kMixed, "Fresh", "k", "v", kMixed + "[Fresh]\r\nk=v\r\n"},
        {"blanks and quotes are kept by quoting", kMixed, "Other", "title", " \"x\" ",
         "; Texts of the demo\r\n\r\n[Info]\r\n  MAIN_STRING_TABLE =  Texts \r\n\r\n"
         "  [ TEXTS ]   ; the texts\r\nTitle=Old\r\n  gReeting   =   \"Hello, world\"   \r\n"
         "; comment that leads into the next section\r\n\r\n[Other]\r\ntitle=\" \"x\" \"\r\n"},
        {"delete a key", kMixed, "TEXTS", "title", nullptr,
         "; Texts of the demo\r\n\r\n[Info]\r\n  MAIN_STRING_TABLE =  Texts \r\n\r\n"
         "  [ TEXTS ]   ; the texts\r\n  gReeting   =   \"Hello, world\"   \r\n"
         "; comment that leads into the next section\r\n\r\n[Other]\r\ntitle=other\r\n"},
        {"delete a section with its comments", kMixed, "texts", nullptr, nullptr,
         "; Texts of the demo\r\n\r\n[Info]\r\n  MAIN_STRING_TABLE =  Texts \r\n\r\n"
         "[Other]\r\ntitle=other\r\n"},
        {"BOM, invalid bytes, and a last line without a line end", kBomLf, "\xC3\xA9t\xC3\xA9", "b",
         "\xE2\x82\xAC", kBomLf + "\nb=\xE2\x82\xAC\n"},
        {"replace a value of invalid bytes", kBomLf, "S", "K", "w",
         "\xEF\xBB\xBF; caf\xE9 \xC3(\n[s]\nk=w\n\n[\xE9t\xE9]\na = \xC3\xA9t\xC3\xA9"},
        {"new section after a last line without a line end", kBomLf, "n", "k", "v",
         kBomLf + "\n[n]\nk=v\n"},
        {"UTF-16LE: replace with characters beyond ASCII",
         "\xFF\xFE" + Utf16Bytes("[s]\r\nk=1\r\nz=2\r\n"), "s", "k", "\xC3\xA4\xF0\x9F\x98\x80",
         "\xFF\xFE" + Utf16Bytes("[s]\r\nk=\xC3\xA4\xF0\x9F\x98\x80\r\nz=2\r\n")},
        {"UTF-16LE: new section", "\xFF\xFE" + Utf16Bytes("[s]\r\nk=1\r\n"), "t", "\xC3\xA4", "2",
         "\xFF\xFE" + Utf16Bytes("[s]\r\nk=1\r\n[t]\r\n\xC3\xA4=2\r\n")},
        {"UTF-16BE: new key", "\xFE\xFF" + Utf16Bytes("[s]\nk=1\n", false), "s", "j", "2",
         "\xFE\xFF" + Utf16Bytes("[s]\nk=1\nj=2\n", false)},
        {"the line end most lines have", "[s]\r\na=1\nb=2\nc=3\r\nd=4\n\n", "s", "e", "5",
         "[s]\r\na=1\nb=2\nc=3\r\nd=4\ne=5\n\n"},
        {"lone CR line ends", "[s]\ra=1\r", "s", "b", "2", "[s]\ra=1\rb=2\r"},
        {"a CR line end never joins a following LF", "[s]\ra=1\r\n\nx\ry\r", "s", "b", "2",
         "[s]\ra=1\r\nb=2\r\n\nx\ry\r"},
        {"first of duplicate sections and keys", "[s]\nk=1\nk=2\n[S]\nk=3\n", "s", "k", "x",
         "[s]\nk=x\nk=2\n[S]\nk=3\n"},
        {"new key in an empty section", "[a]\n[b]\nk=1\n", "A", "k", "v", "[a]\nk=v\n[b]\nk=1\n"},
        {"new key after a header without a line end", "x=1\n[a]", "a", "k", "v", "x=1\n[a]\nk=v\n"},
        {"empty value, then a value for it", "[s]\nk=\nj=  \n", "s", "j", "v", "[s]\nk=\nj=v  \n"},
        {"lines before the first header are in no section", "x=1\n[s]\n", "", "x", "2",
         "x=1\n[s]\n[]\nx=2\n"},
        {"the empty name names an empty header", "x=1\n[]\nx=1\n", "", "x", "2", "x=1\n[]\nx=2\n"},
        {"an empty file", "", "s", "k", "v", "[s]\nk=v\n"},
        {"the last line of a file goes without leaving anything", "[s]\na=1\nk=2", "s", "k",
         nullptr, "[s]\na=1\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each row, so no row sees a file that another one wrote.
        TempDir dir;
        const std::string path = dir / "res.ini";
        WriteFile(path, c.before);
        EXPECT_EQ(1, Write(c.section, c.key, c.value, path));
        EXPECT_EQ(c.after, ReadFile(path));
    }
}

// A write that would not read back as given, or would change other entries,
// leaves the file as it was and reports 0.
TEST(ProfileWrite, RefusedWritesChangeNothing) {
    // D800 is the first half of a surrogate pair and 'b' cannot be the second, so the text has no
    // UTF-8 form. It is built from units because T starts from UTF-8.
    const Text lone = {'a', 0xD800, 'b'};
    // Most of these would come back as something else: "a=b" with value "v" would read as key "a"
    // with value "b=v", and " Title" would lose its blank. In the UTF-16LE rows the file ends in
    // half a unit, so appended text would pair up wrongly: the byte 3D followed by 76 00 for 'v'
    // would read as the unit 763D.
    const Case cases[] = {
        {"line break in a value", kMixed, "Texts", "Title", "a\nb", kMixed},
        {"CR in a value", kMixed, "Texts", "Title", "a\rb", kMixed},
        {"line break in a key", kMixed, "Texts", "x\ny", "v", kMixed},
        {"line break in a section", kMixed, "a]\r\n[b", "k", "v", kMixed},
        {"'=' in a key", kMixed, "Texts", "a=b", "v", kMixed},
        {"key that reads as a header", kMixed, "Texts", " [x]", "v", kMixed},
        {"key that reads as a comment", kMixed, "Texts", ";x", "v", kMixed},
        {"null section", kMixed, nullptr, "k", "v", kMixed},
        {"lone surrogate in a UTF-8 file", kMixed, "Texts", "k", lone, kMixed},
        {"key with outer blanks", kMixed, "Texts", " Title", "v", kMixed},
        {"section with outer blanks", kMixed, "Texts\t", "Title", "v", kMixed},
        {"a value after a '=' that is an odd final byte of UTF-16",
         "\xFF\xFE" + Utf16Bytes("[s]\nk") + "=", "s", "k", "v",
         "\xFF\xFE" + Utf16Bytes("[s]\nk") + "="},
        {"text after an odd final byte of UTF-16", "\xFF\xFE" + Utf16Bytes("[s]\nk=") + "1", "s",
         "j", "v", "\xFF\xFE" + Utf16Bytes("[s]\nk=") + "1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir / "res.ini";
        WriteFile(path, c.before);
        EXPECT_EQ(0, Write(c.section, c.key, c.value, path));
        EXPECT_EQ(c.after, ReadFile(path));
        // The one entry is res.ini itself, so a refused write has left no lock, temporary or
        // journal file beside it.
        EXPECT_EQ(1u, test::ListDir(dir.path()).size());
    }
}

// Writes that change nothing succeed without touching the file at all.
TEST(ProfileWrite, NothingToChangeLeavesTheFileAlone) {
    // The first row shows that the stored value is compared, not just the names; the others show
    // that deleting what is not there counts as success.
    const Case cases[] = {
        {"same value", kMixed, "texts", "title", "Old", kMixed},
        {"delete a missing key", kMixed, "texts", "nope", nullptr, kMixed},
        {"delete a missing section", kMixed, "nope", nullptr, nullptr, kMixed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir / "res.ini";
        WriteFile(path, c.before);
        struct stat before {
        }, after{};
        ASSERT_EQ(0, stat(path.c_str(), &before));
        EXPECT_EQ(1, Write(c.section, c.key, c.value, path));
        ASSERT_EQ(0, stat(path.c_str(), &after));
        // Comparing bytes cannot reveal a file that was replaced by an identical copy. A new file
        // renamed over the old one would have another inode number, so this check catches it.
        EXPECT_EQ(before.st_ino, after.st_ino);
        EXPECT_EQ(c.after, ReadFile(path));
    }
    // A missing file has nothing to delete, so both kinds of deletion report 1, and neither may
    // create the file on the way.
    TempDir dir;
    EXPECT_EQ(1, Write("s", "k", nullptr, dir / "missing.ini"));
    EXPECT_EQ(1, Write("s", nullptr, nullptr, dir / "missing.ini"));
    EXPECT_FALSE(test::Exists(dir / "missing.ini"));
}

// Reads with a null default and returns exactly the units counted by the reader. The count must
// leave out the terminator for the comparisons to hold, and the buffer must stay larger than the
// longest value tested, or that value would come back cut.
std::u16string Read(const Arg &section, const Arg &key, const std::string &path) {
    const Text file = T(path);
    PelmorChar buffer[1024];
    const std::uint32_t count =
        platform::ReadProfileString(section.get(), key.get(), nullptr, buffer, 1024, file.c_str());
    return std::u16string(buffer, buffer + count);
}

// Whatever the value, a later read returns it whole, in every encoding, for a
// new entry and a replaced one: outer blanks and a pair of quotes are kept by
// enclosing the value in quotes.
TEST(ProfileWrite, ValuesReadBackAsWritten) {
    // Reading takes off outer blanks and one enclosing pair of quotes, so a bare "quoted" would
    // come back without its quotes and has to be stored with a second pair around it. The
    // mismatched pair in "a' is no enclosing pair, but the blank after it still calls for quoting.
    // Quotes, ';' and '=' inside a value are plain text.
    const Text values[] = {
        T("plain"),        T("  padded  "), T("\tx"),
        T("\"quoted\""),   T("'single'"),   T(" \"a\" "),
        T("\""),           T("\"a' "),      T("a \"b\" c"),
        T("x ; y = z"),    T(""),           T("\xC3\xA4\xC3\x9F\xE2\x82\xAC\xF0\x9F\x98\x80"),
        test::Repeat(600),
    };
    // The first two starts have no entry "k", so the first write adds one; the two UTF-16 starts
    // have one to replace, in the big-endian file a quoted one.
    const std::string files[] = {"", "\xEF\xBB\xBF[s]\n",
                                 "\xFF\xFE" + Utf16Bytes("[s]\r\nk=old\r\n"),
                                 "\xFE\xFF" + Utf16Bytes("[s]\nk=\"old\"\n", false)};
    for (const std::string &file : files) {
        for (const Text &value : values) {
            // PrintToString escapes the BOMs and zero bytes of file, which would garble the trace
            // if printed raw.
            SCOPED_TRACE(test::U8(value) + " in " + ::testing::PrintToString(file));
            TempDir dir;
            const std::string path = dir / "res.ini";
            // The empty element stands for a file that does not exist, so the first write has to
            // create it.
            if (!file.empty())
                WriteFile(path, file);
            // Names are written in one case and read in the other, so finding the entry also
            // depends on matching that ignores case.
            ASSERT_EQ(1, Write("S", "K", value, path));
            EXPECT_EQ(std::u16string(value.begin(), value.end()), Read("s", "k", path));
            // This replaces whatever form the first write chose, for example k="  padded  ". If
            // the replaced range missed part of the old value or one of its quotes, the remains
            // would show up in the next read.
            ASSERT_EQ(1, Write("s", "k", T("other"), path));
            EXPECT_EQ(u"other", Read("S", "K", path));
        }
    }
}

TEST(ProfileWrite, MissingFileIsCreatedAsUtf8WithLf) {
    TempDir dir;
    const std::string path = dir / "new.ini";
    EXPECT_EQ(1, Write("Texts", "Title", "\xC3\xA4", path));
    EXPECT_EQ("[Texts]\nTitle=\xC3\xA4\n", ReadFile(path));
    // The second write works on the file the first one made: it finds the section, adds its line
    // after "Title" and keeps to LF.
    EXPECT_EQ(1, Write("Texts", "Next", "2", path));
    EXPECT_EQ("[Texts]\nTitle=\xC3\xA4\nNext=2\n", ReadFile(path));
    // Only the file is created, not the directories leading to it, so a path through a missing
    // directory fails, as does an empty path.
    EXPECT_EQ(0, Write("s", "k", "v", dir / "no-such-dir/new.ini"));
    EXPECT_EQ(0, Write("s", "k", "v", ""));
}

} // namespace
} // namespace pelmor
