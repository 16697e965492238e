// Where the commands write: standard output and standard error, through
// Write, and the exit codes that every command returns.
#include "commands/output.h"

#include "system.h"
#include "utf.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace pelmor::tool {

namespace {

// The text of a printf format; arguments and again are the same arguments,
// for the second pass that a text longer than the first buffer takes.
std::string Formatted(const char *format, std::va_list &arguments, std::va_list &again) {
    char small[512];
    // Both lists are started by the callers (va_start, va_copy), which the
    // analyzer does not follow through the references.
    // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized)
    const int length = std::vsnprintf(small, sizeof small, format, arguments);
    if (length < 0)
        return {};
    if (static_cast<std::size_t>(length) < sizeof small)
        return std::string(small, static_cast<std::size_t>(length));
    std::string large(static_cast<std::size_t>(length) + 1, '\0');
    (void)std::vsnprintf(large.data(), large.size(), format, again);
    large.pop_back();
    return large;
}

} // namespace

// C variadics, so that the compiler checks each format against its
// arguments as it checks printf's.
void Print(const char *format, ...) { // NOLINT(cert-dcl50-cpp): see above
    std::va_list arguments;
    va_start(arguments, format);
    std::va_list again;
    va_copy(again, arguments);
    Write(Stream::Output, Formatted(format, arguments, again));
    va_end(again);
    va_end(arguments);
}

void PrintError(const char *format, ...) { // NOLINT(cert-dcl50-cpp): see above
    std::va_list arguments;
    va_start(arguments, format);
    std::va_list again;
    va_copy(again, arguments);
    Write(Stream::Error, Formatted(format, arguments, again));
    va_end(again);
    va_end(arguments);
}

std::string JsonString(const std::string &text) {
    std::string out = "\"";
    for (const char c : ValidUtf8(text)) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            char escaped[8];
            (void)std::snprintf(escaped, sizeof escaped, "\\u%04x",
                                static_cast<unsigned>(static_cast<unsigned char>(c)));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

void PrintFailure(const std::string &message) {
    Write(Stream::Error, "pelmor: " + EscapeControls(message) + "\n");
}
} // namespace pelmor::tool
