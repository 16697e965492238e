// The tool's commands and their help texts.
#ifndef PELMOR_TOOL_COMMANDS_H
#define PELMOR_TOOL_COMMANDS_H

#include "arguments.h"

#include <string>
#include <vector>

namespace pelmor::tool {

// Exit codes of every command.
constexpr int kExitOk = 0;      // Done; for check: no error found.
constexpr int kExitProblem = 1; // A miss, a refused write, or an error found by check.
constexpr int kExitUsage = 2;   // The command could not run: bad usage, unreadable file.

struct Command {
    const char *name;
    const char *synopsis; // Operands and options, after "pelmor NAME".
    const char *summary;  // One line for the tool's help.
    const char *details;  // The rest of the command's help: what it does, options, an example.
    std::vector<std::string> options;
    std::size_t minOperands;
    std::size_t maxOperands; // SIZE_MAX: no limit.
    int (*run)(const Arguments &arguments);
};

const std::vector<Command> &Commands();

int RunText(const Arguments &arguments);
int RunBitmap(const Arguments &arguments);
int RunIcon(const Arguments &arguments);
int RunFile(const Arguments &arguments);
int RunSet(const Arguments &arguments);
int RunUnset(const Arguments &arguments);
int RunList(const Arguments &arguments);
int RunCheck(const Arguments &arguments); // In report.cpp.
int RunMerge(const Arguments &arguments); // In merge.cpp.
int RunInit(const Arguments &arguments);  // In merge.cpp.

// The whole tool: runs the command of the command line, returns its exit code.
int Main(int argc, char **argv);

// Prints "pelmor: MESSAGE" to stderr.
void Fail(const std::string &message);

// printf to standard output and to standard error, through Write, which
// shows UTF-8 whole on a Windows console; every output of the tool goes
// through these or Fail.
#if defined(__MINGW32__)
// MinGW's C++ library takes the C99 formats (%zu) of its own printf.
#define PELMOR_TOOL_PRINTF(n) __attribute__((format(gnu_printf, (n), (n) + 1)))
#elif defined(__GNUC__) || defined(__clang__)
#define PELMOR_TOOL_PRINTF(n) __attribute__((format(printf, (n), (n) + 1)))
#else
#define PELMOR_TOOL_PRINTF(n)
#endif
void Print(const char *format, ...) PELMOR_TOOL_PRINTF(1);
void PrintError(const char *format, ...) PELMOR_TOOL_PRINTF(1);

} // namespace pelmor::tool

#endif // PELMOR_TOOL_COMMANDS_H
