// Case folding of names: the generated table as the lookup reaches it, the
// table against the Unicode data it was made from, and the cases where the
// uppercase mapping decides what a user would expect either way.
#include "profile/case_fold.h"
#include "profile/case_table.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

namespace pelmor::profile {
namespace {

std::string Hex(unsigned unit) {
    std::ostringstream out;
    out << "U+" << std::hex << std::uppercase << std::setw(4) << std::setfill('0') << unit;
    return out.str();
}

// What the table says of a unit, read run by run, without the search.
char16_t ScanTable(char16_t unit) {
    for (const CaseRun &run : kCaseRuns) {
        if (unit >= run.first && unit <= run.last && (unit - run.first) % run.stride == 0)
            return static_cast<char16_t>(unit + run.delta);
    }
    return unit;
}

// The search finds every entry of the table, and nothing that is not in it:
// an unsorted or overlapping table would hide runs from it.
TEST(CaseFold, LookupReachesEveryRunOfTheTable) {
    for (unsigned unit = 0; unit < 0x10000; ++unit) {
        const auto u = static_cast<char16_t>(unit);
        ASSERT_EQ(ScanTable(u), FoldCase(u)) << Hex(unit);
    }
}

// The simple uppercase mapping of every BMP unit, from UnicodeData.txt; a
// unit without one, or with one beyond the BMP, maps to itself.
std::vector<char16_t> UppercaseFromData(std::ifstream &data) {
    std::vector<char16_t> upper(0x10000);
    for (unsigned unit = 0; unit < 0x10000; ++unit)
        upper[unit] = static_cast<char16_t>(unit);
    for (std::string line; std::getline(data, line);) {
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, ';');)
            fields.push_back(field);
        if (fields.size() < 13 || fields[12].empty())
            continue;
        const unsigned long unit = std::stoul(fields[0], nullptr, 16);
        const unsigned long mapped = std::stoul(fields[12], nullptr, 16);
        if (unit < 0x10000 && mapped < 0x10000)
            upper[unit] = static_cast<char16_t>(mapped);
    }
    return upper;
}

TEST(CaseFold, EveryBmpUnitAsUnicodeDataSays) {
    const std::string path = PELMOR_UNICODE_DATA_DIR "/UnicodeData.txt";
    std::ifstream data(path);
    if (!data)
        GTEST_SKIP() << path << " is not installed (Debian: apt-get install unicode-data)";
    const std::vector<char16_t> upper = UppercaseFromData(data);
    std::size_t wrong = 0;
    for (unsigned unit = 0; unit < 0x10000; ++unit) {
        const char16_t folded = FoldCase(static_cast<char16_t>(unit));
        if (folded != upper[unit] && ++wrong <= 20) {
            ADD_FAILURE() << Hex(unit) << " folds to " << Hex(folded) << ", " << path
                          << " maps it to " << Hex(upper[unit]);
        }
    }
    EXPECT_EQ(0U, wrong) << "units differ from " << path << "; the table is of Unicode "
                         << kCaseTableUnicodeVersion
                         << ": regenerate it with platform/profile/gen_case_table.py";
}

TEST(CaseFold, NotableNames) {
    const struct {
        const char *name;
        std::u16string a, b;
        bool same;
    } cases[] = {
        {"ASCII", u"Main_Strings", u"MAIN_strings", true},
        {"dotless i is I", u"\u0131", u"I", true},
        {"dotless i is i", u"\u0131", u"i", true},
        {"dotted capital I is not i", u"\u0130", u"i", false},
        {"long s is s", u"\u017F", u"s", true},
        {"Kelvin sign is not k", u"\u212A", u"k", false},
        {"Kelvin sign is not K", u"\u212A", u"K", false},
        {"Angstrom sign is not a with ring", u"\u212B", u"\u00E5", false},
        {"sharp s has no one-unit capital", u"\u00DF", u"\u1E9E", false},
        {"sharp s is not SS", u"stra\u00DFe", u"STRASSE", false},
        {"micro sign is mu", u"\u00B5", u"\u039C", true},
        {"y with diaeresis", u"\u00FF", u"\u0178", true},
        {"final sigma", u"\u03C3\u03C2", u"\u03A3\u03A3", true},
        {"dz digraph, three cases", u"\u01C4\u01C5", u"\u01C6\u01C6", true},
        {"Cyrillic Extended-C rounded ve", u"\u1C80", u"\u0412", true},
        {"Georgian Mkhedruli and Mtavruli", u"\u10D0\u10D1", u"\u1C90\u1C91", true},
        {"Georgian Nuskhuri and Asomtavruli", u"\u2D00", u"\u10A0", true},
        {"Cherokee small letters", u"\uAB70\u13F8", u"\u13A0\u13F0", true},
        {"fullwidth Latin", u"\uFF41\uFF42\uFF43", u"\uFF21\uFF22\uFF23", true},
        {"Roman numerals", u"\u2170\u217F", u"\u2160\u216F", true},
        {"circled letters", u"\u24D0\u24E9", u"\u24B6\u24CF", true},
        {"Glagolitic", u"\u2C30", u"\u2C00", true},
        {"no case", u"\u4E2D\u6587", u"\u4E2D\u6587", true},
        {"beyond the BMP, units stay", u"\U00010428", u"\U00010400", false},
        {"lengths differ", u"ab", u"abc", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.same, SameName(c.a, c.b));
        EXPECT_EQ(c.same, SameName(c.b, c.a));
    }
}

} // namespace
} // namespace pelmor::profile
