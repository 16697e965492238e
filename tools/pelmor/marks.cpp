// The placeholders and '&' accelerators of a text. A translation must keep
// the reference's: a printf conversion that differs can crash the host, and
// a menu text without its accelerator loses its keyboard shortcut. And what
// the prose around them should keep: brackets, quotes, numbers, links, tags
// and its leading line breaks, found in the same pass.
#include "check.h"
#include "punctuation_table.h"
#include "utf.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>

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
    if (!length.empty()) { // most conversions have none
        if (length == "q" || length == "I64")
            length = "ll";
        else if (length == "I32")
            length.clear();
        else if (length == "w")
            length = "l";
    }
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
        const std::string written = EncodeUtf8(std::u16string_view(text_).substr(at, i_ - at));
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
        if (i_ >= text_.size() || !IsOneOf(text_[i_], "hlLjztqwI"))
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
                    Argument{type, EncodeUtf8(std::u16string_view(text).substr(at, end - at))});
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
    return at + 1 < text.size() && IsOneOf(text[at + 1], "0.!");
}

bool IsAsciiLetter(char16_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsAsciiAlnum(char16_t c) {
    return IsAsciiLetter(c) || IsDigit(c);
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
        return IsDigit(c) ? c - '0' : -1;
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

bool IsUrlCharacter(char16_t c) {
    return c > 0x20 && c < 0x7F && !IsOneOf(c, "\"<>\\^`|");
}

bool IsMailLocalCharacter(char16_t c) {
    return IsAsciiAlnum(c) || IsOneOf(c, "._+-");
}

// The marks of a text's prose, fed by MarkFinder one character at a time:
// Plain for a character of the prose, Break where a placeholder stands, and
// MarkupAt first at every character outside a link or tag.
class ProseScanner {
  public:
    ProseScanner(const std::u16string &text, TextMarks &marks) : text_(text), marks_(marks) {}

    // The end of the link or tag that starts at i (an e-mail address: that
    // holds i), or 0.
    std::size_t MarkupAt(std::size_t i, std::size_t plainFrom) {
        const char16_t c = text_[i];
        if (c == '<')
            return TagAt(i);
        if (c == '@')
            return MailAt(i, plainFrom);
        const char16_t before = i > 0 ? text_[i - 1] : u' ';
        if (IsAsciiAlnum(before) || before == '@' || before == '.' || before == '_' ||
            before == '-')
            return 0;
        // The first two letters of every start of a URL: http, ftp, file, www, mailto.
        const char16_t lower = AsciiLower(c);
        const char16_t second = i + 1 < text_.size() ? AsciiLower(text_[i + 1]) : u' ';
        if (!((lower == 'h' && second == 't') ||
              (lower == 'f' && (second == 't' || second == 'i')) ||
              (lower == 'w' && second == 'w') || (lower == 'm' && second == 'a')))
            return 0;
        return UrlAt(i);
    }

    void Plain(std::size_t i) {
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
        if (digit >= 0 || IsLetter(c)) {
            if (token_ == kNone) {
                token_ = i;
                tokenIsWord_ = true;
            }
            tokenIsWord_ = tokenIsWord_ && digit < 0;
        } else {
            if (token_ != kNone)
                EndToken(i);
            if (!IsBlank(c))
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

    void Break(std::size_t i) {
        if (number_ != kNone)
            EndNumber();
        if (token_ != kNone)
            EndToken(i);
        word_ = kNone;
    }

  private:
    static constexpr std::size_t kNone = std::u16string::npos;

    // Whether the separator at i stands between two groups of one number.
    bool JoinsGroups(std::size_t i) const {
        const char16_t c = text_[i];
        const auto digitAt = [this](std::size_t at) {
            return at < text_.size() && DigitValue(text_[at]) >= 0;
        };
        if (IsDecimalSeparator(c))
            return digitAt(i + 1);
        return IsGroupSeparator(c) && groupLength_ <= 3 && digitAt(i + 1) && digitAt(i + 2) &&
               digitAt(i + 3) && !digitAt(i + 4);
    }

    void EndNumber() {
        marks_.numbers.push_back(
            {std::move(digits_),
             EncodeUtf8(std::u16string_view(text_).substr(number_, numberEnd_ - number_)),
             number_});
        digits_.clear();
        number_ = kNone;
        groupLength_ = 0;
    }

    // Ends the run of letters and digits that ends before i; a run of
    // letters alone is a word, and the same word again after blanks alone is
    // a repetition.
    void EndToken(std::size_t i) {
        if (!tokenIsWord_) {
            word_ = kNone;
        } else {
            const std::u16string_view text(text_);
            if (word_ != kNone && marks_.repeatedWord.empty() &&
                profile::SameName(text.substr(word_, wordEnd_ - word_),
                                  text.substr(token_, i - token_)) &&
                !IsGrammaticalDouble(text.substr(token_, i - token_)))
                marks_.repeatedWord = EncodeUtf8(text.substr(word_, i - word_));
            word_ = token_;
            wordEnd_ = i;
        }
        token_ = kNone;
    }

    // The words that languages write twice by their grammar: the German
    // article after a relative pronoun ("die die Datei braucht"), French
    // reflexives ("nous nous"), English "that that" and "had had".
    static bool IsGrammaticalDouble(std::u16string_view word) {
        static const char *const kWords[] = {"der",  "die",  "das",  "den", "dem",
                                             "nous", "vous", "that", "had"};
        return IsOneOfWords(word, kWords);
    }

    void CountPair(std::size_t i) {
        bool opens = true;
        const PairKind kind = PairKindOf(text_[i], opens);
        if (kind == kPairKinds)
            return;
        if (i == leftOutClose_)
            return;
        if (kind == kRound && opens) {
            if (const std::size_t close = LeftOutPairClose(i)) {
                leftOutClose_ = close;
                return;
            }
        }
        ++(opens ? marks_.pairs[kind].open : marks_.pairs[kind].close);
    }

    // Round brackets that hold no words of the text but are a way of
    // writing: the East Asian accelerator "ファイル(&F)" and an ending
    // "file(s)", "Datei(en)", which a language without it leaves out. The
    // position of the closing one, or 0.
    std::size_t LeftOutPairClose(std::size_t i) const {
        const std::size_t n = text_.size();
        if (i + 3 < n && text_[i + 1] == '&' && text_[i + 2] != '&' && IsRoundClose(text_[i + 3]))
            return i + 3;
        if (i == 0 || !IsLetter(text_[i - 1]))
            return 0;
        std::size_t j = i + 1;
        while (j < n && j <= i + 3 && IsLetter(text_[j]))
            ++j;
        return j > i + 1 && j < n && IsRoundClose(text_[j]) ? j : 0;
    }

    // "<b>", "</b>", "<br/>", "<a href=...>": the end of the tag at i, or 0.
    std::size_t TagAt(std::size_t at) {
        const std::u16string_view text(text_);
        std::size_t i = at + 1;
        const bool closing = i < text.size() && text[i] == '/';
        i += closing ? 1 : 0;
        const std::size_t nameStart = i;
        if (i >= text.size() || !IsAsciiLetter(text[i]))
            return 0;
        while (i < text.size() && (IsAsciiAlnum(text[i]) || IsOneOf(text[i], ":_.-")))
            ++i;
        const std::u16string_view name = text.substr(nameStart, i - nameStart);
        if (i < text.size() && !IsBlank(text[i]) && text[i] != '/' && text[i] != '>')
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
        marks_.tags.push_back(std::move(tag));
        if (attributes)
            FindAttributeUrls(at, i);
        return i + 1;
    }

    // The '>' that ends a tag whose name ends before i, past quoted values,
    // and whether it has attributes; kNone when there is none.
    std::size_t TagEnd(std::size_t i, bool &attributes) const {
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

    // An attribute's text may be translated, but a URL in it (href, src) is
    // a link like any other.
    void FindAttributeUrls(std::size_t begin, std::size_t end) {
        for (std::size_t i = begin + 1; i < end; ++i) {
            if ((text_[i - 1] == '"' || text_[i - 1] == '\'') && IsAsciiLetter(text_[i]))
                i = std::max(i, UrlAt(i));
        }
    }

    bool IsClosedAfter(std::u16string_view name, std::size_t from) const {
        const std::u16string_view text(text_);
        for (std::size_t at = text.find(u"</", from); at != std::u16string_view::npos;
             at = text.find(u"</", at + 2)) {
            const std::size_t end = at + 2 + name.size();
            if (text.substr(at + 2, name.size()) == name && end < text.size() &&
                (text[end] == '>' || IsBlank(text[end])))
                return true;
        }
        return false;
    }

    // A URL from its scheme, or from "www.", to the first character that no
    // URL holds, without the punctuation of the sentence after it.
    std::size_t UrlAt(std::size_t at) {
        static const char *const kStarts[] = {"https://", "http://", "ftp://", "ftps://",
                                              "file://",  "mailto:", "www."};
        const auto *start =
            std::find_if(std::begin(kStarts), std::end(kStarts),
                         [&](const char *s) { return StartsWithWord(text_, at, s); });
        if (start == std::end(kStarts))
            return 0;
        const std::size_t body = at + std::strlen(*start);
        std::size_t end = body;
        while (end < text_.size() && IsUrlCharacter(text_[end]))
            ++end;
        const std::u16string_view url = std::u16string_view(text_).substr(at, end - at);
        while (end > body &&
               (IsOneOf(text_[end - 1], ".,;:!?'") ||
                (text_[end - 1] == ')' && url.find('(') == std::u16string_view::npos)))
            --end;
        if (end == body)
            return 0;
        marks_.links.push_back(EncodeUtf8(url.substr(0, end - at)));
        return end;
    }

    // An e-mail address around the '@' at at: a local part after plainFrom,
    // a domain with a dot and a final label of two letters or more.
    std::size_t MailAt(std::size_t at, std::size_t plainFrom) {
        std::size_t start = at;
        while (start > plainFrom && IsMailLocalCharacter(text_[start - 1]))
            --start;
        while (start < at && text_[start] == '.')
            ++start;
        std::size_t end = at + 1;
        while (end < text_.size() && (IsAsciiAlnum(text_[end]) || IsOneOf(text_[end], ".-")))
            ++end;
        while (end > at + 1 && IsOneOf(text_[end - 1], ".-"))
            --end;
        const std::u16string_view text(text_);
        const std::size_t dot = text.substr(0, end).rfind('.');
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
        marks_.links.push_back(EncodeUtf8(text.substr(start, end - start)));
        return end;
    }

    const std::u16string &text_;
    TextMarks &marks_;
    std::size_t number_ = kNone; // Where the number being read starts.
    std::size_t numberEnd_ = 0;
    std::string digits_;
    std::size_t groupLength_ = 0;
    std::size_t token_ = kNone; // Where the run of letters and digits being read starts.
    bool tokenIsWord_ = true;
    std::size_t word_ = kNone; // The last word, while only blanks follow it.
    std::size_t wordEnd_ = 0;
    std::size_t leftOutClose_ = kNone;
};

// The blanks and line breaks that a text starts with: blanks, \n \t \r, and
// FormatMessage's %n %t %r.
std::size_t LeadingEnd(const std::u16string &text, const PlaceholderStyles &styles) {
    std::size_t i = 0;
    while (i < text.size()) {
        const bool escape =
            (text[i] == '\\' && i + 1 < text.size() && IsOneOf(text[i + 1], "ntr")) ||
            (text[i] == '%' && styles.formatMessage && LineEscapeAt(text, i) != 0);
        if (IsBlank(text[i]))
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
    MarkFinder(const std::u16string &text, const PlaceholderStyles &styles)
        : text_(text), styles_(styles), printf_(text, nextArgument_) {}

    TextMarks Run() {
        marks_.prose.reserve(text_.size());
        marks_.leading = text_.substr(0, LeadingEnd(text_, styles_));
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
                    marks_.prose += u'&';
                else if (plain)
                    AcceleratorAt(i);
                i += doubled ? 2 : 1;
                continue;
            }
            const std::size_t length = MarkAt(i);
            if (length != 0) {
                marks_.prose += u' ';
                prose_.Break(i);
                i += length;
                markEnd_ = i;
            } else {
                marks_.prose += text_[i];
                if (plain)
                    prose_.Plain(i);
                i += 1;
            }
        }
        prose_.Break(text_.size());
        return std::move(marks_);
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
            marks_.accelerators.back() =
                "&" + EncodeUtf8(std::u16string_view(text_).substr(i, length));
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
        marks_.accelerators.push_back(EncodeUtf8(std::u16string_view(text_).substr(at, length)));
        accelerator_ = at;
    }

    const std::u16string &text_;
    const PlaceholderStyles &styles_;
    int nextArgument_ = 1;
    PrintfParser printf_;
    TextMarks marks_;
    std::size_t accelerator_ = std::u16string::npos;
    ProseScanner prose_{text_, marks_};
    std::size_t plainFrom_ = 0; // The end of the last link or tag.
    std::size_t markEnd_ = 0;   // The end of the last placeholder or escape.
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

std::string Joined(const std::vector<std::string> &differences) {
    std::string out;
    for (const std::string &difference : differences)
        out += (out.empty() ? "" : "; ") + difference;
    return out;
}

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
    return Joined(differences);
}

namespace {

std::string ShowLeading(const std::u16string &leading) {
    if (leading.empty())
        return "none";
    std::string out;
    for (std::size_t i = 0; i < leading.size(); ++i) {
        const char16_t c = leading[i];
        out += out.empty() ? "" : " ";
        if (c == '\\' || c == '%') {
            out += static_cast<char>(c);
            out += static_cast<char>(leading[++i]); // an escape's letter: n, t or r
        } else {
            out += c == ' ' ? "' '" : c == '\t' ? "'\\t'" : c == 0x00A0 ? "U+00A0" : "U+3000";
        }
    }
    return out;
}

constexpr const char *kOpenShown[kPairKinds] = {"(",  "[",  "{",  "«",  "‹",
                                                "「", "『", "〈", "《", "\""};
constexpr const char *kCloseShown[kPairKinds] = {")",  "]",  "}",  "»",  "›",
                                                 "」", "』", "〉", "》", "\""};

std::string ShowPairs(int kind, const PairCount &count) {
    if (kind == kDoubleQuotes)
        return std::to_string(count.open) + (count.open == 1 ? " double quote" : " double quotes");
    return std::to_string(count.open) + " " + kOpenShown[kind] + " and " +
           std::to_string(count.close) + " " + kCloseShown[kind];
}

bool PairsUp(int kind, const PairCount &count) {
    return kind == kDoubleQuotes ? count.open % 2 == 0 : count.open == count.close;
}

// What of there's keys is missing here and what of here's is not there,
// counting repeats: their indices, in text order.
void CompareKeys(const std::vector<std::string> &here, const std::vector<std::string> &there,
                 std::vector<std::size_t> &missing, std::vector<std::size_t> &extra) {
    const auto sorted = [](const std::vector<std::string> &keys) {
        std::vector<std::size_t> order(keys.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
        return order;
    };
    const std::vector<std::size_t> mine = sorted(here);
    const std::vector<std::size_t> theirs = sorted(there);
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < mine.size() || j < theirs.size()) {
        if (i == mine.size() || (j < theirs.size() && there[theirs[j]] < here[mine[i]]))
            missing.push_back(theirs[j++]);
        else if (j == theirs.size() || here[mine[i]] < there[theirs[j]])
            extra.push_back(mine[i++]);
        else
            ++i, ++j;
    }
    std::sort(missing.begin(), missing.end());
    std::sort(extra.begin(), extra.end());
}

std::string DescribeItems(const std::vector<std::string> &missing,
                          const std::vector<std::string> &extra) {
    std::vector<std::string> differences;
    const auto list = [](const std::vector<std::string> &items) {
        std::string out;
        for (const std::string &item : items)
            out += (out.empty() ? "" : ", ") + item;
        return out;
    };
    if (!missing.empty())
        differences.push_back(list(missing) + " of the reference " +
                              (missing.size() == 1 ? "is" : "are") + " missing here");
    if (!extra.empty())
        differences.push_back(list(extra) + (extra.size() == 1 ? " is" : " are") +
                              " here and not in the reference");
    return Joined(differences);
}

// Whether two numbers have the same digits, whatever separates their groups.
bool SameDigits(const std::string &a, const std::string &b) {
    std::size_t i = 0;
    std::size_t j = 0;
    for (;; ++i, ++j) {
        while (i < a.size() && a[i] == '.')
            ++i;
        while (j < b.size() && b[j] == '.')
            ++j;
        if (i == a.size() || j == b.size() || a[i] != b[j])
            return i == a.size() && j == b.size();
    }
}

// The groups of a number's digits, "1.000" to "1" and "000", added to groups.
void Split(const std::string &digits, std::vector<std::string> &groups) {
    for (std::size_t start = 0; start <= digits.size();) {
        const std::size_t end = std::min(digits.find('.', start), digits.size());
        groups.push_back(digits.substr(start, end - start));
        start = end + 1;
    }
}

// Takes the groups of digits out of pool, sorted, when it holds them all.
bool TakeGroups(const std::string &digits, std::vector<std::string> &pool) {
    std::vector<std::string> needed;
    Split(digits, needed);
    std::sort(needed.begin(), needed.end());
    std::vector<std::string> rest;
    std::set_difference(pool.begin(), pool.end(), needed.begin(), needed.end(),
                        std::back_inserter(rest));
    if (pool.size() - rest.size() != needed.size())
        return false;
    pool = std::move(rest);
    return true;
}

template <class Item, class Shown>
std::vector<std::string> ShownAt(const std::vector<std::size_t> &indices,
                                 const std::vector<Item> &items, Shown shown) {
    std::vector<std::string> out;
    out.reserve(indices.size());
    for (const std::size_t i : indices)
        out.push_back(shown(items[i]));
    return out;
}

std::string AsIs(const std::string &item) {
    return item;
}

} // namespace

std::string DescribeLeadingDifference(const TextMarks &here, const TextMarks &there) {
    if (here.leading == there.leading)
        return {};
    return ShowLeading(here.leading) + " here, " + ShowLeading(there.leading) + " there";
}

// Brackets count kind by kind, opening and closing apart, so that a lost
// "[name]" or a lost ')' shows.
std::string DescribeBracketDifference(const TextMarks &here, const TextMarks &there) {
    std::vector<std::string> differences;
    for (int kind = 0; kind < kBracketKinds; ++kind) {
        const PairCount &mine = here.pairs[kind];
        const PairCount &theirs = there.pairs[kind];
        if (mine.open != theirs.open || mine.close != theirs.close)
            differences.push_back(ShowPairs(kind, mine) + " here, " + ShowPairs(kind, theirs) +
                                  " there");
    }
    return Joined(differences);
}

// Languages quote differently ("…", «…», „…“, 「…」), so a translation's
// quotes are only to pair up among themselves, where the reference's do: a
// reference that does not (a fragment, an inch sign) says nothing.
std::string DescribeQuoteDifference(const TextMarks &here, const TextMarks &there) {
    for (int kind = kBracketKinds; kind < kPairKinds; ++kind) {
        if (!PairsUp(kind, there.pairs[kind]))
            return {};
    }
    std::vector<std::string> differences;
    for (int kind = kBracketKinds; kind < kPairKinds; ++kind) {
        if (!PairsUp(kind, here.pairs[kind]))
            differences.push_back(ShowPairs(kind, here.pairs[kind]) + " here");
    }
    return Joined(differences);
}

// Numbers compare by their digits, whatever separates their groups, so that
// 1,000 is 1.000 and 1 000 and ١٠٠٠. Then a number's groups may stand apart
// or together in the other language (10:30 and "10 h 30", 12/31 and 31.12.),
// so those left over compare group by group. A number only of the
// translation ("24-hour" said otherwise) is no fault alone, but named when
// one of the reference's is missing. A value without a letter ("$0409",
// "1252", "8") is a setting of the language, such as its id, code page or
// font size, and differs by right.
std::string DescribeNumberDifference(const TextMarks &here, const TextMarks &there) {
    if (there.numbers.empty() || std::none_of(there.prose.begin(), there.prose.end(), IsLetter) ||
        std::equal(here.numbers.begin(), here.numbers.end(), there.numbers.begin(),
                   there.numbers.end(), [](const NumberMark &a, const NumberMark &b) {
                       return SameDigits(a.digits, b.digits);
                   }))
        return {};
    const auto joined = [](const std::vector<NumberMark> &numbers) {
        std::vector<std::string> keys;
        for (const NumberMark &number : numbers) {
            keys.push_back(number.digits);
            keys.back().erase(std::remove(keys.back().begin(), keys.back().end(), '.'),
                              keys.back().end());
        }
        return keys;
    };
    std::vector<std::size_t> leftThere, leftHere;
    CompareKeys(joined(here.numbers), joined(there.numbers), leftThere, leftHere);
    std::vector<std::string> groups; // of the numbers left here
    for (const std::size_t i : leftHere)
        Split(here.numbers[i].digits, groups);
    std::sort(groups.begin(), groups.end());
    std::vector<std::size_t> missing;
    for (const std::size_t i : leftThere) {
        if (!TakeGroups(there.numbers[i].digits, groups))
            missing.push_back(i);
    }
    if (missing.empty())
        return {};
    std::vector<std::size_t> extra; // whose groups no number of the reference took
    for (const std::size_t i : leftHere) {
        if (TakeGroups(here.numbers[i].digits, groups))
            extra.push_back(i);
    }
    const auto written = [](const NumberMark &number) { return number.written; };
    return DescribeItems(ShownAt(missing, there.numbers, written),
                         ShownAt(extra, here.numbers, written));
}

// Links compare exactly as written; one only of the translation (its own
// language's page) is named when one of the reference's is missing.
std::string DescribeLinkDifference(const TextMarks &here, const TextMarks &there) {
    if (there.links.empty() || here.links == there.links)
        return {};
    std::vector<std::size_t> missing, extra;
    CompareKeys(here.links, there.links, missing, extra);
    if (missing.empty())
        return {};
    return DescribeItems(ShownAt(missing, there.links, AsIs), ShownAt(extra, here.links, AsIs));
}

// Tags compare by name and form, whatever their attributes, whose values
// (a title, an alt text) may be translated.
std::string DescribeTagDifference(const TextMarks &here, const TextMarks &there) {
    if (here.tags == there.tags)
        return {};
    std::vector<std::size_t> missing, extra;
    CompareKeys(here.tags, there.tags, missing, extra);
    return DescribeItems(ShownAt(missing, there.tags, AsIs), ShownAt(extra, here.tags, AsIs));
}

// A word twice in a row is a slip where the reference has none; where it
// has one ("bye bye"), the translation may well have its own.
std::string DescribeRepeatedWord(const TextMarks &here, const TextMarks &there) {
    if (here.repeatedWord.empty() || !there.repeatedWord.empty())
        return {};
    return "'" + here.repeatedWord + "'";
}

} // namespace pelmor::tool
