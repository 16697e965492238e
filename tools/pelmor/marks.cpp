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

bool IsNameStart(char16_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

std::size_t SkipDigits(const std::u16string &text, std::size_t at) {
    while (at < text.size() && IsDigit(text[at]))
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
    if (length == "q" || length == "I64")
        length = "ll";
    else if (length == "I32")
        length.clear();
    else if (length == "w")
        length = "l";
    const char *type = "";
    if (IsOneOf(conversion, "di"))
        type = "int";
    else if (IsOneOf(conversion, "ouxX"))
        type = "unsigned int";
    else if (IsOneOf(conversion, "eEfFgGaA"))
        return length == "L" ? "long double" : "double"; // %lf is %f
    else if (IsOneOf(conversion, "cC"))
        return conversion == 'C' || length == "l" ? "wide char" : "char";
    else if (IsOneOf(conversion, "sS"))
        return conversion == 'S' || length == "l" ? "wide string" : "string";
    else if (conversion == 'p')
        return "pointer";
    else if (conversion == 'n')
        return "count pointer";
    return length.empty() ? type : length + " " + type;
}

// A printf conversion at text[at] == '%': %[N$][flags][width][.precision]
// [length]conversion. Parses it into the arguments it takes and returns its
// length, or 0 when text[at] starts none.
class PrintfParser {
  public:
    PrintfParser(const std::u16string &text, int &nextArgument)
        : text_(text), nextArgument_(nextArgument) {}

    std::size_t Parse(std::size_t at, std::map<int, Argument> &arguments) {
        i_ = at + 1;
        const int position = PositionHere();
        // The blank flag is left out: "50% off" is prose far more often than
        // a conversion "% o".
        while (i_ < text_.size() && IsOneOf(text_[i_], "-+#0'"))
            ++i_;
        std::vector<int> stars;
        SkipCount(stars);
        if (i_ < text_.size() && text_[i_] == '.') {
            ++i_;
            SkipCount(stars);
        }
        const std::string length = LengthHere();
        if (i_ >= text_.size() || !IsOneOf(text_[i_], "diouxXeEfFgGaAcCsSpn"))
            return 0;
        const char conversion = static_cast<char>(text_[i_++]);
        const std::string written = ToUtf8(text_.substr(at, i_ - at));
        for (const int star : stars)
            arguments.emplace(Take(star), Argument{"int", written});
        arguments.emplace(Take(position), Argument{TypeOf(length, conversion), written});
        return i_ - at;
    }

  private:
    // "N$" at i_: its number, or 0 for the next argument in order.
    int PositionHere() {
        const std::size_t digitsEnd = SkipDigits(text_, i_);
        if (digitsEnd == i_ || digitsEnd >= text_.size() || text_[digitsEnd] != '$')
            return 0;
        const int position = Number(text_, i_, digitsEnd);
        i_ = digitsEnd + 1;
        return position;
    }

    // A width or precision: digits, or '*' (or "*N$"), which takes an argument.
    void SkipCount(std::vector<int> &stars) {
        if (i_ < text_.size() && text_[i_] == '*') {
            ++i_;
            stars.push_back(PositionHere());
        } else {
            i_ = SkipDigits(text_, i_);
        }
    }

    std::string LengthHere() {
        static const char *const kLengths[] = {"hh", "ll", "I64", "I32", "h", "l",
                                               "L",  "j",  "z",   "t",   "q", "w"};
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

    int Take(int position) { return position != 0 ? position : nextArgument_++; }

    const std::u16string &text_;
    int &nextArgument_;
    std::size_t i_ = 0;
};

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
                    Argument{type, ToUtf8(text.substr(at, end - at))});
    return end - at;
}

// A brace placeholder at text[at] == '{': {0}, {name}, with an optional
// ",alignment" or ":format" that is left out of its name.
std::size_t ParseBrace(const std::u16string &text, std::size_t at, std::set<std::string> &braces) {
    std::size_t i = at + 1;
    if (i < text.size() && IsDigit(text[i])) {
        i = SkipDigits(text, i);
    } else if (i < text.size() && IsNameStart(text[i])) {
        while (i < text.size() && (IsNameStart(text[i]) || IsDigit(text[i])))
            ++i;
    } else {
        return 0;
    }
    const std::size_t nameEnd = i;
    const std::size_t close = text.find('}', i);
    if (close == std::u16string::npos || (close != i && text[i] != ',' && text[i] != ':'))
        return 0;
    braces.insert("{" + ToUtf8(text.substr(at + 1, nameEnd - at - 1)) + "}");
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
    return at + 1 < text.size() && IsOneOf(text[at + 1], "0.!");
}

class MarkFinder {
  public:
    MarkFinder(const std::u16string &text, const PlaceholderStyles &styles)
        : text_(text), styles_(styles), printf_(text, nextArgument_) {}

    TextMarks Run() {
        for (std::size_t i = 0; i < text_.size();) {
            if (text_[i] == '&') {
                // An accelerator takes no room: the character it marks may
                // start a placeholder itself (&%1). "&&" shows one '&'.
                const bool doubled = i + 1 < text_.size() && text_[i + 1] == '&';
                if (doubled)
                    marks_.prose += u'&';
                else
                    AcceleratorAt(i);
                i += doubled ? 2 : 1;
                continue;
            }
            const std::size_t length = MarkAt(i);
            if (length != 0) {
                marks_.prose += u' ';
                i += length;
            } else {
                marks_.prose += text_[i];
                i += 1;
            }
        }
        return marks_;
    }

  private:
    // The length of the placeholder or escape at i, or 0 when it starts none.
    std::size_t MarkAt(std::size_t i) {
        const char16_t c = text_[i];
        const bool doubled = i + 1 < text_.size() && text_[i + 1] == c;
        std::size_t length = 0;
        if (c == '%')
            length = PercentAt(i, doubled);
        else if (c == '{' && styles_.braces)
            length = doubled ? 2 : ParseBrace(text_, i, marks_.braces);
        if (length != 0 && accelerator_ + 1 == i && !marks_.accelerators.empty())
            marks_.accelerators.back() = "&" + ToUtf8(text_.substr(i, length));
        return length;
    }

    std::size_t PercentAt(std::size_t i, bool doubled) {
        if (doubled)
            return styles_.printfConversions || styles_.formatMessage ? 2 : 0; // "%%" is '%'
        // %n, %t and %r are escapes before any conversion: in a FormatMessage
        // text "%n" is a line break, never printf's count pointer.
        if (styles_.formatMessage) {
            if (const char letter = LineEscapeAt(text_, i)) {
                ++marks_.escapes[std::string("%") + letter];
                return 2;
            }
        }
        if (styles_.printfConversions) {
            if (i + 1 < text_.size() && text_[i + 1] == 'n' && !styles_.formatMessage) {
                marks_.countPointers.emplace_back("%n");
                return 2;
            }
            if (const std::size_t length = printf_.Parse(i, marks_.printfArguments))
                return length;
        }
        if (!styles_.formatMessage)
            return 0;
        if (const std::size_t length = ParseInsert(text_, i, marks_.inserts))
            return length;
        return IsCharacterEscape(text_, i) ? 2 : 0;
    }

    void AcceleratorAt(std::size_t at) {
        if (at + 1 >= text_.size() || text_[at + 1] == ' ' || text_[at + 1] == '\t')
            return;
        std::size_t length = 2;
        if (text_[at + 1] >= 0xD800 && text_[at + 1] < 0xDC00 && at + 2 < text_.size())
            length = 3;
        marks_.accelerators.push_back(ToUtf8(text_.substr(at, length)));
        accelerator_ = at;
    }

    const std::u16string &text_;
    const PlaceholderStyles &styles_;
    int nextArgument_ = 1;
    PrintfParser printf_;
    TextMarks marks_;
    std::size_t accelerator_ = std::u16string::npos;
};

} // namespace

TextMarks FindMarks(const std::u16string &text, const PlaceholderStyles &styles) {
    return MarkFinder(text, styles).Run();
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

namespace {

std::string Shown(const Argument &argument) {
    return argument.written + " (" + argument.type + ")";
}

void CompareArguments(const char *noun, const std::map<int, Argument> &here,
                      const std::map<int, Argument> &there, std::vector<std::string> &out) {
    auto mine = here.begin();
    auto theirs = there.begin();
    while (mine != here.end() || theirs != there.end()) {
        if (theirs == there.end() || (mine != here.end() && mine->first < theirs->first)) {
            out.push_back(std::string(noun) + " " + std::to_string(mine->first) + " is " +
                          Shown(mine->second) + " here and not in the reference");
            ++mine;
        } else if (mine == here.end() || theirs->first < mine->first) {
            out.push_back(std::string(noun) + " " + std::to_string(theirs->first) + " is " +
                          Shown(theirs->second) + " in the reference and missing here");
            ++theirs;
        } else {
            if (mine->second.type != theirs->second.type)
                out.push_back(std::string(noun) + " " + std::to_string(mine->first) + " is " +
                              Shown(mine->second) + " here, " + Shown(theirs->second) +
                              " in the reference");
            ++mine;
            ++theirs;
        }
    }
}

void CompareBraces(const std::set<std::string> &here, const std::set<std::string> &there,
                   std::vector<std::string> &out) {
    for (const std::string &name : here) {
        if (there.count(name) == 0)
            out.push_back(name + " is not in the reference");
    }
    for (const std::string &name : there) {
        if (here.count(name) == 0)
            out.push_back(name + " of the reference is missing here");
    }
}

} // namespace

std::string DescribePlaceholderDifference(const TextMarks &here, const TextMarks &there) {
    std::vector<std::string> differences;
    CompareArguments("argument", here.printfArguments, there.printfArguments, differences);
    CompareArguments("insert", here.inserts, there.inserts, differences);
    CompareBraces(here.braces, there.braces, differences);
    if (!here.countPointers.empty())
        differences.emplace_back("%n is printf's count pointer, which writes to memory: a "
                                 "translation may not hold it");
    std::string out;
    for (const std::string &difference : differences)
        out += (out.empty() ? "" : "; ") + difference;
    return out;
}

} // namespace pelmor::tool
