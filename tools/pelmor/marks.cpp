// The placeholders and '&' accelerators of a text. A translation must keep
// the reference's: a printf conversion that differs can crash the host, and
// a menu text without its accelerator loses its keyboard shortcut.
#include "check.h"
#include "utf.h"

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

std::size_t ParseAccelerator(const std::u16string &text, std::size_t at,
                             std::vector<std::string> &accelerators) {
    if (at + 1 >= text.size() || text[at + 1] == ' ' || text[at + 1] == '\t')
        return 0;
    std::size_t length = 2;
    if (text[at + 1] >= 0xD800 && text[at + 1] < 0xDC00 && at + 2 < text.size())
        length = 3;
    accelerators.push_back(ToUtf8(text.substr(at, length)));
    return length;
}

} // namespace

TextMarks FindMarks(const std::u16string &text) {
    TextMarks marks;
    int nextArgument = 1;
    PrintfParser printfParser(text, nextArgument);
    for (std::size_t i = 0; i < text.size();) {
        const char16_t c = text[i];
        std::size_t length = 0;
        if ((c == '%' || c == '{' || c == '&') && i + 1 < text.size() && text[i + 1] == c)
            length = 2; // "%%", "{{" and "&&" show one character
        else if (c == '%' && (length = printfParser.Parse(i, marks.printfArguments)) == 0)
            length = ParseInsert(text, i, marks.inserts);
        else if (c == '{')
            length = ParseBrace(text, i, marks.braces);
        else if (c == '&')
            length = ParseAccelerator(text, i, marks.accelerators);
        i += length != 0 ? length : 1;
    }
    return marks;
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
    std::string out;
    for (const std::string &difference : differences)
        out += (out.empty() ? "" : "; ") + difference;
    return out;
}

} // namespace pelmor::tool
