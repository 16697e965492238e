// Files that check and merge compare otherwise than by the index's tables:
// plain INI files compared section by section, and translations in legacy
// code pages, which the lookups and writes read and write too. Each case runs
// the built program through the harness.
#include "tool/json.h"
#include "tool/tool_harness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace pelmor::tool {
namespace {

// The harness of tool_harness.h: RunTool, RunCases, Scratch, ReadAll,
// WriteAll and the fixture folders.
using namespace test;

// A plain INI translation file (an installer's) has no index: each section
// of the reference is compared with the translation's of the same name, in
// any letter case, a note on the run (not on each file) says so once, and no
// index is asked of either.
// The gaps are a key and a whole section; a section of its own is extra.
TEST(ToolSections, APlainIniFileIsComparedSectionBySection) {
    const std::string note = "pelmor: note: the reference en.ini has no index section [INFO]: "
                             "each of its sections is compared with the section of the same name "
                             "in each file, as texts [no-index]\n";
    const std::string findings =
        "de.ini:1:1: error: no section [Tasks], which the reference has with 1 key (en.ini:18) "
        "[key-missing]\n"
        "de.ini:7:15: note: text SetupAppTitle is the same as in the reference: a name or a "
        "word both languages share, or not translated yet? [same-as-reference]\n"
        "de.ini:12:15: error: text FinishedLabel: placeholders differ from the reference: insert "
        "1 is %1 (string) in the reference and missing here [placeholder-mismatch]\n"
        "de.ini:13:1: warning: text Obsolete is not in the reference's [Messages] [key-extra]\n"
        "de.ini:15:1: error: [CustomMessages] lacks text CreateDesktopIcon, which the reference "
        "has (en.ini:16) [key-missing]\n"
        "de.ini:18:1: warning: section [Old] (1 key) is not in the reference [key-extra]\n"
        "de.ini: 3 errors, 2 warnings\n";
    // The empty ReadyMemo of both is untranslated, as msgfmt counts it, not unchanged.
    const std::string statistics =
        "de.ini: 7 translated, 1 untranslated, 1 unchanged, 2 missing, 2 extra\n";
    RunCases(kFixtures + "/sections",
             {
                 {{"check", "de.ini", "en.ini", "de.ini", "--reference", "en.ini", "--statistics"},
                  1,
                  findings + "en.ini: 0 errors, 0 warnings\n" + findings,
                  note + statistics + statistics},
                 {{"check", "de.ini", "--reference", "en.ini", "--disable", "no-index"},
                  1,
                  findings,
                  ""},
                 // Without a reference, the library's view: no index, no tables.
                 {{"check", "en.ini"},
                  1,
                  "en.ini:1:1: error: no index section [INFO]: the library finds none of the "
                  "four tables [index-missing]\nen.ini: 1 error, 0 warnings\n",
                  ""},
             });
    const Result json =
        RunTool(kFixtures + "/sections",
                {"check", "de.ini", "--reference", "en.ini", "--statistics", "--format", "json"});
    const test::Json counts = test::ParseJson(json.out)["files"].items.at(0)["statistics"];
    EXPECT_EQ(7, counts["translated"].number) << json.out;
    EXPECT_EQ(1, counts["untranslated"].number);
    EXPECT_EQ(1, counts["unchanged"].number);
    EXPECT_EQ(2, counts["missing"].number);
    EXPECT_EQ(2, counts["extra"].number);
    // In SARIF the note is one of the run's notifications, never a result.
    const Result sarif =
        RunTool(kFixtures + "/sections",
                {"check", "de.ini", "de.ini", "--reference", "en.ini", "--format", "sarif"});
    const test::Json run = test::ParseJson(sarif.out)["runs"].items.at(0);
    const test::Json &told = run["invocations"].items.at(0)["toolExecutionNotifications"];
    ASSERT_EQ(1u, told.items.size()) << sarif.out;
    EXPECT_EQ("note", told.items[0]["level"].text);
    EXPECT_NE(std::string::npos, told.items[0]["message"]["text"].text.find("no index section"));
    EXPECT_EQ(1, run["invocations"].items.at(0)["executionSuccessful"].number);
    for (const test::Json &result : run["results"].items)
        EXPECT_NE("no-index", result["ruleId"].text);
    EXPECT_EQ(12u, run["results"].items.size());
}

// With an index, the tables keep their kinds (a file name is no text to
// translate; two kinds in one table are compared once), the index itself is
// not compared, and every other section of the reference is, as texts.
TEST(ToolSections, WithAnIndexOtherSectionsAreComparedAsTexts) {
    RunCases(kFixtures + "/sections",
             {
                 {{"check", "indexed-de.ini", "--reference", "indexed-en.ini", "--statistics"},
                  1,
                  "indexed-de.ini:11:1: error: [BILDER] lacks bitmap APP, which the reference "
                  "has (indexed-en.ini:14) [key-missing]\n"
                  "indexed-de.ini:17:1: warning: section [custommessages] is not named in "
                  "[INFO]: lookups without a table name never read it [table-unnamed]\n"
                  "indexed-de.ini:17:1: error: [custommessages] lacks text Quit, which the "
                  "reference has (indexed-en.ini:21) [key-missing]\n"
                  "indexed-de.ini:18:8: error: text Launch: placeholders differ from the "
                  "reference: insert 1 is %1 (string) in the reference and missing here "
                  "[placeholder-mismatch]\n"
                  "indexed-de.ini: 3 errors, 1 warning\n",
                  "indexed-de.ini: 3 translated, 1 untranslated, 1 unchanged, 2 missing, 0 "
                  "extra\n"},
             });
}

// A reference that holds nothing to compare would pass every translation:
// each command that compares refuses it, naming why.
TEST(ToolSections, AReferenceWithNothingToCompareIsRefused) {
    const test::TempDir dir;
    WriteAll(dir.path() / "de.ini", "[Messages]\nA=B\n");
    const std::string plain = " has no section with entries: there is nothing to compare with\n";
    const std::string indexed = " has no entries in the tables that [INFO] names nor in any other "
                                "section: there is nothing to compare with\n";
    const struct {
        const char *name;
        std::string bytes;
        std::string reason;
    } references[] = {
        {"comments.ini", "; nothing yet\nnot an entry\n", plain},
        {"headers.ini", "[Messages]\n\n[CustomMessages]\n", plain},
        {"index.ini", "[INFO]\nMAIN_STRING_TABLE=TEXTS\n[TEXTS]\n[Unused]\n", indexed},
    };
    for (const auto &reference : references) {
        WriteAll(dir.path() / reference.name, reference.bytes);
        const std::string why =
            "pelmor: the reference " + std::string(reference.name) + reference.reason;
        RunCases(
            dir.path().string(),
            {
                {{"check", "de.ini", "--reference", reference.name}, 2, "", why},
                {{"check", "de.ini", "--reference", reference.name, "--statistics"}, 2, "", why},
                {{"merge", "de.ini", "--reference", reference.name, "--dry-run"}, 2, "", why},
                {{"merge", "new.ini", "--reference", reference.name}, 2, "", why},
            });
    }
    EXPECT_EQ("[Messages]\nA=B\n", ReadAll(dir.path() / "de.ini"));
    EXPECT_FALSE(fs::exists(dir.path() / "new.ini"));
}

// merge fills every section that check compares: with a plain reference
// each section by name (a note says so), a missing one at the end; with an
// index also the sections beside its tables, and a table that two kinds
// share once. Merged, nothing is missing.
TEST(ToolSections, MergeFillsEverySectionThatCheckCompares) {
    const test::TempDir dir;
    for (const char *name : {"de.ini", "en.ini", "indexed-de.ini", "indexed-en.ini"})
        fs::copy_file(kFixtures + "/sections/" + name, dir.path() / name);
    const std::string before = ReadAll(dir.path() / "de.ini");
    const std::string note = "pelmor: note: the reference en.ini has no index section [INFO]: "
                             "each of its sections is merged into the section of the same name "
                             "[no-index]\n";
    RunCases(dir.path().string(),
             {
                 {{"merge", "de.ini", "--reference", "en.ini", "--dry-run"},
                  1,
                  "de.ini: would add text CreateDesktopIcon to [CustomMessages] (en.ini:16)\n"
                  "de.ini: would add the section [Tasks] with 1 entry (en.ini:18)\n",
                  note},
                 {{"merge", "indexed-de.ini", "--reference", "indexed-en.ini", "--dry-run"},
                  1,
                  "indexed-de.ini: would add bitmap APP to [BILDER] (indexed-en.ini:14)\n"
                  "indexed-de.ini: would add text Quit to [custommessages] (indexed-en.ini:21)\n",
                  ""},
             });
    EXPECT_EQ(before, ReadAll(dir.path() / "de.ini"));
    for (const char *name : {"de", "indexed-de"}) {
        const std::string file = std::string(name) + ".ini";
        const std::string reference = name == std::string("de") ? "en.ini" : "indexed-en.ini";
        EXPECT_EQ(0, RunTool(dir.path().string(), {"merge", file, "--reference", reference}).exit);
        const Result check =
            RunTool(dir.path().string(), {"check", file, "--reference", reference, "--statistics"});
        EXPECT_EQ(std::string::npos, check.out.find("[key-missing]")) << check.out;
        EXPECT_NE(std::string::npos, check.err.find(" 0 missing, ")) << check.err;
        const Result again =
            RunTool(dir.path().string(), {"merge", file, "--reference", reference, "--dry-run"});
        EXPECT_EQ(0, again.exit) << again.out;
        EXPECT_EQ("", again.out);
    }
    const std::size_t custom = before.find("LaunchProgram=%1 starten\n");
    ASSERT_NE(std::string::npos, custom);
    const std::size_t after = custom + std::strlen("LaunchProgram=%1 starten\n");
    EXPECT_EQ(before.substr(0, after) + "CreateDesktopIcon=Create a &desktop icon\n" +
                  before.substr(after) + "\n[Tasks]\nDesktop=Desktop icon\n",
              ReadAll(dir.path() / "de.ini"));
    const std::string bilder = ReadAll(dir.path() / "indexed-de.ini");
    EXPECT_EQ(bilder.find("APP=app.ico"), bilder.rfind("APP=app.ico")) << bilder;

    // A new translation of a plain reference starts with its first section.
    EXPECT_EQ(0, RunTool(dir.path().string(), {"merge", "fr.ini", "--reference", "en.ini"}).exit);
    EXPECT_EQ(ReadAll(dir.path() / "en.ini").substr(ReadAll(dir.path() / "en.ini").find('[')),
              ReadAll(dir.path() / "fr.ini"));
}

// Translations in legacy code pages (tests/tool/fixtures/codepages): each byte
// is judged in the encoding the file is read in, so a correct Windows-1252
// translation gives no error, and one broken byte of a UTF-8 file gives one.
TEST(ToolCodePage, AByteIsInvalidOnlyInTheEncodingTheFileIsReadIn) {
    const std::string dir = kFixtures + "/codepages";
    const std::string hint = "note: the file is read as Windows-1252, but its text looks like ";
    const std::string mismatch = "warning: read as Windows-1252, the texts look written in ";
    struct Row {
        std::vector<std::string> args;
        int exit;
        std::vector<std::string> present; // each in the output
        std::vector<std::string> absent;  // none in it
    };
    const std::vector<Row> rows = {
        {{"de.ini"}, 0, {"de.ini: 0 errors, 2 warnings\n"}, {": error: ", "[codepage-hint]"}},
        {{"fr.ini"}, 0, {"fr.ini: 0 errors, 1 warning\n"}, {": error: ", "[codepage-hint]"}},
        // Read as Windows-1252, its "Ä" (C3 84) is "Ã„", a quote without its pair.
        {{"broken-utf8.ini"},
         1,
         {"broken-utf8.ini:11:6: warning: text SAVE: quotes do not pair up as in the reference: "
          "1 double quote here [quote-mismatch]\n",
          "broken-utf8.ini:13:56: error: byte 0xC3 is not valid UTF-8, so the library reads the "
          "whole file as Windows-1252, the ANSI code page: GREETING reads \"Gr\xC3\x83\xC2\xBC"
          "\xC3\x83\xC5\xB8 Gott, %s!\" [invalid-encoding]\n"
          "broken-utf8.ini: 1 error, 2 warnings\n"},
         {"[codepage-hint]"}},
        // Its texts tell the code page: a warning, and no note for the same cause.
        {{"ru.ini"},
         0,
         {"ru.ini:9:10: " + mismatch + "Windows-1251: \"\xC3\x87\xC3\xA4",
          "--codepage 1251, and save"},
         {"[codepage-hint]"}},
        {{"ru.ini", "--codepage", "1251"},
         0,
         {"ru.ini: 0 errors, 1 warning\n"},
         {"[codepage-hint]"}},
        // Read as Windows-1252, a Shift-JIS file holds bytes that 1252 lacks.
        {{"ja.ini"},
         1,
         {"ja.ini:1:3: " + hint + "Japanese in Shift-JIS",
          "ja.ini:9:20: error: byte 0x81 is no character of Windows-1252: if the file is in code "
          "page 932, as it looks, check it with --codepage 932 [invalid-encoding]\n"},
         {}},
        {{"ja.ini", "--codepage", "932"},
         0,
         {"ja.ini: 0 errors, 1 warning\n"},
         {"[codepage-hint]"}},
        {{"pl.ini"},
         0,
         {"pl.ini:13:17: " + mismatch +
              "Windows-1250: \"zako\xC3\xB1"
              "czy\xC2\xB3\" reads \"zako\xC5\x84"
              "czy\xC5\x82\"",
          "--codepage 1250, and save"},
         {"[codepage-hint]"}},
        {{"pl.ini", "--codepage", "1250"},
         0,
         {"pl.ini: 0 errors, 1 warning\n"},
         {"[codepage-hint]"}},
    };
    for (Row row : rows) {
        row.args.insert(row.args.begin(), "check");
        row.args.insert(row.args.end(), {"--reference", "en.ini"});
        const Result result = RunTool(dir, row.args);
        EXPECT_EQ(row.exit, result.exit) << Show(row.args) << "\n" << result.out;
        for (const std::string &text : row.present)
            EXPECT_NE(std::string::npos, result.out.find(text)) << Show(row.args) << "\n"
                                                                << result.out;
        for (const std::string &text : row.absent)
            EXPECT_EQ(std::string::npos, result.out.find(text)) << Show(row.args) << "\n"
                                                                << result.out;
    }
    // In the code page given, its own undefined bytes and broken pairs are
    // the errors, and JSON names the code page.
    Scratch scratch;
    WriteAll(scratch / "ru.ini", "[TEXTS]\nA=\xC4\xE0\xEB\xE5\xE5\x98\n");
    WriteAll(scratch / "ja.ini", "[TEXTS]\nA=\x8E\x9F\x82\xD6 \x82 x\n");
    RunCases(scratch.dir(),
             {
                 {{"check", "ru.ini", "--codepage", "1251", "--disable", "index-missing",
                   "--disable", "non-ascii-without-bom"},
                  1,
                  "ru.ini:2:8: error: byte 0x98 is no character of Windows-1251 "
                  "[invalid-encoding]\nru.ini: 1 error, 0 warnings\n",
                  ""},
                 {{"check", "ja.ini", "--codepage", "932", "--disable", "index-missing",
                   "--disable", "non-ascii-without-bom"},
                  1,
                  "ja.ini:2:8: error: bytes 0x82 0x20 are no character of Windows-932 "
                  "[invalid-encoding]\nja.ini: 1 error, 0 warnings\n",
                  ""},
             });
    const Result json = RunTool(dir, {"check", "ru.ini", "--codepage=1251", "--format", "json"});
    EXPECT_NE(std::string::npos, json.out.find("\"encoding\": \"Windows-1251\"")) << json.out;
}

TEST(ToolCodePage, LookupsAndWritesGoThroughTheNamedCodePage) {
    Scratch scratch;
    fs::copy_file(kFixtures + "/codepages/ru.ini", scratch / "ru.ini");
    fs::copy_file(kFixtures + "/codepages/ja.ini", scratch / "ja.ini");
    const std::string unknown = "no code page in which Windows reads ANSI text: give 874, 932, "
                                "936, 949, 950 or 1250 to 1258\n";
    RunCases(scratch.dir(),
             {
                 {{"text", "NEXT", "--res", "ru.ini", "--codepage", "1251"}, 0, "&Далее >\n", ""},
                 {{"list", "TEXTS", "--res", "ja.ini", "--codepage", "932"},
                  0,
                  "GREETING=こんにちは、%sさん！\nSIZE=%sのサイズ: %d KB\n"
                  "SAVE=変更を保存しますか(&S)?\nNEXT=次へ(&N) >\n"
                  "DONE=セットアップはコンピューターへのプログラムのインストールを完了しました。\n",
                  ""},
                 {{"set", "NEW", "Новый файл", "--res", "ru.ini", "--codepage", "1251"}, 0, "", ""},
                 {{"text", "NEW", "--res", "ru.ini", "--codepage", "1251"}, 0, "Новый файл\n", ""},
                 {{"set", "NEW", "Новый → файл", "--res", "ru.ini", "--codepage", "1251"},
                  1,
                  "",
                  "pelmor: error: NEW: \"→\" (U+2192) cannot be written in Windows-1251; nothing "
                  "was changed\n"},
                 {{"text", "NEXT", "--res", "ru.ini", "--codepage", "437"},
                  2,
                  "",
                  "pelmor: text: --codepage: '437' is " + unknown},
                 {{"check", "ru.ini", "--codepage", "cp1251"},
                  2,
                  "",
                  "pelmor: check: --codepage: 'cp1251' is " + unknown},
             });
    // The new text is the code page's bytes, after the section's last entry.
    const std::string bytes = ReadAll(scratch / "ru.ini");
    EXPECT_NE(std::string::npos, bytes.find("\nNEW=\xCD\xEE\xE2\xFB\xE9 \xF4\xE0\xE9\xEB\n"));
}

// A text that the translation's encoding cannot hold is refused, naming the
// key and the character, and nothing is written: merge and set alike.
TEST(ToolCodePage, WritesRefuseWhatTheFileCannotHold) {
    Scratch scratch;
    fs::copy_file(kFixtures + "/codepages/de.ini", scratch / "de-1252.ini");
    fs::copy_file(kFixtures + "/codepages/ru.ini", scratch / "ru.ini");
    WriteAll(scratch / "ref.ini", "[INFO]\nMAIN_STRING_TABLE=TEXTS\n[TEXTS]\nGREETING=Hi\n"
                                  "NEW=Новый файл…\nARROW=Next → Далее\n");
    const std::string german = ReadAll(scratch / "de-1252.ini");
    const std::string russian = ReadAll(scratch / "ru.ini");
    const std::string arrow1252 = "pelmor: error: NEXT: \"→\" (U+2192) cannot be written in "
                                  "Windows-1252; nothing was changed\n";
    const std::string merge1252 =
        "pelmor: error: NEW: \"Н\" (U+041D) cannot be written in Windows-1252; nothing was "
        "changed\npelmor: error: ARROW: \"→\" (U+2192) cannot be written in Windows-1252; "
        "nothing was changed\n";
    RunCases(
        scratch.dir(),
        {
            {{"merge", "de-1252.ini", "--reference", "ref.ini"}, 1, "", merge1252},
            {{"merge", "de-1252.ini", "--reference", "ref.ini", "--dry-run"}, 1, "", merge1252},
            {{"set", "NEXT", "Next → Далее", "--res", "de-1252.ini"}, 1, "", arrow1252},
            {{"merge", "ru.ini", "--reference", "ref.ini", "--codepage", "1251"},
             1,
             "",
             "pelmor: error: ARROW: \"→\" (U+2192) cannot be written in Windows-1251; "
             "nothing was changed\n"},
        });
    EXPECT_EQ(german, ReadAll(scratch / "de-1252.ini"));
    EXPECT_EQ(russian, ReadAll(scratch / "ru.ini"));
    // What the code page holds is merged in its bytes.
    WriteAll(scratch / "ref.ini", "[INFO]\nMAIN_STRING_TABLE=TEXTS\n[TEXTS]\nGREETING=Hi\n"
                                  "NEW=Новый файл…\n");
    RunCases(scratch.dir(), {{{"merge", "ru.ini", "--reference", "ref.ini", "--codepage", "1251"},
                              0,
                              "ru.ini: added text NEW to [TEXTS] (ref.ini:5)\n",
                              ""}});
    EXPECT_NE(
        std::string::npos,
        ReadAll(scratch / "ru.ini").find("\nNEW=\xCD\xEE\xE2\xFB\xE9 \xF4\xE0\xE9\xEB\x85\n"));
}

} // namespace
} // namespace pelmor::tool
