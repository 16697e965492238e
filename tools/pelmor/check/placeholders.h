// The placeholder dialects of the texts: printf conversions, FormatMessage
// inserts and escapes, and brace placeholders, each parsed at the character
// that starts it.
#ifndef PELMOR_TOOL_CHECK_PLACEHOLDERS_H
#define PELMOR_TOOL_CHECK_PLACEHOLDERS_H

#include <cstddef>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace pelmor::tool {

// The placeholder styles that a project's texts use (--placeholders); a
// style left out is plain text to the check.
struct PlaceholderStyles {
    bool printfConversions = true; // %s, %1$d
    bool formatMessage = true;     // %1, %1!d!, and the escapes %n, %t, %r, %0, %., %!
    bool braces = true;            // {0}, {name}
    // Given by the user: every text is read in these styles. Otherwise each
    // reference text is read in the dialect it shows (ReferenceDialect).
    bool chosen = false;
};
// Reads a comma-separated list of "printf", "formatmessage" and "brace";
// false, with the reason in error, on an unknown or empty one. The styles
// it gives are chosen.
bool ParsePlaceholderStyles(const std::string &list, PlaceholderStyles &styles, std::string &error);

// The argument that a placeholder takes, as a format checker compares it:
// its type, not how it is written.
struct Argument {
    std::string type;    // "int", "unsigned int", "double", "string", ...
    std::string written; // The first placeholder that takes it, as written.
};

// Character tests that the placeholder parsers and the prose scanner share.
inline bool IsAsciiDigit(char16_t c) {
    return c >= '0' && c <= '9';
}
inline bool IsOneOfAscii(char16_t c, const char *set) {
    return c != 0 && c < 0x80 && std::strchr(set, static_cast<char>(c)) != nullptr;
}

// A printf conversion at text[at] == '%': %[N$][flags][width][.precision]
// [length]conversion. Parses it into the arguments it takes and returns its
// length, or 0 when text[at] starts none.
class PrintfParser {
  public:
    PrintfParser(const std::u16string &text, int &nextArgument)
        : text_(text), nextArgument_(nextArgument) {}

    std::size_t Parse(std::size_t at, std::map<int, Argument> &arguments);
    // The same parse, keeping nothing: the length, or 0. Parsed at a '!'
    // instead, it reads an insert's format; takesOne tells whether the
    // conversion takes one argument, without a '*' count.
    std::size_t Length(std::size_t at, bool *takesOne = nullptr);

  private:
    // Parses up to the conversion character, which it returns (0: none),
    // with the arguments that '*' counts take in stars.
    char ConversionHere(std::size_t at, int &position, std::vector<int> &stars,
                        std::string &length);

    // "N$" at i_: its number, or 0 for the next argument in order.
    int PositionHere();

    // A width or precision: digits, or '*' (or "*N$"), which takes an argument.
    void SkipCount(std::vector<int> &stars);

    std::string LengthHere();

    int Take(int position) { return position != 0 ? position : nextArgument_++; }

    const std::u16string &text_;
    int &nextArgument_;
    std::size_t i_ = 0;
};

// A FormatMessage insert at text[at] == '%': %1..%99, optionally with a
// printf type between '!' (%1!d!); without one it takes a string.
std::size_t ParseInsert(const std::u16string &text, std::size_t at,
                        std::map<int, Argument> &inserts);
// The length of a text without the format of an insert that ends it
// (before trailing blanks): "%1!d!" ends in the insert, not in a '!'.
std::size_t LengthWithoutEndingFormat(const std::u16string &text);

// The dialect that a table's reference texts are formatted in, and so the
// styles in which each of them and its translation are read. A '%' can
// start a printf conversion and a FormatMessage insert at once ("%1x" is
// printf's hex of width 1, or insert 1 and an 'x'): a text decides by the
// placeholders that only one dialect reads, and a text without such a
// placeholder takes the table's dialect, the one that more of its texts
// show. Where the table does not decide either, a conversion of width 1
// ("%1d", "%1s"), which would pad nothing, is an insert and a letter. A
// reference without a placeholder that holds a lone '%' ("50% off") is read
// by no formatter, so a '%' of its translation is prose too ("%50 indirim").
class ReferenceDialect {
  public:
    explicit ReferenceDialect(const PlaceholderStyles &given) : given_(given) {}
    // Counts a reference text of the table towards the table's dialect.
    void Count(const std::u16string &reference);
    // The styles to read a reference text and its translation in.
    PlaceholderStyles For(const std::u16string &reference) const;

  private:
    PlaceholderStyles given_;
    std::size_t printfTexts_ = 0;        // Texts that only printf reads so.
    std::size_t formatMessageTexts_ = 0; // Texts that only FormatMessage reads so.
};
// The first '}' of a text at or after a position, remembered: asked at
// positions that only grow, it searches each text once however many '{' it
// holds.
class BraceCloseFinder {
  public:
    explicit BraceCloseFinder(const std::u16string &text) : text_(text) {}
    std::size_t From(std::size_t at) {
        if (at < from_ || (close_ != std::u16string::npos && close_ < at)) {
            close_ = text_.find('}', at);
            from_ = at;
        }
        return close_;
    }

  private:
    const std::u16string &text_;
    std::size_t from_ = std::u16string::npos; // Nothing is searched yet.
    std::size_t close_ = std::u16string::npos;
};

// A brace placeholder at text[at] == '{': {0}, {name}, with an optional
// ",alignment" or ":format" that is left out of its name.
std::size_t ParseBrace(const std::u16string &text, std::size_t at, BraceCloseFinder &closes,
                       std::set<std::string> &braces);
// The FormatMessage escape at text[at] == '%' that is a line break, a tab or
// a carriage return: its letter, or 0.
char LineEscapeAt(const std::u16string &text, std::size_t at);
// The FormatMessage escapes that stand for a character of their own: %0 (the
// end of the text, without a line break), %. and %!.
bool IsCharacterEscape(const std::u16string &text, std::size_t at);

} // namespace pelmor::tool

#endif // PELMOR_TOOL_CHECK_PLACEHOLDERS_H
