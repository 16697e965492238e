// The check command end to end: the golden report of every check, the
// example set, encodings, what Windows reads otherwise, the JSON and SARIF
// reports, escaping, large files and the prose checks. Each case runs the
// built program through the harness.
#include "pelmor.h"
#include "tool/json.h"
#include "tool/tool_harness.h"
#include "utf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace pelmor::tool {
namespace {

// The harness of tool_harness.h: RunTool, RunCases, Scratch, ReadAll,
// WriteAll and the fixture folders.
using namespace test;

TEST(ToolCheck, EveryCheckOnceMatchesTheGolden) {
    const Result result =
        RunTool(kFixtures + "/every-check", {"check", "translation.ini", "bom.ini", "--reference",
                                             "ref.ini", "--base", "skin/"});
    EXPECT_EQ(1, result.exit);
    EXPECT_EQ(ReadAll(kFixtures + "/every-check.golden"), result.out);
    EXPECT_EQ("", result.err);
}

TEST(ToolCheck, ExampleSetHasOnlyTheDeliberateGap) {
    const std::string gap = "de.ini:9:1: error: [TEXTE] lacks text MENU_SAVE, which the reference "
                            "has (en.ini:18) [key-missing]\n";
    const std::string hint =
        " does not exist (the entry is appended to the base directory as it is: give --base "
        "skin/) [file-missing]\n";
    RunCases(
        kExamples,
        {
            {{"check", "en.ini", "de.ini", "--reference", "en.ini", "--base", "skin/"},
             1,
             "en.ini: 0 errors, 0 warnings\n" + gap + "de.ini: 1 error, 0 warnings\n",
             ""},
            {{"check", "en.ini", "--base", "skin/"}, 0, "en.ini: 0 errors, 0 warnings\n", ""},
            {{"check", "en.ini", "--base", "skin"},
             1,
             "en.ini:22:6: error: bitmap LOGO: skinlogo.bmp" + hint +
                 "en.ini:25:5: error: icon APP: skinapp.ico" + hint +
                 "en.ini:28:6: error: file HELP: skinhelp-en.txt" + hint +
                 "en.ini: 3 errors, 0 warnings\n",
             ""},
            {{"check", "de.ini", "--reference", "en.ini", "--format", "json"},
             1,
             "{\"version\": \"" PELMOR_VERSION "\", \"files\": [\n"
             "  {\"file\": \"de.ini\", \"encoding\": \"UTF-16LE\", \"errors\": 1, \"warnings\": "
             "0, \"messages\": [\n"
             "    {\"line\": 9, \"column\": 1, \"severity\": \"error\", \"check\": "
             "\"key-missing\", \"message\": \"[TEXTE] lacks text MENU_SAVE, which the "
             "reference has (en.ini:18)\"}\n"
             "  ]}\n"
             "], \"notifications\": [], \"totals\": {\"files\": 1, \"errors\": 1, "
             "\"warnings\": 0}}\n",
             ""},
            // The counts of msgfmt --statistics, on stderr; stdout stays the report.
            {{"check", "de.ini", "--reference", "en.ini", "--statistics"},
             1,
             gap + "de.ini: 1 error, 0 warnings\n",
             "de.ini: 10 translated, 0 untranslated, 2 unchanged, 1 missing, 0 extra\n"},
        });
}

// Installer texts with FormatMessage inserts: %n is a line break, not a
// printf conversion; an insert after '&' is compared; texts without a word
// of three letters, empty values of the reference, paths and a script's own
// end punctuation give nothing. What is left is what a translator must fix.
TEST(ToolCheck, FormatMessageTextsGiveOnlyTheirRealFaults) {
    const std::string dir = kFixtures + "/formatmessage";
    const std::string joined = "de.ini:10:8: warning: text JOINED: escapes differ from the "
                               "reference: none here, 1 %n there [escape-mismatch]\n";
    const std::string save = "de.ini:11:6: error: text SAVE: placeholders differ from the "
                             "reference: insert 1 is %1 (string) in the reference and missing "
                             "here [placeholder-mismatch]\n";
    const std::string rest =
        "de.ini:15:8: note: text CANCEL is the same as in the reference: a name or a word both "
        "languages share, or not translated yet? [same-as-reference]\n"
        "de.ini:17:6: error: text GONE is empty: the library reads an empty entry as missing "
        "[empty-value]\n"
        "de.ini:20:6: warning: text DONE: Windows reads it as '"
        "\xC3\x94\xC2\xBF\xC3\x95\xC2\xA1\xC3\x95\xC2\xBF\xC3\x95\xC2\xA1\xC3\x96\xE2\x82\xAC"
        "\xC3\x95\xC2\xBE\xC3\x95\xC2\xA1\xC3\x95\xC2\xAE \xC3\x95\xC2\xA7\xC3\x96\xE2\x80\xB0' "
        "(in code page 1252). Windows reads this UTF-8 file without a BOM in its ANSI code page; "
        "2 names and texts read otherwise there. Save the file as UTF-16LE with BOM "
        "[windows-reading]\n"
        "de.ini:22:6: warning: text WARN: ends with no punctuation, the reference with '!' "
        "[punctuation-mismatch]\n";
    RunCases(dir,
             {
                 {{"check", "de.ini", "--reference", "en.ini"},
                  1,
                  joined + save + rest + "de.ini: 2 errors, 3 warnings\n",
                  ""},
                 {{"check", "de.ini", "--reference", "en.ini", "--placeholders",
                   "formatmessage,printf,brace"},
                  1,
                  joined + save + rest + "de.ini: 2 errors, 3 warnings\n",
                  ""},
                 // Without FormatMessage, %n in a translation is printf's, which
                 // no translation may hold, and %1 is plain text, whose number
                 // the translation of SAVE lost.
                 {{"check", "de.ini", "--reference", "en.ini", "--placeholders=printf"},
                  1,
                  "de.ini:8:7: error: text LINES: placeholders differ from the reference: %n is "
                  "printf's count pointer, which writes to memory: a translation may not hold it "
                  "[placeholder-mismatch]\n"
                  "de.ini:11:6: warning: text SAVE: numbers differ from the reference: 1 of the "
                  "reference is missing here [number-mismatch]\n" +
                      rest + "de.ini: 2 errors, 3 warnings\n",
                  ""},
                 {{"check", "de.ini", "--reference", "en.ini", "--placeholders", "printf,fm"},
                  2,
                  "",
                  "pelmor: check: --placeholders: 'fm' is no placeholder style: give printf, "
                  "formatmessage or brace, separated by commas\n"},
                 {{"check", "de.ini", "--reference", "en.ini", "--placeholders", ""},
                  2,
                  "",
                  "pelmor: check: --placeholders: '' is no placeholder style: give printf, "
                  "formatmessage or brace, separated by commas\n"},
             });
}

TEST(ToolCheck, FindsFaultsOfUtf16FilesAndWarningsAloneExitZero) {
    Scratch scratch;
    // A lone high surrogate in a value, then a final odd byte.
    WriteAll(scratch / "bad16.ini",
             std::string("\xFF\xFE[\0I\0N\0F\0O\0]\0\n\0A\0=\0\x00\xD8x\0\n\0B\0=\0y\0z", 33));
    // A stray line and a section that [INFO] does not name: warnings only.
    WriteAll(scratch / "warn.ini", "[INFO]\nMAIN_STRING_TABLE=T\nMAIN_BITMAP_TABLE=T\n"
                                   "MAIN_ICON_TABLE=T\nMAIN_FILE_TABLE=T\n[T]\nA=1\nstray\n[X]\n");
    std::string missingKeys;
    for (const char *kind : {"STRING", "BITMAP", "ICON", "FILE"}) {
        const std::string word = std::string(kind) == "STRING" ? "text" : kind;
        std::string lower = word;
        for (char &c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        missingKeys += "bad16.ini:1:1: error: [INFO] has no MAIN_" + std::string(kind) +
                       "_TABLE: the library finds no " + lower + " table [index-key-missing]\n";
    }
    const std::string stray = "warn.ini:8:1: warning: neither a section header, an entry nor a "
                              "comment: the library ignores it [stray-line]\n";
    const std::string unnamed = "warn.ini:9:1: warning: section [X] is not named in [INFO]: "
                                "lookups without a table name never read it [table-unnamed]\n";
    RunCases(
        scratch.dir(),
        {
            {{"check", "bad16.ini"},
             1,
             missingKeys + "bad16.ini:2:3: error: unpaired surrogate 0xD800 is not valid UTF-16 "
                           "[invalid-encoding]\n"
                           "bad16.ini:3:4: error: the final byte 0x7A is half a UTF-16 unit "
                           "[invalid-encoding]\n"
                           "bad16.ini: 6 errors, 0 warnings\n",
             ""},
            {{"check", "warn.ini"}, 0, stray + unnamed + "warn.ini: 0 errors, 2 warnings\n", ""},
            // --werror makes the warnings fail the run; --disable silences a check,
            // and a later --enable turns it back on.
            {{"check", "warn.ini", "--werror"},
             1,
             stray + unnamed + "warn.ini: 0 errors, 2 warnings\n",
             ""},
            {{"check", "warn.ini", "--werror", "--disable", "stray-line",
              "--disable=table-unnamed"},
             0,
             "warn.ini: 0 errors, 0 warnings\n",
             ""},
            {{"check", "warn.ini", "--disable", "stray-line", "--disable", "table-unnamed",
              "--enable", "stray-line"},
             0,
             stray + "warn.ini: 0 errors, 1 warning\n",
             ""},
        });
}

// One fixture for each diagnosis of an encoding that Windows reads otherwise.
TEST(ToolCheck, EncodingDiagnoses) {
    const std::string dir = kFixtures + "/encodings";
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"bom-on-header.ini",
         "1:1: error: UTF-8 BOM before the section header on line 1: Windows does not recognise "
         "the BOM and reads it as part of the line, so it does not see that section; save the "
         "file without BOM, or as UTF-16LE with BOM [utf8-bom-header]"},
        {"bom-before-comment.ini", "1:1: warning: UTF-8 BOM: Windows does not recognise it and "
                                   "reads it as part of the first line [utf8-bom]"},
        {"utf16be.ini", "1:1: warning: UTF-16BE: Windows reads only UTF-16LE with BOM reliably; "
                        "save it as UTF-16LE [utf16be]"},
        {"utf16le-without-bom.ini",
         "1:1: error: UTF-16LE without a BOM: Windows and the library read it as 8-bit text, so "
         "nothing in it is found; save it as UTF-16LE with BOM [utf16-without-bom]"},
        {"nul.ini", "7:5: warning: NUL character: the library drops it from names and values, "
                    "and other readers may stop there [nul-character]"},
    };
    for (const auto &[file, message] : rows) {
        const Result result = RunTool(dir, {"check", file});
        const bool error = message.find(": error: ") != std::string::npos;
        EXPECT_EQ(error ? 1 : 0, result.exit) << file;
        std::string expected = file;
        expected.append(":").append(message).append("\n").append(file).append(": ");
        expected.append(error ? "1 error, 0 warnings\n" : "0 errors, 1 warning\n");
        EXPECT_EQ(expected, result.out);
    }
}

// The Linux engine reads a file without BOM that is valid UTF-8 as UTF-8,
// Windows in its ANSI code page, and Windows sees no UTF-8 BOM: a name or
// text beyond ASCII there reads otherwise on Windows, and a lookup of such a
// name finds nothing. A warning for Linux, an error for Windows; comments
// and UTF-16 files read alike.
TEST(ToolCheck, WhatWindowsReadsOtherwiseIsAnErrorForWindows) {
    const std::string dir = kFixtures + "/windows-reading";
    const std::string key =
        "utf8.ini:10:1: SEVERITY: key SCHL\xC3\x9CSSEL: Windows reads it as "
        "'SCHL\xC3\x83\xC5\x93SSEL' (in code page 1252), so a lookup of SCHL\xC3\x9CSSEL finds "
        "nothing there. Windows reads this UTF-8 file without a BOM in its ANSI code page; 2 "
        "names and texts read otherwise there. Save the file as UTF-16LE with BOM "
        "[windows-reading]\n";
    // The BOM that Windows does not recognise is why it reads the file so:
    // one message, not one for the BOM and one for what it makes of the file.
    const std::string bom = "utf8-bom.ini:9:7: SEVERITY: text TITLE: Windows reads it as "
                            "'Caf\xC3\x83\xC2\xA9' (in code page 1252). Windows reads this "
                            "UTF-8 file, whose BOM it does not recognise, in its ANSI code page; "
                            "1 name or text reads otherwise there. Save the file as UTF-16LE "
                            "with BOM [windows-reading]\n";
    const auto as = [](std::string text, const char *severity) {
        return text.replace(text.find("SEVERITY"), 8, severity);
    };
    RunCases(
        dir,
        {
            {{"check", "utf8.ini"}, 0, as(key, "warning") + "utf8.ini: 0 errors, 1 warning\n", ""},
            {{"check", "utf8.ini", "--target", "linux"},
             0,
             as(key, "warning") + "utf8.ini: 0 errors, 1 warning\n",
             ""},
            {{"check", "utf8.ini", "--target=windows"},
             1,
             as(key, "error") + "utf8.ini: 1 error, 0 warnings\n",
             ""},
            {{"check", "utf8-bom.ini", "--target", "windows"},
             1,
             as(bom, "error") + "utf8-bom.ini: 1 error, 0 warnings\n",
             ""},
            {{"check", "utf8.ini", "--target", "windows", "--disable", "windows-reading"},
             0,
             "utf8.ini: 0 errors, 0 warnings\n",
             ""},
            {{"check", "comment-only.ini", "utf16.ini", "--target", "windows"},
             0,
             "comment-only.ini: 0 errors, 0 warnings\nutf16.ini: 0 errors, 0 warnings\n",
             ""},
            {{"check", "utf8.ini", "--target", "macos"},
             2,
             "",
             "pelmor: check: --target is linux or windows, not 'macos'\n"},
        });
}

TEST(ToolCheck, CommandsThatCannotRunExitTwo) {
    RunCases(kExamples,
             {
                 {{"check", "en.ini", "--reference", "missing.ini"},
                  2,
                  "",
                  "pelmor: cannot read missing.ini: No such file or directory\n"},
                 {{"check", "en.ini", "--format", "xml"},
                  2,
                  "",
                  "pelmor: check: --format is text, json, sarif or html, not 'xml'\n"},
                 {{"check", "en.ini", "--disable", "no-such-check"},
                  2,
                  "",
                  "pelmor: check: --disable no-such-check: no such check ('pelmor check --help' "
                  "lists them)\n"},
                 {{"check", "en.ini", "--statistics"},
                  2,
                  "",
                  "pelmor: check: --statistics counts against a reference: give --reference REF\n"},
                 {{"check", "en.ini", "--base", "nowhere/"},
                  2,
                  "",
                  "pelmor: check: no directory nowhere/\n"},
                 {{"check"},
                  2,
                  "",
                  "pelmor: usage: pelmor check FILE... [--reference REF] [--base DIR] "
                  "[--format text|json|sarif|html] [--werror]\n                    [--placeholders "
                  "LIST] [--disable ID]... [--enable ID]...\n                    [--severity "
                  "ID=LEVEL]... [--statistics] [--codepage N]\n                    [--target "
                  "linux|windows] [--config FILE | --no-config]\nRun "
                  "'pelmor check --help' for usage.\n"},
             });
}

void ExpectSarifResult(const test::Json &result, const std::vector<test::Json> &rules) {
    const std::size_t index = static_cast<std::size_t>(result["ruleIndex"].number);
    ASSERT_LT(index, rules.size());
    EXPECT_EQ(rules[index]["id"].text, result["ruleId"].text);
    EXPECT_EQ("error", result["level"].text);
    EXPECT_FALSE(result["message"]["text"].text.empty());
    const test::Json &location = result["locations"].items.at(0)["physicalLocation"];
    const std::string &uri = location["artifactLocation"]["uri"].text;
    EXPECT_TRUE(uri == "de.ini" || uri == "en.ini") << uri;
    EXPECT_GE(location["region"]["startLine"].number, 1);
    EXPECT_GE(location["region"]["startColumn"].number, 1);
}

// The SARIF log holds what the 2.1.0 schema requires, and what code-scanning
// services read: the rules of the driver and each result's location.
TEST(ToolCheck, SarifHasTheRequiredFields) {
    const Result result = RunTool(kExamples, {"check", "de.ini", "en.ini", "--reference", "en.ini",
                                              "--base", "skin", "--format", "sarif"});
    EXPECT_EQ(1, result.exit);
    const test::Json log = test::ParseJson(result.out);
    ASSERT_TRUE(log.IsObject()) << result.out;
    EXPECT_EQ("https://json.schemastore.org/sarif-2.1.0.json", log["$schema"].text);
    EXPECT_EQ("2.1.0", log["version"].text);
    ASSERT_EQ(1u, log["runs"].items.size());
    const test::Json &run = log["runs"].items[0];
    const test::Json &driver = run["tool"]["driver"];
    EXPECT_EQ("pelmor", driver["name"].text);
    EXPECT_EQ(PELMOR_VERSION, driver["version"].text);
    const std::vector<test::Json> &rules = driver["rules"].items;
    ASSERT_FALSE(rules.empty());
    for (const test::Json &rule : rules)
        EXPECT_FALSE(rule["id"].text.empty());
    const std::vector<test::Json> &results = run["results"].items;
    ASSERT_EQ(7u, results.size()) << result.out; // the gap, and three files in each
    for (const test::Json &r : results)
        ExpectSarifResult(r, rules);
    EXPECT_EQ("key-missing", results[0]["ruleId"].text);
    EXPECT_EQ(
        9, results[0]["locations"].items.at(0)["physicalLocation"]["region"]["startLine"].number);
}

// The SARIF of a small file: what code-scanning services show of each rule,
// a fingerprint per result, and the invocation.
TEST(ToolCheck, SarifDescribesRulesAndFingerprintsResults) {
    Scratch scratch;
    WriteAll(scratch / "t.ini", kIndex + "A=\nB=x\nB=y\n");
    const Result result = RunTool(scratch.dir(), {"check", "t.ini", "--format", "sarif"});
    EXPECT_EQ(1, result.exit);
    const test::Json log = test::ParseJson(result.out);
    ASSERT_TRUE(log.IsObject()) << result.out;
    const test::Json &run = log["runs"].items.at(0);
    for (const test::Json &rule : run["tool"]["driver"]["rules"].items) {
        EXPECT_FALSE(rule["fullDescription"]["text"].text.empty()) << rule["id"].text;
        EXPECT_NE(std::string::npos,
                  rule["help"]["text"].text.find("--disable " + rule["id"].text));
        EXPECT_NE(std::string::npos,
                  rule["help"]["markdown"].text.find("`--disable " + rule["id"].text + "`"));
    }
    const test::Json &invocation = run["invocations"].items.at(0);
    EXPECT_EQ(test::Json::Type::Bool, invocation["executionSuccessful"].type);
    EXPECT_EQ(1, invocation["executionSuccessful"].number);
    EXPECT_TRUE(invocation["toolExecutionNotifications"].items.empty());
    const std::vector<test::Json> &results = run["results"].items;
    ASSERT_EQ(2u, results.size()) << result.out; // the empty A, the second B
    const std::vector<std::string> fingerprints = {
        results[0]["partialFingerprints"]["entryHash/v1"].text,
        results[1]["partialFingerprints"]["entryHash/v1"].text};
    EXPECT_FALSE(fingerprints[0].empty());
    EXPECT_NE(fingerprints[0], fingerprints[1]);
}

// Lines added above a finding move it, and leave its fingerprint; another
// key, table or check gives another.
TEST(ToolCheck, SarifFingerprintsFollowTheEntryNotTheLine) {
    Scratch scratch;
    const std::vector<std::string> files = {
        kIndex + "A=\n",
        "; a comment\n\n" + kIndex + "Z=z\nA=\n",
        kIndex + "B=\n",
    };
    std::vector<std::string> fingerprints;
    std::vector<double> lines;
    for (const std::string &bytes : files) {
        WriteAll(scratch / "t.ini", bytes);
        const test::Json log =
            test::ParseJson(RunTool(scratch.dir(), {"check", "t.ini", "--format", "sarif"}).out);
        const test::Json &found = log["runs"].items.at(0)["results"].items.at(0);
        EXPECT_EQ("empty-value", found["ruleId"].text);
        fingerprints.push_back(found["partialFingerprints"]["entryHash/v1"].text);
        lines.push_back(
            found["locations"].items.at(0)["physicalLocation"]["region"]["startLine"].number);
    }
    EXPECT_EQ(10, lines[0]);
    EXPECT_EQ(13, lines[1]);
    EXPECT_EQ(fingerprints[0], fingerprints[1]);
    EXPECT_NE(fingerprints[0], fingerprints[2]);
}

// A file that cannot be read is a notification of the invocation, which then
// did not succeed, and an entry of the JSON's notifications; the others are
// still checked.
TEST(ToolCheck, AnUnreadableFileIsANotification) {
    const Result sarif =
        RunTool(kExamples, {"check", "en.ini", "missing.ini", "--format", "sarif"});
    EXPECT_EQ(2, sarif.exit);
    const test::Json log = test::ParseJson(sarif.out);
    ASSERT_TRUE(log.IsObject()) << sarif.out;
    const test::Json &invocation = log["runs"].items.at(0)["invocations"].items.at(0);
    EXPECT_EQ(test::Json::Type::Bool, invocation["executionSuccessful"].type);
    EXPECT_EQ(0, invocation["executionSuccessful"].number);
    const std::vector<test::Json> &notes = invocation["toolExecutionNotifications"].items;
    ASSERT_EQ(1u, notes.size()) << sarif.out;
    EXPECT_EQ("error", notes[0]["level"].text);
    EXPECT_EQ("cannot read missing.ini: No such file or directory",
              notes[0]["message"]["text"].text);
    EXPECT_EQ(
        "missing.ini",
        notes[0]["locations"].items.at(0)["physicalLocation"]["artifactLocation"]["uri"].text);

    const Result json = RunTool(kExamples, {"check", "en.ini", "missing.ini", "--format", "json"});
    EXPECT_EQ(2, json.exit);
    const test::Json report = test::ParseJson(json.out);
    ASSERT_TRUE(report.IsObject()) << json.out;
    EXPECT_EQ(1u, report["files"].items.size());
    ASSERT_EQ(1u, report["notifications"].items.size()) << json.out;
    EXPECT_EQ("missing.ini", report["notifications"].items[0]["file"].text);
    EXPECT_EQ("cannot read missing.ini: No such file or directory",
              report["notifications"].items[0]["message"].text);
}

// A file name is any bytes; JSON and SARIF stay valid UTF-8, each byte that is
// no part of UTF-8 shown as U+FFFD.
TEST(ToolCheck, FileNamesThatAreNotUtf8StayValidJson) {
    Scratch scratch;
    const std::string name = "bad\xFF\xC3(\xE2\x82.ini"; // a stray byte and two cut sequences
    WriteAll(scratch / name.c_str(), kIndex + "A=\n");
    const std::string replaced = "bad\xEF\xBF\xBD\xEF\xBF\xBD(\xEF\xBF\xBD\xEF\xBF\xBD.ini";
    for (const char *format : {"json", "sarif"}) {
        const Result result = RunTool(scratch.dir(), {"check", name, "--format", format});
        EXPECT_EQ(1, result.exit) << format;
        EXPECT_EQ(ValidUtf8(result.out), result.out) << format;
        const test::Json log = test::ParseJson(result.out);
        ASSERT_TRUE(log.IsObject()) << result.out;
        if (std::string(format) == "json") {
            EXPECT_EQ(replaced, log["files"].items.at(0)["file"].text);
        }
    }
    // The text form prints the name as it is, as compilers do.
    const Result text = RunTool(scratch.dir(), {"check", name});
    EXPECT_EQ(0u, text.out.find(name + ":10:")) << text.out;
}

// The text report is one line per message whatever a file holds or is
// called: control characters of file names, keys and values are escaped, as
// list escapes them on a terminal, so that a name holding a line end cannot
// make a line of its own and a key cannot recolour the terminal.
TEST(ToolCheck, TheTextReportEscapesControlCharacters) {
    Scratch scratch;
    const std::string name = "a\n\r\x1b b.ini"; // a line end, a return, an escape
    const std::string shown = "a\\x0A\\x0D\\x1B b.ini";
    // Duplicate keys are named in their message: ESC, DEL and the C1 controls
    // NEL and CSI in UTF-8.
    WriteAll(scratch / name.c_str(), kIndex +
                                         "K\x1b[31m=1\nK\x1b[31m=2\nD\x7f\xc2\x85\xc2\x9b=1\n" +
                                         "D\x7f\xc2\x85\xc2\x9b=2\n");
    const Result result = RunTool(scratch.dir(), {"check", name, "gone\n.ini"});
    EXPECT_EQ(2, result.exit) << result.err;
    // Every line is one message of the file, whatever other checks find.
    std::istringstream lines(result.out);
    std::vector<std::string> found;
    for (std::string line; std::getline(lines, line);) {
        EXPECT_EQ(0u, line.find(shown + ":")) << line;
        found.push_back(line);
    }
    for (const std::string &line :
         {shown + ":11:1: error: key K\\x1B[31m again in [TEXTS]; the first one is on line 10 "
                  "[duplicate-key]",
          shown + ":13:1: error: key D\\x7F\\x85\\x9B again in [TEXTS]; the first one is on "
                  "line 12 [duplicate-key]"})
        EXPECT_NE(found.end(), std::find(found.begin(), found.end(), line)) << result.out;
    // No control character is left, C1 in UTF-8 included.
    for (const char c : result.out)
        EXPECT_TRUE(c == '\n' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F))
            << result.out;
    EXPECT_EQ(std::string::npos, result.out.find("\xc2\x85")) << result.out;
    EXPECT_EQ(std::string::npos, result.out.find("\xc2\x9b")) << result.out;
    EXPECT_EQ("pelmor: cannot read gone\\x0A.ini: No such file or directory\n", result.err);
}

// A file with a finding on each of its many sections: more message text
// than check keeps in memory, so that the texts beyond go to a temporary file
// and come back in line order, each whole. One key in every section is no
// duplicate (the sections share one table of names); the one key planted
// twice is.
TEST(ToolCheck, AFindingOnEveryLineComesBackInOrder) {
    Scratch scratch;
    const int sections = 450000;
    {
        std::ofstream file(scratch / "many.ini", std::ios::binary);
        file << "[INFO]\nMAIN_STRING_TABLE=TEXTS\n[TEXTS]\n";
        for (int i = 0; i < sections; ++i)
            file << "[S" << i << "]\nk=v\n" << (i == 1234 ? "K=w\n" : "");
    }
    const Result result =
        RunTool(scratch.dir(), {"check", "many.ini", "--disable", "index-key-missing"});
    EXPECT_EQ(1, result.exit) << result.err;
    std::istringstream lines(result.out);
    std::uint32_t previous = 0;
    int unnamed = 0;
    std::vector<std::string> others;
    for (std::string line; std::getline(lines, line);) {
        const std::string unnamedEnd =
            "] is not named in [INFO]: lookups without a table name never read it [table-unnamed]";
        if (line.size() > unnamedEnd.size() &&
            line.compare(line.size() - unnamedEnd.size(), unnamedEnd.size(), unnamedEnd) == 0) {
            const std::uint32_t number = static_cast<std::uint32_t>(std::stoul(line.substr(9)));
            EXPECT_EQ("many.ini:" + std::to_string(number) + ":1: warning: section [S" +
                          std::to_string(unnamed) + unnamedEnd,
                      line);
            EXPECT_LT(previous, number) << line;
            previous = number;
            ++unnamed;
        } else {
            others.push_back(line);
        }
    }
    EXPECT_EQ(sections, unnamed);
    EXPECT_EQ((std::vector<std::string>{
                  "many.ini:2474:1: error: key K again in [S1234]; the first one is on line 2473 "
                  "[duplicate-key]",
                  "many.ini: 1 error, " + std::to_string(sections) + " warnings"}),
              others);
}

// Keys are found regardless of case, and a key again is told, in sections
// of every size: small ones are searched entry by entry, larger ones through
// the table of names.
TEST(ToolCheck, KeysAreFoundInSectionsOfEverySize) {
    for (const int keys : {2, 8, 9, 40}) {
        SCOPED_TRACE(std::to_string(keys) + " keys");
        Scratch scratch;
        std::string reference = "[S]\n";
        std::string translation = "[S]\n";
        for (int i = 0; i < keys; ++i) {
            reference += "k" + std::to_string(i) + "=v\n";
            if (i > 0)
                translation += "K" + std::to_string(i) + "=w\n";
        }
        translation += "k" + std::to_string(keys - 1) + "=again\n";
        WriteAll(scratch / "ref.ini", reference);
        WriteAll(scratch / "tr.ini", translation);
        const Result result = RunTool(scratch.dir(), {"check", "tr.ini", "--reference", "ref.ini"});
        const auto count = [&result](const std::string &id) {
            std::size_t n = 0;
            for (std::size_t at = result.out.find(id); at != std::string::npos;
                 at = result.out.find(id, at + 1))
                ++n;
            return n;
        };
        EXPECT_EQ(1u, count("lacks text k0,")) << result.out;
        EXPECT_EQ(1u, count("[duplicate-key]")) << result.out;
        EXPECT_EQ(0u, count("[key-extra]")) << result.out;
    }
}

// Correct translations in German, French, Japanese and Russian of texts with
// brackets, quotes, numbers, links, tags and a leading line break: nothing
// of the prose checks, and no error; then a translation with those faults,
// each named once.
TEST(ToolCheck, ProseOfCorrectTranslationsGivesNothing) {
    const std::string dir = kFixtures + "/prose";
    const std::vector<std::string> proseChecks = {"leading-whitespace-mismatch",
                                                  "bracket-mismatch",
                                                  "quote-mismatch",
                                                  "number-mismatch",
                                                  "url-mismatch",
                                                  "tag-mismatch",
                                                  "repeated-word"};
    for (const char *language : {"de", "fr", "ja", "ru"}) {
        const std::string file = std::string(language) + ".ini";
        const Result result = RunTool(dir, {"check", file, "--reference", "en.ini"});
        EXPECT_EQ(0, result.exit) << file << ": " << result.out;
        EXPECT_NE(std::string::npos, result.out.find(file + ": 0 errors")) << result.out;
        for (const std::string &id : proseChecks)
            EXPECT_EQ(std::string::npos, result.out.find("[" + id + "]")) << result.out;
    }
    const std::string faults =
        "faults.ini:9:8: warning: text COPIED: brackets differ from the reference: 0 [ and 0 ] "
        "here, 1 [ and 1 ] there [bracket-mismatch]\n"
        "faults.ini:11:7: warning: text FOUND: brackets differ from the reference: 1 ( and 0 ) "
        "here, 0 ( and 0 ) there [bracket-mismatch]\n"
        "faults.ini:12:6: warning: text HELP: URLs and e-mail addresses differ from the "
        "reference: https://example.com/help, help@example.com of the reference are missing "
        "here; https://example.com/hilfe, hilfe@example.com are here and not in the reference "
        "[url-mismatch]\n"
        "faults.ini:12:6: error: text HELP: tags differ from the reference: <b>, </b> of the "
        "reference are missing here [tag-mismatch]\n"
        "faults.ini:13:6: warning: text NOTE: leading whitespace differs from the reference: "
        "none here, \\n there [leading-whitespace-mismatch]\n"
        "faults.ini:13:6: warning: text NOTE: numbers differ from the reference: 10.5 of the "
        "reference is missing here; 10 is here and not in the reference [number-mismatch]\n"
        "faults.ini:14:7: warning: text TITLE: quotes do not pair up as in the reference: 1 "
        "double quote here [quote-mismatch]\n"
        "faults.ini:15:8: warning: text NEEDED: a word twice in a row, which the reference does "
        "not have: 'Anwendung Anwendung' [repeated-word]\n"
        "faults.ini:17:9: error: text WARNING: tags differ from the reference: </b> of the "
        "reference is missing here; <b> is here and not in the reference [tag-mismatch]\n"
        "faults.ini:18:6: warning: text STEP: numbers differ from the reference: 3 of the "
        "reference is missing here; 4 is here and not in the reference [number-mismatch]\n";
    // Only the prose checks: the file's encoding is not what it shows.
    const std::vector<std::string> only = {"check",     "faults.ini",     "--reference",
                                           "en.ini",    "--disable",      "non-ascii-without-bom",
                                           "--disable", "windows-reading"};
    const Result result = RunTool(dir, only);
    EXPECT_EQ(1, result.exit);
    EXPECT_EQ(faults + "faults.ini: 2 errors, 8 warnings\n", result.out);
    // Each can be turned off.
    std::vector<std::string> args = only;
    for (const std::string &id : proseChecks) {
        args.push_back("--disable");
        args.push_back(id);
    }
    EXPECT_EQ("faults.ini: 0 errors, 0 warnings\n", RunTool(dir, args).out);
}

// A name as long as its file is shown by its start in each message about it,
// not written out again whole: one key of 100,000 units that the reference
// lacks gives a line of a few hundred bytes.
TEST(ToolCheck, AVeryLongNameIsShownByItsStart) {
    Scratch scratch;
    WriteAll(scratch / "ref.ini", kIndex + "A=Saved\n");
    WriteAll(scratch / "t.ini", kIndex + "A=Gespeichert\n" + std::string(100000, 'K') + "=Neu\n");
    const Result result = RunTool(scratch.dir(), {"check", "t.ini", "--reference", "ref.ini"});
    EXPECT_EQ(0, result.exit);
    const std::string shown = std::string(256, 'K') + "\xE2\x80\xA6";
    EXPECT_NE(std::string::npos,
              result.out.find("text " + shown + " is not in the reference's [TEXTS]"))
        << result.out.substr(0, 600);
    EXPECT_LT(result.out.size(), 1000U);
}

} // namespace
} // namespace pelmor::tool
