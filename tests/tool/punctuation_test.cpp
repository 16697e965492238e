// The Unicode tables of the check against the data they were made from: every
// code point with the Terminal_Punctuation property, the full-width and small
// forms read as the ASCII mark they stand for, and the decimal digits.
#include "check/punctuation_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace pelmor::tool {
namespace {

// Gives the code point in the U+ notation for failure messages. The width pads short values with
// zeros, so 'a' becomes U+0061, while longer ones such as 0x11047 keep all their digits. The cast
// makes the stream print a number.
std::string Hex(char32_t c) {
    std::ostringstream out;
    out << "U+" << std::hex << std::uppercase << std::setw(4) << std::setfill('0')
        << static_cast<unsigned long>(c);
    return out.str();
}

// The run that holds c, found by a plain walk rather than the check's search.
const PunctuationRun *Walk(char32_t c) {
    // Both ends belong to a run, so a run of one code point has first equal to last. The null
    // result is what the tests below take as "not in the table".
    for (const PunctuationRun &run : kTerminalPunctuation) {
        if (c >= run.first && c <= run.last)
            return &run;
    }
    return nullptr;
}

TEST(PunctuationTable, RunsAreSortedAndDisjoint) {
    EXPECT_TRUE(std::is_sorted(
        std::begin(kTerminalPunctuation), std::end(kTerminalPunctuation),
        [](const PunctuationRun &a, const PunctuationRun &b) { return a.last < b.first; }));
    // A run with its ends swapped would match no code point in Walk, and its marks would drop out
    // unnoticed here.
    for (const PunctuationRun &run : kTerminalPunctuation)
        EXPECT_LE(run.first, run.last) << Hex(run.first);
}

TEST(PunctuationTable, MarksOfTheFormsThatStandForOne) {
    const struct {
        char32_t c;
        char mark; // 0: a script's own mark (the Armenian full stop ends a question too)
    } rows[] = {
        {U'.', '.'},   {U'?', '?'},   {U'!', '!'},   {U':', ':'},   {U',', ','},
        {U';', ';'},   {0xFF0E, '.'}, {0xFF1F, '?'}, {0xFF01, '!'}, {0xFF1A, ':'},
        {0xFF0C, ','}, {0xFF1B, ';'}, {0xFE52, '.'}, {0xFF61, '.'}, {0x3002, '.'},
        {0x3001, ','}, {0x037E, '?'}, {0x061F, '?'}, {0x0964, '.'}, {0x06D4, '.'},
        {0x1362, '.'}, {0x1367, '?'}, {0x203C, '!'}, {0x0589, 0},   {0x11047, 0},
    };
    // A form may look like another mark: U+037E, the Greek question mark, looks like a semicolon
    // but must give '?'. The ASSERT keeps a null run from being dereferenced, and it ends the test
    // at the first form that the table lacks.
    for (const auto &row : rows) {
        const PunctuationRun *run = Walk(row.c);
        ASSERT_NE(nullptr, run) << Hex(row.c);
        EXPECT_EQ(row.mark, run->mark) << Hex(row.c);
    }
    // Near misses that must stay outside all runs, among them the ellipsis U+2026 and the inverted
    // question mark U+00BF.
    for (const char32_t c : {U'a', U'-', U')', U'"', char32_t{0x2026}, char32_t{0x00BF}})
        EXPECT_EQ(nullptr, Walk(c)) << Hex(c);
}

// Terminal_Punctuation from PropList.txt, as code points.
std::set<char32_t> FromPropList(std::ifstream &data) {
    std::set<char32_t> points;
    for (std::string line; std::getline(data, line);) {
        // Lines without a semicolon carry no property and are passed over. The comparison covers
        // just the 20 characters of the name, so the remark that follows it on the line does not
        // matter.
        const std::size_t semicolon = line.find(';');
        if (semicolon == std::string::npos ||
            line.compare(line.find_first_not_of(' ', semicolon + 1), 20, "Terminal_Punctuation") !=
                0)
            continue;
        // Only dots before the semicolon make a range, since the remark after it can hold ".."
        // too. For "203C..203D ; Terminal_Punctuation" the first stoul stops at the dot and gives
        // 0x203C, the second starts behind the dots and gives 0x203D, so two points are added.
        const std::size_t dots = line.find("..");
        const unsigned long first = std::stoul(line, nullptr, 16);
        const unsigned long last = dots != std::string::npos && dots < semicolon
                                       ? std::stoul(line.substr(dots + 2), nullptr, 16)
                                       : first;
        for (unsigned long c = first; c <= last; ++c)
            points.insert(static_cast<char32_t>(c));
    }
    return points;
}

TEST(PunctuationTable, EveryCodePointAsPropListSays) {
    const std::string path = PELMOR_UNICODE_DATA_DIR "/PropList.txt";
    std::ifstream data(path);
    if (!data)
        GTEST_SKIP() << path << " is not installed (Debian: apt-get install unicode-data)";
    const std::set<char32_t> points = FromPropList(data);
    // Without this stop, a data file that yields nothing would show up as a mismatch for every
    // code point in the table.
    ASSERT_GT(points.size(), 100U) << path << " has no Terminal_Punctuation";
    std::size_t wrong = 0;
    for (char32_t c = 0; c < 0x110000; ++c) {
        const bool inTable = Walk(c) != nullptr;
        // The order of the conditions matters: wrong grows only on a mismatch, and goes on growing
        // after the messages stop. With 50 differences, 20 are listed and the sum below reports
        // 50.
        if (inTable != (points.count(c) != 0) && ++wrong <= 20)
            ADD_FAILURE() << Hex(c) << (inTable ? " is" : " is not") << " in the table, " << path
                          << (inTable ? " has no" : " gives it") << " Terminal_Punctuation";
    }
    EXPECT_EQ(0U, wrong) << "code points differ from " << path << "; the table is of Unicode "
                         << kPunctuationTableUnicodeVersion
                         << ": regenerate it with tools/pelmor/check/gen_punctuation_table.py";
}

TEST(DigitTable, RunsOfTenFromZeroToNine) {
    EXPECT_TRUE(std::is_sorted(std::begin(kDecimalDigitZeros), std::end(kDecimalDigitZeros),
                               [](char32_t a, char32_t b) { return a + 9 < b; }));
    // The table stores just the zero of each run, so these must be found as entries themselves,
    // not merely within a run.
    for (const char32_t zero : {U'0', char32_t{0x0660}, char32_t{0x0966}, char32_t{0xFF10}})
        EXPECT_NE(std::end(kDecimalDigitZeros),
                  std::find(std::begin(kDecimalDigitZeros), std::end(kDecimalDigitZeros), zero))
            << Hex(zero);
}

TEST(DigitTable, EveryDecimalDigitAsUnicodeDataSays) {
    const std::string path = PELMOR_UNICODE_DATA_DIR "/UnicodeData.txt";
    std::ifstream data(path);
    if (!data)
        GTEST_SKIP() << path << " is not installed (Debian: apt-get install unicode-data)";
    std::map<char32_t, int> digits; // general category Nd, with its value
    // Empty cells between semicolons are kept, so the field numbers hold. "0664;ARABIC-INDIC DIGIT
    // FOUR;Nd;0;AN;;4;4;4;N;;;;;" has "Nd" in field 2 and "4" in field 6, which stores 4 under
    // 0x0664. The size is tested first, so a short line is never indexed past its end.
    for (std::string line; std::getline(data, line);) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string field; std::getline(cells, field, ';');)
            fields.push_back(field);
        if (fields.size() > 6 && fields[2] == "Nd")
            digits[static_cast<char32_t>(std::stoul(fields[0], nullptr, 16))] =
                std::stoi(fields[6]);
    }
    ASSERT_GT(digits.size(), 600U) << path << " has no decimal digits";
    std::size_t wrong = 0;
    for (char32_t c = 0; c < 0x110000; ++c) {
        // -1 means no digit, on the table's side as on the data's, so one comparison catches a
        // missing digit, a surplus one and a wrong value. For U+0967 the zero 0x0966 gives 1;
        // zeros that do not fit leave the value as it was.
        int value = -1;
        for (const char32_t zero : kDecimalDigitZeros)
            value = c >= zero && c <= zero + 9 ? static_cast<int>(c - zero) : value;
        const auto found = digits.find(c);
        const int expected = found != digits.end() ? found->second : -1;
        if (value != expected && ++wrong <= 20)
            ADD_FAILURE() << Hex(c) << " is " << value << " in the table, " << expected << " in "
                          << path;
    }
    EXPECT_EQ(0U, wrong) << "regenerate the table with tools/pelmor/check/gen_punctuation_table.py";
}

} // namespace
} // namespace pelmor::tool
