// The parsers of the placeholder dialects, and the list of styles that
// --placeholders gives.
#include "check/placeholders.h"

#include "check/marks.h"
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

// The end of the FormatMessage insert at text[at] == '%', with its format
// between '!' where it has one that takes one argument, or at where none
// starts; digitsEnd is where its number ends.
std::size_t InsertEnd(const std::u16string &text, std::size_t at, std::size_t &digitsEnd) {
    digitsEnd = SkipDigits(text, at + 1);
    if (digitsEnd == at + 1 || digitsEnd > at + 3 || text[at + 1] == '0')
        return at;
    if (digitsEnd < text.size() && text[digitsEnd] == '!') {
        const std::size_t close = text.find('!', digitsEnd + 1);
        int next = 1;
        bool takesOne = false;
        if (close != std::u16string::npos &&
            PrintfParser(text, next).Length(digitsEnd, &takesOne) == close - digitsEnd && takesOne)
            return close + 1;
    }
    return digitsEnd;
}

} // namespace

std::size_t PrintfParser::Parse(std::size_t at, std::map<int, Argument> &arguments) {
    int position = 0;
    std::vector<int> stars;
    std::string length;
    const char conversion = ConversionHere(at, position, stars, length);
    if (conversion == 0)
        return 0;
    const std::string written = EncodeUtf8(std::u16string_view(text_).substr(at, i_ - at));
    for (const int star : stars)
        arguments.emplace(Take(star), Argument{"int", written});
    arguments.emplace(Take(position), Argument{TypeOf(length, conversion), written});
    return i_ - at;
}

std::size_t PrintfParser::Length(std::size_t at, bool *takesOne) {
    int position = 0;
    std::vector<int> stars;
    std::string length;
    if (ConversionHere(at, position, stars, length) == 0)
        return 0;
    if (takesOne != nullptr)
        *takesOne = stars.empty();
    return i_ - at;
}

char PrintfParser::ConversionHere(std::size_t at, int &position, std::vector<int> &stars,
                                  std::string &length) {
    i_ = at + 1;
    position = PositionHere();
    // The blank flag is left out: "50% off" is prose far more often than
    // a conversion "% o".
    while (i_ < text_.size() && IsOneOfAscii(text_[i_], "-+#0'"))
        ++i_;
    SkipCount(stars);
    if (i_ < text_.size() && text_[i_] == '.') {
        ++i_;
        SkipCount(stars);
    }
    length = LengthHere();
    if (i_ >= text_.size() || !IsOneOfAscii(text_[i_], "diouxXeEfFgGaAcCsSpn"))
        return 0;
    return static_cast<char>(text_[i_++]);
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
    std::size_t digitsEnd = 0;
    const std::size_t end = InsertEnd(text, at, digitsEnd);
    if (end == at)
        return 0;
    std::string type = "string";
    if (end != digitsEnd) {
        std::map<int, Argument> format;
        int next = 1;
        PrintfParser(text, next).Parse(digitsEnd, format);
        type = format.begin()->second.type;
    }
    inserts.emplace(Number(text, at + 1, digitsEnd),
                    Argument{type, EncodeUtf8(std::u16string_view(text).substr(at, end - at))});
    return end - at;
}

std::size_t LengthWithoutEndingFormat(const std::u16string &text) {
    std::size_t end = text.size();
    while (end > 0 && IsTextBlank(text[end - 1]))
        --end;
    if (end < 4 || text[end - 1] != '!')
        return text.size();
    const std::size_t open = text.rfind('!', end - 2);
    if (open == std::u16string::npos || open < 2)
        return text.size();
    std::size_t percent = open - 1;
    while (percent > 0 && open - percent < 3 && IsAsciiDigit(text[percent]))
        --percent;
    // The '%' that starts an insert is not the second of a "%%".
    std::size_t run = percent;
    while (run > 0 && text[run - 1] == '%')
        --run;
    std::size_t digitsEnd = 0;
    const bool insert = text[percent] == '%' && (percent - run) % 2 == 0 &&
                        InsertEnd(text, percent, digitsEnd) == end;
    return insert ? open : text.size();
}

namespace {

// What the '%' marks of a reference text show of the dialect it is
// formatted in.
struct Evidence {
    bool printfOnly = false;        // A conversion no insert reads so: %s, %1$d, %.2f.
    bool formatMessageOnly = false; // What printf does not read: %1, %1!d!, %n.
    bool either = false;            // Digits and a conversion: "%1x", "%10s".
    bool widerThanOne = false;      // One of those with a width of more than 1.
    bool formatted = false;         // Any placeholder, escape or "%%".
    bool lonePercent = false;       // A '%' that starts nothing.
};

// Reads the mark at text[at] == '%' into evidence; returns its length.
std::size_t ReadMark(const std::u16string &text, std::size_t at, Evidence &evidence) {
    if (at + 1 < text.size() && text[at + 1] == '%') {
        evidence.formatted = true;
        return 2;
    }
    if (LineEscapeAt(text, at) != 0) {
        evidence.formatted = true;
        evidence.formatMessageOnly = true;
        return 2;
    }
    // The usual marks first, which need no parser: a conversion with
    // nothing before its letter ("%s") and an insert before a blank.
    const char16_t after = at + 1 < text.size() ? text[at + 1] : u'\0';
    if (IsOneOfAscii(after, "diouxXeEfFgGaAcCsSp")) {
        evidence.formatted = true;
        evidence.printfOnly = true;
        return 2;
    }
    if (after >= '1' && after <= '9' && (at + 2 == text.size() || IsTextBlank(text[at + 2]))) {
        evidence.formatted = true;
        evidence.formatMessageOnly = true;
        return 2;
    }
    int next = 1;
    const std::size_t printfLength = PrintfParser(text, next).Length(at);
    std::size_t digitsEnd = 0;
    const std::size_t insertLength = InsertEnd(text, at, digitsEnd) - at;
    if (printfLength != 0 || insertLength != 0)
        evidence.formatted = true;
    if (printfLength != 0 && insertLength != 0 && printfLength == insertLength + 1) {
        evidence.either = true;
        if (insertLength != 2 || text[at + 1] != '1')
            evidence.widerThanOne = true;
        return printfLength;
    }
    if (printfLength != 0) {
        evidence.printfOnly = true;
        return printfLength;
    }
    if (insertLength != 0) {
        evidence.formatMessageOnly = true;
        return insertLength;
    }
    if (IsCharacterEscape(text, at)) {
        evidence.formatted = true;
        return 2;
    }
    evidence.lonePercent = true;
    return 1;
}

Evidence ReadEvidence(const std::u16string &text) {
    Evidence evidence;
    std::size_t at = text.find(u'%');
    while (at != std::u16string::npos)
        at = text.find(u'%', at + ReadMark(text, at, evidence));
    return evidence;
}

} // namespace

void ReferenceDialect::Count(const std::u16string &reference) {
    if (given_.chosen || reference.find(u'%') == std::u16string::npos)
        return;
    const Evidence evidence = ReadEvidence(reference);
    if (evidence.printfOnly != evidence.formatMessageOnly) {
        printfTexts_ += evidence.printfOnly ? 1 : 0;
        formatMessageTexts_ += evidence.formatMessageOnly ? 1 : 0;
    }
}

PlaceholderStyles ReferenceDialect::For(const std::u16string &reference) const {
    if (given_.chosen)
        return given_;
    const Evidence evidence = ReadEvidence(reference);
    bool conversions = true;
    bool inserts = true;
    if (evidence.printfOnly || evidence.formatMessageOnly) {
        conversions = evidence.printfOnly;
        inserts = evidence.formatMessageOnly;
    } else if (evidence.lonePercent && !evidence.formatted) {
        conversions = inserts = false;
    } else if (printfTexts_ != formatMessageTexts_) {
        conversions = printfTexts_ > formatMessageTexts_;
        inserts = !conversions;
    } else if (evidence.either && !evidence.widerThanOne) {
        conversions = false;
    }
    PlaceholderStyles styles = given_;
    styles.printfConversions = styles.printfConversions && conversions;
    styles.formatMessage = styles.formatMessage && inserts;
    return styles;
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
    styles = {false, false, false, true};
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
