// The prose scanner: what a text's prose holds besides words, read one
// character at a time as the mark finder feeds it.
#include "check/prose_scanner.h"

#include "check/punctuation_table.h"
#include "utf.h"

#include <algorithm>
#include <iterator>

namespace pelmor::tool {

namespace {

bool IsAsciiLetter(char16_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsAsciiAlnum(char16_t c) {
    return IsAsciiLetter(c) || IsAsciiDigit(c);
}

char16_t AsciiLower(char16_t c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char16_t>(c - 'A' + 'a') : c;
}

// Whether text[at...] starts with word, ASCII in lower case, in any case.
bool StartsWithWord(std::u16string_view text, std::size_t at, const char *word) {
    const std::size_t n = std::strlen(word);
    if (at + n > text.size())
        return false;
    for (std::size_t k = 0; k < n; ++k) {
        if (AsciiLower(text[at + k]) != static_cast<char16_t>(word[k]))
            return false;
    }
    return true;
}

template <std::size_t N>
bool IsOneOfWords(std::u16string_view text, const char *const (&words)[N]) {
    return std::any_of(std::begin(words), std::end(words), [&](const char *word) {
        return text.size() == std::strlen(word) && StartsWithWord(text, 0, word);
    });
}

// The value of a decimal digit of any script, so that '٣' and '３' are a 3,
// or -1. The scan reads UTF-16 units: the digits beyond the BMP (mathematical
// and historic scripts) are not seen.
int DigitValueBeyondAscii(char16_t c) {
    if (c < kDecimalDigitZeros[1] || (c >= 0xD800 && c <= 0xDFFF))
        return -1;
    const char32_t *zero =
        std::upper_bound(std::begin(kDecimalDigitZeros), std::end(kDecimalDigitZeros), c) - 1;
    return c - *zero <= 9 ? static_cast<int>(c - *zero) : -1;
}

inline int DigitValue(char16_t c) {
    if (c < 0x80)
        return IsAsciiDigit(c) ? c - '0' : -1;
    return DigitValueBeyondAscii(c);
}

// Separators within a number, which the comparison leaves out, as locales
// write it: 1,000 1.000 1,5 12:30 and the Arabic decimal and thousands
// signs before any digit; a blank or an apostrophe (1 000, 1'000) only
// between groups of three.
bool IsDecimalSeparator(char16_t c) {
    return c == '.' || c == ',' || c == ':' || c == 0x066B || c == 0x066C;
}
bool IsGroupSeparator(char16_t c) {
    return c == ' ' || c == '\'' || c == 0x00A0 || c == 0x2009 || c == 0x2019 || c == 0x202F;
}

// The bracket or quote kind of c and whether it opens it, or kPairKinds.
// Full-width and CJK forms are the kind they stand for: a translator writes
// '（' for '(' and '【' for '['.
PairKind PairKindOf(char16_t c, bool &opens) {
    struct Form {
        char16_t open, close;
        PairKind kind;
    };
    static constexpr Form kForms[] = {
        {u'(', u')', kRound},
        {0xFF08, 0xFF09, kRound},
        {u'[', u']', kSquare},
        {0xFF3B, 0xFF3D, kSquare},
        {0x3010, 0x3011, kSquare},
        {0x3014, 0x3015, kSquare},
        {0x3016, 0x3017, kSquare},
        {0x3018, 0x3019, kSquare},
        {0x301A, 0x301B, kSquare},
        {u'{', u'}', kCurly},
        {0xFF5B, 0xFF5D, kCurly},
        {0x00AB, 0x00BB, kGuillemets},
        {0x2039, 0x203A, kSingleGuillemets},
        {0x300C, 0x300D, kCorner},
        {0xFF62, 0xFF63, kCorner},
        {0x300E, 0x300F, kWhiteCorner},
        {0x3008, 0x3009, kAngle},
        {0x300A, 0x300B, kDoubleAngle},
    };
    // The double quotes of every language: "…" “…” „…“ „…” ”…” 〝…〟.
    static constexpr char16_t kDoubleQuoteMarks[] =
        u"\"\u201C\u201D\u201E\u201F\u301D\u301E\u301F\uFF02";
    opens = true;
    if (c < 0x80) {
        switch (c) {
        case '(':
        case ')':
            opens = c == '(';
            return kRound;
        case '[':
        case ']':
            opens = c == '[';
            return kSquare;
        case '{':
        case '}':
            opens = c == '{';
            return kCurly;
        case '"':
            return kDoubleQuotes;
        default:
            return kPairKinds;
        }
    }
    if (c != 0xAB && c != 0xBB && !(c >= 0x201C && c <= 0x203A) && !(c >= 0x3008 && c <= 0x301F) &&
        c < 0xFF02)
        return kPairKinds;
    for (const Form &form : kForms) {
        if (c == form.open || c == form.close) {
            opens = c == form.open;
            return form.kind;
        }
    }
    const char16_t *end = std::end(kDoubleQuoteMarks) - 1;
    return std::find(std::begin(kDoubleQuoteMarks), end, c) != end ? kDoubleQuotes : kPairKinds;
}

// Marks that join two words into one: the Catalan middle dot (and its
// Greek twin that Catalan files hold), apostrophes and hyphens.
bool IsWordJoiner(char16_t c) {
    return c == '\'' || c == '-' || c == 0x00B7 || c == 0x0387 || c == 0x2010 || c == 0x2011 ||
           c == 0x2019 || c == 0x02BC;
}

// Letters of the ideographic and kana scripts, which write a word of one to
// three of them: in brackets after such a letter they are a word, not an
// ending.
bool IsIdeographicOrKana(char16_t c) {
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x9FFF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF66 && c <= 0xFF9F);
}

// Letters that only Vietnamese writes among the Latin scripts: ă, đ, ơ, ư
// and the vowels with a tone mark of Latin Extended Additional.
bool IsVietnameseLetter(char16_t c) {
    return c == 0x0102 || c == 0x0103 || c == 0x0110 || c == 0x0111 || c == 0x01A0 || c == 0x01A1 ||
           c == 0x01AF || c == 0x01B0 || (c >= 0x1EA0 && c <= 0x1EF9);
}

bool IsRoundClose(char16_t c) {
    return c == ')' || c == 0xFF09;
}

// The HTML elements that texts carry; another name in angle brackets is a
// tag only when it is closed or has attributes, for "<Enter>" and "<file>"
// are prose.
bool IsHtmlName(std::u16string_view name) {
    static const char *const kNames[] = {
        "a",     "abbr", "b",   "big",  "blockquote", "br",   "center", "cite",   "code", "del",
        "dfn",   "div",  "em",  "font", "h1",         "h2",   "h3",     "h4",     "h5",   "h6",
        "hr",    "i",    "img", "ins",  "kbd",        "li",   "mark",   "nobr",   "ol",   "p",
        "pre",   "q",    "s",   "samp", "small",      "span", "strike", "strong", "sub",  "sup",
        "table", "td",   "th",  "tr",   "tt",         "u",    "ul",     "var",    "wbr",
    };
    return IsOneOfWords(name, kNames);
}

bool IsTagNameCharacter(char16_t c) {
    return IsAsciiAlnum(c) || IsOneOfAscii(c, ":_.-");
}

bool IsUrlCharacter(char16_t c) {
    return c > 0x20 && c < 0x7F && !IsOneOfAscii(c, "\"<>\\^`|");
}

bool IsMailLocalCharacter(char16_t c) {
    return IsAsciiAlnum(c) || IsOneOfAscii(c, "._+-");
}

} // namespace

std::size_t ProseScanner::MarkupAt(std::size_t i, std::size_t plainFrom) {
    const char16_t c = text_[i];
    if (c == '<')
        return TagAt(i);
    if (c == '@')
        return MailAt(i, plainFrom);
    const char16_t before = i > 0 ? text_[i - 1] : u' ';
    if (IsAsciiAlnum(before) || before == '@' || before == '.' || before == '_' || before == '-')
        return 0;
    // The first two letters of every start of a URL: http, ftp, file, www, mailto.
    const char16_t lower = AsciiLower(c);
    const char16_t second = i + 1 < text_.size() ? AsciiLower(text_[i + 1]) : u' ';
    if (!((lower == 'h' && second == 't') || (lower == 'f' && (second == 't' || second == 'i')) ||
          (lower == 'w' && second == 'w') || (lower == 'm' && second == 'a')))
        return 0;
    return UrlAt(i);
}

void ProseScanner::Plain(std::size_t i) {
    const char16_t c = text_[i];
    if (IsAsciiLetter(c)) { // most of a text: no digit, bracket or quote
        if (token_ == kNone) {
            token_ = i;
            tokenIsWord_ = true;
        }
        if (number_ != kNone)
            EndNumber();
        return;
    }
    const int digit = DigitValue(c);
    if (token_ != kNone && IsWordJoiner(c) && i + 1 < text_.size() && IsLetter(text_[i + 1])) {
        // "Cancel·la", "l'ordinateur", "Setup-Assistent": one word.
        if (number_ != kNone)
            EndNumber();
        return;
    }
    if (digit >= 0 || IsLetter(c)) {
        if (token_ == kNone) {
            token_ = i;
            tokenIsWord_ = true;
        }
        tokenIsWord_ = tokenIsWord_ && digit < 0;
    } else {
        if (token_ != kNone)
            EndToken(i);
        if (!IsTextBlank(c))
            word_ = kNone;
    }
    if (digit >= 0) {
        if (number_ == kNone)
            number_ = i;
        digits_ += static_cast<char>('0' + digit);
        ++groupLength_;
        numberEnd_ = i + 1;
    } else if (number_ != kNone && JoinsGroups(i)) {
        digits_ += '.';
        groupLength_ = 0;
    } else if (number_ != kNone) {
        EndNumber();
    }
    CountPair(i);
}

void ProseScanner::Break(std::size_t i) {
    if (number_ != kNone)
        EndNumber();
    if (token_ != kNone)
        EndToken(i);
    word_ = kNone;
}

bool ProseScanner::JoinsGroups(std::size_t i) const {
    const char16_t c = text_[i];
    const auto digitAt = [this](std::size_t at) {
        return at < text_.size() && DigitValue(text_[at]) >= 0;
    };
    if (IsDecimalSeparator(c))
        return digitAt(i + 1);
    return IsGroupSeparator(c) && groupLength_ <= 3 && digitAt(i + 1) && digitAt(i + 2) &&
           digitAt(i + 3) && !digitAt(i + 4);
}

bool ProseScanner::RoomFor(std::size_t kept) {
    marks_.proseCut = marks_.proseCut || kept >= kProseMarksKept;
    return kept < kProseMarksKept;
}

void ProseScanner::EndNumber() {
    if (RoomFor(marks_.numbers.size()))
        marks_.numbers.push_back(
            {std::move(digits_),
             EncodeUtf8(std::u16string_view(text_).substr(number_, numberEnd_ - number_)),
             number_});
    digits_.clear();
    number_ = kNone;
    groupLength_ = 0;
}

void ProseScanner::EndToken(std::size_t i) {
    if (!tokenIsWord_) {
        word_ = kNone;
    } else {
        const std::u16string_view text(text_);
        if (word_ != kNone && marks_.repeatedWord.empty() &&
            text.substr(word_, wordEnd_ - word_) == text.substr(token_, i - token_) &&
            !IsGrammaticalDouble(text.substr(token_, i - token_)) && !Reduplicates())
            marks_.repeatedWord = EncodeUtf8(text.substr(word_, i - word_));
        word_ = token_;
        wordEnd_ = i;
    }
    token_ = kNone;
}

bool ProseScanner::IsGrammaticalDouble(std::u16string_view word) {
    static const char *const kWords[] = {"der",  "die", "das", "den",  "dem", "nous",
                                         "vous", "dat", "je",  "that", "had"};
    return IsOneOfWords(word, kWords);
}

bool ProseScanner::Reduplicates() {
    if (!reduplicationKnown_) {
        reduplicationKnown_ = true;
        reduplicates_ = std::any_of(text_.begin(), text_.end(), IsVietnameseLetter);
    }
    return reduplicates_;
}

void ProseScanner::CountPair(std::size_t i) {
    bool opens = true;
    const PairKind kind = PairKindOf(text_[i], opens);
    if (kind == kPairKinds)
        return;
    if (i == leftOutClose_)
        return;
    // A '"' between two letters is no quote but part of the word: the
    // gershayim of a Hebrew abbreviation (ע"י) typed as ASCII.
    if (text_[i] == '"' && i > 0 && i + 1 < text_.size() && IsLetter(text_[i - 1]) &&
        IsLetter(text_[i + 1]))
        return;
    if (kind == kRound && opens) {
        if (const std::size_t close = LeftOutPairClose(i)) {
            leftOutClose_ = close;
            return;
        }
    }
    ++(opens ? marks_.pairs[kind].open : marks_.pairs[kind].close);
}

std::size_t ProseScanner::LeftOutPairClose(std::size_t i) const {
    const std::size_t n = text_.size();
    if (i + 3 < n && text_[i + 1] == '&' && text_[i + 2] != '&' && IsRoundClose(text_[i + 3]))
        return i + 3;
    if (text_[i] != '(' || i == 0 || !IsLetter(text_[i - 1]) || IsIdeographicOrKana(text_[i - 1]))
        return 0;
    std::size_t j = i + 1;
    while (j < n && j <= i + 3 && IsLetter(text_[j]) && !IsIdeographicOrKana(text_[j]))
        ++j;
    return j > i + 1 && j < n && text_[j] == ')' ? j : 0;
}

std::size_t ProseScanner::TagAt(std::size_t at) {
    const std::u16string_view text(text_);
    std::size_t i = at + 1;
    const bool closing = i < text.size() && text[i] == '/';
    i += closing ? 1 : 0;
    const std::size_t nameStart = i;
    if (i >= text.size() || !IsAsciiLetter(text[i]))
        return 0;
    while (i < text.size() && IsTagNameCharacter(text[i]))
        ++i;
    const std::u16string_view name = text.substr(nameStart, i - nameStart);
    if (i < text.size() && !IsTextBlank(text[i]) && text[i] != '/' && text[i] != '>')
        return 0;
    bool attributes = false;
    i = TagEnd(i, attributes);
    if (i == kNone)
        return 0;
    const bool selfClosing = text[i - 1] == '/' && !closing;
    if (!closing && !selfClosing && !attributes && !IsHtmlName(name) && !IsClosedAfter(name, i))
        return 0;
    // HTML's names are the same in any case, XML's are not.
    std::string tag = closing ? "</" : "<";
    tag += EncodeUtf8(name);
    if (IsHtmlName(name))
        std::transform(tag.begin(), tag.end(), tag.begin(),
                       [](char c) { return static_cast<char>(AsciiLower(c)); });
    tag += selfClosing ? "/>" : ">";
    if (RoomFor(marks_.tags.size()))
        marks_.tags.push_back(std::move(tag));
    if (attributes)
        FindAttributeUrls(at, i);
    return i + 1;
}

std::size_t ProseScanner::TagEnd(std::size_t i, bool &attributes) const {
    for (char16_t quote = 0; i < text_.size() && (quote != 0 || text_[i] != '>'); ++i) {
        if (quote != 0)
            quote = text_[i] == quote ? 0 : quote;
        else if (text_[i] == '"' || text_[i] == '\'')
            quote = text_[i];
        else if (text_[i] == '<')
            return kNone;
        attributes = attributes || text_[i] == '=';
    }
    return i < text_.size() ? i : kNone;
}

void ProseScanner::FindAttributeUrls(std::size_t begin, std::size_t end) {
    for (std::size_t i = begin + 1; i < end; ++i) {
        if ((text_[i - 1] == '"' || text_[i - 1] == '\'') && IsAsciiLetter(text_[i]))
            i = std::max(i, UrlAt(i));
    }
}

bool ProseScanner::IsClosedAfter(std::u16string_view name, std::size_t from) {
    // The text's closing tags are gathered once, on the first tag that asks,
    // so that many unknown tags cost one pass and not one each.
    if (!closesFound_) {
        closesFound_ = true;
        const std::u16string_view text(text_);
        for (std::size_t at = text.find(u"</"); at != std::u16string_view::npos;
             at = text.find(u"</", at + 2)) {
            std::size_t end = at + 2;
            while (end < text.size() && IsTagNameCharacter(text[end]))
                ++end;
            if (end > at + 2 && end < text.size() && (text[end] == '>' || IsTextBlank(text[end])))
                lastCloses_[text.substr(at + 2, end - at - 2)] = at;
        }
    }
    const auto close = lastCloses_.find(name);
    return close != lastCloses_.end() && close->second >= from;
}

std::size_t ProseScanner::UrlAt(std::size_t at) {
    static const char *const kStarts[] = {"https://", "http://", "ftp://", "ftps://",
                                          "file://",  "mailto:", "www."};
    const auto *start = std::find_if(std::begin(kStarts), std::end(kStarts),
                                     [&](const char *s) { return StartsWithWord(text_, at, s); });
    if (start == std::end(kStarts))
        return 0;
    const std::size_t body = at + std::strlen(*start);
    std::size_t end = body;
    while (end < text_.size() && IsUrlCharacter(text_[end]))
        ++end;
    const std::u16string_view url = std::u16string_view(text_).substr(at, end - at);
    // A ')' belongs to a URL that opens one ("…/Foo_(bar)"), else to the
    // sentence; that is asked once for the URL, not once for each ')'.
    const bool opensRound = url.find('(') != std::u16string_view::npos;
    while (end > body &&
           (IsOneOfAscii(text_[end - 1], ".,;:!?'") || (text_[end - 1] == ')' && !opensRound)))
        --end;
    if (end == body)
        return 0;
    if (RoomFor(marks_.links.size()))
        marks_.links.push_back(EncodeUtf8(url.substr(0, end - at)));
    return end;
}

std::size_t ProseScanner::MailAt(std::size_t at, std::size_t plainFrom) {
    std::size_t start = at;
    while (start > plainFrom && IsMailLocalCharacter(text_[start - 1]))
        --start;
    while (start < at && text_[start] == '.')
        ++start;
    std::size_t end = at + 1;
    while (end < text_.size() && (IsAsciiAlnum(text_[end]) || IsOneOfAscii(text_[end], ".-")))
        ++end;
    while (end > at + 1 && IsOneOfAscii(text_[end - 1], ".-"))
        --end;
    const std::u16string_view text(text_);
    // The domain's last dot, looked for in the domain alone: it ends at the
    // next '@', so each '@' reads only its own.
    const std::size_t domainDot = text.substr(at + 1, end - at - 1).rfind('.');
    const std::size_t dot = domainDot == std::u16string_view::npos ? domainDot : at + 1 + domainDot;
    if (start == at || dot == std::u16string_view::npos || dot <= at + 1 || end - dot < 3 ||
        !std::all_of(text.begin() + static_cast<std::ptrdiff_t>(dot) + 1,
                     text.begin() + static_cast<std::ptrdiff_t>(end), IsAsciiLetter))
        return 0;
    // Its local part was read as prose: take back what it gave.
    if (number_ != kNone && number_ >= start) {
        number_ = kNone;
        digits_.clear();
        groupLength_ = 0;
    }
    while (!marks_.numbers.empty() && marks_.numbers.back().at >= start)
        marks_.numbers.pop_back();
    if (token_ != kNone && token_ >= start)
        token_ = kNone;
    if (RoomFor(marks_.links.size()))
        marks_.links.push_back(EncodeUtf8(text.substr(start, end - start)));
    return end;
}

} // namespace pelmor::tool
