// Where the commands write, and the exit codes they return.
#ifndef PELMOR_TOOL_COMMANDS_OUTPUT_H
#define PELMOR_TOOL_COMMANDS_OUTPUT_H

#include <string>

namespace pelmor::tool {

// Exit codes of every command.
constexpr int kExitOk = 0;      // Done; for check: no error found.
constexpr int kExitProblem = 1; // A miss, a refused write, or an error found by check.
constexpr int kExitUsage = 2;   // The command could not run: bad usage, unreadable file.

// Prints "pelmor: MESSAGE" to stderr.
void PrintFailure(const std::string &message);

// printf to standard output and to standard error, through Write, which
// shows UTF-8 whole on a Windows console; every output of the tool goes
// through these or PrintFailure.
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

#endif // PELMOR_TOOL_COMMANDS_OUTPUT_H
