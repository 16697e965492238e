// The placeholders and '&' accelerators of a text. A translation must keep
// the reference's: a printf conversion that differs can crash the host, and
// a menu text without its accelerator loses its keyboard shortcut. And what
// the prose around them should keep: brackets, quotes, numbers, links, tags
// and its leading line breaks, found in the same pass.
#include "check/marks.h"

#include "check/placeholders.h"
#include "check/prose_scanner.h"
#include "utf.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace pelmor::tool {

namespace {

// The blanks and line breaks that a text starts with: blanks, \n \t \r, and
// FormatMessage's %n %t %r.
std::size_t LeadingEnd(const std::u16string &text, const PlaceholderStyles &styles) {
    std::size_t i = 0;
    while (i < text.size()) {
        const bool escape =
            (text[i] == '\\' && i + 1 < text.size() && IsOneOfAscii(text[i + 1], "ntr")) ||
            (text[i] == '%' && styles.formatMessage && LineEscapeAt(text, i) != 0);
        if (IsTextBlank(text[i]))
            i += 1;
        else if (escape)
            i += 2;
        else
            break;
    }
    return i;
}
class MarkFinder {
  public:
    // With prose given, the prose is also written out there.
    MarkFinder(const std::u16string &text, const PlaceholderStyles &styles,
               std::u16string *prose = nullptr)
        : text_(text), styles_(styles), printf_(text, nextArgument_), proseOut_(prose) {}

    TextMarks Run() {
        const std::size_t leading = LeadingEnd(text_, styles_);
        marks_.leadingCut = leading > kProseMarksKept;
        if (!marks_.leadingCut)
            marks_.leading = text_.substr(0, leading);
        for (std::size_t i = 0; i < text_.size();) {
            // A link or tag is no prose, and an '&' in it no accelerator;
            // placeholders in it count all the same.
            if (i >= plainFrom_) {
                if (const std::size_t end = prose_.MarkupAt(i, std::max(plainFrom_, markEnd_))) {
                    prose_.Break(i);
                    plainFrom_ = end;
                }
            }
            const bool plain = i >= plainFrom_;
            if (text_[i] == '&') {
                // An accelerator takes no room: the character it marks may
                // start a placeholder itself (&%1). "&&" shows one '&'.
                const bool doubled = i + 1 < text_.size() && text_[i + 1] == '&';
                if (doubled)
                    Prose(u'&');
                else if (plain)
                    AcceleratorAt(i);
                i += doubled ? 2 : 1;
                continue;
            }
            const std::size_t length = MarkAt(i);
            if (length != 0) {
                Prose(u' ');
                prose_.Break(i);
                i += length;
                markEnd_ = i;
            } else {
                Prose(text_[i]);
                if (plain)
                    prose_.Plain(i);
                i += 1;
            }
        }
        prose_.Break(text_.size());
        return std::move(marks_);
    }

  private:
    // A character of the prose, of which only its letters and words are
    // kept: a copy of the whole text would double what a long one costs.
    void Prose(char16_t c) {
        if (proseOut_ != nullptr)
            *proseOut_ += c;
        if (!IsLetter(c)) {
            letters_ = 0;
            return;
        }
        marks_.hasLetter = true;
        marks_.hasWord = marks_.hasWord || ++letters_ >= kWordLetters;
    }

    // The length of the placeholder or escape at i, or 0 when it starts none.
    std::size_t MarkAt(std::size_t i) {
        const char16_t c = text_[i];
        const bool doubled = i + 1 < text_.size() && text_[i + 1] == c;
        std::size_t length = 0;
        if (c == '%')
            length = PercentAt(i, doubled);
        else if (c == '{' && styles_.braces)
            length = doubled ? 2 : BraceAt(i);
        if (length != 0 && accelerator_ + 1 == i && !marks_.accelerators.empty() &&
            accelerator_ == keptAccelerator_)
            marks_.accelerators.back() =
                "&" + EncodeUtf8(std::u16string_view(text_).substr(i, length));
        return length;
    }

    // Past kProseMarksKept arguments, as past so many brace names below, a
    // conversion's arguments go to a scratch map, emptied again.
    std::size_t PrintfAt(std::size_t i) {
        if (marks_.printfArguments.size() < kProseMarksKept)
            return printf_.Parse(i, marks_.printfArguments);
        const std::size_t length = printf_.Parse(i, scratchArguments_);
        for (const auto &argument : scratchArguments_)
            marks_.argumentsCut =
                marks_.argumentsCut || marks_.printfArguments.count(argument.first) == 0;
        scratchArguments_.clear();
        return length;
    }

    // Past kProseMarksKept names, a brace's name goes to a scratch set,
    // emptied again, and only whether it is a new one is kept.
    std::size_t BraceAt(std::size_t i) {
        if (marks_.braces.size() < kProseMarksKept)
            return ParseBrace(text_, i, braceCloses_, marks_.braces);
        const std::size_t length = ParseBrace(text_, i, braceCloses_, scratchBraces_);
        if (!scratchBraces_.empty()) {
            marks_.bracesCut =
                marks_.bracesCut || marks_.braces.count(*scratchBraces_.begin()) == 0;
            scratchBraces_.clear();
        }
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
                ++marks_.countPointers;
                return 2;
            }
            if (const std::size_t length = PrintfAt(i))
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
        accelerator_ = at;
        if (marks_.acceleratorCount++ >= kProseMarksKept)
            return;
        marks_.accelerators.push_back(EncodeUtf8(std::u16string_view(text_).substr(at, length)));
        keptAccelerator_ = at;
    }

    const std::u16string &text_;
    const PlaceholderStyles &styles_;
    int nextArgument_ = 1;
    PrintfParser printf_;
    BraceCloseFinder braceCloses_{text_};
    TextMarks marks_;
    std::size_t accelerator_ = std::u16string::npos;     // The last one.
    std::size_t keptAccelerator_ = std::u16string::npos; // The last one kept.
    std::size_t letters_ = 0;                            // The letters that end the prose so far.
    std::set<std::string> scratchBraces_;
    std::map<int, Argument> scratchArguments_;
    ProseScanner prose_{text_, marks_};
    std::size_t plainFrom_ = 0; // The end of the last link or tag.
    std::size_t markEnd_ = 0;   // The end of the last placeholder or escape.
    std::u16string *proseOut_;
};

} // namespace

TextMarks FindMarks(const std::u16string &text, const PlaceholderStyles &styles,
                    std::u16string *prose) {
    if (prose != nullptr)
        prose->reserve(text.size());
    return MarkFinder(text, styles, prose).Run();
}

std::string ShowAccelerators(const TextMarks &marks) {
    if (marks.accelerators.empty())
        return "none";
    std::string out;
    for (const std::string &accelerator : marks.accelerators)
        out += (out.empty() ? "" : " ") + accelerator;
    if (marks.acceleratorCount > marks.accelerators.size())
        out +=
            " and " + std::to_string(marks.acceleratorCount - marks.accelerators.size()) + " more";
    return out;
}

} // namespace pelmor::tool
