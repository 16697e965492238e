// The marks of a text that a translation must keep of its reference: its
// placeholders and '&' accelerators, and of its prose brackets, quotes,
// numbers, links, tags and leading blanks; and what differs between two
// texts' marks.
#ifndef PELMOR_TOOL_CHECK_MARKS_H
#define PELMOR_TOOL_CHECK_MARKS_H

#include "check/placeholders.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace pelmor::tool {

// The placeholders and accelerators of a text, for the comparison with the
// reference, as a format checker compares them: what counts is which argument
// each placeholder takes and its type, not how it is written. printf
// conversions without a position are numbered in order (a '*' width takes
// one too); %i is %d, and flags, width and precision are left out. printf's
// %n, which writes through its argument, is never taken as a placeholder.
//
// Besides, what a translation should keep of the reference's prose, outside
// placeholders: brackets, quotes, numbers, links, markup tags and its leading
// blanks and line breaks; and a word written twice, a typing slip.

// The kinds of bracket and quote: the first kPairKinds - 1 open and close
// with distinct characters; the last, the double quotes, with one that
// opens in one language and closes in another.
enum PairKind {
    kRound,
    kSquare,
    kCurly,
    kGuillemets,
    kSingleGuillemets,
    kCorner,
    kWhiteCorner,
    kAngle,
    kDoubleAngle,
    kDoubleQuotes,
    kPairKinds
};
constexpr int kBracketKinds = kGuillemets; // kRound, kSquare and kCurly
struct PairCount {
    int open = 0;
    int close = 0; // Always 0 for kDoubleQuotes, whose marks all count as open.
};
struct NumberMark {
    std::string digits;  // In ASCII, each separator a '.': "1.000" for "1 000" or "1,000".
    std::string written; // As the text writes it.
    std::size_t at = 0;  // Where it starts in the text.
};
// Each kind of mark costs its count or a bounded list, not a string per
// mark, so that a crafted text of a mark again and again ("&a&a&a...",
// "%n%n%n...") takes no more memory than its own bytes.
struct TextMarks {
    std::map<int, Argument> printfArguments; // by argument number, the first kProseMarksKept
    std::map<int, Argument> inserts;         // FormatMessage %1..%99, with their !type!
    std::set<std::string> braces;            // "{0}", "{name}", without a format
    // "&F" for each single '&' before a character, "&%1" before a
    // placeholder: the first kProseMarksKept, and how many in all.
    std::vector<std::string> accelerators;
    std::size_t acceleratorCount = 0;
    std::map<std::string, int> escapes; // FormatMessage's "%n", "%t", "%r": how often
    std::size_t countPointers = 0;      // printf %n, where FormatMessage is not a style
    // Blanks, \n, \t, %n... before the first character: the first
    // kProseMarksKept units of them (see leadingCut).
    std::u16string leading;
    PairCount pairs[kPairKinds];     // Outside links and tags.
    std::vector<NumberMark> numbers; // Outside links and tags, in text order.
    std::vector<std::string> links;  // URLs and e-mail addresses, as written.
    std::vector<std::string> tags;   // "<b>", "</b>", "<br/>": name and form, no attributes
    std::string repeatedWord;        // The first "the the", as written; empty: none.
    // Whether printf arguments, brace names, leading units, or numbers,
    // links and tags past kProseMarksKept were left out; those are then not
    // compared, as the library cuts such a text long before them anyway
    // (text-too-long reports it).
    bool argumentsCut = false;
    bool bracesCut = false;
    bool leadingCut = false;
    bool proseCut = false;
    // Of the prose (the text with each placeholder and escape a blank,
    // without '&'): whether it holds a letter, and a word of kWordLetters.
    bool hasLetter = false;
    bool hasWord = false;
};
// The most numbers, links and tags each that a text's marks keep. A text the
// library reads whole holds a few hundred characters; a crafted one of
// millions of numbers would take their memory many times over. A text cut
// is not compared for them: text-too-long reports it anyway.
constexpr std::size_t kProseMarksKept = 1024;
// A prose with a word of this many letters can be left untranslated by
// mistake; shorter ones ("OK", "%1 KB", "&%1") are the same in many
// languages.
constexpr std::size_t kWordLetters = 3;
// With prose given, the text's prose is also written out there: each
// placeholder and escape a blank, without '&'. The marks keep only whether
// it holds a word; a text the same as its reference's has its words read
// from the prose.
TextMarks FindMarks(const std::u16string &text, const PlaceholderStyles &styles = {},
                    std::u16string *prose = nullptr);
// The accelerators as a message shows them: "&D &Ö", "none", or those kept
// and how many more the text has.
std::string ShowAccelerators(const TextMarks &marks);
// What differs between the marks of a translation and of its reference, as
// one phrase ("argument 2 is %d here, %s in the reference"), or empty.
std::string DescribePlaceholderDifference(const TextMarks &here, const TextMarks &there);
// The same for each of the checks of the prose, one function each.
std::string DescribeLeadingDifference(const TextMarks &here, const TextMarks &there);
std::string DescribeBracketDifference(const TextMarks &here, const TextMarks &there);
std::string DescribeQuoteDifference(const TextMarks &here, const TextMarks &there);
std::string DescribeNumberDifference(const TextMarks &here, const TextMarks &there);
std::string DescribeLinkDifference(const TextMarks &here, const TextMarks &there);
std::string DescribeTagDifference(const TextMarks &here, const TextMarks &there);
std::string DescribeRepeatedWord(const TextMarks &here, const TextMarks &there);

// Whether a UTF-16 unit is a letter to the checks: an ASCII letter, or
// beyond ASCII anything but the blanks, symbols and punctuation of Latin-1,
// the general punctuation block and the CJK and full-width punctuation.
inline bool IsLetter(char16_t c) {
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return c >= 0xC0 && c != 0xD7 && c != 0xF7 && !(c >= 0x2000 && c <= 0x2BFF) &&
           !(c >= 0x3000 && c <= 0x303F) && !(c >= 0xFF00 && c <= 0xFF20);
}
// A blank that a text may begin or end with: space, tab, no-break space,
// ideographic space.
inline bool IsTextBlank(char16_t c) {
    return c == ' ' || c == '\t' || c == 0x00A0 || c == 0x3000;
}

} // namespace pelmor::tool

#endif // PELMOR_TOOL_CHECK_MARKS_H
