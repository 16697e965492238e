// The harness of the tool's end-to-end tests: it runs the built program (or
// the fault tool) in a fixture directory with its streams in files, and
// compares its exit code, stdout and stderr with each case's.
#ifndef PELMOR_TESTS_TOOL_HARNESS_H
#define PELMOR_TESTS_TOOL_HARNESS_H

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace pelmor::test {

namespace fs = std::filesystem;

inline const std::string kExamples = PELMOR_EXAMPLES;
inline const std::string kFixtures = PELMOR_TOOL_FIXTURES;

struct Result {
    int exit = -1;
    std::string out;
    std::string err;
};

inline std::string ReadAll(const fs::path &path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

inline void WriteAll(const fs::path &path, const std::string &bytes) {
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
inline Result RunTool(const std::string &cwd, const std::vector<std::string> &args,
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

inline std::string Show(const std::vector<std::string> &args) {
    std::string line = "pelmor";
    for (const std::string &arg : args)
        line += " " + arg;
    return line;
}

inline void RunCases(const std::string &cwd, const std::vector<Case> &cases) {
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

// An index that names four tables, and the three that hold nothing here; a
// text table follows.
inline const std::string kIndex =
    "[INFO]\nMAIN_STRING_TABLE=TEXTS\nMAIN_BITMAP_TABLE=B\nMAIN_ICON_TABLE=I\n"
    "MAIN_FILE_TABLE=F\n[B]\n[I]\n[F]\n[TEXTS]\n";

} // namespace pelmor::test

#endif // PELMOR_TESTS_TOOL_HARNESS_H
