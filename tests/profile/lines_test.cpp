/*
 * Checks how a profile file's bytes are split into lines and converted to and from UTF-16. The
 * scanner yields Line records that hold byte offsets instead of text, so a helper decodes those
 * offsets against the same bytes and turns each line into a short summary to compare. The other
 * tests check the offsets themselves, restart a scanner partway through a file, and carry text
 * through an encoding and back.
 */
#include "profile/lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelmor::profile {
namespace {

using namespace std::string_literals;

// The pointer is into the string's own storage, so the string has to outlive the scanner built on
// it.
const unsigned char *Bytes(const std::string &text) {
    return reinterpret_cast<const unsigned char *>(text.data());
}

std::string Utf8(const std::u16string &text) {
    std::string out;
    Encode(Encoding::Utf8, text.data(), text.size(), out);
    return out;
}

// One line summarised as "kind:name=value", which reads well in a failure.
std::string Summary(const std::string &file, Encoding encoding, const Line &line) {
    // DecodeName drops NUL units, which is why the row with NULs inside "key" and "value" expects
    // plain "key=value".
    std::u16string name, value;
    DecodeName(encoding, Bytes(file), line.nameBegin, line.nameEnd, name);
    DecodeName(encoding, Bytes(file), line.valueBegin, line.valueEnd, value);
    switch (line.kind) {
    case LineKind::Blank:
        return "blank";
    case LineKind::Comment:
        return "comment";
    case LineKind::Other:
        return "other";
    case LineKind::Section:
        return "[" + Utf8(name) + "]";
    case LineKind::Entry:
        return Utf8(name) + "=" + Utf8(value);
    }
    return "?";
}

std::vector<std::string> Scan(const std::string &file) {
    LineScanner scanner(Bytes(file), file.size());
    std::vector<std::string> out;
    // The same Line is refilled on every pass, so its summary is taken before the next call.
    for (Line line; scanner.Next(line);)
        out.push_back(Summary(file, scanner.encoding(), line));
    return out;
}

TEST(IniLines, KindsNamesAndValues) {
    struct Case {
        std::string file;
        std::vector<std::string> lines;
    };
    // Rows with NUL bytes need the s suffix, as a plain literal would end at the first NUL. A
    // header runs to the last ']' on its line; without one, "[bad2=q" is an entry and "[bad" is
    // Other. Blanks are trimmed before one matching pair of quotes is removed, so ''x'' keeps its
    // inner pair. CR LF is one line end but CR CR is two, hence the blank line between b=2 and
    // c=3.
    const Case cases[] = {
        {"", {}},
        {"\n", {"blank"}},
        {" \t \r\n", {"blank"}},
        {"[a]\nk=v", {"[a]", "k=v"}},
        {"  [ Sec Name ] tail ]x\n", {"[Sec Name ] tail]"}},
        {"[bad\n[bad2=q\n", {"other", "[bad2=q"}},
        {"[]\n", {"[]"}},
        {"; c=1\n  ;x\n#k=1\n", {"comment", "comment", "#k=1"}},
        {" k \t=\t v \t\n", {"k=v"}},
        {"k=v ; c\n", {"k=v ; c"}},
        {"a=\"v'\nb=''x''\nc= \" sp \" \nd=\"\ne=\ne2=\"\"\n",
         {"a=\"v'", "b='x'", "c= sp ", "d=\"", "e=", "e2="}},
        {"=v\nk==v\nnoeq\n", {"=v", "k==v", "other"}},
        {"a=1\rb=2\r\rc=3\r\nd=4", {"a=1", "b=2", "blank", "c=3", "d=4"}},
        {"k\0ey=va\0lue\n"s, {"key=value"}},
        {"\xEF\xBB\xBF[s]\nk=\xC3\xA4", {"[s]", "k=\xC3\xA4"}},
        // Invalid UTF-8 bytes read as the characters of their values.
        {"k=\xE4\xFF\xC3(\n", {"k=\xC3\xA4\xC3\xBF\xC3\x83("}},
        {"\xFF\xFE[\0s\0]\0\r\0\n\0k\0=\0\xE4\0"s, {"[s]", "k=\xC3\xA4"}},
        {"\xFE\xFF\0[\0s\0]\0\n\0k\0=\xD8\x3D\xDE\x00"s, {"[s]", "k=\xF0\x9F\x98\x80"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.file));
        EXPECT_EQ(c.lines, Scan(c.file));
    }
}

TEST(IniLines, OffsetsLetAWriterReplaceOnlyTheValue) {
    // Offsets count bytes from the start of the file, BOM included: the blank is at 2, k at 4, '='
    // at 6, the quotes at 8 and 12, v at 10, CR at 14, and x at 18. The raw value, 8 to 14,
    // includes the quotes; the value, 10 to 12, does not.
    const std::string file = "\xFF\xFE" + " \0k\0=\0\"\0v\0\"\0\r\0\n\0x\0"s;
    LineScanner scanner(Bytes(file), file.size());
    EXPECT_EQ(Encoding::Utf16Le, scanner.encoding());
    Line line;
    ASSERT_TRUE(scanner.Next(line));
    EXPECT_EQ(1u, line.number);
    EXPECT_EQ(2u, line.begin);
    EXPECT_EQ(4u, line.nameBegin);
    EXPECT_EQ(6u, line.nameEnd);
    EXPECT_EQ(6u, line.equals);
    EXPECT_EQ(8u, line.rawValueBegin);
    EXPECT_EQ(14u, line.rawValueEnd);
    EXPECT_EQ(10u, line.valueBegin);
    EXPECT_EQ(12u, line.valueEnd);
    EXPECT_EQ(14u, line.contentEnd);
    EXPECT_EQ(LineEnd::CrLf, line.end);
    EXPECT_EQ(18u, line.next);
    ASSERT_TRUE(scanner.Next(line));
    EXPECT_EQ(2u, line.number);
    EXPECT_EQ(LineEnd::None, line.end);
    EXPECT_EQ(file.size(), line.next);
    EXPECT_FALSE(scanner.Next(line));
}

TEST(IniLines, FinalOddByteOfUtf16IsACharacter) {
    // The length of 7 keeps the inner NULs but stops before the literal's terminator, which would
    // otherwise complete the pair for 'v'.
    const std::string file("\xFF\xFEk\0=\0v", 7);
    LineScanner scanner(Bytes(file), file.size());
    Line line;
    ASSERT_TRUE(scanner.Next(line));
    EXPECT_EQ("k=v", Summary(file, scanner.encoding(), line));
    EXPECT_EQ(7u, line.contentEnd);
    EXPECT_FALSE(scanner.Next(line));
}

// A line read again from where it begins, up to where the next one begins,
// is the line the scan of the whole file read, in every encoding and with
// every line end; the limit keeps the searches within the line.
TEST(IniLines, ALineReadAgainFromItsBeginIsTheSame) {
    const std::string files[] = {
        "[a]\r\nk = \"v\" \r\n;c\n\nx\r[b]\rk2=v2",
        "\xEF\xBB\xBF[a]\nk=v\n",
        "\xFF\xFE[\0a\0]\0\r\0\n\0k\0=\0v\0\n\0o\0"s,
        "\xFE\xFF\0[\0a\0]\0\r\0k\0=\0v\0\r\0\n\0x"s,
        "[a]\nk=\xE9\n\n",
    };
    for (const std::string &file : files) {
        LineScanner whole(Bytes(file), file.size());
        std::vector<Line> lines;
        for (Line line; whole.Next(line);)
            lines.push_back(line);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::size_t limit = i + 1 < lines.size() ? lines[i + 1].begin : file.size();
            // Starting past the BOM and the earlier lines, this scanner can neither detect the
            // encoding nor count lines, so both are handed to it.
            LineScanner again(Bytes(file), whole.encoding(), lines[i].begin, lines[i].number,
                              limit);
            Line line;
            ASSERT_TRUE(again.Next(line)) << i;
            EXPECT_EQ(Summary(file, whole.encoding(), lines[i]),
                      Summary(file, whole.encoding(), line));
            EXPECT_EQ(lines[i].number, line.number);
            EXPECT_EQ(lines[i].contentEnd, line.contentEnd);
            EXPECT_EQ(lines[i].next, line.next);
            EXPECT_EQ(lines[i].end, line.end);
            EXPECT_EQ(lines[i].rawValueBegin, line.rawValueBegin);
            EXPECT_EQ(lines[i].rawValueEnd, line.rawValueEnd);
            EXPECT_FALSE(again.Next(line)) << "the limit ends the bytes";
        }
    }
}

TEST(IniLines, EncodeIsTheInverseOfDecode) {
    // The characters take one, two, three and four bytes in UTF-8, and the last is a surrogate
    // pair in UTF-16.
    const std::u16string text = u"a\u00E4\u20AC\U0001F600";
    for (Encoding encoding : {Encoding::Utf8, Encoding::Utf16Le, Encoding::Utf16Be}) {
        std::string bytes;
        BomBytes(encoding, bytes);
        EXPECT_EQ(encoding, DetectEncoding(Bytes(bytes), bytes.size()));
        EXPECT_EQ(bytes.size(), BomLength(encoding));
        // Encode appends after the BOM already in bytes, so the decoding below starts at
        // BomLength.
        Encode(encoding, text.data(), text.size(), bytes);
        std::u16string back;
        Decode(encoding, Bytes(bytes), BomLength(encoding), bytes.size(), back);
        EXPECT_EQ(text, back);
    }
    std::string lone;
    // 'x' is no low surrogate, so 0xD800 stays unpaired and becomes U+FFFD, while the 'x' after it
    // survives.
    const char16_t surrogate[] = {0xD800, 'x'};
    Encode(Encoding::Utf8, surrogate, 2, lone);
    EXPECT_EQ("\xEF\xBF\xBDx", lone);
}

} // namespace
} // namespace pelmor::profile
