// Small helpers for tests: UTF-16 strings of PelmorChar built from UTF-8.
#ifndef PELMOR_TESTS_TEXT_H
#define PELMOR_TESTS_TEXT_H

#include "pelmor.h"

#include <cstddef>
#include <string>

namespace pelmor::test {

using Text = std::basic_string<PelmorChar>;

// UTF-8 to UTF-16; the tests only pass valid UTF-8.
inline Text T(const std::string &utf8) {
    Text out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        char32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra && i + k < utf8.size(); ++k)
            code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += static_cast<std::size_t>(extra) + 1;
        if (code >= 0x10000) {
            code -= 0x10000;
            out.push_back(static_cast<PelmorChar>(0xD800 + (code >> 10)));
            out.push_back(static_cast<PelmorChar>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<PelmorChar>(code));
        }
    }
    return out;
}

// The bytes of a UTF-8 text in UTF-16, little-endian or big-endian, without
// a BOM, for fixtures in those encodings.
inline std::string Utf16Bytes(const std::string &utf8, bool littleEndian = true) {
    std::string out;
    for (const PelmorChar unit : T(utf8)) {
        const char low = static_cast<char>(unit & 0xFF);
        const char high = static_cast<char>((unit >> 8) & 0xFF);
        out += littleEndian ? low : high;
        out += littleEndian ? high : low;
    }
    return out;
}

// UTF-16 to UTF-8, for messages and comparisons.
inline std::string U8(const PelmorChar *text) {
    std::string out;
    if (text == nullptr)
        return "(null)";
    for (; *text != 0; ++text) {
        char32_t code = static_cast<char16_t>(*text);
        if (code >= 0xD800 && code < 0xDC00 && text[1] >= 0xDC00 && text[1] < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<char16_t>(text[1]) - 0xDC00);
            ++text;
        }
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}
inline std::string U8(const Text &text) {
    return U8(text.c_str());
}

// A text of n units: "a0123456789b..." so that a cut shows where it fell.
inline Text Repeat(std::size_t n, char first = 'a') {
    Text out;
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(static_cast<PelmorChar>(i % 10 == 0 ? first + (i / 10) % 26 : '0' + i % 10));
    return out;
}

// Mutable pointer for the interface's non-const parameters.
inline PelmorChar *P(Text &text) {
    return text.data();
}

} // namespace pelmor::test

#endif // PELMOR_TESTS_TEXT_H
