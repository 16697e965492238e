// The codec: which encoding a file is read in, the Windows-1252 table of
// legacy files, the policies of the decoder and the encoder, and writes that
// keep a legacy file's encoding; the tables of the other code pages.
#include "profile/codec.h"
#include "profile/edit.h"
#include "profile/index.h"

#include <gtest/gtest.h>

#include <string>

namespace pelmor::profile {
namespace {

using namespace std::string_literals;

const unsigned char *Bytes(const std::string &text) {
    return reinterpret_cast<const unsigned char *>(text.data());
}

std::u16string DecodeFile(const std::string &file) {
    const Encoding encoding = DetectEncoding(Bytes(file), file.size());
    std::u16string units;
    Decode(encoding, Bytes(file), BomLength(encoding), file.size(), units);
    return units;
}

std::u16string ReadValue(const std::string &file, const char16_t *section, const char16_t *key) {
    const ProfileIndex index(file, HashKey{1, 2});
    char16_t buffer[64];
    const std::uint32_t count = index.Read(section, key, u"<none>", buffer, 64);
    return std::u16string(buffer, count);
}

TEST(Codec, EncodingOfAFile) {
    struct Case {
        const char *name;
        std::string bytes;
        Encoding encoding;
    };
    const Case cases[] = {
        {"empty", "", Encoding::Utf8},
        {"ASCII", "[s]\nk=v\n", Encoding::Utf8},
        {"valid UTF-8", "[s]\nk=\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\n", Encoding::Utf8},
        {"one byte that is not UTF-8", "[s]\nk=caf\xE9\n", Encoding::Windows1252},
        {"a cut sequence at the end", "[s]\nk=\xE2\x82", Encoding::Windows1252},
        {"an overlong form", "k=\xC0\xAF", Encoding::Windows1252},
        {"an encoded surrogate", "k=\xED\xA0\x80", Encoding::Windows1252},
        {"a long ASCII run, then a bad byte", std::string(100, 'a') + "\x80",
         Encoding::Windows1252},
        {"UTF-8 BOM with a bad byte", "\xEF\xBB\xBFk=\xE9", Encoding::Utf8Bom},
        {"UTF-16LE", "\xFF\xFEk\0"s, Encoding::Utf16Le},
        {"UTF-16BE", "\xFE\xFF\0k"s, Encoding::Utf16Be},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.encoding, DetectEncoding(Bytes(c.bytes), c.bytes.size())) << c.name;
}

// The ASCII runs are checked several bytes at a time: a sequence that is
// not ASCII is found at every offset of a block, cut or whole at the end.
TEST(Codec, Utf8ValidityAtEveryOffsetOfALongRun) {
    struct Case {
        const char *name;
        std::string sequence;
        bool valid;
    };
    const Case cases[] = {
        {"a stray byte", "\xE9", false},
        {"a continuation byte alone", "\x80", false},
        {"a two-byte sequence", "\xC3\xA9", true},
        {"a four-byte sequence", "\xF0\x9F\x98\x80", true},
        {"an overlong form", "\xC0\xAF", false},
    };
    for (const Case &c : cases) {
        for (std::size_t offset = 0; offset <= 80; ++offset) {
            for (const std::size_t tail : {0u, 1u, 40u}) {
                const std::string bytes =
                    std::string(offset, 'a') + c.sequence + std::string(tail, 'b');
                EXPECT_EQ(c.valid, IsValidUtf8(Bytes(bytes), bytes.size()))
                    << c.name << " at " << offset << ", " << tail << " after";
            }
            // A sequence cut before its last byte is never valid.
            const std::string cut = std::string(offset, 'a') + c.sequence;
            if (c.sequence.size() > 1) {
                EXPECT_FALSE(IsValidUtf8(Bytes(cut), cut.size() - 1))
                    << c.name << " cut at " << offset;
            }
        }
    }
    const std::string ascii(200, 'x');
    for (std::size_t length = 0; length <= ascii.size(); ++length)
        EXPECT_TRUE(IsValidUtf8(Bytes(ascii), length)) << length;
}

// Every sequence longer than the shortest form of its code point, at each
// length, is not UTF-8, nor is what lies past U+10FFFF or a surrogate; the
// shortest forms at each boundary are. A file holding one is read as
// Windows-1252, so that no name can be spelt two ways.
TEST(Codec, OverlongFormsAtEveryLengthAreNotUtf8) {
    struct Case {
        const char *name;
        std::string sequence;
        bool valid;
    };
    const Case cases[] = {
        {"'/' in two bytes", "\xC0\xAF", false},
        {"U+007F in two bytes", "\xC1\xBF", false},
        {"'/' in three bytes", "\xE0\x80\xAF", false},
        {"U+07FF in three bytes", "\xE0\x9F\xBF", false},
        {"'/' in four bytes", "\xF0\x80\x80\xAF", false},
        {"U+FFFF in four bytes", "\xF0\x8F\xBF\xBF", false},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false},
        {"a surrogate", "\xED\xB0\x80", false},
        {"U+0080, the first of two bytes", "\xC2\x80", true},
        {"U+0800, the first of three bytes", "\xE0\xA0\x80", true},
        {"U+10000, the first of four bytes", "\xF0\x90\x80\x80", true},
        {"U+10FFFF, the last", "\xF4\x8F\xBF\xBF", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = "[s]\nk=" + c.sequence + "\n";
        EXPECT_EQ(c.valid ? c.sequence.size() : 0u,
                  Utf8SequenceLength(Bytes(c.sequence), 0, c.sequence.size()));
        EXPECT_EQ(c.valid, IsValidUtf8(Bytes(file), file.size()));
        EXPECT_EQ(c.valid ? Encoding::Utf8 : Encoding::Windows1252,
                  DetectEncoding(Bytes(file), file.size()));
    }
}

// Every byte of 0x80-0x9F as Windows-1252 has it; the five it leaves
// undefined read as the characters of the same number, as Windows reads them.
TEST(Codec, Windows1252Table) {
    const char16_t expected[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                   0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                   0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                   0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    std::string file;
    for (unsigned byte = 0x80; byte <= 0x9F; ++byte)
        file += static_cast<char>(byte);
    EXPECT_EQ(std::u16string(expected, 32), DecodeFile(file));
    for (const unsigned undefined : {0x81U, 0x8DU, 0x8FU, 0x90U, 0x9DU})
        EXPECT_EQ(undefined, Windows1252Character(static_cast<unsigned char>(undefined)));
    // The rest of the code page is Latin-1.
    EXPECT_EQ(u"\u00A0\u00E9\u00FF", DecodeFile("\xA0\xE9\xFF"));
}

// A legacy file is read as one code page, not sequence by sequence: bytes
// that happen to form UTF-8 are two characters there, as on Windows.
TEST(Codec, MixedFileReadsAsWindows1252Throughout) {
    // "Ã©" in UTF-8 terms, then "é" and the euro sign in Windows-1252.
    const std::string file = "[s]\nk=\xC3\xA9 \xE9 \x80\n";
    EXPECT_EQ(u"\u00C3\u00A9 \u00E9 \u20AC", ReadValue(file, u"s", u"k"));
    // The same UTF-8 in a file that is all UTF-8 is one character.
    EXPECT_EQ(u"\u00E9", ReadValue("[s]\nk=\xC3\xA9\n", u"s", u"k"));
    // With a UTF-8 BOM a stray byte still reads as the character of its value.
    EXPECT_EQ(u"\u00E9\u0080", ReadValue("\xEF\xBB\xBF[s]\nk=\xC3\xA9\x80\n", u"s", u"k"));
}

TEST(Codec, DecodePolicies) {
    const std::string bytes = "ab\xE9z";
    std::u16string lenient, strict;
    EXPECT_TRUE(Decode(Encoding::Utf8, Bytes(bytes), 0, bytes.size(), lenient));
    EXPECT_EQ(u"ab\u00E9z", lenient);
    EXPECT_FALSE(
        Decode(Encoding::Utf8, Bytes(bytes), 0, bytes.size(), strict, DecodePolicy::Strict));
    EXPECT_EQ(u"ab", strict);
    UnitReader reader(Encoding::Utf8, Bytes(bytes), 0, bytes.size(), DecodePolicy::Strict);
    for (char16_t unit; reader.Next(unit);) {
    }
    EXPECT_TRUE(reader.failed());
    EXPECT_EQ(2u, reader.offset());
}

TEST(Codec, EncodePolicies) {
    const std::u16string lone = {u'a', 0xD800, u'b'};
    const std::u16string pair = u"\U0001F600";
    const std::u16string cjk = u"x\u4E2D";
    struct Case {
        Encoding encoding;
        std::u16string text;
        std::string replaced;
        bool held; // whether Fail encodes it
    };
    const Case cases[] = {
        {Encoding::Utf8, lone,
         "a\xEF\xBF\xBD"
         "b",
         false},
        {Encoding::Utf8, pair, "\xF0\x9F\x98\x80", true},
        {Encoding::Utf16Le, lone,
         "a\0\0\xD8"
         "b\0"s,
         true},
        {Encoding::Windows1252, u"\u20AC\u00E9\u0081", "\x80\xE9\x81", true},
        {Encoding::Windows1252, cjk, "x?", false},
        {Encoding::Windows1252, pair, "?", false},
        // C1 controls other than the five undefined bytes have no byte there.
        {Encoding::Windows1252, u"\u0080", "?", false},
    };
    for (const Case &c : cases) {
        std::string replaced = "<", failed = "<";
        EXPECT_TRUE(Encode(c.encoding, c.text.data(), c.text.size(), replaced));
        EXPECT_EQ("<" + c.replaced, replaced);
        EXPECT_EQ(c.held,
                  Encode(c.encoding, c.text.data(), c.text.size(), failed, EncodePolicy::Fail));
        EXPECT_EQ(c.held ? "<" + c.replaced : "<", failed);
    }
}

// Every byte of Windows-1252 decodes and encodes back to itself.
TEST(Codec, Windows1252RoundTripsEveryByte) {
    for (unsigned byte = 0; byte <= 0xFF; ++byte) {
        const char16_t unit = Windows1252Character(static_cast<unsigned char>(byte));
        std::string out;
        ASSERT_TRUE(Encode(Encoding::Windows1252, &unit, 1, out, EncodePolicy::Fail)) << byte;
        EXPECT_EQ(std::string(1, static_cast<char>(byte)), out);
    }
}

// Writes into a legacy file keep it in its code page, and refuse what the
// code page cannot hold or what would make the file read as UTF-8.
TEST(Codec, WritesKeepALegacyFilesEncoding) {
    const std::string file = "[s]\nold=caf\xE9\nk=v\n";
    std::string after;
    ASSERT_EQ(EditResult::Changed,
              EditProfile(&file, u"s", u"k", u"Gr\u00FC\u00DFe \u20AC", after));
    EXPECT_EQ("[s]\nold=caf\xE9\nk=Gr\xFC\xDF"
              "e \x80\n",
              after);
    EXPECT_EQ(u"Gr\u00FC\u00DFe \u20AC", ReadValue(after, u"s", u"k"));
    EXPECT_EQ(u"caf\u00E9", ReadValue(after, u"s", u"old"));

    struct Case {
        const char *name;
        std::string file;
        const char16_t *key;
        const char16_t *value;
        EditResult result;
        WriteRefusal why;
    };
    const Case cases[] = {
        {"a character outside the code page", file, u"k", u"\u4E2D", EditResult::Refused,
         WriteRefusal::NotInCodePage},
        {"a new key outside the code page", file, u"\u4E2D", u"v", EditResult::Refused,
         WriteRefusal::NotInCodePage},
        {"deleting the last byte that is not UTF-8 would turn the rest into UTF-8",
         "[s]\na=\xC3\xA9\nb=\xE9\n", u"b", nullptr, EditResult::Refused,
         WriteRefusal::EncodingWouldChange},
        {"a value that would turn the file into UTF-8", "[s]\nb=\xE9\n", u"b", u"\u00C3\u00A9",
         EditResult::Refused, WriteRefusal::EncodingWouldChange},
        {"deleting it leaves ASCII, which reads the same", "[s]\na=1\nb=\xE9\n", u"b", nullptr,
         EditResult::Changed, WriteRefusal::None},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Change change;
        EXPECT_EQ(c.result, EditProfile(&c.file, u"s", c.key, c.value, change));
        EXPECT_EQ(c.why, change.refusal);
    }
}

// A code page as the tool fills it: a small double-byte one by hand, with
// what Windows reads as placeholders (a C1 control for an undefined byte, a
// private-use character for a user-defined pair) left undefined.
TEST(Codec, CodePageTables) {
    CodePage page(1);
    for (unsigned byte = 0; byte < 0x80; ++byte)
        page.SetByte(static_cast<unsigned char>(byte), static_cast<char16_t>(byte));
    page.SetByte(0x80, 0x0080); // a C1 control: undefined
    page.SetByte(0xA1, 0xFF61);
    page.SetPair(0x81, 0x40, 0x3000);
    page.SetPair(0x81, 0x41, 0x3001);
    page.SetPair(0x82, 0x40, 0x3000); // a second pair of U+3000
    page.SetPair(0xF0, 0x40, 0xE000); // user-defined: undefined
    EXPECT_TRUE(page.IsLead(0x81));
    EXPECT_FALSE(page.IsLead(0xA1));

    struct Case {
        std::string bytes;
        std::u16string decoded;
        std::size_t firstUndefined;
    };
    const Case cases[] = {
        {"a\x81\x40"
         "b\xA1",
         u"a\u3000b\uFF61", 5},
        {"\x81\x41\x82\x40", u"\u3001\u3000", 4},
        {"a\x80", u"a\uFFFD", 1},
        {"\xF0\x40", u"\uFFFD@", 0},   // an undefined pair takes its lead byte alone
        {"\x81\x20x", u"\uFFFD x", 0}, // so does a lead byte before no trail
        {"x\x81", u"x\uFFFD", 1},      // or at the end
        {"\x81\x42", u"\uFFFDB", 0},
    };
    for (const Case &c : cases) {
        std::u16string out;
        DecodeCodePage(page, Bytes(c.bytes), 0, c.bytes.size(), out);
        EXPECT_EQ(c.decoded, out) << c.bytes;
        EXPECT_EQ(c.firstUndefined, FindUndefined(page, Bytes(c.bytes), 0, c.bytes.size()))
            << c.bytes;
    }

    // A character written takes its first sequence; one the page lacks fails
    // the text, or becomes one '?' (a surrogate pair too).
    const std::u16string text = u"a\u3000\uFF61";
    std::string out = "=";
    EXPECT_TRUE(EncodeCodePage(page, text.data(), text.size(), out, EncodePolicy::Fail));
    EXPECT_EQ("=a\x81\x40\xA1", out);
    const std::u16string lacking = u"a\u0080\U0001F600b";
    EXPECT_FALSE(EncodeCodePage(page, lacking.data(), lacking.size(), out, EncodePolicy::Fail));
    EXPECT_EQ("=a\x81\x40\xA1", out);
    out.clear();
    EXPECT_TRUE(EncodeCodePage(page, lacking.data(), lacking.size(), out, EncodePolicy::Replace));
    EXPECT_EQ("a??b", out);
}

TEST(Codec, Windows1252DefinesAllButFiveBytes) {
    std::string undefined;
    for (unsigned byte = 0; byte < 256; ++byte) {
        if (!Windows1252Defines(static_cast<unsigned char>(byte)))
            undefined += static_cast<char>(byte);
    }
    EXPECT_EQ("\x81\x8D\x8F\x90\x9D", undefined);
}

} // namespace
} // namespace pelmor::profile
