// Placeholders read in the dialect of the reference: where its texts are
// formatted by FormatMessage, "%1x" is insert 1 and an 'x', not printf's hex
// of width 1, and an insert's "!d!" is no end punctuation. Each table of
// cases is one check of the built program, a section per table of texts.
#include "check/placeholders.h"
#include "tool/tool_harness.h"
#include "utf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace pelmor::tool {
namespace {

using namespace test;

struct Row {
    std::string reference, translation;
    std::vector<std::string> ids; // The findings on the translation's text, sorted.
};
using Table = std::vector<Row>;

// Checks a translation whose sections are the tables, each row a key of its
// table, with the project's settings beside it where there are any, and
// returns the ids found on each row's line, in the order of the rows.
std::vector<std::vector<std::string>> FindingIds(const std::vector<Table> &tables,
                                                 const std::vector<std::string> &options,
                                                 const std::string &settings) {
    const TempDir dir;
    if (!settings.empty())
        WriteAll(dir.path() / ".pelmor-check.ini", settings);
    std::string reference;
    std::string translation;
    std::vector<std::size_t> rowOfLine(1, 0);
    std::size_t rows = 0;
    for (std::size_t t = 0; t < tables.size(); ++t) {
        reference += "[T" + std::to_string(t) + "]\n";
        translation += "[T" + std::to_string(t) + "]\n";
        rowOfLine.push_back(0);
        for (std::size_t r = 0; r < tables[t].size(); ++r) {
            const std::string key = "K" + std::to_string(r) + "=";
            reference += key + tables[t][r].reference + "\n";
            translation += key + tables[t][r].translation + "\n";
            rowOfLine.push_back(++rows);
        }
    }
    WriteAll(dir.path() / "en.ini", reference);
    WriteAll(dir.path() / "de.ini", translation);
    // The texts are UTF-8 without a BOM, which Windows reads otherwise.
    std::vector<std::string> args = {"check",  "de.ini",    "--reference",
                                     "en.ini", "--disable", "windows-reading"};
    args.insert(args.end(), options.begin(), options.end());
    const Result result = RunTool(dir.path().string(), args);
    EXPECT_NE(2, result.exit) << result.err;
    std::vector<std::vector<std::string>> ids(rows);
    for (std::size_t at = 0; at < result.out.size();) {
        const std::size_t end = result.out.find('\n', at);
        const std::string line = result.out.substr(at, end - at);
        at = end == std::string::npos ? result.out.size() : end + 1;
        const std::size_t open = line.rfind('[');
        if (line.rfind("de.ini:", 0) != 0 || open == std::string::npos)
            continue;
        const std::size_t number = std::stoul(line.substr(7));
        const std::size_t row = number < rowOfLine.size() ? rowOfLine[number] : 0;
        EXPECT_NE(0U, row) << "a finding on no row: " << line;
        if (row != 0)
            ids[row - 1].push_back(line.substr(open + 1, line.size() - open - 2));
    }
    for (std::vector<std::string> &found : ids)
        std::sort(found.begin(), found.end());
    return ids;
}

void ExpectFindings(const std::vector<Table> &tables, const std::vector<std::string> &options = {},
                    const std::string &settings = "") {
    const std::vector<std::vector<std::string>> found = FindingIds(tables, options, settings);
    std::size_t row = 0;
    for (const Table &table : tables) {
        for (const Row &expected : table) {
            EXPECT_EQ(expected.ids, found[row])
                << "'" << expected.translation << "' against '" << expected.reference << "'";
            ++row;
        }
    }
}

// Each text alone in its table, so that only what it shows decides.
TEST(ToolPlaceholderDialects, EachReferenceTextIsReadInTheDialectItShows) {
    const std::vector<Row> rows = {
        // FormatMessage inserts, and letters right after them.
        {"%1x%2", "%1 × %2", {}},
        {"%1x%2", "%2 × %1", {}},
        {"%1x%2", "%1x", {"placeholder-mismatch"}},
        {"%1 × %2", "%1x%2", {}},
        {"%1s", "%1 s", {}},
        {"%1d remaining", "noch %1 Tage", {}},
        {"%1d", "%1!d!", {"placeholder-mismatch"}},
        // An insert's format ends a text as the insert does.
        {"Files: %1!d!", "Dateien: %1!d!", {}},
        {"Copied %1!d!", "%1!d! kopiert", {}},
        {"Done!", "Fertig: %1!d!", {"placeholder-mismatch", "punctuation-mismatch"}},
        {"Done!", "Fertig", {"punctuation-mismatch"}},
        // printf conversions; a FormatMessage insert is no placeholder there.
        {"%d files", "%s Dateien", {"placeholder-mismatch"}},
        {"%s of %d", "%d von %s", {"placeholder-mismatch"}},
        {"%s files", "%1 Dateien", {"placeholder-mismatch"}},
        {"%1$s of %2$s", "%2$s von %1$s", {}},
        {"%10s|", "%s|", {}},
        // A text with both reads both.
        {"%s: %1", "%1: %s", {}},
        {"%s: %1", "Datei %s", {"placeholder-mismatch"}},
        // A lone '%' shows a text that no formatter reads; Turkish writes the
        // percent sign first.
        {"50% off", "%50 indirim", {}},
        // Without any '%' the reference tells nothing: an insert or a
        // conversion that the translation adds is still one.
        {"Resolution", "Auflösung %1", {"placeholder-mismatch"}},
        {"Resolution", "Auflösung %d", {"placeholder-mismatch"}},
    };
    std::vector<Table> tables;
    tables.reserve(rows.size());
    for (const Row &row : rows)
        tables.push_back({row});
    ExpectFindings(tables);
}

// Where a text shows no dialect of its own, most of its table's texts
// decide: "%10s" is insert 10 and an 's' among inserts, a string of width
// 10 among conversions; and a placeholder that a translation adds is one
// where the table's dialect reads it.
TEST(ToolPlaceholderDialects, TheTableDecidesWhatATextLeavesOpen) {
    ExpectFindings({
        {
            {"Open %1", "%1 öffnen", {}},
            {"%1 of %2", "%1 von %2", {}},
            {"%10s", "%10 s", {}},
            {"%2d", "%2 T", {}},
            {"Save %1d", "%1 d speichern", {}},
            {"Close", "Schließen %1", {"placeholder-mismatch"}},
            {"Close", "Schließen %d", {}},
        },
        {
            {"%s files", "%s Dateien", {}},
            {"%10s", "%10 s", {"placeholder-mismatch"}},
            {"%1d", "%d", {}},
            {"Close", "Schließen %d", {"placeholder-mismatch"}},
        },
    });
}

// --placeholders and the settings' key force a choice: every text is read
// in the styles they give.
TEST(ToolPlaceholderDialects, GivenStylesReadEveryText) {
    const std::vector<Table> tables = {
        {{"%1x%2", "%1 × %2", {"placeholder-mismatch"}}},
        {{"50% off", "%50 indirim", {"number-mismatch", "placeholder-mismatch"}}},
        {{"%s files", "%1 Dateien", {"placeholder-mismatch"}}},
    };
    ExpectFindings(tables, {"--placeholders", "printf,formatmessage,brace"});
    ExpectFindings({{{"%1x%2", "%1 × %2", {}}}, {{"%d files", "%s Dateien", {}}}},
                   {"--placeholders=formatmessage"});
    ExpectFindings({{{"%1x%2", "%1 × %2", {"placeholder-mismatch"}}}}, {},
                   "[check]\nplaceholders=printf,formatmessage\n");
    PlaceholderStyles styles;
    std::string error;
    ASSERT_TRUE(ParsePlaceholderStyles("printf", styles, error));
    EXPECT_TRUE(styles.chosen);
    EXPECT_TRUE(ReferenceDialect(styles).For(u"%1").printfConversions);
    EXPECT_FALSE(ReferenceDialect(styles).For(u"%1").formatMessage);
}

// The end of a text without the format of an insert that ends it.
TEST(ToolPlaceholderDialects, AnEndingInsertKeepsItsFormatOutOfTheEnd) {
    const struct {
        std::u16string text;
        std::size_t length;
    } rows[] = {
        {u"Files: %1!d!", 9}, {u"%1!d!  ", 2}, {u"%12!lu!", 3}, {u"%%1!d!", 6},
        {u"%%%1!d!", 4},      {u"Done!", 5},   {u"%1!", 3},     {u"%1!x!!", 6},
        {u"%1!*d!", 6},       {u"%100!d!", 7}, {u"!d!", 3},     {u"", 0},
    };
    for (const auto &row : rows)
        EXPECT_EQ(row.length, LengthWithoutEndingFormat(row.text)) << ToUtf8(row.text);
}

} // namespace
} // namespace pelmor::tool
