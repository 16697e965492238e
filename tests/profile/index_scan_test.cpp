// A read that walks the lines to the entry, whole or as the file arrives,
// gives, unit for unit, what a read of the parsed index gives: the same sections and keys found,
// the same values, cut alike, and the same default where there is none.
#include "profile/index.h"
#include "support/text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace pelmor::profile {
namespace {

using namespace std::string_literals;

const HashKey kKey{0x0123456789ABCDEFu, 0xFEDCBA9876543210u};

// Names asked for: each case and fold of the fixtures' names, and some that
// no fixture holds.
const char16_t *const kNames[] = {
    u"s",
    u"S",
    u"k",
    u"K",
    u"a",
    u"",
    u"s k",
    u"\u00E9",
    u"\u00C9",
    u"I",
    u"\u0131",
    u"k=",
    u"[s]",
    u"x",
    u"ab",
    u"AB",
    u"\u00E9t\u00E9",
    u"T\u00C9XTS",
    u"k\u00FF",
    u"k\u0178",
    u"Main_String_Table",
    u"MAIN_STRING_TABLE1",
};

// A name for a failure's message, beyond ASCII as \u escapes.
std::string Shown(const char16_t *name) {
    std::string shown;
    for (; *name != 0; ++name) {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(*name));
        shown += *name >= 0x20 && *name < 0x7F ? std::string(1, static_cast<char>(*name)) : escape;
    }
    return shown;
}

// The answer of a scan fed the file's first bytes, one more at a time, up
// to the call that says it is answered: a reader that stops reading there.
std::u16string AnswerFedByteByByte(const std::string &file, const char16_t *section,
                                   const char16_t *key) {
    EntryScan scan(section, key);
    std::size_t read = 0;
    while (!scan.Feed(std::string_view(file).substr(0, read), read == file.size()))
        ++read;
    std::u16string answer(64, u'\xFFFF');
    answer.resize(scan.Place(std::string_view(file).substr(0, read), u"dflt  ", answer.data(), 64));
    return answer;
}

// Every name of kNames as section and as key, with buffers that cut values
// and one that holds them: the scan, whole and fed as the file arrives, and
// the index answer alike.
void ExpectSameAnswers(const std::string &file, const char *what) {
    const ProfileIndex index(file, kKey);
    for (const char16_t *section : kNames) {
        for (const char16_t *key : kNames) {
            for (const std::uint32_t cch : {1u, 2u, 4u, 64u}) {
                std::u16string byIndex(cch, u'\xFFFF'), byScan(cch, u'\xFFFF');
                const std::uint32_t indexCount =
                    index.Read(section, key, u"dflt  ", byIndex.data(), cch);
                const std::uint32_t scanCount =
                    ReadByScan(file, section, key, u"dflt  ", byScan.data(), cch);
                ASSERT_EQ(indexCount, scanCount)
                    << what << ": [" << Shown(section) << "] " << Shown(key);
                ASSERT_EQ(byIndex, byScan) << what << ": [" << Shown(section) << "] " << Shown(key);
            }
            std::u16string whole(64, u'\xFFFF');
            whole.resize(index.Read(section, key, u"dflt  ", whole.data(), 64));
            ASSERT_EQ(whole, AnswerFedByteByByte(file, section, key))
                << what << ", fed byte by byte: [" << Shown(section) << "] " << Shown(key);
        }
    }
}

TEST(ReadByScan, AnswersAsTheIndexOnTrickyFiles) {
    const std::string utf16Body =
        "[s]\r\nk = \"1\"\r\nK=2\r\n[S]\r\nk=3\r\n[\u00E9]\r\nk=\u00E9\r\n";
    const struct {
        const char *name;
        std::string file;
    } cases[] = {
        {"empty", ""},
        {"entries above the first header", "k=top\n[s]\nj=1\n"},
        {"the first of duplicate sections", "[s]\nk=1\n[S]\nk=2\nj=3\n"},
        {"a key only in a later duplicate section", "[s]\na=1\n[t]\nk=0\n[s]\nk=2\n"},
        {"the first of duplicate keys", "[s]\nk=1\nK=2\n"},
        {"blanks around names and values", " [ s ] \n\t k \t=\t v w \t\n"},
        {"quotes", "[s]\nk=\"q\"\na='x\"\nAB=''\nx=\"\n"},
        {"line ends of every kind", "[s]\rk=cr\r\n[a]\r\nk=crlf\n[x]\nk=lf"},
        {"a header with a later bracket", "[s]x]\nk=1\n[s\nk=2\n[k=3]\n"},
        {"comments and other lines", ";[s]\n[s]\n;k=1\nk\nk=2\n"},
        {"long names fold four units at a time", "[main_STRING_table]\nMain_String_Table=1\nmain_"
                                                 "string_table1=2\nMAIN_STRING_\xC3\xA9=3\n"},
        {"an equals in the key's line", "[s]\nk==v=w\nk=later\n"},
        {"NULs belong to no name", "[s\0]\nk\0=v\0al\n"s},
        {"a NUL inside a long name", "[s]\nMain_S\0tring_Table=nul\n[ma\0in_string_table]\nk=1\n"s},
        {"UTF-8 names fold beyond ASCII", "[\xC3\xA9t\xC3\xA9]\nk=\xC3\xA9\n[T\xC3\x89XTS]\nk=1\n"},
        {"a dotless i folds to I", "[\xC4\xB1]\nk=dotless\n[I]\nk=plain\n"},
        {"UTF-8 with a BOM", "\xEF\xBB\xBF[s]\nk=\xE2\x82\xAC\n"},
        {"Windows-1252 by an invalid UTF-8 byte", "[s]\nk\xFF=y\nk=\xE9\xFF\n"},
        {"an invalid byte far after the entry", "[s]\nk=\xC3\xA9\n[t]\nx=\xFF\n"},
        {"UTF-16LE with a BOM", "\xFF\xFE" + test::Utf16Bytes(utf16Body)},
        {"UTF-16BE with a BOM", "\xFE\xFF" + test::Utf16Bytes(utf16Body, false)},
        {"UTF-16LE with a final odd byte", "\xFF\xFE" + test::Utf16Bytes("[s]\nk=v") + "x"},
        {"UTF-16 without a BOM reads as bytes", test::Utf16Bytes("[s]\nk=1\n")},
    };
    for (const auto &each : cases)
        ExpectSameAnswers(each.file, each.name);
}

// Names of ASCII are hashed four bytes at a time, folded at once: every
// byte there, in either case, finds the name as the folding of each unit
// alone would.
TEST(ReadByScan, EveryAsciiByteOfALongNameFoldsAsItsUnit) {
    for (char byte = '!'; byte <= '~'; ++byte) {
        if (byte == '=' || byte == ';' || byte == '[')
            continue;
        const std::string name = std::string(5, byte) + "k" + std::string(3, byte);
        const ProfileIndex index("[s]\n" + name + "=found\n", kKey);
        for (const bool upper : {false, true}) {
            std::u16string asked;
            for (const char c : name)
                asked += static_cast<char16_t>(upper && c >= 'a' && c <= 'z' ? c - 0x20 : c);
            char16_t value[8] = {};
            EXPECT_EQ(5u, index.Read(u"s", asked.c_str(), u"", value, 8)) << name;
        }
    }
}

// Files made at random of the pieces that the reading rules turn on.
std::string RandomFile(std::mt19937 &random) {
    static const std::string pieces[] = {
        "[",        "]",        "=",        " ",    "\t",      "\r",
        "\n",       "\r\n",     ";",        "\"",   "'",       "s",
        "S",        "k",        "K",        "a",    "b",       "x",
        "\xC3\xA9", "\xC3\x89", "\xC4\xB1", "I",    "\xFF",    "\x9F",
        "\0"s,      "[s]\n",    "[S]\n",    "\nk=", "\nK=1\n", "[\xC3\xA9]\n",
    };
    const std::size_t count = sizeof pieces / sizeof pieces[0];
    std::string file;
    for (std::size_t n = random() % 40; n > 0; --n) {
        const std::size_t pick = random() % count;
        file += pieces[pick];
    }
    switch (random() % 8) {
    case 0:
        return "\xEF\xBB\xBF" + file;
    case 1:
        return "\xFF\xFE" + file;
    case 2:
        return "\xFE\xFF" + file;
    default:
        return file;
    }
}

TEST(ReadByScan, AnswersAsTheIndexOnGeneratedFiles) {
    std::mt19937 random(2027); // NOLINT(cert-msc32-c,cert-msc51-cpp): the same files every run
    for (int n = 0; n < 1500; ++n) {
        const std::string file = RandomFile(random);
        ExpectSameAnswers(file, ("generated file " + std::to_string(n)).c_str());
        if (HasFailure())
            return;
    }
}

} // namespace
} // namespace pelmor::profile
