// Conversions between the UTF-8 of the command line and the terminal and the
// UTF-16 of the library's interface and of the files.
#ifndef PELMOR_TOOL_UTF_H
#define PELMOR_TOOL_UTF_H

#include "pelmor.h"

#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace pelmor::tool {

// Text in the library's character type (wchar_t on Windows, char16_t elsewhere).
using Text = std::basic_string<PelmorChar>;

// Appends the UTF-16 form of utf8 to out. Returns false, with out holding
// what came before the fault, when utf8 is not well-formed UTF-8.
bool FromUtf8(std::string_view utf8, std::u16string &out);

// The UTF-8 form of UTF-16 units; an unpaired surrogate becomes U+FFFD, so
// the output is always valid UTF-8.
std::string EncodeUtf8(std::u16string_view units);

// The same for a text of either 16-bit character type.
template <class Units> std::string ToUtf8(const Units &text) {
    static_assert(sizeof(*std::data(text)) == 2, "UTF-16 text");
    // A name may be as long as its file: char16_t text is read where it is.
    if constexpr (std::is_same_v<std::decay_t<decltype(*std::data(text))>, char16_t>)
        return EncodeUtf8(std::u16string_view(std::data(text), std::size(text)));
    else
        return EncodeUtf8(std::u16string(std::begin(text), std::end(text)));
}

// A file's section or key name as a message shows it: whole up to
// kShownNameUnits, else its start and "…", so that a name as long as its
// file is not written out again in every message about it (the message's
// line and column find it).
constexpr std::size_t kShownNameUnits = 256;
std::string ShownName(std::u16string_view name);

// bytes with each byte that is no part of well-formed UTF-8 replaced by
// U+FFFD, for output that must be UTF-8 (JSON) whatever a file name holds.
std::string ValidUtf8(std::string_view bytes);

// bytes for a line of text output: each control character (C0, DEL, and C1
// in UTF-8), which would end the line, move the cursor or change colours,
// shown as an escape (\x1B); the rest as it is, bytes that are no UTF-8
// included, as compilers print a file's name.
std::string EscapeControls(std::string_view bytes);

// The encoding of a file without BOM whose bytes are mostly UTF-16: every
// other byte zero, as ASCII text in UTF-16 is. Nothing when it is not. The
// caller has seen that the file has no BOM.
std::optional<const char *> Utf16WithoutBom(std::string_view bytes);

// The same for the other 16-bit character type.
template <class Unit> bool FromUtf8(std::string_view utf8, std::basic_string<Unit> &out) {
    static_assert(sizeof(Unit) == 2, "UTF-16 text");
    std::u16string units;
    const bool valid = FromUtf8(utf8, units);
    out.append(units.begin(), units.end());
    return valid;
}

} // namespace pelmor::tool

#endif // PELMOR_TOOL_UTF_H
