// End-to-end tests of the tool in scripts: list shows entries as they stand
// (duplicates marked), as text or JSON, also of a plain INI file that init
// --plain made; a write the system refuses is trouble; and no command lets a
// name's control characters reach the output raw.
#include "tool/json.h"
#include "tool/tool_harness.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace pelmor::tool {
namespace {

using namespace pelmor::test;

// A key written twice, and a section written twice: lookups read the first
// of each, so the others are shadowed.
const std::string kDuplicates = "[INFO]\nMAIN_STRING_TABLE=TEXTS\n"
                                "[TEXTS]\ndup = third\nONE=1\ndup = second\n"
                                "[TEXTS]\nTWO=2\nONE=again\n";

TEST(ToolList, ShowsEveryEntryAndMarksTheShadowedOnes) {
    const test::TempDir dir;
    WriteAll(dir.path() / "dup.ini", kDuplicates);
    // The index names only the text table: its other keys are reported (exit 1).
    const std::string missing =
        "pelmor: dup.ini: [INFO] names no bitmap table (MAIN_BITMAP_TABLE); give --table NAME\n"
        "pelmor: dup.ini: [INFO] names no icon table (MAIN_ICON_TABLE); give --table NAME\n"
        "pelmor: dup.ini: [INFO] names no file table (MAIN_FILE_TABLE); give --table NAME\n";
    const std::string entries = "dup=third\nONE=1\n; shadowed: dup=second\n"
                                "; shadowed: TWO=2\n; shadowed: ONE=again\n";
    RunCases(
        dir.path().string(),
        {
            {{"list", "--res", "dup.ini"}, 1, "[TEXTS] ; MAIN_STRING_TABLE\n" + entries, missing},
            {{"list", "texts", "--res", "dup.ini"}, 0, entries, ""},
            {{"list", "texts", "--res", "dup.ini", "--format", "text"}, 0, entries, ""},
            // What the listing marks is what lookups read.
            {{"text", "dup", "--res", "dup.ini"}, 0, "third\n", ""},
            {{"text", "ONE", "--res", "dup.ini"}, 0, "1\n", ""},
            {{"list", "--res", "dup.ini", "--format", "xml"},
             2,
             "",
             "pelmor: list: --format is text or json, not 'xml'\n"},
        });
}

TEST(ToolList, JsonParsesWithEachEntryItsLineAndWhetherShadowed) {
    const test::TempDir dir;
    WriteAll(dir.path() / "dup.ini", kDuplicates);
    const Result result =
        RunTool(dir.path().string(), {"list", "TEXTS", "--res", "dup.ini", "--format", "json"});
    EXPECT_EQ(0, result.exit) << result.err;
    const Json json = JsonParser(result.out).ParseDocument();
    ASSERT_TRUE(json.IsObject()) << result.out;
    EXPECT_EQ("dup.ini", json["file"].text);
    ASSERT_EQ(1u, json["tables"].items.size()) << result.out;
    const Json &table = json["tables"].items[0];
    EXPECT_EQ("TEXTS", table["name"].text);
    const struct {
        const char *key;
        const char *value;
        int line;
        bool shadowed;
    } expected[] = {{"dup", "third", 4, false},
                    {"ONE", "1", 5, false},
                    {"dup", "second", 6, true},
                    {"TWO", "2", 8, true},
                    {"ONE", "again", 9, true}};
    ASSERT_EQ(std::size(expected), table["entries"].items.size()) << result.out;
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const Json &entry = table["entries"].items[i];
        EXPECT_EQ(expected[i].key, entry["key"].text) << i;
        EXPECT_EQ(expected[i].value, entry["value"].text) << i;
        EXPECT_EQ(expected[i].line, static_cast<int>(entry["line"].number)) << i;
        EXPECT_EQ(Json::Type::Bool, entry["shadowed"].type) << i;
        EXPECT_EQ(expected[i].shadowed, entry["shadowed"].number != 0) << i;
    }

    // The whole listing names the index keys of each table; control
    // characters of a value are escaped as JSON escapes them.
    WriteAll(dir.path() / "en.ini", ReadAll(kExamples + "/en.ini") + "\n[EXTRA]\nBELL=\a\x1b\n");
    const Result named =
        RunTool(dir.path().string(), {"list", "--res", "en.ini", "--format", "json"});
    EXPECT_EQ(0, named.exit) << named.err;
    const Json all = JsonParser(named.out).ParseDocument();
    ASSERT_EQ(4u, all["tables"].items.size()) << named.out;
    EXPECT_EQ("MAIN_ICON_TABLE", all["tables"].items[2]["index_keys"].items.at(0).text);
    EXPECT_EQ(std::string::npos, named.out.find('\x1b'));
    const Result extra =
        RunTool(dir.path().string(), {"list", "EXTRA", "--res", "en.ini", "--format", "json"});
    EXPECT_NE(std::string::npos, extra.out.find("\"value\": \"\\u0007\\u001b\"")) << extra.out;
}

// A plain INI file, which has no index: init --plain makes one, set writes
// into any section of it, and list shows every section or one.
TEST(ToolList, EverySectionOfAPlainIniFile) {
    const test::TempDir dir;
    RunCases(
        dir.path().string(),
        {
            {{"init", "--plain", "app.ini"}, 0, "", ""},
            {{"list", "--res", "app.ini"}, 0, "", ""},
            {{"set", "name", "Ada", "--res", "app.ini", "--table", "user"}, 0, "", ""},
            {{"set", "colour", "blue", "--res", "app.ini", "--table", "ui"}, 0, "", ""},
            {{"list", "--res", "app.ini"}, 0, "[user]\nname=Ada\n\n[ui]\ncolour=blue\n", ""},
            {{"list", "ui", "--res", "app.ini"}, 0, "colour=blue\n", ""},
            {{"init", "--plain", "app.ini"}, 1, "", "pelmor: cannot create app.ini: File exists\n"},
            {{"init", "--plain", "wide.ini", "--encoding", "utf-16le"}, 0, "", ""},
        });
    EXPECT_EQ("[user]\nname=Ada\n[ui]\ncolour=blue\n", ReadAll(dir.path() / "app.ini"));
    EXPECT_EQ(std::string("\xFF\xFE", 2), ReadAll(dir.path() / "wide.ini"));
    // A section written again (names match regardless of case) lists
    // under its first, which lookups read.
    WriteAll(dir.path() / "again.ini", "[a]\nk=1\n[b]\nk=2\n[A]\nk=3\nn=4\n");
    RunCases(dir.path().string(), {
                                      {{"list", "--res", "again.ini"},
                                       0,
                                       "[a]\nk=1\n; shadowed: k=3\n; shadowed: n=4\n\n[b]\nk=2\n",
                                       ""},
                                  });
}

// A write that the system refuses (here for real: a read-only file in a
// read-only folder) is trouble, exit 2, as grep and diff have it; a content
// refused stays 1.
TEST(ToolWrite, AWriteThatTheSystemRefusesExitsTwo) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root may write a read-only file";
    Scratch scratch;
    ASSERT_EQ(0, chmod((scratch / "en.ini").c_str(), 0444));
    ASSERT_EQ(0, chmod(scratch.dir().c_str(), 0555));
    const Result set = RunTool(scratch.dir(), {"set", "TITLE", "x", "--res", "en.ini"});
    const Result unset = RunTool(scratch.dir(), {"unset", "TITLE", "--res", "en.ini"});
    const Result refused = RunTool(scratch.dir(), {"set", "A=B", "x", "--res", "en.ini"});
    chmod(scratch.dir().c_str(), 0755);
    EXPECT_EQ(2, set.exit) << set.err;
    EXPECT_EQ(0u, set.err.find("pelmor: could not write en.ini: ")) << set.err;
    EXPECT_EQ(2, unset.exit) << unset.err;
    EXPECT_EQ(1, refused.exit) << refused.err;
}

// A key or table that the file's code page cannot hold is in no such file:
// the answer no (1), as for any missing key, not trouble.
TEST(ToolExit, ANameTheCodePageCannotHoldIsNotFound) {
    const test::TempDir dir;
    fs::copy_file(kFixtures + "/codepages/ru.ini", dir.path() / "ru.ini");
    const std::string before = ReadAll(dir.path() / "ru.ini");
    const std::string arrow = "\"\xE2\x86\x92\" (U+2192) cannot be written in Windows-1251";
    RunCases(
        dir.path().string(),
        {
            {{"text", "\xE2\x86\x92", "--res", "ru.ini", "--codepage", "1251"},
             1,
             "",
             "pelmor: \xE2\x86\x92: " + arrow + ", so the file holds no such key\n"},
            {{"set", "\xE2\x86\x92", "x", "--res", "ru.ini", "--codepage", "1251"},
             1,
             "",
             "pelmor: \xE2\x86\x92: " + arrow + "; nothing was changed\n"},
            {{"unset", "\xE2\x86\x92", "--res", "ru.ini", "--codepage", "1251"},
             1,
             "",
             "pelmor: \xE2\x86\x92: " + arrow + ", so the file holds no such key\n"},
            {{"list", "\xE2\x86\x92", "--res", "ru.ini", "--codepage", "1251"},
             1,
             "",
             "pelmor: \xE2\x86\x92: " + arrow + ", so the file holds no such section\n"},
            // A word that is not UTF-8 is bad usage.
            {{"text", "\xFF", "--res", "ru.ini"}, 2, "", "pelmor: the key is not valid UTF-8\n"},
        });
    EXPECT_EQ(before, ReadAll(dir.path() / "ru.ini"));
}

// What a command prints holds no control character but the line ends:
// none of a name reaches a terminal raw, and no name starts a line.
void ExpectNoRawControls(const std::string &what, const std::string &text) {
    for (const char c : text)
        EXPECT_FALSE((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7F)
            << what << ": " << text;
}

TEST(ToolOutput, NamesAreEscapedInEveryCommand) {
    Scratch scratch;
    // A file name that would recolour the terminal and forge a line of
    // check's report.
    const std::string name = "x\x1b[31m\a\nforged.ini:1:1: error: x.ini";
    WriteAll(scratch / name.c_str(), ReadAll(kExamples + "/de.ini"));
    const std::string key = "K\x1b[2J";
    const std::vector<std::vector<std::string>> commands = {
        {"text", key, "--res", name},
        {"text", "TITLE", "--res", name + ".missing"},
        {"bitmap", key, "--res", name},
        {"text", "TITLE", "--res", name, "--table", "T\x07"},
        {"set", key, "x", "--res", name + ".missing"},
        {"unset", key, "--res", name},
        {"list", "T\x1b", "--res", name},
        {"list", "--res", name},
        {"merge", name, "--reference", "en.ini", "--dry-run"},
        {"merge", name, "--reference", "en.ini"},
        {"check", name, "--reference", "en.ini"},
        {"init", name},
    };
    for (const std::vector<std::string> &args : commands) {
        const Result result = RunTool(scratch.dir(), args);
        ExpectNoRawControls(Show(args) + " stdout", result.out);
        ExpectNoRawControls(Show(args) + " stderr", result.err);
        for (std::size_t at = 0; at < result.err.size(); at = result.err.find('\n', at) + 1)
            EXPECT_EQ(0u, result.err.compare(at, 8, "pelmor: ")) << Show(args) << result.err;
        EXPECT_EQ(std::string::npos, ("\n" + result.out).find("\nforged")) << Show(args);
        EXPECT_FALSE(result.out.empty() && result.err.empty()) << Show(args);
    }
}

} // namespace
} // namespace pelmor::tool
