// The parsers of the placeholder dialects, and the list of styles that
// --placeholders gives.
#include "check/placeholders.h"

#include "utf.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace pelmor::tool {

namespace {

bool IsNameStart(char16_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

std::size_t SkipDigits(const std::u16string &text, std::size_t at) {
    while (at < text.size() && IsAsciiDigit(text[at]))
        ++at;
    return at;
}

int Number(const std::u16string &text, std::size_t begin, std::size_t end) {
    int number = 0;
    for (std::size_t i = begin; i < end && number < 1000; ++i)
        number = number * 10 + (text[i] - '0');
    return number;
}

// The argument type that a length modifier and a conversion character ask for.
std::string TypeOf(std::string length, char conversion) {
    if (!length.empty()) { // most conversions have none
        if (length == "q" || length == "I64")
            length = "ll";
        else if (length == "I32")
            length.clear();
        else if (length == "w")
            length = "l";
    }
    const char *type = "";
    if (IsOneOfAscii(conversion, "di"))
        type = "int";
    else if (IsOneOfAscii(conversion, "ouxX"))
        type = "unsigned int";
    else if (IsOneOfAscii(conversion, "eEfFgGaA"))
        return length == "L" ? "long double" : "double"; // %lf is %f
    else if (IsOneOfAscii(conversion, "cC"))
        return conversion == 'C' || length == "l" ? "wide char" : "char";
    else if (IsOneOfAscii(conversion, "sS"))
        return conversion == 'S' || length == "l" ? "wide string" : "string";
    else if (conversion == 'p')
        return "pointer";
    else if (conversion == 'n')
        return "count pointer";
    return length.empty() ? type : length + " " + type;
}

} // namespace

std::size_t PrintfParser::Parse(std::size_t at, std::map<int, Argument> &arguments) {
    i_ = at + 1;
    const int position = PositionHere();
    // The blank flag is left out: "50% off" is prose far more often than
    // a conversion "% o".
    while (i_ < text_.size() && IsOneOfAscii(text_[i_], "-+#0'"))
        ++i_;
    std::vector<int> stars;
    SkipCount(stars);
    if (i_ < text_.size() && text_[i_] == '.') {
        ++i_;
        SkipCount(stars);
    }
    const std::string length = LengthHere();
    if (i_ >= text_.size() || !IsOneOfAscii(text_[i_], "diouxXeEfFgGaAcCsSpn"))
        return 0;
    const char conversion = static_cast<char>(text_[i_++]);
    const std::string written = EncodeUtf8(std::u16string_view(text_).substr(at, i_ - at));
    for (const int star : stars)
        arguments.emplace(Take(star), Argument{"int", written});
    arguments.emplace(Take(position), Argument{TypeOf(length, conversion), written});
    return i_ - at;
}

int PrintfParser::PositionHere() {
    const std::size_t digitsEnd = SkipDigits(text_, i_);
    if (digitsEnd == i_ || digitsEnd >= text_.size() || text_[digitsEnd] != '$')
        return 0;
    const int position = Number(text_, i_, digitsEnd);
    i_ = digitsEnd + 1;
    return position;
}

void PrintfParser::SkipCount(std::vector<int> &stars) {
    if (i_ < text_.size() && text_[i_] == '*') {
        ++i_;
        stars.push_back(PositionHere());
    } else {
        i_ = SkipDigits(text_, i_);
    }
}

std::string PrintfParser::LengthHere() {
    static const char *const kLengths[] = {"hh", "ll", "I64", "I32", "h", "l",
                                           "L",  "j",  "z",   "t",   "q", "w"};
    if (i_ >= text_.size() || !IsOneOfAscii(text_[i_], "hlLjztqwI"))
        return {};
    for (const char *length : kLengths) {
        const std::size_t n = std::strlen(length);
        bool match = i_ + n <= text_.size();
        for (std::size_t k = 0; match && k < n; ++k)
            match = text_[i_ + k] == static_cast<char16_t>(length[k]);
        if (match) {
            i_ += n;
            return length;
        }
    }
    return {};
}

// A FormatMessage insert at text[at] == '%': %1..%99, optionally with a
// printf type between '!' (%1!d!); without one it takes a string.
std::size_t ParseInsert(const std::u16string &text, std::size_t at,
                        std::map<int, Argument> &inserts) {
    const std::size_t digitsEnd = SkipDigits(text, at + 1);
    if (digitsEnd == at + 1 || digitsEnd > at + 3 || text[at + 1] == '0')
        return 0;
    std::size_t end = digitsEnd;
    std::string type = "string";
    if (end < text.size() && text[end] == '!') {
        const std::size_t close = text.find('!', end + 1);
        std::map<int, Argument> inner;
        int next = 1;
        const std::u16string spec = u"%" + text.substr(end + 1, close - end - 1);
        if (close != std::u16string::npos &&
            PrintfParser(spec, next).Parse(0, inner) == spec.size() && inner.size() == 1) {
            type = inner.begin()->second.type;
            end = close + 1;
        }
    }
    inserts.emplace(Number(text, at + 1, digitsEnd),
                    Argument{type, EncodeUtf8(std::u16string_view(text).substr(at, end - at))});
    return end - at;
}

// A brace placeholder at text[at] == '{': {0}, {name}, with an optional
// ",alignment" or ":format" that is left out of its name.
std::size_t ParseBrace(const std::u16string &text, std::size_t at, BraceCloseFinder &closes,
                       std::set<std::string> &braces) {
    std::size_t i = at + 1;
    if (i < text.size() && IsAsciiDigit(text[i])) {
        i = SkipDigits(text, i);
    } else if (i < text.size() && IsNameStart(text[i])) {
        while (i < text.size() && (IsNameStart(text[i]) || IsAsciiDigit(text[i])))
            ++i;
    } else {
        return 0;
    }
    const std::size_t nameEnd = i;
    const std::size_t close = closes.From(i);
    if (close == std::u16string::npos || (close != i && text[i] != ',' && text[i] != ':'))
        return 0;
    braces.insert("{" + EncodeUtf8(std::u16string_view(text).substr(at + 1, nameEnd - at - 1)) +
                  "}");
    return close + 1 - at;
}

// The FormatMessage escape at text[at] == '%' that is a line break, a tab or
// a carriage return: its letter, or 0.
char LineEscapeAt(const std::u16string &text, std::size_t at) {
    const char16_t next = at + 1 < text.size() ? text[at + 1] : u'\0';
    for (const char letter : {'n', 't', 'r'}) {
        if (next == static_cast<char16_t>(letter))
            return letter;
    }
    return 0;
}

// The FormatMessage escapes that stand for a character of their own: %0 (the
// end of the text, without a line break), %. and %!.
bool IsCharacterEscape(const std::u16string &text, std::size_t at) {
    return at + 1 < text.size() && IsOneOfAscii(text[at + 1], "0.!");
}

bool ParsePlaceholderStyles(const std::string &list, PlaceholderStyles &styles,
                            std::string &error) {
    styles = {false, false, false};
    for (std::size_t start = 0; start <= list.size();) {
        const std::size_t end = std::min(list.find(',', start), list.size());
        const std::string name = list.substr(start, end - start);
        start = end + 1;
        if (name == "printf") {
            styles.printfConversions = true;
        } else if (name == "formatmessage") {
            styles.formatMessage = true;
        } else if (name == "brace") {
            styles.braces = true;
        } else {
            error = "'" + name +
                    "' is no placeholder style: give printf, formatmessage or brace, "
                    "separated by commas";
            return false;
        }
    }
    return true;
}

} // namespace pelmor::tool
