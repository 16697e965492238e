// Where the commands write, and the exit codes they return.
#ifndef PELMOR_TOOL_COMMANDS_OUTPUT_H
#define PELMOR_TOOL_COMMANDS_OUTPUT_H

#include <string>

namespace pelmor::tool {

// Exit codes of every command, as grep and diff have them, so that a script
// tells "no" from "could not ask".
constexpr int kExitOk = 0; // Done; for check: no error found.
// The answer is no: a miss, content refused, or an error found by check.
constexpr int kExitProblem = 1;
// Trouble: bad usage, or a read or a write that the system refused.
constexpr int kExitTrouble = 2;
constexpr int kExitUsage = kExitTrouble;

// Thrown where a read of the profile service gave up on the journal beside
// file (a write in place under way, or left by a writer) within the wait:
// trouble, not a missing entry, and said so (Main catches it).
struct ReadHeldByJournal {
    std::string file;
};

// Prints "pelmor: MESSAGE" to stderr, one line: control characters of the
// names in it are escaped (\x1B), so that none reaches a terminal raw or
// starts a line of its own.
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
// A JSON string of any bytes: a byte that is no part of UTF-8 (a file name
// may hold any) becomes U+FFFD, so the output is always valid JSON.
std::string JsonString(const std::string &text);
void PrintError(const char *format, ...) PELMOR_TOOL_PRINTF(1);

} // namespace pelmor::tool

#endif // PELMOR_TOOL_COMMANDS_OUTPUT_H
