// Reads a fixed set of tricky resource files key by key through the
// platform's profile service and writes every answer, one line each, so that
// the answers of two platforms can be compared line by line: the Linux
// implementation and the Windows service (run under Wine here). The files
// are written by this program from the byte strings below, so both platforms
// read exactly the same bytes. A set of writes follows, each compared by what
// reads back afterwards.
//
// Usage: pelmor_profile_dump OUTPUT_FILE
// Each line: label TAB count TAB the units counted and the terminator behind
// them, in hex.
#include "platform.h"
#include "support/temp_dir.h"
#include "support/text.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;
using pelmor::test::T;
using pelmor::test::Text;

// A read: section and key in UTF-8, null for a list; cch 260 unless given.
struct Query {
    const char *section;
    const char *key;
    std::uint32_t cch = 260;
};

struct Fixture {
    const char *name;
    std::string bytes;
    std::vector<Query> queries;
};

std::string Repeat(char unit, std::size_t count) {
    return std::string(count, unit);
}

// Little-endian UTF-16 of an ASCII text, with the BOM.
std::string Utf16Le(const std::string &ascii) {
    return "\xFF\xFE" + pelmor::test::Utf16Bytes(ascii);
}

std::vector<Fixture> Fixtures() {
    const std::string index = "[INFO]\r\nMAIN_STRING_TABLE=TEXTS\r\nMAIN_BITMAP_TABLE=BITMAPS\r\n";
    return {
        {"ascii",
         index + "[TEXTS]\r\nTITLE=Pelmor\r\nEMPTY=\r\n[BITMAPS]\r\nLOGO=logo.bmp\r\n",
         {{"INFO", "MAIN_STRING_TABLE"},
          {"TEXTS", "TITLE"},
          {"TEXTS", "EMPTY"},
          {"TEXTS", "MISSING"},
          {"NOWHERE", "TITLE"},
          {"BITMAPS", "LOGO"}}},

        // Encodings: the same entry in every form a file may take.
        {"utf16le-bom",
         Utf16Le("[s]\r\nk=v\r\n") + "x\0=\xE4\0\xAC\x20\x3D\xD8\x00\xDE\r\0\n\0"s,
         {{"s", "k"}, {"s", "x"}, {"S", "K"}}},
        {"utf16le-no-bom", "[\0s\0]\0\r\0\n\0k\0=\0v\0\r\0\n\0"s, {{"s", "k"}}},
        {"utf16be-bom",
         "\xFE\xFF\0[\0s\0]\0\r\0\n\0k\0=\0v\0\r\0\n\0x\0=\0\xE4"s,
         {{"s", "k"}, {"s", "x"}}},
        {"utf8-bom", "\xEF\xBB\xBF[s]\r\nk=\xE2\x82\xAC\r\nj=plain\r\n", {{"s", "k"}, {"s", "j"}}},
        {"utf8-bom-first-line", "\xEF\xBB\xBFk0=before\r\n[s]\r\nk=v\r\n", {{"s", "k"}}},
        {"utf8-no-bom", "[s]\r\nk=\xC3\xA4\xE2\x82\xAC\r\nj=plain\r\n", {{"s", "k"}, {"s", "j"}}},
        {"latin1-bytes", "[s]\r\nk=\xE4\xF6\xFC\r\ne=\x80\r\n", {{"s", "k"}, {"s", "e"}}},
        // Not UTF-8 as a whole: the whole file in code page 1252, the bytes
        // that would form UTF-8 included, and the five it leaves undefined.
        {"cp1252-mixed",
         "[s]\r\nk=\xC3\xA9 \xE9\r\nc=\x80\x81\x8D\x8F\x90\x9D\x9F\r\n",
         {{"s", "k"}, {"s", "c"}}},

        // Line ends.
        {"crlf", "[s]\r\na=1\r\nb=2\r\n", {{"s", "a"}, {"s", "b"}}},
        {"lf", "[s]\na=1\nb=2\n", {{"s", "a"}, {"s", "b"}}},
        {"cr", "[s]\ra=1\rb=2\r", {{"s", "a"}, {"s", "b"}}},
        {"mixed-ends", "[s]\r\na=1\nb=2\rc=3", {{"s", "a"}, {"s", "b"}, {"s", "c"}}},
        {"no-final-end", "[s]\r\nlast=end", {{"s", "last"}}},
        {"blank-lines", "\r\n\r\n[s]\r\n\r\n  \r\n\tk=v\r\n\r\n", {{"s", "k"}}},

        // Quotes.
        {"quotes",
         "[q]\r\nd=\"v\"\r\ns='v'\r\nin=\" a \"\r\nmixed=\"v'\r\ntwice=''x''\r\nlone=\"\r\n"
         "empty=\"\"\r\ninner=a\"b\"c\r\nblanks= \"v\" \r\n",
         {{"q", "d"},
          {"q", "s"},
          {"q", "in"},
          {"q", "mixed"},
          {"q", "twice"},
          {"q", "lone"},
          {"q", "empty"},
          {"q", "inner"},
          {"q", "blanks"}}},

        // Blanks around names, values and headers.
        {"blanks",
         "[ s ]\r\n \t k \t = \t v  v \t \r\na b=inner blank\r\nt=\t\r\n[  ]\r\nx=1\r\n",
         {{"s", "k"}, {" s ", "k"}, {"s", "a b"}, {"s", "t"}, {"", "x"}, {"  ", "x"}}},

        // Comments and lines that are not entries.
        {"comments",
         "; leading comment\r\n[c]\r\n;k=1\r\n \t;j=2\r\n#h=3\r\nv=x ; not a comment\r\n"
         "noeq\r\n=nokey\r\n[a]b] x\r\nz=1\r\n[bad\r\ny=2\r\n",
         {{"c", ";k"},
          {"c", ";j"},
          {"c", "#h"},
          {"c", "v"},
          {"c", "noeq"},
          {"c", ""},
          {"a]b", "z"},
          {"a]b", "y"},
          {"c", "y"}}},

        // Duplicates: keys, sections, and keys that differ in case only.
        {"duplicates",
         "[d]\r\nk=first\r\nk=second\r\nK=upper\r\n[D]\r\nk=other\r\nonly=late\r\n",
         {{"d", "k"}, {"D", "K"}, {"d", "only"}}},

        // Case of names, ASCII and beyond.
        {"case",
         "[Sec]\r\nKey=1\r\nMiXeD=2\r\n",
         {{"SEC", "KEY"}, {"sec", "mixed"}, {"sEc", "kEy"}}},
        {"case-latin1",
         Utf16Le("[") + "\xC4\0r\0]\0\r\0\n\0\xE4\0=\0"s + "1\0\r\0\n\0"s,
         {{"\xC3\xA4r", "\xC3\x84"}, {"\xC3\x84R", "\xC3\xA4"}}},

        // Empty names, entries before any section.
        {"empty-names", "k=before\r\n[]\r\nk=empty\r\n[s]\r\n=v\r\n", {{"", "k"}, {"s", ""}}},

        // Lengths at the library's capacities.
        {"lengths",
         "[l]\r\nv258=" + Repeat('a', 258) + "\r\nv259=" + Repeat('b', 259) + "\r\nv260=" +
             Repeat('c', 260) + "\r\nv300=" + Repeat('d', 300) + "\r\nv519=" + Repeat('e', 519) +
             "\r\nv700=" + Repeat('f', 700) + "\r\n" + Repeat('K', 300) + "=long key\r\n",
         {{"l", "v258"},
          {"l", "v259"},
          {"l", "v260"},
          {"l", "v300"},
          {"l", "v300", 520},
          {"l", "v519", 520},
          {"l", "v700", 520},
          {"l", "v300", 4},
          {"l", "v300", 1}}},

        // NUL bytes inside names and values.
        {"nul-bytes", "[s]\r\nk\0ey=va\0lue\r\nz=1\r\n"s, {{"s", "key"}, {"s", "k"}, {"s", "z"}}},
    };
}

// A write, then reads of what it changed: the answers show whether both
// platforms store the same entry, whatever bytes they choose for it.
struct Write {
    const char *name;
    bool exists; // false: the file is missing before the write
    std::string bytes;
    const char *section;
    const char *key;
    const char *value; // UTF-8
    std::vector<Query> readBack;
};

std::vector<Write> Writes() {
    const std::string texts = "[TEXTS]\r\nTITLE=old\r\nOTHER=kept\r\n[NEXT]\r\nk=v\r\n";
    return {
        {"replace", true, texts, "TEXTS", "TITLE", "new", {{"TEXTS", "TITLE"}, {"TEXTS", "OTHER"}}},
        {"replace other case", true, texts, "texts", "title", "new", {{"TEXTS", "TITLE"}}},
        {"add key",
         true,
         texts,
         "TEXTS",
         "ADDED",
         "added",
         {{"TEXTS", "ADDED"}, {"TEXTS", "TITLE"}, {"NEXT", "k"}}},
        {"add section", true, texts, "NEW", "k", "v", {{"NEW", "k"}, {"NEXT", "k"}}},
        {"missing file", false, "", "s", "k", "v", {{"s", "k"}}},
        {"empty value", true, texts, "TEXTS", "TITLE", "", {{"TEXTS", "TITLE"}}},
        {"blanks around the value", true, texts, "TEXTS", "TITLE", "  v  ", {{"TEXTS", "TITLE"}}},
        {"quotes in the value", true, texts, "TEXTS", "TITLE", "\"q\"", {{"TEXTS", "TITLE"}}},
        {"first of duplicates",
         true,
         "[d]\r\nk=1\r\nk=2\r\n",
         "d",
         "k",
         "x",
         {{"d", "k"}, {"d", nullptr}}},
        {"CR line ends", true, "[s]\ra=1\rb=2\r", "s", "a", "x", {{"s", "a"}, {"s", "b"}}},
        {"LF, no final end",
         true,
         "[s]\na=1\nb=2",
         "s",
         "c",
         "3",
         {{"s", "a"}, {"s", "b"}, {"s", "c"}}},
        {"UTF-16 file, wide value",
         true,
         Utf16Le("[s]\r\nk=v\r\n"),
         "s",
         "k",
         "\xC3\xA4\xE4\xB8\xAD",
         {{"s", "k"}}},
        {"ASCII file, Latin-1 value",
         true,
         texts,
         "TEXTS",
         "TITLE",
         "\xC3\xA4\xC3\xB6",
         {{"TEXTS", "TITLE"}}},
        {"ANSI file, Latin-1 value",
         true,
         "[s]\r\nk=caf\xE9\r\n",
         "s",
         "j",
         "Gr\xC3\xBC\xC3\x9F"
         "e \xE2\x82\xAC",
         {{"s", "j"}, {"s", "k"}}},
        {"ASCII file, CJK value",
         true,
         texts,
         "TEXTS",
         "TITLE",
         "\xE4\xB8\xAD",
         {{"TEXTS", "TITLE"}}},
        {"ANSI file, CJK value",
         true,
         "[s]\r\nk=caf\xE9\r\n",
         "s",
         "k",
         "\xE4\xB8\xAD",
         {{"s", "k"}}},
        {"value of 300", true, texts, "TEXTS", "TITLE", "", {{"TEXTS", "TITLE", 520}}},
    };
}

std::string Hex(const PelmorChar *units, std::size_t count) {
    std::string out;
    char buffer[8];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(buffer, sizeof buffer, "%s%04X", i == 0 ? "" : " ",
                      static_cast<unsigned>(units[i]));
        out += buffer;
    }
    return out;
}

std::string Printable(const char *text) {
    if (text == nullptr)
        return "(list)";
    std::string out = "'";
    for (const char *c = text; *c != 0; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        // Escaped also: the separators of the comparing script's lists.
        if (byte < 0x20 || byte >= 0x7F || byte == '\\' || byte == ';' || byte == '|') {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02X", byte);
            out += buffer;
        } else {
            out += *c;
        }
    }
    return out + "'";
}

// One read; the units compared are those the service counted and the
// terminator behind them (a list's last name ends in one of its own, so the
// list's closing terminator is the unit shown last).
std::string Answer(const Text &path, const char *section, const char *key, const char *dflt,
                   std::uint32_t cch) {
    const Text wideSection = section != nullptr ? T(section) : Text();
    const Text wideKey = key != nullptr ? T(key) : Text();
    const Text wideDefault = dflt != nullptr ? T(dflt) : Text();
    std::vector<PelmorChar> buffer(cch + 2, 0xA5A5);
    const std::uint32_t count = pelmor::platform::ReadProfileString(
        section != nullptr ? wideSection.c_str() : nullptr,
        key != nullptr ? wideKey.c_str() : nullptr, dflt != nullptr ? wideDefault.c_str() : nullptr,
        buffer.data(), cch, path.c_str());
    std::size_t shown = static_cast<std::size_t>(count) + 1;
    if (shown > cch)
        shown = cch;
    return std::to_string(count) + "\t" + Hex(buffer.data(), shown);
}

// The lists of a fixture first: every section, then the keys of each
// section asked for.
void DumpLists(std::ofstream &out, const Fixture &fixture, const Text &path) {
    const std::string name = fixture.name;
    out << name << " sections\t" << Answer(path, nullptr, nullptr, nullptr, 1024) << "\n";
    std::vector<std::string> listed;
    for (const Query &query : fixture.queries) {
        const std::string section = query.section;
        if (std::find(listed.begin(), listed.end(), section) != listed.end())
            continue;
        listed.push_back(section);
        out << name << " keys of " << Printable(query.section) << "\t"
            << Answer(path, query.section, nullptr, nullptr, 1024) << "\n";
    }
}

// Each value of a fixture with no default, as the library reads it, and with
// one, which shows a miss apart from an empty value.
void DumpValues(std::ofstream &out, const Fixture &fixture, const Text &path) {
    for (const Query &query : fixture.queries) {
        const std::string label = std::string(fixture.name) + " " + Printable(query.section) + " " +
                                  Printable(query.key) + " at " + std::to_string(query.cch);
        out << label << "\t" << Answer(path, query.section, query.key, nullptr, query.cch) << "\n";
        out << label << " default '~'\t" << Answer(path, query.section, query.key, "~", query.cch)
            << "\n";
    }
}

// One write into its own file, and what reads back after it.
void DumpWrite(std::ofstream &out, const Write &write, const std::filesystem::path &file) {
    if (write.exists)
        std::ofstream(file, std::ios::binary | std::ios::trunc) << write.bytes;
    const Text path = T(file.u8string());
    // "value of 300" writes a text longer than the read buffer.
    const Text value = *write.value != 0 ? T(write.value) : Text();
    const Text wide = std::string(write.name) == "value of 300" ? Text(300, 'w') : value;
    const Text section = T(write.section);
    const Text key = T(write.key);
    const int result = pelmor::platform::WriteProfileString(section.c_str(), key.c_str(),
                                                            wide.c_str(), path.c_str());
    const std::string name = std::string("write ") + write.name;
    out << name << " result\t" << (result != 0 ? 1 : 0) << "\t\n";
    for (const Query &query : write.readBack) {
        out << name << " then " << Printable(query.section) << " " << Printable(query.key) << "\t"
            << Answer(path, query.section, query.key, nullptr, query.cch) << "\n";
    }
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pelmor_profile_dump OUTPUT_FILE\n");
        return 2;
    }
    const pelmor::test::TempDir temp;
    const std::filesystem::path &dir = temp.path();
    if (dir.empty()) {
        std::fprintf(stderr, "cannot create a temporary directory\n");
        return 1;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    for (const Fixture &fixture : Fixtures()) {
        const std::filesystem::path file = dir / (std::string(fixture.name) + ".ini");
        std::ofstream(file, std::ios::binary | std::ios::trunc) << fixture.bytes;
        const Text path = T(file.u8string());
        DumpLists(out, fixture, path);
        DumpValues(out, fixture, path);
    }
    int serial = 0;
    for (const Write &write : Writes())
        DumpWrite(out, write, dir / ("write" + std::to_string(++serial) + ".ini"));
    out.close();
    return out ? 0 : 1;
}
