// Conversions between the UTF-8 of the command line and the terminal and the
// UTF-16 of the library's interface.
#ifndef PELMOR_TOOL_UTF_H
#define PELMOR_TOOL_UTF_H

#include "pelmor.h"

#include <string>
#include <string_view>

namespace pelmor::tool {

using Text = std::basic_string<PelmorChar>;

// Appends the UTF-16 form of utf8 to out. Returns false, with out holding
// what came before the fault, when utf8 is not well-formed UTF-8.
bool FromUtf8(std::string_view utf8, Text &out);

// The UTF-8 form of a UTF-16 text; an unpaired surrogate becomes U+FFFD, so
// the output is always valid UTF-8.
std::string ToUtf8(std::basic_string_view<PelmorChar> text);

} // namespace pelmor::tool

#endif // PELMOR_TOOL_UTF_H
