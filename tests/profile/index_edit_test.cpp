// A write planned from the file's parsed index is the write that the walk
// over its lines plans, byte for byte; and the index moved to the written
// bytes reads as a parse of them.
#include "profile/edit.h"
#include "profile/index.h"
#include "support/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelmor::profile {
namespace {

using namespace std::string_literals;

// One write of `value` under `key` in `section`, with the outcome both planners must reach. Rows
// that are Refused or Unchanged leave `after` empty, because the test compares it only for
// Changed.
struct Case {
    const char *name;
    std::string file;
    const char16_t *section;
    const char16_t *key;
    const char16_t *value;
    EditResult result;
    std::string after; // the file after a Changed edit
};

// Replaces the half-open byte range from begin to end by the text, which is already in the file's
// encoding. With begin 6, end 7 and text "x", "[s]\nk=1\n" becomes "[s]\nk=x\n". An end equal to
// the file's size is valid and leaves no tail; a begin or end past the size makes substr throw.
std::string Apply(const std::string &file, const Change &change) {
    return file.substr(0, change.begin) + change.text + file.substr(change.end);
}

// The BOM is put in front by hand and the rest comes from the helper. The two lines use different
// quotes, so an edit of j also shows that the quoted k line before it comes through unaltered.
const std::string kUtf16 = "\xFF\xFE" + test::Utf16Bytes("[s]\r\nk = \"1\"\r\nj='2'\r\n");

TEST(IndexPlanning, SameChangeAsTheWalk) {
    // Rows with a NUL in the file need the s suffix, since a string made from a plain literal
    // would end at the first NUL. In the row refused because it would read as UTF-8, the new value
    // takes the bytes C3 A9 in Windows-1252; they replace the file's one stray E9, so the whole
    // file would become valid UTF-8 and the value would read back as one character instead of two.
    const Case cases[] = {
        {"double quotes go with the old value", "[s]\nk = \"old\"  \nj=1\n", u"s", u"k", u"new",
         EditResult::Changed, "[s]\nk = new  \nj=1\n"},
        {"single quotes go with the old value", "[s]\nk='old'\n", u"s", u"k", u"new",
         EditResult::Changed, "[s]\nk=new\n"},
        {"an empty quoted value", "[s]\nk=\"\"\n", u"s", u"k", u"new", EditResult::Changed,
         "[s]\nk=new\n"},
        {"a quote at one end only stays", "[s]\nk=\"old\nj=old'\n", u"s", u"j", u"new",
         EditResult::Changed, "[s]\nk=\"old\nj=new\n"},
        {"quotes of two kinds do not pair", "[s]\nk=\"old'\n", u"s", u"k", u"new",
         EditResult::Changed, "[s]\nk=new\n"},
        {"a quote in the key", "[s]\nk\"='v'\n", u"s", u"k\"", u"new", EditResult::Changed,
         "[s]\nk\"=new\n"},
        {"a value that needs quotes", "[s]\nk=1\n", u"s", u"k", u" x ", EditResult::Changed,
         "[s]\nk=\" x \"\n"},
        {"the first of duplicate sections", "[s]\nk=1\n[S]\nk=2\n", u"S", u"k", u"x",
         EditResult::Changed, "[s]\nk=x\n[S]\nk=2\n"},
        {"the first of duplicate keys", "[s]\nk=1\nK=2\n", u"s", u"K", u"x", EditResult::Changed,
         "[s]\nk=x\nK=2\n"},
        {"a key only in a later duplicate section is new", "[s]\na=1\n[s]\nk=2\n", u"s", u"k", u"x",
         EditResult::Changed, "[s]\na=1\nk=x\n[s]\nk=2\n"},
        {"a key only in a later duplicate section, another between, is new",
         "[s]\na=1\n[t]\nb=1\n[s]\nk=2\n", u"s", u"k", u"x", EditResult::Changed,
         "[s]\na=1\nk=x\n[t]\nb=1\n[s]\nk=2\n"},
        {"names fold case", "[T\xC3\x89XTS]\nTiTl\xC3\x89=1\n", u"t\u00E9xts", u"TITL\u00C9", u"x",
         EditResult::Changed, "[T\xC3\x89XTS]\nTiTl\xC3\x89=x\n"},
        {"names fold by uppercase", "[\xEF\xBC\xA1\xEF\xBC\xA2]\n\xC4\xB1=1\n", u"\uFF41\uFF42",
         u"I", u"x", EditResult::Changed, "[\xEF\xBC\xA1\xEF\xBC\xA2]\n\xC4\xB1=x\n"},
        {"the Kelvin sign is not k", "[s]\n\xE2\x84\xAA=1\n", u"s", u"k", u"x", EditResult::Changed,
         "[s]\n\xE2\x84\xAA=1\nk=x\n"},
        {"NULs in names are no part of them", "[s\0x]\nk\0ey=1\n"s, u"sx", u"key", u"2",
         EditResult::Changed, "[s\0x]\nk\0ey=2\n"s},
        {"CRLF", "[s]\r\nk=1\r\nj=2\r\n", u"s", u"j", u"x", EditResult::Changed,
         "[s]\r\nk=1\r\nj=x\r\n"},
        {"UTF-8 with a BOM", "\xEF\xBB\xBF[s]\nk=\xE9\n", u"s", u"k", u"\u00E9\u20AC",
         EditResult::Changed, "\xEF\xBB\xBF[s]\nk=\xC3\xA9\xE2\x82\xAC\n"},
        {"Windows-1252", "[s]\nk=caf\xE9\n", u"s", u"k", u"th\u00E9 \u20AC", EditResult::Changed,
         "[s]\nk=th\xE9 \x80\n"},
        {"Windows-1252 without the character", "[s]\nk=caf\xE9\n", u"s", u"k", u"\u4E2D",
         EditResult::Refused, ""},
        {"Windows-1252 that would read as UTF-8", "[s]\nk=\xE9\n", u"s", u"k", u"\u00C3\u00A9",
         EditResult::Refused, ""},
        {"a key before any section is in none", "k=1\n[s]\nk=2\n", u"s", u"k", u"x",
         EditResult::Changed, "k=1\n[s]\nk=x\n"},
        {"the empty name finds no key before any section", "k=1\n[s]\n", u"", u"k", u"x",
         EditResult::Changed, "k=1\n[s]\n[]\nk=x\n"},
        {"the value already there", "[s]\nk = v\n", u"s", u"k", u"v", EditResult::Unchanged, ""},
        {"UTF-16 with quotes of both kinds", kUtf16, u"s", u"j", u"x", EditResult::Changed,
         "\xFF\xFE" + test::Utf16Bytes("[s]\r\nk = \"1\"\r\nj=x\r\n")},
        {"UTF-16 ending in an odd byte", "\xFF\xFE" + test::Utf16Bytes("[s]\nk=") + "\x01", u"s",
         u"k", u"x", EditResult::Changed, "\xFF\xFE" + test::Utf16Bytes("[s]\nk=x")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ProfileIndex index(c.file, HashKey{5, 6});
        // Fresh for each row, so a refused or unchanged edit is compared on its own fields and not
        // on what an earlier row left.
        Change walked, planned;
        EXPECT_EQ(c.result, EditProfile(&c.file, c.section, c.key, c.value, walked));
        // The index is the one argument that differs from the call above; it is parsed from the
        // same bytes, so the offsets of both plans refer to the same file.
        EXPECT_EQ(c.result, EditProfile(&c.file, c.section, c.key, c.value, planned, &index));
        // The plans are compared field by field because different plans can give the same file:
        // replacing "1" by "x" or "=1" by "=x" ends in equal bytes.
        EXPECT_EQ(walked.begin, planned.begin);
        EXPECT_EQ(walked.end, planned.end);
        EXPECT_EQ(walked.text, planned.text);
        EXPECT_EQ(walked.refusal, planned.refusal);
        if (c.result == EditResult::Changed) {
            EXPECT_EQ(c.after, Apply(c.file, planned));
        }
    }
}

// The entry that names a table, read from the index as the walk reads it.
TEST(IndexPlanning, EntryReadsAsTheWalkReadsIt) {
    // `value` is what both outputs must hold afterwards, also where `found` is false.
    struct ReadCase {
        const char *name;
        std::string file;
        const char16_t *key;
        bool found;
        std::u16string value;
    };
    const ReadCase cases[] = {
        {"quoted", "[i]\nt = \"Texts\" \n", u"t", true, u"Texts"},
        {"NULs dropped", "[i]\nt=Te\0xts\n"s, u"T", true, u"Texts"},
        {"the first of duplicates", "[I]\nt=a\nt=b\n[i]\nt=c\n", u"t", true, u"a"},
        {"beyond ASCII", "[i]\nt=\xC3\xA9t\xC3\xA9\n", u"t", true, u"\u00E9t\u00E9"},
        {"empty", "[i]\nt=\n", u"t", true, u""},
        {"missing", "[i]\nu=1\n", u"t", false, u""},
    };
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(c.name);
        const ProfileIndex index(c.file, HashKey{5, 6});
        // Both start with old text, so the empty and the missing rows pass only if the call clears
        // its output, even when it finds nothing.
        std::u16string walked = u"old", indexed = u"old";
        // The section asked for is "i" in each row, so the row of duplicates, which opens with
        // [I], also needs the section name to fold.
        EXPECT_EQ(c.found, ReadEntry(c.file, u"i", c.key, walked));
        EXPECT_EQ(c.found, index.ReadValue(u"i", c.key, indexed));
        EXPECT_EQ(c.value, walked);
        EXPECT_EQ(c.value, indexed);
    }
}

// Every read of a file: its sections, the keys of each and every value.
std::vector<std::u16string> Reads(const ProfileIndex &index,
                                  const std::vector<const char16_t *> &sections,
                                  const std::vector<const char16_t *> &keys) {
    std::vector<std::u16string> out;
    char16_t buffer[256];
    // The returned count sets the length of the string, so a NUL within a list does not cut it
    // short. The count is evaluated before the string is built, which lets one buffer serve each
    // read.
    out.emplace_back(buffer, index.Read(nullptr, nullptr, u"", buffer, 256));
    for (const char16_t *section : sections) {
        out.emplace_back(buffer, index.Read(section, nullptr, u"", buffer, 256));
        for (const char16_t *key : keys)
            out.emplace_back(buffer, index.Read(section, key, u"<none>", buffer, 256));
    }
    return out;
}

// After a write of one value the index is moved, not parsed again, where the
// file keeps its encoding; it then reads as a parse would.
TEST(IndexPlanning, MovedIndexReadsAsAParse) {
    struct MoveCase {
        const char *name;
        std::string file;
        const char16_t *key;
        const char16_t *value;
        // False where WithValueChanged must decline and leave the index to be parsed anew.
        bool moved;
    };
    const MoveCase cases[] = {
        {"ASCII, a longer value", "[s]\na=1\nk=2\nz=3\n[t]\nk=4\n", u"k", u"a longer value", true},
        {"UTF-8, a shorter value", "[s]\na=\xC3\xA9\nk=\xE2\x82\xAC\xE2\x82\xAC\n[t]\nk=4\n", u"k",
         u"\u00E9", true},
        {"a quoted value", "[s]\nk = \"1\" \nz=3\n", u"k", u"x", true},
        {"the last line, without a line end", "[s]\nz=3\nk=1", u"k", u"x", true},
        {"UTF-8 with a BOM", "\xEF\xBB\xBF[s]\nk=\xE9\nz=3\n", u"k", u"\u20AC", true},
        {"Windows-1252 that stays so", "[s]\na=caf\xE9\nk=1\nz=3\n", u"k", u"th\u00E9", true},
        {"Windows-1252 whose last legacy byte goes", "[s]\nk=caf\xE9\nz=3\n", u"k", u"cafe", false},
        {"UTF-16", "\xFF\xFE" + test::Utf16Bytes("[s]\nk=1\nz=3\n"), u"k", u"x", false},
    };
    const std::vector<const char16_t *> sections = {u"s", u"t"};
    // In the rows that have them, a stands before the changed k and z after it. When "2" becomes
    // the 14 bytes of "a longer value", z lies 13 bytes further on and reads right only if the
    // moved index allows for that.
    const std::vector<const char16_t *> keys = {u"a", u"k", u"z"};
    for (const MoveCase &c : cases) {
        SCOPED_TRACE(c.name);
        const ProfileIndex index(c.file, HashKey{5, 6});
        Change change;
        ASSERT_EQ(EditResult::Changed, EditProfile(&c.file, u"s", c.key, c.value, change, &index));
        const std::string after = Apply(c.file, change);
        // A second copy, because a successful move may take the bytes over, while `after` is still
        // needed for the comparisons.
        std::string bytes = after;
        ProfileIndex moved;
        // Begin and old end count in the old file, the third number is the end of the new text in
        // the new file. Replacing bytes 10 to 11 by 14 bytes gives {10, 11, 24}.
        const ChangedRange range{change.begin, change.end, change.begin + change.text.size()};
        ASSERT_EQ(c.moved, index.WithValueChanged(bytes, range, moved));
        // Declining is the expected result here, so there is no moved index to read. What remains
        // to check is that the call left the bytes untouched.
        if (!c.moved) {
            EXPECT_EQ(after, bytes) << "the bytes stay with the caller";
            continue;
        }
        const ProfileIndex parsed(after, HashKey{5, 6});
        EXPECT_EQ(after, moved.bytes());
        EXPECT_EQ(parsed.encoding(), moved.encoding());
        EXPECT_EQ(Reads(parsed, sections, keys), Reads(moved, sections, keys));
    }
}

// A change given by its range alone, which cuts a character in two: the
// file is no longer UTF-8, which only the whole file tells.
TEST(IndexPlanning, ChangeThatCutsACharacterIsJudgedByTheWholeFile) {
    const std::string file = "[s]\nk=\xC3\xA9\n";
    const ProfileIndex index(file, HashKey{5, 6});
    std::string bytes = "[s]\nk=\xC3x\n";
    ProfileIndex moved;
    // Byte 7 is the A9 of the pair C3 A9, and x takes its place. The x alone is valid ASCII, but
    // the C3 before the range now lacks its continuation byte, so the file reads as Windows-1252
    // and the UTF-8 index cannot be moved to it.
    EXPECT_FALSE(index.WithValueChanged(bytes, ChangedRange{7, 8, 8}, moved));
}

} // namespace
} // namespace pelmor::profile
