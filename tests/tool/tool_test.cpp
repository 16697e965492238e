// The pelmor tool end to end: each case runs the built program in a fixture
// directory and compares its exit code, stdout and stderr.
#include "check.h"
#include "pelmor.h"
#include "support/temp_dir.h"
#include "tool/json.h"
#include "utf.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace pelmor::tool {
namespace {

namespace fs = std::filesystem;

const std::string kExamples = PELMOR_EXAMPLES;
const std::string kFixtures = PELMOR_TOOL_FIXTURES;

struct Result {
    int exit = -1;
    std::string out;
    std::string err;
};

std::string ReadAll(const fs::path &path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void WriteAll(const fs::path &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Where the tool's standard input and output go: files, so that no pipe can
// fill up and block it. Empty: /dev/null and a file that RunTool reads back.
struct Streams {
    std::string in;
    std::string out;
};

// What the child is besides its streams: the tool, or the fault tool with the
// call to fail and its errno (tests/tool/fault_tool.cpp), a limit of the
// size of the files it writes (RLIMIT_FSIZE) and one of its address space
// (RLIMIT_AS).
struct Child {
    std::vector<std::string> fault; // empty: the tool itself
    rlim_t fileSizeLimit = RLIM_INFINITY;
    rlim_t addressSpaceLimit = RLIM_INFINITY;
};

// Runs the tool with args in directory cwd.
Result RunTool(const std::string &cwd, const std::vector<std::string> &args,
               const Streams &streams = {}, const Child &how = {}) {
    const test::TempDir capture;
    const fs::path out = streams.out.empty() ? capture.path() / "out" : fs::path(streams.out);
    const fs::path err = capture.path() / "err";
    const std::string in = streams.in.empty() ? "/dev/null" : streams.in;
    const pid_t child = fork();
    if (child == 0) {
        const int inFd = open(in.c_str(), O_RDONLY);
        const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (inFd < 0 || outFd < 0 || errFd < 0 || chdir(cwd.c_str()) != 0)
            _exit(126);
        dup2(inFd, 0);
        dup2(outFd, 1);
        dup2(errFd, 2);
        const rlimit limit{how.fileSizeLimit, how.fileSizeLimit};
        if (how.fileSizeLimit != RLIM_INFINITY && setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(126);
        const rlimit space{how.addressSpaceLimit, how.addressSpaceLimit};
        if (how.addressSpaceLimit != RLIM_INFINITY && setrlimit(RLIMIT_AS, &space) != 0)
            _exit(126);
        const char *program = how.fault.empty() ? PELMOR_TOOL : PELMOR_FAULT_TOOL;
        std::vector<char *> argv{const_cast<char *>(program)};
        for (const std::string &arg : how.fault)
            argv.push_back(const_cast<char *>(arg.c_str()));
        for (const std::string &arg : args)
            argv.push_back(const_cast<char *>(arg.c_str()));
        argv.push_back(nullptr);
        execv(program, argv.data());
        _exit(127);
    }
    Result result;
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
        result.exit = WEXITSTATUS(status);
    result.out = streams.out.empty() ? ReadAll(out) : std::string();
    result.err = ReadAll(err);
    return result;
}

struct Case {
    std::vector<std::string> args;
    int exit;
    std::string out; // exact
    std::string err; // exact
};

std::string Show(const std::vector<std::string> &args) {
    std::string line = "pelmor";
    for (const std::string &arg : args)
        line += " " + arg;
    return line;
}

void RunCases(const std::string &cwd, const std::vector<Case> &cases) {
    for (const Case &c : cases) {
        const Result result = RunTool(cwd, c.args);
        EXPECT_EQ(c.exit, result.exit) << Show(c.args);
        EXPECT_EQ(c.out, result.out) << Show(c.args);
        EXPECT_EQ(c.err, result.err) << Show(c.args);
    }
}

// A scratch directory holding copies of the example files, for writes.
class Scratch {
  public:
    Scratch() {
        fs::copy_file(kExamples + "/en.ini", dir_.path() / "en.ini");
        fs::copy_file(kExamples + "/de.ini", dir_.path() / "de.ini");
    }
    std::string dir() const { return dir_.path().string(); }
    fs::path operator/(const char *name) const { return dir_.path() / name; }

  private:
    test::TempDir dir_;
};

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
    const Row rows[] = {
        {{"set", "--res", "en.ini", "NEW", value}, sizeLimit, "File too large"},
        {{"set", "--res", "en.ini", "NEW", value}, fullDisk, "No space left on device"},
        {{"set", "--res", "en.ini", "TITLE", "x"}, fullDisk, "No space left on device"},
        {{"unset", "--res", "en.ini", "TITLE"}, fullDisk, "No space left on device"},
    };
    for (const Row &row : rows) {
        Scratch scratch;
        const Result result = RunTool(scratch.dir(), row.args, {}, row.child);
        EXPECT_EQ(1, result.exit) << Show(row.args) << result.err;
        EXPECT_EQ("pelmor: could not write en.ini: " + row.reason + "\n", result.err)
            << Show(row.args);
        EXPECT_EQ(ReadAll(kExamples + "/en.ini"), ReadAll(scratch / "en.ini")) << Show(row.args);
    }
}

// init makes its file as every write does (under the writers' lock, by
// rename, with the file and its folder flushed), so a failure at any of
// those steps leaves no file and nothing beside it, with its reason.
TEST(ToolInit, AFailedCreationLeavesNothing) {
    const struct {
        const char *call;
        int error;
        const char *reason;
    } faults[] = {{"write", ENOSPC, "No space left on device"},
                  {"fsync", EIO, "Input/output error"},
                  {"rename", EIO, "Input/output error"}};
    for (const auto &fault : faults) {
        Scratch scratch;
        Child child;
        child.fault = {fault.call, std::to_string(fault.error)};
        const Result result = RunTool(scratch.dir(), {"init", "new.ini"}, {}, child);
        EXPECT_EQ(2, result.exit) << fault.call << ": " << result.err;
        EXPECT_EQ(std::string("pelmor: cannot create new.ini: ") + fault.reason + "\n", result.err)
            << fault.call;
        EXPECT_FALSE(fs::exists(scratch / "new.ini")) << fault.call;
        for (const fs::directory_entry &entry : fs::directory_iterator(scratch.dir()))
            EXPECT_EQ(std::string::npos, entry.path().filename().string().find(".pelmor-"))
                << fault.call << ": " << entry.path();
    }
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
        for (rlim_t limit = 12 * mebibyte; limit <= 400 * mebibyte && !finished;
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
        "de.ini:15:8: warning: text CANCEL is the same as in the reference: not translated "
        "yet? [same-as-reference]\n"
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
                  joined + save + rest + "de.ini: 2 errors, 4 warnings\n",
                  ""},
                 {{"check", "de.ini", "--reference", "en.ini", "--placeholders",
                   "formatmessage,printf,brace"},
                  1,
                  joined + save + rest + "de.ini: 2 errors, 4 warnings\n",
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
                      rest + "de.ini: 2 errors, 4 warnings\n",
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

// A plain INI translation file (an installer's) has no index: each section
// of the reference is compared with the translation's of the same name, in
// any letter case, a note says so once, and no index is asked of either.
// The gaps are a key and a whole section; a section of its own is extra.
TEST(ToolSections, APlainIniFileIsComparedSectionBySection) {
    const std::string note = "de.ini:1:1: note: the reference en.ini has no index section [INFO]: "
                             "each of its sections is compared with the section of the same name "
                             "here, as texts [no-index]\n";
    const std::string findings =
        "de.ini:1:1: error: no section [Tasks], which the reference has with 1 key (en.ini:18) "
        "[key-missing]\n"
        "de.ini:7:15: warning: text SetupAppTitle is the same as in the reference: not "
        "translated yet? [same-as-reference]\n"
        "de.ini:12:15: error: text FinishedLabel: placeholders differ from the reference: insert "
        "1 is %1 (string) in the reference and missing here [placeholder-mismatch]\n"
        "de.ini:13:1: warning: text Obsolete is not in the reference's [Messages] [key-extra]\n"
        "de.ini:15:1: error: [CustomMessages] lacks text CreateDesktopIcon, which the reference "
        "has (en.ini:16) [key-missing]\n"
        "de.ini:18:1: warning: section [Old] (1 key) is not in the reference [key-extra]\n"
        "de.ini: 3 errors, 3 warnings\n";
    // The empty ReadyMemo of both is untranslated, as msgfmt counts it, not unchanged.
    const std::string statistics =
        "de.ini: 7 translated, 1 untranslated, 1 unchanged, 2 missing, 2 extra\n";
    RunCases(kFixtures + "/sections",
             {
                 {{"check", "de.ini", "en.ini", "--reference", "en.ini", "--statistics"},
                  1,
                  note + findings + "en.ini: 0 errors, 0 warnings\n",
                  statistics},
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
        {"comments.ini", "; nothing yet\nA=before any section\n", plain},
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
    const std::string bom = "utf8-bom.ini:1:1: warning: UTF-8 BOM: Windows does not recognise "
                            "it and reads it as part of the first line [utf8-bom]\n"
                            "utf8-bom.ini:9:7: SEVERITY: text TITLE: Windows reads it as "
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
             as(bom, "error") + "utf8-bom.ini: 1 error, 1 warning\n",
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
    RunCases(
        kExamples,
        {
            {{"check", "en.ini", "--reference", "missing.ini"},
             2,
             "",
             "pelmor: cannot read missing.ini: No such file or directory\n"},
            {{"check", "en.ini", "--format", "xml"},
             2,
             "",
             "pelmor: check: --format is text, json or sarif, not 'xml'\n"},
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
             "[--format text|json|sarif] [--werror]\n                    [--placeholders LIST] "
             "[--disable ID]... [--enable ID]...\n                    [--statistics] [--codepage "
             "N] [--target linux|windows]\nRun "
             "'pelmor check --help' for usage.\n"},
        });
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

// An index that names four tables, and the three that hold nothing here; a
// text table follows.
const std::string kIndex =
    "[INFO]\nMAIN_STRING_TABLE=TEXTS\nMAIN_BITMAP_TABLE=B\nMAIN_ICON_TABLE=I\n"
    "MAIN_FILE_TABLE=F\n[B]\n[I]\n[F]\n[TEXTS]\n";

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

// One fixture before and after the merge: a dry run changes nothing, the
// merge gives the after file byte for byte, and then nothing is missing. The
// reference is the fixture's NAME.reference where it has one, else the
// example's en.ini.
void ExpectMergedLikeTheFixture(const std::string &dir, const std::string &name) {
    const std::string own = kFixtures + "/merge/" + name + ".reference";
    const std::string reference = fs::exists(own) ? own : kExamples + "/en.ini";
    const std::string before = kFixtures + "/merge/" + name + ".ini";
    const std::string file = (fs::path(dir) / (name + "-translation.ini")).string();
    fs::copy_file(before, file);
    const Result dryRun = RunTool(dir, {"merge", file, "--reference", reference, "--dry-run"});
    EXPECT_EQ(1, dryRun.exit) << name;
    EXPECT_NE(std::string::npos, dryRun.out.find(": would add text TITLE to ")) << dryRun.out;
    EXPECT_EQ(ReadAll(before), ReadAll(file)) << name;

    const Result merge = RunTool(dir, {"merge", file, "--reference", reference});
    EXPECT_EQ(0, merge.exit) << merge.err;
    EXPECT_EQ(ReadAll(kFixtures + "/merge/" + name + ".merged"), ReadAll(file)) << name;
    // Merged, the translation lacks nothing: check finds only untranslated texts.
    const Result check =
        RunTool(dir, {"check", file, "--reference", reference, "--disable", "same-as-reference"});
    EXPECT_EQ(0, check.exit) << check.out;
    const Result again = RunTool(dir, {"merge", file, "--reference", reference, "--dry-run"});
    EXPECT_EQ(0, again.exit) << again.out;
    EXPECT_EQ("", again.out);
}

// merge adds what the translation lacks and keeps every other byte: the
// fixtures hold each file before and after, in UTF-8 with CRLF and without a
// final line end, and in UTF-16LE with BOM.
// Translations in legacy code pages (tests/tool/fixtures/codepages): each byte
// is judged in the encoding the file is read in, so a correct Windows-1252
// translation gives no error, and one broken byte of a UTF-8 file gives one.
TEST(ToolCodePage, AByteIsInvalidOnlyInTheEncodingTheFileIsReadIn) {
    const std::string dir = kFixtures + "/codepages";
    const std::string hint = "note: the file is read as Windows-1252, but its text looks like ";
    struct Row {
        std::vector<std::string> args;
        int exit;
        std::vector<std::string> present; // each in the output
        std::vector<std::string> absent;  // none in it
    };
    const std::vector<Row> rows = {
        {{"de.ini"}, 0, {"de.ini: 0 errors, 2 warnings\n"}, {": error: ", "[codepage-hint]"}},
        {{"fr.ini"}, 0, {"fr.ini: 0 errors, 2 warnings\n"}, {": error: ", "[codepage-hint]"}},
        // Read as Windows-1252, its "Ä" (C3 84) is "Ã„", a quote without its pair.
        {{"broken-utf8.ini"},
         1,
         {"broken-utf8.ini:11:6: warning: text SAVE: quotes do not pair up as in the reference: "
          "1 double quote here [quote-mismatch]\n",
          "broken-utf8.ini:13:56: error: byte 0xC3 is not valid UTF-8 [invalid-encoding]\n"
          "broken-utf8.ini: 1 error, 2 warnings\n"},
         {"[codepage-hint]"}},
        {{"ru.ini"},
         0,
         {"ru.ini:1:3: " + hint + "Cyrillic in Windows-1251", "--codepage 1251 ["},
         {}},
        {{"ru.ini", "--codepage", "1251"},
         0,
         {"ru.ini: 0 errors, 1 warning\n"},
         {"[codepage-hint]"}},
        // Read as Windows-1252, a Shift-JIS file holds bytes that 1252 lacks.
        {{"ja.ini"},
         1,
         {"ja.ini:1:3: " + hint + "Japanese in Shift-JIS",
          "ja.ini:9:20: error: byte 0x81 is no character of Windows-1252 [invalid-encoding]\n"},
         {}},
        {{"ja.ini", "--codepage", "932"},
         0,
         {"ja.ini: 0 errors, 1 warning\n"},
         {"[codepage-hint]"}},
        {{"pl.ini"}, 0, {"pl.ini:9:13: " + hint + "Central European", "--codepage 1250 ["}, {}},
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

TEST(ToolMerge, AddsTheMissingKeysAndKeepsEveryOtherByte) {
    Scratch scratch;
    ExpectMergedLikeTheFixture(scratch.dir(), "fr");
    ExpectMergedLikeTheFixture(scratch.dir(), "de");
}

// New lines take the line end of most of the file's lines, as every write of
// the profile service does, not that of its first line; in a file of CRs the
// line before an LF ends in CRLF, so that the LF still ends a blank line.
TEST(ToolMerge, NewLinesTakeTheMostCommonLineEnd) {
    Scratch scratch;
    ExpectMergedLikeTheFixture(scratch.dir(), "line-ends");
    ExpectMergedLikeTheFixture(scratch.dir(), "cr-line-ends");
}

// A key that opens a group in the reference goes below the translation's
// blank line and comment of that group, not above them at the end of the
// group before; a group that the translation lacks comes with the
// reference's blank line and comment, in the translation's encoding and
// line end; an ignore comment stays with the entry it stood above.
TEST(ToolMerge, KeepsTheReferencesGrouping) {
    Scratch scratch;
    ExpectMergedLikeTheFixture(scratch.dir(), "grouping");
    const std::string file = scratch.dir() + "/grouping-translation.ini";
    const Result check =
        RunTool(scratch.dir(), {"check", file, "--reference",
                                kFixtures + "/merge/grouping.reference", "--disable", "utf8-bom"});
    EXPECT_NE(std::string::npos, check.out.find(" text ABOUT is the same as in the reference"))
        << check.out;
    EXPECT_EQ(std::string::npos, check.out.find("BUTTON_OK")) << check.out;

    // A new translation has every group of the reference: it is the
    // reference but for the comment above its index.
    const std::string reference = ReadAll(kFixtures + "/merge/grouping.reference");
    const Result created = RunTool(scratch.dir(), {"merge", "new.ini", "--reference",
                                                   kFixtures + "/merge/grouping.reference"});
    EXPECT_EQ(0, created.exit) << created.err;
    EXPECT_EQ(reference.substr(reference.find("[INFO]")), ReadAll(scratch / "new.ini"));
}

// A table that the translation lacks goes after every line that the merge
// puts at the file's end, so that those stay in the table they belong to.
TEST(ToolMerge, NewTablesFollowTheLinesAddedAtTheEnd) {
    Scratch scratch;
    WriteAll(scratch / "t.ini", "[INFO]\nMAIN_STRING_TABLE=T\nMAIN_BITMAP_TABLE=B\n"
                                "MAIN_ICON_TABLE=ICONS\nMAIN_FILE_TABLE=FILES\n\n"
                                "[ICONS]\nAPP=app.ico\n\n[FILES]\nHELP=help.txt\n\n[B]");
    const Result merge = RunTool(scratch.dir(), {"merge", "t.ini", "--reference", "en.ini"});
    EXPECT_EQ(0, merge.exit) << merge.err;
    EXPECT_EQ("[INFO]\nMAIN_STRING_TABLE=T\nMAIN_BITMAP_TABLE=B\nMAIN_ICON_TABLE=ICONS\n"
              "MAIN_FILE_TABLE=FILES\n\n[ICONS]\nAPP=app.ico\n\n[FILES]\nHELP=help.txt\n\n[B]\n"
              "LOGO=logo.bmp\n\n[T]\nTITLE=Pelmor example\nGREETING=Hello, %s!\n"
              "FILES_FOUND=%d files found in %s.\nDISK_FREE=%5.2f MB free (%d%%)\n"
              "PROGRESS=%1 of %2 done\nABOUT=About {0}, version {1}\nMENU_FILE=&File\n"
              "MENU_OPEN=&Open...\nMENU_SAVE=&Save\nMENU_EXIT=E&xit\n",
              ReadAll(scratch / "t.ini"));
}

TEST(ToolMerge, CreatesAMissingTranslationInTheReferenceEncoding) {
    Scratch scratch;
    RunCases(scratch.dir(),
             {
                 {{"merge", "fr.ini", "--reference", "de.ini"},
                  0,
                  "fr.ini: added the index section [INFO] (de.ini:3)\n"
                  "fr.ini: added the table [TEXTE] with 9 entries (de.ini:9)\n"
                  "fr.ini: added the table [BILDER] with 1 entry (de.ini:20)\n"
                  "fr.ini: added the table [SYMBOLE] with 1 entry (de.ini:23)\n"
                  "fr.ini: added the table [DATEIEN] with 1 entry (de.ini:26)\n",
                  ""},
                 {{"text", "GREETING", "--res", "fr.ini"}, 0, "Hallo, %s!\n", ""},
                 {{"merge", "es.ini", "--reference", "en.ini", "--dry-run"},
                  1,
                  "es.ini: would add the index section [INFO] (en.ini:3)\n"
                  "es.ini: would add the table [TEXTS] with 10 entries (en.ini:9)\n"
                  "es.ini: would add the table [BITMAPS] with 1 entry (en.ini:21)\n"
                  "es.ini: would add the table [ICONS] with 1 entry (en.ini:24)\n"
                  "es.ini: would add the table [FILES] with 1 entry (en.ini:27)\n",
                  ""},
                 {{"merge", "fr.ini"}, 2, "", "pelmor: merge: --reference REF is required\n"},
                 {{"merge", "-", "--reference", "en.ini"},
                  2,
                  "",
                  "pelmor: merge: the translation is written back, so it must be a file, not "
                  "'-'\n"},
             });
    EXPECT_EQ(
        0u,
        ReadAll(scratch / "fr.ini").find(std::string("\xFF\xFE[\0I\0N\0F\0O\0]\0\r\0\n\0", 18)));
    EXPECT_FALSE(fs::exists(scratch / "es.ini"));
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

// merge replaces the file that a link names, and the file keeps its mode.
TEST(ToolMerge, KeepsLinksAndPermissions) {
    Scratch scratch;
    fs::create_directories(scratch / "real");
    fs::copy_file(kFixtures + "/merge/fr.ini", scratch / "real/fr.ini");
    fs::permissions(scratch / "real/fr.ini",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("real/fr.ini", scratch / "fr.ini");
    const Result merge =
        RunTool(scratch.dir(), {"merge", "fr.ini", "--reference", kExamples + "/en.ini"});
    EXPECT_EQ(0, merge.exit) << merge.err;
    EXPECT_TRUE(fs::is_symlink(scratch / "fr.ini"));
    EXPECT_EQ(ReadAll(kFixtures + "/merge/fr.merged"), ReadAll(scratch / "real/fr.ini"));
    EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
              fs::status(scratch / "real/fr.ini").permissions() & fs::perms::all);
    // No temporary file is left beside it.
    EXPECT_EQ(1, std::distance(fs::directory_iterator(scratch / "real"), fs::directory_iterator()));
}

// A translation with a second name (a hard link) cannot be replaced by a
// rename, so merge writes it in place: both names then read the merged
// file, which is the same file as before, and no companion is left.
TEST(ToolMerge, WritesAFileOfTwoNamesInPlace) {
    Scratch scratch;
    fs::create_directories(scratch / "real");
    fs::copy_file(kFixtures + "/merge/fr.ini", scratch / "real/fr.ini");
    fs::create_hard_link(scratch / "real/fr.ini", scratch / "real/copy.ini");
    struct stat before {};
    ASSERT_EQ(0, stat((scratch / "real/fr.ini").c_str(), &before));
    const Result merge =
        RunTool(scratch.dir(), {"merge", "real/fr.ini", "--reference", kExamples + "/en.ini"});
    EXPECT_EQ(0, merge.exit) << merge.err;
    EXPECT_EQ(ReadAll(kFixtures + "/merge/fr.merged"), ReadAll(scratch / "real/fr.ini"));
    EXPECT_EQ(ReadAll(kFixtures + "/merge/fr.merged"), ReadAll(scratch / "real/copy.ini"));
    struct stat after {};
    ASSERT_EQ(0, stat((scratch / "real/fr.ini").c_str(), &after));
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(2, std::distance(fs::directory_iterator(scratch / "real"), fs::directory_iterator()));
}

// merge reads and writes under the writers' lock, so processes writing the
// translation back to back through the library cannot starve it: each merge
// succeeds at its first run, and loses none of their entries. The file is
// large, so that a merge that read without the lock would nearly always find
// it changed by the time it writes.
TEST(ToolMerge, CompletesBesideBusyWriters) {
    constexpr int kWriters = 4;
    constexpr int kRounds = 3;
    std::string filler = "\n[FILL]\n";
    for (int i = 0; i < 20000; ++i)
        filler += "fill" + std::to_string(i) + "=some filler text\n";
    const std::string reference = kExamples + "/en.ini";
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Scratch scratch;
        const fs::path file = scratch / "fr.ini";
        std::string content = ReadAll(kFixtures + "/merge/fr.ini");
        content += filler;
        WriteAll(file, content);
        Text path;
        ASSERT_TRUE(FromUtf8(file.string(), path));
        // The writers stop when the end of the pipe they hold is closed.
        int running[2];
        ASSERT_EQ(0, pipe(running));
        std::vector<pid_t> writers;
        for (int w = 0; w < kWriters; ++w) {
            const pid_t pid = fork();
            if (pid == 0) {
                close(running[1]);
                CPelmor object;
                object.SetResFilePath(path.data());
                Text key = u"busy" + Text(1, static_cast<PelmorChar>(u'0' + w));
                Text table = u"BUSY";
                int failed = 0;
                for (int i = 0;; ++i) {
                    pollfd stop{running[0], POLLIN, 0};
                    if (poll(&stop, 1, 0) != 0)
                        break;
                    Text value(1, static_cast<PelmorChar>(u'0' + i % 10));
                    failed += object.SaveString(table.data(), key.data(), value.data()) ? 0 : 1;
                }
                _exit(failed == 0 ? 0 : 1);
            }
            writers.push_back(pid);
        }
        close(running[0]);
        // Every writer has written once before the merge runs.
        for (bool all = false; !all;) {
            const std::string now = ReadAll(file);
            all = true;
            for (int w = 0; w < kWriters; ++w)
                all = all && now.find("busy" + std::to_string(w) + "=") != std::string::npos;
        }
        const Result merge = RunTool(scratch.dir(), {"merge", "fr.ini", "--reference", reference});
        close(running[1]);
        for (const pid_t pid : writers) {
            int status = 0;
            ASSERT_EQ(pid, waitpid(pid, &status, 0));
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed";
        }
        EXPECT_EQ(0, merge.exit) << merge.err;
        EXPECT_NE(std::string::npos, merge.out.find("fr.ini: added text TITLE to ")) << merge.out;
        const Result again =
            RunTool(scratch.dir(), {"merge", "fr.ini", "--reference", reference, "--dry-run"});
        EXPECT_EQ(0, again.exit) << again.out;
        const std::string merged = ReadAll(file);
        for (int w = 0; w < kWriters; ++w)
            EXPECT_NE(std::string::npos, merged.find("busy" + std::to_string(w) + "=")) << w;
    }
}

// The README's first write works as written, on a file that init made.
TEST(ToolInit, MakesAFileThatSetWritesInto) {
    Scratch scratch;
    RunCases(scratch.dir(),
             {
                 {{"set", "GREETING", "Hi, %s!", "--res", "my.ini"},
                  2,
                  "",
                  "pelmor: cannot read my.ini: No such file or directory ('pelmor init my.ini' "
                  "makes a new one)\n"},
                 {{"init", "my.ini"}, 0, "", ""},
                 {{"set", "GREETING", "Hi, %s!", "--res", "my.ini"}, 0, "", ""},
                 {{"text", "GREETING", "--res", "my.ini"}, 0, "Hi, %s!\n", ""},
                 {{"check", "my.ini"}, 0, "my.ini: 0 errors, 0 warnings\n", ""},
                 {{"init", "my.ini"}, 1, "", "pelmor: cannot create my.ini: File exists\n"},
                 {{"init", "wide.ini", "--encoding", "utf-16le"}, 0, "", ""},
                 {{"set", "GRUSS", "Grüß dich", "--res", "wide.ini"}, 0, "", ""},
                 {{"text", "GRUSS", "--res", "wide.ini"}, 0, "Grüß dich\n", ""},
                 {{"init", "x.ini", "--encoding", "latin1"},
                  2,
                  "",
                  "pelmor: init: --encoding is utf-8 or utf-16le, not 'latin1'\n"},
             });
    EXPECT_EQ(
        "[INFO]\nMAIN_STRING_TABLE=TEXTS\nMAIN_BITMAP_TABLE=BITMAPS\nMAIN_ICON_TABLE=ICONS\n"
        "MAIN_FILE_TABLE=FILES\n\n[TEXTS]\nGREETING=Hi, %s!\n\n[BITMAPS]\n\n[ICONS]\n\n[FILES]\n",
        ReadAll(scratch / "my.ini"));
    EXPECT_EQ(0u, ReadAll(scratch / "wide.ini").find("\xFF\xFE[\0"));
    // Made as every write is: whole under its name, nothing left beside it.
    for (const fs::directory_entry &entry : fs::directory_iterator(scratch.dir()))
        EXPECT_EQ(std::string::npos, entry.path().filename().string().find(".pelmor-"))
            << entry.path();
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

// The README's tool section shows commands with what they print; each runs
// as written, in a copy of the repository's examples, in the order shown.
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

// Placeholders compared as a format checker compares them: by argument
// number and type, whatever the flags, width, precision or order.
TEST(ToolCheckMarks, PlaceholderPairs) {
    struct Pair {
        std::u16string translation, reference;
        std::string difference; // empty: they match
    };
    const std::vector<Pair> pairs = {
        // The same arguments, written differently.
        {u"%i Dateien", u"%d files", ""},
        {u"%3s", u"%2s", ""},
        {u"%-10s|", u"%s|", ""},
        {u"%.1f MB", u"%5.2f MB", ""},
        {u"%lf", u"%f", ""},
        {u"%1$s %2$g", u"%s %g", ""},
        {u"%2$s von %1$s", u"%s of %s", ""},
        {u"%x", u"%X", ""},
        {u"100%% sicher, 50% Rabatt", u"100%% sure, 50% off", ""},
        {u"%*d", u"%*d", ""},
        {u"%2 von %1", u"%1 of %2", ""},
        {u"%1!d! Dateien", u"%1!i! files", ""},
        {u"{1} und {0}", u"{0} and {1}", ""},
        {u"{0:N2} MB", u"{0} MB", ""},
        {u"Hallo {name}", u"Hello {name}", ""},
        {u"{{0}} bleibt", u"{{0}} stays", ""},
        // Different arguments.
        {u"%d", u"%s", "argument 1 is %d (int) here, %s (string) in the reference"},
        {u"%s", u"%s %d", "argument 2 is %d (int) in the reference and missing here"},
        {u"%s %s", u"%s", "argument 2 is %s (string) here and not in the reference"},
        {u"%2$d %1$s", u"%s %s", "argument 2 is %2$d (int) here, %s (string) in the reference"},
        {u"%ld", u"%d", "argument 1 is %ld (l int) here, %d (int) in the reference"},
        {u"%d", u"%*d", "argument 2 is %*d (int) in the reference and missing here"},
        {u"%1!d!", u"%1!s!", "insert 1 is %1!d! (int) here, %1!s! (string) in the reference"},
        {u"%1", u"%1 %2", "insert 2 is %2 (string) in the reference and missing here"},
        {u"{nom}", u"{name}",
         "{nom} is not in the reference; {name} of the reference is missing here"},
        {u"{0}", u"{0} {1}", "{1} of the reference is missing here"},
        // FormatMessage escapes are no arguments: %n and %t are a line break and
        // a tab, %0, %. and %! a character, whatever follows them.
        {u"%1 Dateien%n", u"%1 files%n", ""},
        {u"%n%1", u"%1%n", ""},
        {u"%tname %1", u"%1", ""},
        {u"Fertig%.%0", u"Done%!", ""},
        {u"%ndone", u"%s done", "argument 1 is %s (string) in the reference and missing here"},
        // Korean particles after an insert, and inserts that change places.
        {u"%1을(를) %2에 복사", u"Copy %1 to %2", ""},
        {u"%2에서 %1", u"%1 from %2", ""},
        // A placeholder right after an accelerator is compared too.
        {u"&Speichern", u"Save &%1", "insert 1 is %1 (string) in the reference and missing here"},
        {u"&%d Dateien", u"&%d files", ""},
        {u"&Dateien", u"&%d files", "argument 1 is %d (int) in the reference and missing here"},
        {u"&{0} öffnen", u"Open &{0}", ""},
    };
    for (const Pair &pair : pairs)
        EXPECT_EQ(pair.difference, DescribePlaceholderDifference(FindMarks(pair.translation),
                                                                 FindMarks(pair.reference)))
            << ToUtf8(pair.translation) << " against " << ToUtf8(pair.reference);
}

TEST(ToolCheckMarks, Accelerators) {
    const std::vector<std::pair<std::u16string, std::vector<std::string>>> rows = {
        {u"E&xit", {"&x"}},
        {u"Fish && Chips & more", {}},
        {u"&Datei &Öffnen", {"&D", "&Ö"}},
        {u"&%1 Kopien", {"&%1"}},
        {u"Datei &%d", {"&%d"}},
        {u"&%n", {"&%n"}},
        {u"&{name}", {"&{name}"}},
        {u"&%", {"&%"}},
    };
    for (const auto &[text, accelerators] : rows)
        EXPECT_EQ(accelerators, FindMarks(text).accelerators) << ToUtf8(text);
}

// A style left out of --placeholders is plain text; printf's %n counts as a
// placeholder only where FormatMessage, whose %n is a line break, is no style.
TEST(ToolCheckMarks, PlaceholderStyles) {
    struct Row {
        std::string styles;
        std::u16string translation, reference;
        std::string difference;
    };
    const std::vector<Row> rows = {
        {"printf", u"%1 Dateien", u"%2 files", ""},
        {"printf", u"{1}", u"{0}", ""},
        {"printf", u"%d", u"%s", "argument 1 is %d (int) here, %s (string) in the reference"},
        {"formatmessage", u"%d", u"%s", ""},
        {"formatmessage", u"%2", u"%1",
         "insert 1 is %1 (string) in the reference and missing here; insert 2 is %2 (string) "
         "here and not in the reference"},
        {"brace", u"%d %2", u"%s %1", ""},
        {"brace", u"{1}", u"{0}",
         "{1} is not in the reference; {0} of the reference is missing here"},
        {"printf,brace", u"Zeile%n", u"Line%n",
         "%n is printf's count pointer, which writes to memory: a translation may not hold it"},
        {"printf,formatmessage", u"Zeile%n", u"Line%n", ""},
    };
    for (const Row &row : rows) {
        PlaceholderStyles styles;
        std::string error;
        ASSERT_TRUE(ParsePlaceholderStyles(row.styles, styles, error)) << row.styles << error;
        EXPECT_EQ(row.difference, DescribePlaceholderDifference(FindMarks(row.translation, styles),
                                                                FindMarks(row.reference, styles)))
            << row.styles << ": " << ToUtf8(row.translation) << " against "
            << ToUtf8(row.reference);
    }
}

// FormatMessage's line breaks and tabs are counted as escapes, once each.
TEST(ToolCheckMarks, FormatMessageEscapes) {
    const TextMarks marks = FindMarks(u"%1%n%tZeile%n%r 100%% %n");
    EXPECT_EQ((std::map<std::string, int>{{"%n", 3}, {"%r", 1}, {"%t", 1}}), marks.escapes);
    EXPECT_EQ(1U, marks.inserts.size());
    EXPECT_TRUE(marks.printfArguments.empty());
    PlaceholderStyles printfOnly;
    std::string error;
    ASSERT_TRUE(ParsePlaceholderStyles("printf", printfOnly, error));
    EXPECT_TRUE(FindMarks(u"%t%r", printfOnly).escapes.empty());
}

// The checks of the prose, each on pairs of a translation and its reference:
// what a correct translation in another language writes otherwise gives
// nothing, a lost or broken mark is named.
TEST(ToolCheckMarks, ProsePairs) {
    using Describe = std::string (*)(const TextMarks &, const TextMarks &);
    struct Pair {
        Describe describe;
        std::u16string translation, reference;
        std::string difference; // empty: nothing to report
    };
    const Describe leading = DescribeLeadingDifference, brackets = DescribeBracketDifference,
                   quotes = DescribeQuoteDifference, numbers = DescribeNumberDifference,
                   links = DescribeLinkDifference, tags = DescribeTagDifference,
                   repeated = DescribeRepeatedWord;
    const std::vector<Pair> pairs = {
        {leading, u"\\nZeile", u"\\nLine", ""},
        {leading, u"%n%nZeile", u"%n%nLine", ""},
        {leading, u"Zeile", u"\\nLine", "none here, \\n there"},
        {leading, u"\u3000Zeile", u" Line", "U+3000 here, ' ' there"},
        {leading, u"%nZeile", u"\\n Line", "%n here, \\n ' ' there"},
        // An ending in brackets and the East Asian accelerator are no text
        // of their own; full-width and CJK brackets are the ASCII ones.
        {brackets, u"%1 Datei(en)", u"%1 file(s)", ""},
        {brackets, u"%1 ファイル", u"%1 file(s)", ""},
        {brackets, u"開く(&O)", u"&Open", ""},
        {brackets, u"（%1）を【%2】に", u"(%1) to [%2]", ""},
        {brackets, u"{0} Dateien", u"{0} files", ""},
        {brackets, u"1) Eins", u"1) One", ""},
        {brackets, u"nach %2", u"to [%2]", "0 [ and 0 ] here, 1 [ and 1 ] there"},
        {brackets, u"(Standard", u"(default)", "1 ( and 0 ) here, 1 ( and 1 ) there"},
        {brackets, u"{ Wert }}", u"{ value }", "1 { and 2 } here, 1 { and 1 } there"},
        // Each language quotes its own way; only a quote without its pair is
        // a fault, where the reference's pair up.
        {quotes, u"„%1“", u"\"%1\"", ""},
        {quotes, u"« %1 »", u"\"%1\"", ""},
        {quotes, u"»%1«", u"“%1”", ""},
        {quotes, u"「%1」", u"\"%1\"", ""},
        {quotes, u"%1", u"\"%1\"", ""},
        {quotes, u"„%1", u"\"%1\"", "1 double quote here"},
        {quotes, u"«%1 ", u"\"%1\"", "1 « and 0 » here"},
        {quotes, u"「%1」『%2", u"'%1' '%2'", "1 『 and 0 』 here"},
        {quotes, u"3,5\"-Diskette", u"3.5\" disk", ""},
        {quotes, u"<img alt='3,5\"'> Diskette", u"<img alt='3.5 inch'> disk", ""},
        {quotes, u"<a title=\"x>Hilfe</a>", u"<a title=\"x\">Help</a>", "1 double quote here"},
        // Numbers by their digits in any script and locale.
        {numbers, u"1.000 Dateien", u"1,000 files", ""},
        {numbers, u"1\u202F000 fichiers", u"1,000 files", ""},
        {numbers, u"1'000 Dateien", u"1000 files", ""},
        {numbers, u"١٬٠٠٠ ملف", u"1,000 files", ""},
        {numbers, u"１０ 個", u"10 items", ""},
        {numbers, u"2,5 MB", u"2.5 MB", ""},
        {numbers, u"à 10 h 30", u"at 10:30", ""},
        {numbers, u"am 31.12.2026", u"on 12/31/2026", ""},
        {numbers, u"Schritt 2 von 3 (24 Stunden)", u"Step 2 of 3", ""},
        {numbers, u"%1 Dateien, %5.2f MB", u"%1 files, %5.2f MB", ""},
        {numbers, u"Fehler 404 an user7@example.com", u"Error 404 to user2@example.com", ""},
        {numbers, u"Siehe https://example.com/v2", u"See https://example.com/v3", ""},
        {numbers, u"zwei Dateien", u"2 files", "2 of the reference is missing here"},
        {numbers, u"100 Dateien", u"10 files",
         "10 of the reference is missing here; 100 is here and not in the reference"},
        {numbers, u"1.000 von 2.000", u"1,000 of 2,000 and 3,000",
         "3,000 of the reference is missing here"},
        {numbers, u"$0407", u"$0409", ""},
        {numbers, u"9", u"8", ""},
        {numbers, u"um 10 Uhr", u"at 10:30",
         "10:30 of the reference is missing here; 10 is here and not in the reference"},
        // Links exactly, without the sentence's punctuation after them.
        {links, u"Siehe www.example.com.", u"See www.example.com.", ""},
        {links, u"(siehe https://example.com/a)", u"(see https://example.com/a)", ""},
        {links, u"An info@example.com!", u"Write to info@example.com!", ""},
        {links, u"https://example.com/de", u"https://example.com/en",
         "https://example.com/en of the reference is missing here; https://example.com/de is "
         "here and not in the reference"},
        {links, u"Schreiben Sie uns", u"Mail info@example.com or ftp://example.com/pub",
         "info@example.com, ftp://example.com/pub of the reference are missing here"},
        {links, u"Siehe https://example.com/de", u"See the manual", ""},
        {links, u"<a href=\"https://example.com/handbuch\" title=\"Handbuch\">Handbuch</a>",
         u"<a href=\"https://example.com/manual\" title=\"Manual\">Manual</a>",
         "https://example.com/manual of the reference is missing here; "
         "https://example.com/handbuch is here and not in the reference"},
        // Tags by name and form; attribute values may be translated, and
        // prose in angle brackets is no tag.
        {tags, u"<b>Fett</b>", u"<b>Bold</b>", ""},
        {tags, u"<B>Fett</B>", u"<b>Bold</b>", ""},
        {tags, u"<a href=\"x\" title=\"Hilfe\">Hilfe</a>", u"<a href=\"x\" title=\"Help\">Help</a>",
         ""},
        {tags, u"Drücken Sie <Eingabe>", u"Press <Enter>", ""},
        {tags, u"a < b > c", u"a < b > c", ""},
        {tags, u"<x id=\"1\"/> Dateien", u"<x id=\"1\"/> files", ""},
        {tags, u"Fett", u"<b>Bold</b>", "<b>, </b> of the reference are missing here"},
        {tags, u"<br>", u"<br/>",
         "<br/> of the reference is missing here; <br> is here and not "
         "in the reference"},
        {tags, u"Wert</ph>", u"<ph>value</ph>", "<ph> of the reference is missing here"},
        {tags, u"<i>Zeile</i><br/><br/>", u"<i>Line</i><br/>",
         "<br/> is here and not in the reference"},
        // A word twice, letters only, whatever the case; not where the
        // reference has one, nor where the grammar asks for it.
        {repeated, u"Die Datei Datei fehlt", u"The file is missing", "'Datei Datei'"},
        {repeated, u"Datei  datei", u"File", "'Datei  datei'"},
        {repeated, u"Файл файл", u"File", "'Файл файл'"},
        {repeated, u"Dateien, die die Anwendung braucht", u"Files that the application needs", ""},
        {repeated, u"Nous nous sommes vus", u"We met", ""},
        {repeated, u"Tschüss tschüss", u"Bye bye", ""},
        {repeated, u"Datei, Datei", u"File, file", ""},
        {repeated, u"1 1", u"1", ""},
        {repeated, u"Seite %1 %1", u"Page %1", ""},
        {repeated, u"Datei %1 Datei", u"File %1", ""},
        {repeated, u"orang-orang", u"people", ""},
        {repeated, u"x64 x64", u"x64", ""},
    };
    for (const Pair &pair : pairs)
        EXPECT_EQ(pair.difference,
                  pair.describe(FindMarks(pair.translation), FindMarks(pair.reference)))
            << ToUtf8(pair.translation) << " against " << ToUtf8(pair.reference);
}

// Inside a link or tag, '&' marks no accelerator and a digit is no number;
// a placeholder counts all the same.
TEST(ToolCheckMarks, LinksAndTagsAreNoProse) {
    const TextMarks marks = FindMarks(
        u"&Open <a href=\"https://example.com/?a=1&b=2\">https://example.com/?q=%1&x=3</a>");
    EXPECT_EQ(std::vector<std::string>{"&O"}, marks.accelerators);
    EXPECT_EQ((std::vector<std::string>{"<a>", "</a>"}), marks.tags);
    EXPECT_EQ(
        (std::vector<std::string>{"https://example.com/?a=1&b=2", "https://example.com/?q=%1&x=3"}),
        marks.links);
    EXPECT_TRUE(marks.numbers.empty());
    EXPECT_EQ(1U, marks.inserts.size());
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

} // namespace
} // namespace pelmor::tool
