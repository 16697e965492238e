// The lookups and writes of the tool end to end (text, bitmap, icon, file,
// list, set and unset), its table names, limits, robustness and usage, and
// the README's commands: each case runs the built program through the
// harness. The table-name cases also read the file through the library
// in-process, to compare the two.
#include "pelmor.h"
#include "support/text.h"
#include "tool/tool_harness.h"
#include "utf.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace pelmor::tool {
namespace {

// The harness of tool_harness.h: RunTool, RunCases, Scratch, ReadAll,
// WriteAll and the fixture folders.
using namespace test;

TEST(ToolLookup, ReadsTheExampleSetThroughTheLibrary) {
    RunCases(
        kExamples,
        {
            {{"text", "TITLE", "--res", "en.ini"}, 0, "Pelmor example\n", ""},
            {{"text", "ABOUT", "--res", "de.ini"}, 0, "Über {0}, Version {1}\n", ""},
            {{"text", "--res=de.ini", "MENU_OPEN"}, 0, "Ö&ffnen …\n", ""},
            {{"bitmap", "LOGO", "--res", "en.ini", "--base", "skin/"}, 0, "skin/logo.bmp\n", ""},
            {{"icon", "APP", "--res", "de.ini", "--base", "skin/"}, 0, "skin/app.ico\n", ""},
            {{"file", "HELP", "--res", "de.ini", "--base", "skin/"}, 0, "skin/hilfe-de.txt\n", ""},
            // No separator is added: the base directory is a prefix.
            {{"file", "HELP", "--res", "en.ini", "--base", "skin"}, 0, "skinhelp-en.txt\n", ""},
            {{"text", "LOGO", "--res", "en.ini", "--table", "BITMAPS"}, 0, "logo.bmp\n", ""},
            {{"text", "NOPE", "--res", "en.ini"},
             1,
             "",
             "pelmor: no text NOPE in [TEXTS] of en.ini\n"},
            {{"text", "MENU_SAVE", "--res", "de.ini"},
             1,
             "",
             "pelmor: no text MENU_SAVE in [TEXTE] of de.ini\n"},
            {{"bitmap", "APP", "--res", "en.ini"},
             1,
             "",
             "pelmor: no bitmap APP in [BITMAPS] of en.ini\n"},
            {{"text", "TITLE", "--res", "en.ini", "--table", "NOWHERE"},
             1,
             "",
             "pelmor: no section [NOWHERE] in en.ini\n"},
        });
}

TEST(ToolLookup, SaysWhyTheLibraryAnsweredNull) {
    const std::string base(20, 'b');
    RunCases(
        kFixtures + "/lookup",
        {
            {{"text", "EMPTY", "--res", "limits.ini"},
             1,
             "",
             "pelmor: text EMPTY in [TEXTS] of limits.ini is empty; the library reads an empty "
             "entry as missing\n"},
            {{"icon", "APP", "--res", "limits.ini"},
             1,
             "",
             "pelmor: limits.ini: [INFO] names no icon table (MAIN_ICON_TABLE); give --table "
             "NAME\n"},
            {{"file", "HELP", "--res", "limits.ini"},
             1,
             "",
             "pelmor: no section [NOWHERE] in limits.ini, which MAIN_FILE_TABLE names\n"},
            {{"bitmap", "FITS", "--res", "limits.ini"}, 0, std::string(240, 'f') + ".bmp\n", ""},
            {{"bitmap", "FITS", "--res", "limits.ini", "--base", base},
             1,
             "",
             "pelmor: bitmap FITS in [BITMAPS] of limits.ini has 244 characters, 264 joined to "
             "the base directory; the library refuses entries of 259 or more and joined paths "
             "over 259\n"},
            {{"text", "LONG", "--res", "limits.ini"},
             0,
             std::string(519, 't') + "\n",
             "pelmor: warning: the text has 600 characters; the library cuts it to its first "
             "519\n"},
        });
    // Read as 8-bit text, such a file has no sections: the encoding is the cause.
    const std::string utf16 = "UTF-16LE without a BOM: Windows and the library read it as 8-bit "
                              "text, so nothing in it is found; save it as UTF-16LE with BOM\n";
    RunCases(kFixtures + "/encodings",
             {
                 {{"text", "TITLE", "--res", "utf16le-without-bom.ini"},
                  1,
                  "",
                  "pelmor: utf16le-without-bom.ini: " + utf16},
                 {{"bitmap", "LOGO", "--res", "utf16le-without-bom.ini", "--table", "BITMAPS"},
                  1,
                  "",
                  "pelmor: utf16le-without-bom.ini: " + utf16},
             });
}

TEST(ToolUsage, BadCommandLinesExitTwo) {
    const std::string more = "Run 'pelmor text --help' for usage.\n";
    RunCases(
        kExamples,
        {
            {{"--version"}, 0, "pelmor " PELMOR_VERSION_STRING "\n", ""},
            {{"text", "TITLE", "--res", "missing.ini"},
             2,
             "",
             "pelmor: cannot read missing.ini: No such file or directory\n"},
            {{"text", "TITLE"}, 2, "", "pelmor: text: --res FILE is required\n"},
            {{"text", "--res", "en.ini"},
             2,
             "",
             "pelmor: usage: pelmor text KEY --res FILE [--table NAME] [--codepage N]\n" + more},
            {{"text", "TITLE", "--res", "en.ini", "--base", "skin/"},
             2,
             "",
             "pelmor: text takes no option '--base'\n" + more},
            {{"text", "TITLE", "--res"}, 2, "", "pelmor: option '--res' needs a value\n" + more},
            {{"text", "TITLE", "-x"}, 2, "", "pelmor: unknown option '-x'\n" + more},
            {{}, 2, "", "pelmor: no command given\nRun 'pelmor --help' for usage.\n"},
            {{"frobnicate"},
             2,
             "",
             "pelmor: unknown command 'frobnicate'\nRun 'pelmor --help' for usage.\n"},
            {{"text", "TITLE", "--res", "en.ini", "--table", std::string(260, 't')},
             2,
             "",
             "pelmor: the table name is longer than 259 characters\n"},
        });
}

void ExpectHelpWithAnExample(const std::string &command, const std::string &toolHelp) {
    const Result help = RunTool(kExamples, {command, "--help"});
    EXPECT_EQ(0, help.exit) << command;
    EXPECT_EQ(0u, help.out.find("Usage: pelmor " + command + " ")) << help.out;
    EXPECT_NE(std::string::npos, help.out.find("\nExample:\n  pelmor " + command)) << help.out;
    EXPECT_NE(std::string::npos, toolHelp.find("\n  " + command + " ")) << command;
}

TEST(ToolUsage, EveryCommandHasHelpWithAnExample) {
    const Result tool = RunTool(kExamples, {"--help"});
    EXPECT_EQ(0, tool.exit);
    EXPECT_EQ(0u, tool.out.find("pelmor " PELMOR_VERSION_STRING ": "));
    for (const char *command :
         {"text", "bitmap", "icon", "file", "set", "unset", "list", "check", "merge", "init"})
        ExpectHelpWithAnExample(command, tool.out);
    // Each command's help offers only the options it takes.
    const Result list = RunTool(kExamples, {"list", "--help"});
    EXPECT_EQ(std::string::npos, list.out.find("--table")) << list.out;
}

// The "--name" words of text, in order of appearance, each once.
std::vector<std::string> OptionWords(const std::string &text) {
    std::vector<std::string> words;
    for (std::size_t at = text.find("--"); at != std::string::npos; at = text.find("--", at)) {
        const std::size_t end = text.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", at + 2);
        const std::string word = text.substr(at, end - at);
        if (std::find(words.begin(), words.end(), word) == words.end())
            words.push_back(word);
        at = end;
    }
    std::sort(words.begin(), words.end());
    return words;
}

// A command's usage line names every option that its help lists, and no other.
TEST(ToolUsage, EveryUsageLineNamesEveryOption) {
    for (const char *command :
         {"text", "bitmap", "icon", "file", "set", "unset", "list", "check", "merge", "init"}) {
        const std::string help = RunTool(kExamples, {command, "--help"}).out;
        const std::size_t usageEnd = help.find("\n\n");
        const std::size_t options = help.find("\nOptions:\n");
        ASSERT_NE(std::string::npos, options) << help;
        std::string listed;
        std::istringstream lines(help.substr(options + 10));
        for (std::string line; std::getline(lines, line) && !line.empty();) {
            if (line.compare(0, 4, "  --") == 0)
                listed += line.substr(0, line.find(' ', 4)) + "\n";
        }
        EXPECT_EQ(OptionWords(listed), OptionWords(help.substr(0, usageEnd))) << help;
    }
}

TEST(ToolList, NamedTablesInFileOrderAndOneTable) {
    RunCases(
        kExamples,
        {
            {{"list", "--res", "en.ini"},
             0,
             "[TEXTS] ; MAIN_STRING_TABLE\n"
             "TITLE=Pelmor example\n"
             "GREETING=Hello, %s!\n"
             "FILES_FOUND=%d files found in %s.\n"
             "DISK_FREE=%5.2f MB free (%d%%)\n"
             "PROGRESS=%1 of %2 done\n"
             "ABOUT=About {0}, version {1}\n"
             "MENU_FILE=&File\n"
             "MENU_OPEN=&Open...\n"
             "MENU_SAVE=&Save\n"
             "MENU_EXIT=E&xit\n"
             "\n[BITMAPS] ; MAIN_BITMAP_TABLE\nLOGO=logo.bmp\n"
             "\n[ICONS] ; MAIN_ICON_TABLE\nAPP=app.ico\n"
             "\n[FILES] ; MAIN_FILE_TABLE\nHELP=help-en.txt\n",
             ""},
            {{"list", "BILDER", "--res", "de.ini"}, 0, "LOGO=logo.bmp\n", ""},
            {{"list", "NOPE", "--res", "de.ini"}, 1, "", "pelmor: no section [NOPE] in de.ini\n"},
        });
    RunCases(
        kFixtures + "/lookup",
        {
            {{"list", "--res", "limits.ini"},
             1,
             "[TEXTS] ; MAIN_STRING_TABLE\nEMPTY=\nLONG=" + std::string(600, 't') +
                 "\n\n[BITMAPS] ; MAIN_BITMAP_TABLE\nFITS=" + std::string(240, 'f') + ".bmp\n",
             "pelmor: limits.ini: [INFO] names no icon table (MAIN_ICON_TABLE); give --table "
             "NAME\npelmor: limits.ini: MAIN_FILE_TABLE names [NOWHERE], which does not exist\n"},
        });
}

// Runs the tool with its standard output on a terminal (a pseudo-terminal);
// what it wrote there, without the CR that the terminal adds to each LF.
std::string RunOnTerminal(const std::string &cwd, const std::vector<std::string> &args) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        return "no terminal";
    char slave[64];
    if (ptsname_r(master, slave, sizeof slave) != 0)
        return "no terminal";
    const pid_t child = fork();
    if (child == 0) {
        const int fd = open(slave, O_RDWR);
        if (fd < 0 || chdir(cwd.c_str()) != 0)
            _exit(126);
        dup2(fd, 1);
        std::vector<char *> argv{const_cast<char *>(PELMOR_TOOL)};
        for (const std::string &arg : args)
            argv.push_back(const_cast<char *>(arg.c_str()));
        argv.push_back(nullptr);
        execv(PELMOR_TOOL, argv.data());
        _exit(127);
    }
    std::string out;
    char buffer[4096];
    for (ssize_t got; (got = read(master, buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(got)); // ends with EIO once the child is gone
    int status = 0;
    waitpid(child, &status, 0);
    close(master);
    out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
    return out;
}

// On a terminal, list shows control characters from the file as escapes,
// so that a file cannot move the cursor or recolour the screen; into a
// pipe or file the bytes go as they are.
TEST(ToolList, EscapesControlCharactersOnATerminal) {
    Scratch scratch;
    WriteAll(scratch / "colour.ini", "[INFO]\nMAIN_STRING_TABLE=T\n[T]\nRED=\x1b[31mred\x1b[0m\n");
    EXPECT_EQ("RED=\\x1B[31mred\\x1B[0m\n",
              RunOnTerminal(scratch.dir(), {"list", "T", "--res", "colour.ini"}));
    EXPECT_EQ("RED=\x1b[31mred\x1b[0m\n",
              RunTool(scratch.dir(), {"list", "T", "--res", "colour.ini"}).out);
}

TEST(ToolWrite, SetAndUnsetGoThroughTheLibrary) {
    Scratch scratch;
    RunCases(scratch.dir(),
             {
                 {{"set", "GREETING", "Hi, %s!", "--res", "en.ini"}, 0, "", ""},
                 {{"text", "GREETING", "--res", "en.ini"}, 0, "Hi, %s!\n", ""},
                 {{"set", "NEW", "Grüße", "--res", "de.ini"}, 0, "", ""},
                 {{"text", "NEW", "--res", "de.ini"}, 0, "Grüße\n", ""},
                 {{"set", "LOGO", "other.bmp", "--res", "en.ini", "--table", "BITMAPS"}, 0, "", ""},
                 {{"bitmap", "LOGO", "--res", "en.ini"}, 0, "other.bmp\n", ""},
                 {{"set", "DASH", "--res", "en.ini", "--", "-5"}, 0, "", ""},
                 {{"text", "DASH", "--res", "en.ini"}, 0, "-5\n", ""},
                 {{"unset", "GREETING", "--res", "en.ini"}, 0, "", ""},
                 {{"text", "GREETING", "--res", "en.ini"},
                  1,
                  "",
                  "pelmor: no text GREETING in [TEXTS] of en.ini\n"},
                 {{"unset", "GREETING", "--res", "en.ini"},
                  1,
                  "",
                  "pelmor: no entry GREETING in [TEXTS] of en.ini\n"},
             });
    // The German file stays as Windows tools write it.
    const std::string bytes = ReadAll(scratch / "de.ini");
    EXPECT_EQ(0u, bytes.find("\xFF\xFE"));
    EXPECT_NE(std::string::npos, bytes.find(std::string("N\0E\0W\0=\0", 8)));
}

TEST(ToolWrite, RefusedWritesSayWhyAndChangeNothing) {
    Scratch scratch;
    const std::string before = ReadAll(scratch / "en.ini");
    const std::string lineBreak =
        "pelmor: refused: a section name, key or value may not hold a line break\n";
    RunCases(scratch.dir(), {
                                {{"set", "A=B", "x", "--res", "en.ini"},
                                 1,
                                 "",
                                 "pelmor: refused: a key may not hold '='\n"},
                                {{"set", "[A", "x", "--res", "en.ini"},
                                 1,
                                 "",
                                 "pelmor: refused: a key may not begin with '[' or ';'\n"},
                                {{"set", "A\nB", "x", "--res", "en.ini"}, 1, "", lineBreak},
                                {{"set", "A", "one\ntwo", "--res", "en.ini"}, 1, "", lineBreak},
                                {{"set", " PADDED", "v", "--res", "en.ini"},
                                 1,
                                 "",
                                 "pelmor: refused: a section name or key may not begin or end "
                                 "with a blank\n"},
                                {{"set", "A", "\xFF", "--res", "en.ini"},
                                 2,
                                 "",
                                 "pelmor: the value is not valid UTF-8\n"},
                            });
    EXPECT_EQ(before, ReadAll(scratch / "en.ini"));
    WriteAll(scratch / "noindex.ini", "[TEXTS]\nA=1\n");
    RunCases(scratch.dir(),
             {
                 {{"set", "A", "2", "--res", "noindex.ini"},
                  1,
                  "",
                  "pelmor: noindex.ini: [INFO] names no text table "
                  "(MAIN_STRING_TABLE); give --table NAME\n"},
                 {{"set", "A", "2", "--res", "noindex.ini", "--table", "TEXTS"}, 0, "", ""},
                 {{"text", "A", "--res", "noindex.ini", "--table", "TEXTS"}, 0, "2\n", ""},
             });
}

// The reason of a failed write is the one that write met, not that of a
// later call. A limit of the file size is real (RLIMIT_FSIZE, set in the
// child); a full disk needs root to make for real, so the fault tool fails
// the write call of the POSIX service with ENOSPC, where a full disk fails it.
TEST(ToolWrite, AFailedWriteTellsTheSystemsReason) {
    struct Row {
        std::vector<std::string> args;
        Child child;
        std::string reason;
    };
    const std::string value(2000, 'v');
    Child sizeLimit;
    sizeLimit.fileSizeLimit = 1024; // above en.ini and any message, below the new content
    Child fullDisk;
    fullDisk.fault = {"write", std::to_string(ENOSPC)};
    Child refusedRename; // a folder whose owner lets nobody replace the file
    refusedRename.fault = {"rename", std::to_string(EACCES)};
    const Row rows[] = {
        {{"set", "--res", "en.ini", "NEW", value}, sizeLimit, "File too large"},
        {{"set", "--res", "en.ini", "NEW", value}, fullDisk, "No space left on device"},
        {{"set", "--res", "en.ini", "TITLE", "x"}, fullDisk, "No space left on device"},
        {{"unset", "--res", "en.ini", "TITLE"}, fullDisk, "No space left on device"},
        {{"set", "--res", "en.ini", "TITLE", "x"}, refusedRename, "Permission denied"},
        {{"unset", "--res", "en.ini", "TITLE"}, refusedRename, "Permission denied"},
    };
    // A write that the system refused is trouble (2), as an unreadable file
    // is, not the "no" (1) of a refused content.
    for (const Row &row : rows) {
        Scratch scratch;
        const Result result = RunTool(scratch.dir(), row.args, {}, row.child);
        EXPECT_EQ(2, result.exit) << Show(row.args) << result.err;
        EXPECT_EQ("pelmor: could not write en.ini: " + row.reason + "\n", result.err)
            << Show(row.args);
        EXPECT_EQ(ReadAll(kExamples + "/en.ini"), ReadAll(scratch / "en.ini")) << Show(row.args);
    }
}

// The library and every command of the tool resolve the index's table name
// alike: a name that fills a path buffer (259 units) may be a longer one cut,
// so neither reads nor writes that table, and the tool says so.
TEST(ToolTables, ToolAndLibraryAgreeOnEveryTableName) {
    struct Row {
        std::size_t length;
        bool named; // whether the library takes the name from the index
    };
    const Row rows[] = {{1, true}, {258, true}, {259, false}, {260, false}, {300, false}};
    for (const Row &row : rows) {
        const test::TempDir dir;
        const std::string name(row.length, 'T');
        std::string content = "[INFO]\nMAIN_STRING_TABLE=";
        content += name;
        content += "\nMAIN_BITMAP_TABLE=B\nMAIN_ICON_TABLE=B\nMAIN_FILE_TABLE=B\n[B]\n[";
        content += name;
        content += "]\nA=x\n";
        const fs::path file = dir.path() / "t.ini";
        WriteAll(file, content);
        const std::string where = "length " + std::to_string(row.length);

        CPelmor object;
        Text path;
        ASSERT_TRUE(FromUtf8(file.string(), path));
        ASSERT_TRUE(object.SetResFilePath(path.data()));
        Text key = u"A";
        PelmorChar *text = object.LoadStringW(nullptr, key.data());
        EXPECT_EQ(row.named, text != nullptr) << where;
        object.ReleaseString(text);

        const Result lookup = RunTool(dir.path().string(), {"text", "A", "--res", "t.ini"});
        EXPECT_EQ(row.named ? 0 : 1, lookup.exit) << where << lookup.err;
        EXPECT_EQ(row.named ? "x\n" : "", lookup.out) << where;
        const std::string refusal = "pelmor: t.ini: MAIN_STRING_TABLE names a table of 259 or "
                                    "more characters, which the library does not take from the "
                                    "index, as it may be a longer name cut; give --table NAME\n";
        EXPECT_EQ(row.named ? "" : refusal, lookup.err) << where;

        const Result list = RunTool(dir.path().string(), {"list", "--res", "t.ini"});
        EXPECT_EQ(row.named ? 0 : 1, list.exit) << where << list.err;
        EXPECT_EQ(row.named, list.out.find("[" + name + "] ;") != std::string::npos) << where;
        EXPECT_EQ(row.named ? "" : refusal, list.err) << where;

        const Result check = RunTool(dir.path().string(), {"check", "t.ini"});
        EXPECT_EQ(row.named ? 0 : 1, check.exit) << where << check.out;
        EXPECT_EQ(row.named, check.out.find("[index-key-missing]") == std::string::npos)
            << where << check.out;

        const Result set = RunTool(dir.path().string(), {"set", "--res", "t.ini", "N", "y"});
        EXPECT_EQ(row.named ? 0 : 1, set.exit) << where << set.err;
        EXPECT_EQ(row.named ? "" : refusal, set.err) << where;
        Text newKey = u"N";
        PelmorChar *written = object.LoadStringW(nullptr, newKey.data());
        EXPECT_EQ(row.named, written != nullptr) << where;
        object.ReleaseString(written);
        if (!row.named) {
            EXPECT_EQ(content, ReadAll(file)) << where;
        }
    }
}

// pelmor text finds a text without the library's index, and stops reading
// once it has it: on files whose shape or encoding the shortcut could read
// otherwise, it prints what LoadStringW returns in-process, or fails where
// that returns null.
TEST(ToolLookup, TextAnswersAsTheLibraryDoes) {
    const std::string index = "[INFO]\nMAIN_STRING_TABLE=Texts\n";
    const std::string many = [] {
        std::string lines;
        for (int i = 0; i < 20000; ++i)
            lines += "K" + std::to_string(i) + "=value " + std::to_string(i) + "\n";
        return lines;
    }();
    const struct {
        const char *name;
        std::string file;
        std::vector<std::string> keys;
        const char *table; // --table, or null for the index's
    } cases[] = {
        {"the index's table, named in another case",
         index + "[TEXTS]\nA=1\n",
         {"A", "a", "B"},
         nullptr},
        {"the index after the table", "[TEXTS]\nA=1\n" + index, {"A"}, nullptr},
        {"the first of duplicate sections and keys",
         index + "[texts]\nA=1\nA=2\n[Texts]\nB=3\n",
         {"A", "B"},
         nullptr},
        {"entries above the first header",
         "A=top\n" + index + "[Texts]\nB=1\n",
         {"A", "B"},
         nullptr},
        {"an empty entry, and one of blanks in quotes",
         index + "[Texts]\nA=\nB=\" \"\n",
         {"A", "B"},
         nullptr},
        {"a text of 259 and one of 600 units",
         index + "[Texts]\nA=" + std::string(259, 'a') + "\nB=" + std::string(600, 'b') + "\n",
         {"A", "B"},
         nullptr},
        {"UTF-8 found before a byte that makes the file Windows-1252",
         index + "[Texts]\nA=caf\xC3\xA9\nB=plain\n" + many + "C=\xE9\n",
         {"A", "B", "C", "K19999"},
         nullptr},
        {"valid UTF-8 throughout",
         index + "[Texts]\nA=caf\xC3\xA9\n" + many,
         {"A", "K10"},
         nullptr},
        {"a name that folds from beyond ASCII",
         index + "[Texts]\n\xC4\xB1=dotless\nI=plain\n",
         {"I", "i"},
         nullptr},
        {"UTF-16LE with a BOM",
         "\xFF\xFE" + test::Utf16Bytes(index + "[Texts]\r\nA=\xC3\xA9t\xC3\xA9\r\n"),
         {"A", "B"},
         nullptr},
        {"a text far into a large file, with --table",
         "[Other]\n" + many + "[Texts]\n" + many,
         {"K19999", "K0"},
         "texts"},
        {"CRLF and lone CR line ends",
         "[INFO]\r\nMAIN_STRING_TABLE=Texts\r[Texts]\r\nA=1\rB=2",
         {"A", "B"},
         nullptr},
    };
    const test::TempDir dir;
    const fs::path file = dir.path() / "t.ini";
    for (const auto &each : cases) {
        WriteAll(file, each.file);
        for (const std::string &key : each.keys) {
            const std::string where = std::string(each.name) + ", key " + key;
            CPelmor object;
            Text path, name, table;
            ASSERT_TRUE(FromUtf8(file.string(), path) && FromUtf8(key, name));
            ASSERT_TRUE(object.SetResFilePath(path.data()));
            if (each.table != nullptr) {
                ASSERT_TRUE(FromUtf8(each.table, table));
            }
            PelmorChar *text =
                object.LoadStringW(each.table != nullptr ? table.data() : nullptr, name.data());
            const std::string expected = text != nullptr ? ToUtf8(Text(text)) + "\n" : "";
            object.ReleaseString(text);
            std::vector<std::string> args = {"text", key, "--res", "t.ini"};
            if (each.table != nullptr)
                args.insert(args.end(), {"--table", each.table});
            const Result lookup = RunTool(dir.path().string(), args);
            EXPECT_EQ(expected, lookup.out) << where;
            EXPECT_EQ(expected.empty() ? 1 : 0, lookup.exit) << where << lookup.err;
        }
    }
}

TEST(ToolTables, MergeLeavesATableTheLibraryCannotNameAlone) {
    const test::TempDir dir;
    const std::string name(259, 'T');
    WriteAll(dir.path() / "t.ini", "[INFO]\nMAIN_STRING_TABLE=" + name + "\n[" + name + "]\nA=x\n");
    const Result merge =
        RunTool(dir.path().string(), {"merge", "t.ini", "--reference", kExamples + "/en.ini"});
    EXPECT_NE(std::string::npos,
              merge.err.find("pelmor: warning: t.ini: MAIN_STRING_TABLE names a table of 259 "
                             "characters, which the library does not take from the index; its "
                             "text entries are not merged\n"))
        << merge.err;
    EXPECT_EQ(std::string::npos, merge.out.find("text TITLE")) << merge.out;
}

// A file larger than the memory the tool may take: every command says so and
// exits 2, rather than dying of an uncaught exception or taking a read that
// ran out of memory for a missing table or key. Each command runs under a
// rising limit of its address space: below what it needs it must say "out of
// memory" and leave the file as it was, from there on do what it does without
// a limit. (AddressSanitizer's own runtime cannot start within such a limit.)
TEST(ToolLimits, TooLittleMemoryIsAnErrorOfItsOwn) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer cannot run within an address-space limit";
#else
    const test::TempDir sources;
    {
        std::ofstream big(sources.path() / "big.ini", std::ios::binary);
        std::ofstream reference(sources.path() / "ref.ini", std::ios::binary);
        const char *const index = "[INFO]\nMAIN_STRING_TABLE=TEXTS\n[TEXTS]\n";
        big << index;
        reference << index;
        for (int i = 0; i < 300000; ++i) {
            reference << 'K' << i << "=Found %d files\n";
            if (i % 1000 != 999)
                big << 'K' << i << "=%d Dateien\n";
        }
    }
    const std::string original = ReadAll(sources.path() / "big.ini");
    // A run in a fresh copy of the files: what it printed and left in big.ini.
    const auto run = [&sources](const std::vector<std::string> &args, const Child &child,
                                std::string &file) {
        const test::TempDir dir;
        fs::copy_file(sources.path() / "big.ini", dir.path() / "big.ini");
        fs::copy_file(sources.path() / "ref.ini", dir.path() / "ref.ini");
        Result result = RunTool(dir.path().string(), args, {}, child);
        file = ReadAll(dir.path() / "big.ini");
        if (fs::exists(dir.path() / "new.ini"))
            file += "\nnew.ini:\n" + ReadAll(dir.path() / "new.ini");
        return result;
    };
    const std::vector<std::vector<std::string>> commands = {
        {"text", "K5", "--res", "big.ini"},
        {"text", "NONE", "--res", "big.ini"},
        {"file", "K5", "--res", "big.ini", "--table", "TEXTS"},
        {"list", "--res", "big.ini"},
        {"list", "TEXTS", "--res", "big.ini"},
        {"set", "K5", "x", "--res", "big.ini"},
        {"unset", "K5", "--res", "big.ini"},
        {"check", "big.ini"},
        {"check", "big.ini", "--reference", "ref.ini", "--statistics"},
        {"check", "big.ini", "--reference", "ref.ini", "--format", "json"},
        {"check", "big.ini", "--reference", "ref.ini", "--format", "sarif"},
        {"merge", "big.ini", "--reference", "ref.ini", "--dry-run"},
        {"merge", "big.ini", "--reference", "ref.ini"},
        {"merge", "new.ini", "--reference", "ref.ini"},
    };
    const rlim_t mebibyte = rlim_t{1} << 20;
    for (const std::vector<std::string> &args : commands) {
        std::string expectedFile;
        const Result expected = run(args, {}, expectedFile);
        bool ranOut = false;
        bool finished = false;
        // The lowest limit lets the tool start (the loader needs about 8 MiB)
        // and leaves too little to hold the file once beside it.
        for (rlim_t limit = 10 * mebibyte; limit <= 400 * mebibyte && !finished;
             limit = limit * 3 / 2) {
            Child child;
            child.addressSpaceLimit = limit;
            std::string file;
            const Result result = run(args, child, file);
            const std::string what =
                Show(args) + " within " + std::to_string(limit / mebibyte) + " MiB: " + result.err;
            // Out of memory in the tool, or in the write, which names the
            // system's reason.
            const bool outOfMemory = result.err.find("out of memory") != std::string::npos ||
                                     result.err.find("Cannot allocate memory") != std::string::npos;
            if (result.exit == 2 && outOfMemory) {
                ranOut = true;
                EXPECT_EQ(original, file) << what;
                continue;
            }
            finished = true;
            EXPECT_EQ(expected.exit, result.exit) << what;
            EXPECT_EQ(expected.err, result.err) << what;
            EXPECT_EQ(expected.out, result.out) << what;
            EXPECT_EQ(expectedFile, file) << what;
        }
        EXPECT_TRUE(ranOut) << Show(args) << " needs less than the lowest limit";
        EXPECT_TRUE(finished) << Show(args) << " ran out of memory at every limit";
    }
#endif
}

// Files that are no regular files are refused at once, without blocking on
// a FIFO or reading a device without end; each failure says why.
TEST(ToolRobust, OnlyRegularFilesAreRead) {
    Scratch scratch;
    const std::string fifo = scratch / "fifo.ini";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    const std::string big = scratch / "big.ini";
    fs::resize_file((WriteAll(big, "[INFO]\n"), big), (std::uintmax_t(256) << 20) + 1);
    const std::string tooLarge = ": larger than 256 MiB, which no resource file is\n";
    RunCases(scratch.dir(),
             {
                 {{"text", "A", "--res", "."},
                  2,
                  "",
                  "pelmor: cannot read .: a directory, not a file\n"},
                 {{"check", "."}, 2, "", "pelmor: cannot read .: a directory, not a file\n"},
                 {{"text", "A", "--res", "fifo.ini"},
                  2,
                  "",
                  "pelmor: cannot read fifo.ini: a FIFO, not a file\n"},
                 {{"check", "en.ini", "--reference", "fifo.ini"},
                  2,
                  "",
                  "pelmor: cannot read fifo.ini: a FIFO, not a file\n"},
                 {{"list", "--res", "/dev/zero"},
                  2,
                  "",
                  "pelmor: cannot read /dev/zero: a device, not a file\n"},
                 {{"check", "big.ini"}, 2, "", "pelmor: cannot read big.ini" + tooLarge},
                 // Every readable file is reported; the missing one makes the run fail.
                 {{"check", "en.ini", "missing.ini", "de.ini"},
                  2,
                  "en.ini: 0 errors, 0 warnings\nde.ini: 0 errors, 0 warnings\n",
                  "pelmor: cannot read missing.ini: No such file or directory\n"},
             });
}

TEST(ToolRobust, StandardInputAndOutput) {
    // "-" reads standard input.
    const Result fromInput =
        RunTool(kExamples, {"check", "-", "--reference", "en.ini"}, {kExamples + "/de.ini", ""});
    EXPECT_EQ(1, fromInput.exit);
    EXPECT_EQ("<stdin>:9:1: error: [TEXTE] lacks text MENU_SAVE, which the reference has "
              "(en.ini:18) [key-missing]\n<stdin>: 1 error, 0 warnings\n",
              fromInput.out);
    // Output that cannot be written fails the command, with the reason.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"text", "TITLE", "--res", "en.ini"},
          std::vector<std::string>{"list", "--res", "en.ini"},
          std::vector<std::string>{"check", "en.ini"}}) {
        const Result full = RunTool(kExamples, args, {"", "/dev/full"});
        EXPECT_EQ(2, full.exit) << Show(args);
        EXPECT_EQ("pelmor: cannot write the output: No space left on device\n", full.err)
            << Show(args);
    }
}

// A reader that stops early (`| head -1`) ends the tool quietly, exit 0, as
// git ends; output that cannot be written for another reason still fails
// (ToolRobust.StandardInputAndOutput).
TEST(ToolRobust, AReaderThatStopsEarlyIsAQuietEnd) {
    Scratch scratch;
    std::string big = kIndex;
    for (int i = 0; i < 20000; ++i)
        big += "KEY_" + std::to_string(i) + "=a text long enough to fill a pipe soon\n";
    WriteAll(scratch / "big.ini", big);
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"list", "--res", "big.ini"},
          std::vector<std::string>{"check", "big.ini", "--format", "json"},
          std::vector<std::string>{"text", "KEY_1", "--res", "big.ini"}}) {
        for (const std::size_t take : {std::size_t{0}, std::size_t{10}}) {
            int pipeFds[2];
            // Close-on-exec: the tool must not hold the reading end itself.
            ASSERT_EQ(0, pipe2(pipeFds, O_CLOEXEC));
            const std::string out = "/dev/fd/" + std::to_string(pipeFds[1]);
            // The reader: a child that takes its bytes, if any, and goes.
            const pid_t reader = take == 0 ? 0 : fork();
            if (reader == 0 && take != 0) {
                char bytes[16];
                _exit(read(pipeFds[0], bytes, take) > 0 ? 0 : 1);
            }
            close(pipeFds[0]);
            const Result result = RunTool(scratch.dir(), args, {"", out});
            if (reader > 0)
                (void)waitpid(reader, nullptr, 0);
            close(pipeFds[1]);
            EXPECT_EQ(0, result.exit) << Show(args) << ", reader took " << take;
            EXPECT_EQ("", result.err) << Show(args);
        }
    }
}

// The README's tool section and docs/tool.md show commands with what they
// print (the build gathers both into the one section that PELMOR_README
// names); each runs as written, in a copy of the repository's examples, in
// the order shown.
struct ShownCommand {
    std::vector<std::string> args;
    int exit = 0;
    std::vector<std::string> out; // the lines shown; "..." ends a prefix
};

// The words of a shell line with single quotes, as the README writes them.
std::vector<std::string> ShellWords(const std::string &line) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    bool inWord = false;
    for (const char c : line) {
        if (c == '\'') {
            quoted = !quoted;
            inWord = true;
        } else if (c == ' ' && !quoted) {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(word);
    return words;
}

std::vector<ShownCommand> ReadmeToolCommands() {
    const std::string readme = ReadAll(PELMOR_README);
    const std::size_t begin = readme.find("## The `pelmor` tool");
    const std::size_t end = readme.find("\n## ", begin + 1);
    std::istringstream section(readme.substr(begin, end - begin));
    std::vector<ShownCommand> commands;
    bool inShell = false;
    for (std::string line; std::getline(section, line);) {
        if (line.compare(0, 3, "```") == 0) {
            inShell = line == "```sh";
            continue;
        }
        if (!inShell)
            continue;
        if (line.compare(0, 9, "$ pelmor ") == 0) {
            ShownCommand command;
            const std::size_t comment = line.find("  #");
            const std::size_t exit = line.find("(exit ", comment);
            if (comment != std::string::npos && exit != std::string::npos)
                command.exit = line[exit + 6] - '0';
            command.args =
                ShellWords(line.substr(9, comment == std::string::npos ? comment : comment - 9));
            commands.push_back(command);
        } else if (!commands.empty()) {
            commands.back().out.push_back(line);
        }
    }
    return commands;
}

TEST(ToolReadme, CommandsWorkAsShown) {
    Scratch scratch;
    fs::create_directories(scratch / "examples");
    fs::copy(kExamples, scratch / "examples/resources", fs::copy_options::recursive);
    fs::create_directories(scratch / "tests/tool/fixtures");
    fs::copy(kFixtures + "/codepages", scratch / "tests/tool/fixtures/codepages");
    const std::vector<ShownCommand> commands = ReadmeToolCommands();
    ASSERT_GE(commands.size(), 10u);
    for (const ShownCommand &command : commands) {
        const Result result = RunTool(scratch.dir(), command.args);
        EXPECT_EQ(command.exit, result.exit) << Show(command.args) << "\n" << result.err;
        std::string shown;
        bool prefix = false;
        for (const std::string &line : command.out) {
            if (line == "...") {
                prefix = true;
                break;
            }
            shown += line + "\n";
        }
        EXPECT_EQ(shown, prefix ? result.out.substr(0, shown.size()) : result.out)
            << Show(command.args);
    }
}

} // namespace
} // namespace pelmor::tool
