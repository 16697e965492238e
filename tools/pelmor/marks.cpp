// The placeholders and '&' accelerators of a text. A translation must keep
// the reference's: a printf conversion that differs can crash the host, and
// a menu text without its accelerator loses its keyboard shortcut.
#include "check.h"
#include "utf.h"

#include <algorithm>
#include <cstring>

namespace pelmor::tool {

namespace {

bool IsDigit(char16_t c) {
    return c >= '0' && c <= '9';
}

bool IsOneOf(char16_t c, const char *set) {
    return c != 0 && c < 0x80 && std::strchr(set, static_cast<char>(c)) != nullptr;
}

std::size_t SkipDigits(const std::u16string &text, std::size_t at) {
    while (at < text.size() && IsDigit(text[at]))
        ++at;
    return at;
}

// The length of a printf conversion at text[at] == '%', or 0:
// %[N$][flags][width][.precision][length]conversion.
std::size_t PrintfLength(const std::u16string &text, std::size_t at, bool &positional) {
    std::size_t i = at + 1;
    const std::size_t digitsEnd = SkipDigits(text, i);
    positional = digitsEnd > i && digitsEnd < text.size() && text[digitsEnd] == '$';
    if (positional)
        i = digitsEnd + 1;
    // The blank flag is left out: "50% off" is prose far more often than a
    // conversion "% o".
    while (i < text.size() && IsOneOf(text[i], "-+#0'"))
        ++i;
    if (i < text.size() && text[i] == '*')
        ++i;
    else
        i = SkipDigits(text, i);
    if (i < text.size() && text[i] == '.') {
        ++i;
        if (i < text.size() && text[i] == '*')
            ++i;
        else
            i = SkipDigits(text, i);
    }
    static const char *const kLengths[] = {"hh", "ll", "I64", "I32", "h", "l",
                                           "L",  "j",  "z",   "t",   "q", "w"};
    for (const char *length : kLengths) {
        const std::size_t n = std::strlen(length);
        bool match = i + n <= text.size();
        for (std::size_t k = 0; match && k < n; ++k)
            match = text[i + k] == static_cast<char16_t>(length[k]);
        if (match) {
            i += n;
            break;
        }
    }
    if (i < text.size() && IsOneOf(text[i], "diouxXeEfFgGaAcCsSpn"))
        return i + 1 - at;
    return 0;
}

} // namespace

TextMarks FindMarks(const std::u16string &text) {
    TextMarks marks;
    auto add = [&](std::size_t at, std::size_t length, bool ordered) {
        std::string token = ToUtf8(text.substr(at, length));
        (ordered ? marks.inOrder : marks.anyOrder).push_back(token);
        marks.all.push_back(token);
    };
    for (std::size_t i = 0; i < text.size();) {
        const char16_t c = text[i];
        if (c == '%' && i + 1 < text.size() && text[i + 1] == '%') {
            add(i, 2, false);
            i += 2;
        } else if (c == '%') {
            bool positional = false;
            std::size_t length = PrintfLength(text, i, positional);
            if (length != 0) {
                add(i, length, !positional);
            } else if ((length = SkipDigits(text, i + 1) - i) > 1) {
                add(i, length, false); // %1: a numbered insert
            } else {
                length = 1; // a lone '%' is plain text
            }
            i += length;
        } else if ((c == '{' || c == '&') && i + 1 < text.size() && text[i + 1] == c) {
            i += 2; // "{{" and "&&" show one brace or ampersand
        } else if (c == '{' && SkipDigits(text, i + 1) > i + 1) {
            const std::size_t close = text.find('}', i);
            const std::size_t digitsEnd = SkipDigits(text, i + 1);
            if (close != std::u16string::npos &&
                (close == digitsEnd || text[digitsEnd] == ',' || text[digitsEnd] == ':')) {
                add(i, close + 1 - i, false);
                i = close + 1;
            } else {
                ++i;
            }
        } else if (c == '&' && i + 1 < text.size() && text[i + 1] != ' ' && text[i + 1] != '\t') {
            std::size_t length = 2;
            if (text[i + 1] >= 0xD800 && text[i + 1] < 0xDC00 && i + 2 < text.size())
                length = 3;
            marks.accelerators.push_back(ToUtf8(text.substr(i, length)));
            i += length;
        } else {
            ++i;
        }
    }
    std::sort(marks.anyOrder.begin(), marks.anyOrder.end());
    return marks;
}

} // namespace pelmor::tool
