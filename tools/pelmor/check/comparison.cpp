// The comparison of a translation with its reference, table by table: keys
// missing or extra, texts not translated yet, and what a translation must
// keep of the reference's text (placeholders, accelerators, trailing blanks,
// end punctuation, escapes) or should stay near (its length). Each check is a
// pass over the two texts, and keys are found through the tables' hashes, so
// the comparison takes time in proportion to the files.
#include "check/comparison.h"

#include "check/marks.h"
#include "check/punctuation_table.h"
#include "profile/case_fold.h"
#include "utf.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <iterator>
#include <unordered_set>

namespace pelmor::tool {

namespace {

// A translation this many times as long as the reference, and this much
// longer, probably does not fit where the reference fits.
constexpr double kLongerRatio = 2.0;
constexpr std::size_t kLongerBy = 20;

std::u16string TrailingBlanks(const std::u16string &text) {
    std::size_t start = text.size();
    while (start > 0 && IsTextBlank(text[start - 1]))
        --start;
    return text.substr(start);
}

std::string ShowBlanks(const std::u16string &blanks) {
    if (blanks.empty())
        return "none";
    std::string out;
    for (const char16_t c : blanks)
        out += c == ' ' ? "' '" : c == '\t' ? "'\\t'" : c == 0x00A0 ? "U+00A0" : "U+3000";
    return out;
}

// The last character of text before its trailing blanks, a surrogate pair
// as one code point; 0 when there is none.
char32_t LastCharacter(const std::u16string &text, std::size_t &end) {
    end = LengthWithoutEndingFormat(text);
    while (end > 0 && IsTextBlank(text[end - 1]))
        --end;
    if (end == 0)
        return 0;
    const char16_t last = text[end - 1];
    if (last >= 0xDC00 && last <= 0xDFFF && end >= 2 && text[end - 2] >= 0xD800 &&
        text[end - 2] < 0xDC00)
        return 0x10000 + ((static_cast<char32_t>(text[end - 2]) - 0xD800) << 10) + (last - 0xDC00);
    return last;
}

const PunctuationRun *FindPunctuation(char32_t c) {
    const auto *end = std::end(kTerminalPunctuation);
    const auto *run =
        std::upper_bound(std::begin(kTerminalPunctuation), end, c,
                         [](char32_t v, const PunctuationRun &r) { return v < r.first; });
    if (run == std::begin(kTerminalPunctuation))
        return nullptr;
    --run;
    return c <= run->last ? run : nullptr;
}

// What a text's end punctuation does. Every script's marks fall in these
// classes, so that '。' is a full stop and '？' a question; a comma and a
// semicolon both pause. A script's own mark that stands for no ASCII one is
// Own, and so is the Armenian full stop, which ends a question and an
// exclamation too, their marks standing on the word they stress.
enum class EndClass { None, Stop, Question, Exclamation, Colon, Pause, Ellipsis, Own };

struct EndMark {
    std::string written; // Empty: the text ends in no punctuation.
    EndClass kind = EndClass::None;
};

EndClass ClassOfMark(char mark) {
    switch (mark) {
    case '.':
        return EndClass::Stop;
    case '?':
        return EndClass::Question;
    case '!':
        return EndClass::Exclamation;
    case ':':
        return EndClass::Colon;
    case ',':
    case ';':
        return EndClass::Pause;
    default:
        return EndClass::Own;
    }
}

template <class InScript> bool Holds(const std::u16string &text, InScript inScript) {
    return std::any_of(text.begin(), text.end(), inScript);
}
bool IsArmenian(char16_t c) {
    return c >= 0x0531 && c <= 0x058A;
}
bool IsGreek(char16_t c) {
    return (c >= 0x0370 && c <= 0x03FF) || (c >= 0x1F00 && c <= 0x1FFF);
}
bool IsThaiOrLao(char16_t c) {
    return c >= 0x0E01 && c <= 0x0EFF;
}

// The end punctuation of a text: a character of Unicode's
// Terminal_Punctuation, by the class of the ASCII mark it stands for, or
// "...", "…" or "⋯" as an ellipsis. Where a script types an ASCII mark for
// its own, the mark means what the script's does: ':' after Armenian is its
// full stop, ';' after Greek its question mark.
EndMark EndPunctuation(const std::u16string &text) {
    std::size_t end = 0;
    const char32_t last = LastCharacter(text, end);
    EndMark mark;
    if (last == 0x2026 || last == 0x22EF || (end >= 3 && text.compare(end - 3, 3, u"...") == 0)) {
        mark.written = last == '.' ? "..." : ToUtf8(std::u16string(1, static_cast<char16_t>(last)));
        mark.kind = EndClass::Ellipsis;
        return mark;
    }
    const PunctuationRun *run = FindPunctuation(last);
    if (run == nullptr)
        return mark;
    const std::size_t units = last >= 0x10000 ? 2 : 1;
    mark.written = ToUtf8(text.substr(end - units, units));
    mark.kind = ClassOfMark(run->mark);
    if (last == ':' && Holds(text, IsArmenian))
        mark.kind = EndClass::Own;
    else if (last == ';' && Holds(text, IsGreek))
        mark.kind = EndClass::Question;
    return mark;
}

// Whether two ends differ: by class, a script's own mark matching any end
// punctuation, and no punctuation the full stop of a script that writes
// none (Thai, Lao), which is asked of that pair alone.
bool EndsDiffer(const EndMark &mine, const EndMark &theirs, const std::u16string &text) {
    if (mine.kind == theirs.kind)
        return false;
    if (mine.kind == EndClass::None)
        return !(theirs.kind == EndClass::Stop && Holds(text, IsThaiOrLao));
    return theirs.kind == EndClass::None ||
           (mine.kind != EndClass::Own && theirs.kind != EndClass::Own);
}

bool IsAsciiAlnum(char16_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Where a path-like run starts at text[i]: "\\server\share" or "C:\dir" at the
// start of a word, whatever quote or bracket stands before it, or a '\'
// after an environment variable ("%TEMP%\new"). Its backslashes are
// separators, not escapes. An insert before a '\' ("%1\n") may end a line
// as well as name a folder, so it starts no path.
bool PathStartsAt(const std::u16string &text, std::size_t i) {
    if (text[i] == '\\' && i > 1 && text[i - 1] == '%' && IsLetter(text[i - 2]) &&
        text[i - 2] < 0x80)
        return true;
    if (i > 0 && (IsLetter(text[i - 1]) || IsAsciiDigit(text[i - 1]) || text[i - 1] == '\\'))
        return false;
    if (i + 2 < text.size() && text[i] == '\\' && text[i + 1] == '\\' &&
        (IsAsciiAlnum(text[i + 2]) || text[i + 2] == '%'))
        return true;
    return i + 2 < text.size() && IsLetter(text[i]) && text[i] < 0x80 && text[i + 1] == ':' &&
           text[i + 2] == '\\';
}

// A path runs on through the characters that file names take, and ends at
// a blank, a quote, a bracket or the sentence's punctuation.
bool EndsPath(char16_t c) {
    return !(IsLetter(c) || IsAsciiDigit(c) || IsOneOfAscii(c, "\\/:._-~$%{}#@+&="));
}

// How often each escape (\n, \t, \r, and FormatMessage's %n, %t, %r) stands
// in a text; "\\" is no escape but a backslash, nor is a '\' inside a path.
std::string EscapeCounts(const std::u16string &text, const TextMarks &marks) {
    if (marks.escapes.empty() && text.find(u'\\') == std::u16string::npos)
        return "none";
    std::size_t n = 0, t = 0, r = 0;
    bool inPath = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (inPath) {
            inPath = !EndsPath(text[i]);
            continue;
        }
        if (PathStartsAt(text, i)) {
            inPath = true;
            continue;
        }
        if (text[i] != '\\' || i + 1 == text.size())
            continue;
        const char16_t next = text[++i];
        n += next == 'n';
        t += next == 't';
        r += next == 'r';
    }
    std::string out;
    auto add = [&out](std::size_t count, const std::string &escape) {
        if (count != 0)
            out += (out.empty() ? "" : ", ") + std::to_string(count) + " " + escape;
    };
    add(n, "\\n");
    add(t, "\\t");
    add(r, "\\r");
    for (const auto &[escape, count] : marks.escapes)
        add(static_cast<std::size_t>(count), escape);
    return out.empty() ? "none" : out;
}

// How much a text that is the same as the reference's says that it was not
// translated. Its words are runs of letters and digits, joined by '-', '.'
// and '\'' ("64-bit", "v2.0"); a word with a digit is a number or unit
// ("32-bit", "x64", "%1 MB"), one in capitals an acronym or unit ("OK",
// "USB", "MB"), and one of fewer than three letters too short to tell: what
// holds no other word is the same in any language. One or two other words,
// each capitalised, are as often a name ("Pelmor Studio") or a word that the
// two languages share ("Information", "Version %1") as a text left
// untranslated: a note. Anything longer is a warning.
enum class Sameness { Shared, Name, Untranslated };

constexpr std::size_t kNameWords = 2;

// A capital letter of the scripts with case below Armenian (Latin, Greek,
// Cyrillic): one that folding leaves and whose script has small letters.
bool IsCapital(char16_t c) {
    return (c >= 'A' && c <= 'Z') ||
           (c >= 0xC0 && c < 0x0530 && IsLetter(c) && profile::FoldCase(c) == c && c != 0xDF);
}

// The word of prose that starts at i, read up to its end.
struct Word {
    std::size_t letters = 0, capitals = 0;
    bool digit = false;
    bool capitalised = false;
};
Word ReadWord(const std::u16string &prose, std::size_t &i) {
    Word word;
    word.capitalised = IsCapital(prose[i]);
    const auto inWord = [&prose](std::size_t at) {
        return IsLetter(prose[at]) || IsAsciiDigit(prose[at]);
    };
    for (; i < prose.size(); ++i) {
        const char16_t c = prose[i];
        const bool joins = IsOneOfAscii(c, "-.'") && i + 1 < prose.size() && inWord(i + 1);
        if (!inWord(i) && !joins)
            break;
        word.digit = word.digit || IsAsciiDigit(c);
        word.letters += IsLetter(c) ? 1 : 0;
        word.capitals += IsCapital(c) ? 1 : 0;
    }
    return word;
}

Sameness HowSame(const std::u16string &prose) {
    std::size_t words = 0;
    bool allCapitalised = true;
    for (std::size_t i = 0; i < prose.size();) {
        if (!IsLetter(prose[i]) && !IsAsciiDigit(prose[i])) {
            ++i;
            continue;
        }
        const Word word = ReadWord(prose, i);
        if (word.digit || word.letters < kWordLetters || word.capitals == word.letters)
            continue;
        ++words;
        allCapitalised = allCapitalised && word.capitalised;
    }
    if (words == 0)
        return Sameness::Shared;
    return words <= kNameWords && allCapitalised ? Sameness::Name : Sameness::Untranslated;
}

// Characters, not UTF-16 units: a pair of surrogates is one.
std::size_t CountCharacters(const std::u16string &text) {
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char16_t c) { return c < 0xDC00 || c > 0xDFFF; }));
}

// The checks of what a translation's prose keeps of the reference's; each
// phrase names what differs.
struct ProseCheck {
    const char *id;
    const char *lead;
    std::string (*describe)(const TextMarks &here, const TextMarks &there);
};
const ProseCheck kProseChecks[] = {
    {"leading-whitespace-mismatch",
     ": leading whitespace differs from the reference: ", DescribeLeadingDifference},
    {"bracket-mismatch", ": brackets differ from the reference: ", DescribeBracketDifference},
    {"quote-mismatch", ": quotes do not pair up as in the reference: ", DescribeQuoteDifference},
    {"number-mismatch", ": numbers differ from the reference: ", DescribeNumberDifference},
    {"url-mismatch",
     ": URLs and e-mail addresses differ from the reference: ", DescribeLinkDifference},
    {"tag-mismatch", ": tags differ from the reference: ", DescribeTagDifference},
    {"repeated-word",
     ": a word twice in a row, which the reference does not have: ", DescribeRepeatedWord},
};

class TableComparison {
  public:
    TableComparison(const Kind &kind, const Section &mine, const Section &theirs,
                    const Document &reference, const PlaceholderStyles &styles,
                    const AddMessage &add)
        : kind_(kind), mine_(mine), theirs_(theirs), reference_(reference), dialect_(styles),
          add_(add) {}

    void Run() {
        for (const Entry &entry : theirs_.entries) {
            dialect_.Count(entry.value);
            // A key that the reference holds empty is its own gap: a
            // program that reads the translation falls back to nothing.
            if (theirs_.IsRead(entry) && !entry.value.empty() && !mine_.Find(entry.key))
                add_(mine_.line, 1, "key-missing",
                     "[" + ShownName(mine_.name) + "] lacks " + kind_.word + " " +
                         ShownName(entry.key) + ", which the reference has (" + reference_.path +
                         ":" + std::to_string(entry.line) + ")",
                     std::nullopt);
        }
        for (const Entry &entry : mine_.entries) {
            if (!mine_.IsRead(entry))
                continue;
            const std::optional<Entry> other = theirs_.Find(entry.key);
            if (!other)
                add_(entry.line, 1, "key-extra",
                     std::string(kind_.word) + " " + ShownName(entry.key) +
                         " is not in the reference's [" + ShownName(theirs_.name) + "]",
                     std::nullopt);
            else if (!kind_.isFile && !entry.value.empty() && !other->value.empty())
                CompareTexts(entry, other->value);
        }
    }

  private:
    void CompareTexts(const Entry &entry, const std::u16string &theirs) {
        const std::u16string &mine = entry.value;
        // The key is written out only for a message: most texts have none.
        auto add = [&](const char *id, const std::string &text) {
            add_(entry.line, entry.valueColumn, id,
                 std::string(kind_.word) + " " + ShownName(entry.key) + text, std::nullopt);
        };
        const PlaceholderStyles styles = dialect_.For(theirs);
        // Only a text the same as the reference's needs its prose, to read
        // its words.
        const bool same = mine == theirs;
        std::u16string prose;
        const TextMarks here = FindMarks(mine, styles, same ? &prose : nullptr);
        const TextMarks there = FindMarks(theirs, styles);
        if (same && here.hasWord)
            CompareSameText(prose, entry);
        CompareMarks(here, there, add);
        for (const ProseCheck &check : kProseChecks) {
            const std::string difference = check.describe(here, there);
            if (!difference.empty())
                add(check.id, check.lead + difference);
        }
        const std::u16string myBlanks = TrailingBlanks(mine);
        const std::u16string theirBlanks = TrailingBlanks(theirs);
        if (myBlanks != theirBlanks)
            add("whitespace-mismatch",
                ": trailing whitespace differs from the reference: " + ShowBlanks(myBlanks) +
                    " here, " + ShowBlanks(theirBlanks) + " there");
        const EndMark myEnd = EndPunctuation(mine);
        const EndMark theirEnd = EndPunctuation(theirs);
        if (EndsDiffer(myEnd, theirEnd, mine))
            add("punctuation-mismatch",
                ": ends with " +
                    (myEnd.written.empty() ? "no punctuation" : "'" + myEnd.written + "'") +
                    ", the reference with " +
                    (theirEnd.written.empty() ? "none" : "'" + theirEnd.written + "'"));
        const std::string myEscapes = EscapeCounts(mine, here);
        const std::string theirEscapes = EscapeCounts(theirs, there);
        if (myEscapes != theirEscapes)
            add("escape-mismatch", ": escapes differ from the reference: " + myEscapes + " here, " +
                                       theirEscapes + " there");
        CompareLength(mine, theirs, add);
    }

    void CompareSameText(const std::u16string &prose, const Entry &entry) {
        const Sameness sameness = HowSame(prose);
        if (sameness == Sameness::Shared)
            return;
        const std::string what = std::string(kind_.word) + " " + ShownName(entry.key);
        if (sameness == Sameness::Name)
            add_(entry.line, entry.valueColumn, "same-as-reference",
                 what + " is the same as in the reference: a name or a word both languages "
                        "share, or not translated yet?",
                 Severity::Note);
        else
            add_(entry.line, entry.valueColumn, "same-as-reference",
                 what + " is the same as in the reference: not translated yet?", std::nullopt);
    }

    template <class Add>
    static void CompareMarks(const TextMarks &here, const TextMarks &there, const Add &add) {
        const std::string difference = DescribePlaceholderDifference(here, there);
        if (!difference.empty())
            add("placeholder-mismatch", ": placeholders differ from the reference: " + difference);
        if (here.acceleratorCount != there.acceleratorCount)
            add("accelerator-mismatch",
                ": accelerators differ from the reference: " + ShowAccelerators(here) + " here, " +
                    ShowAccelerators(there) + " there");
    }

    template <class Add>
    static void CompareLength(const std::u16string &mine, const std::u16string &theirs,
                              const Add &add) {
        const std::size_t myLength = CountCharacters(mine);
        const std::size_t theirLength = CountCharacters(theirs);
        if (myLength < theirLength + kLongerBy ||
            static_cast<double>(myLength) < kLongerRatio * static_cast<double>(theirLength))
            return;
        char ratio[32];
        (void)std::snprintf(ratio, sizeof ratio, "%.1f",
                            static_cast<double>(myLength) / static_cast<double>(theirLength));
        add("text-much-longer",
            " is " + std::string(ratio) + " times as long as in the reference (" +
                std::to_string(myLength) + " characters, " + std::to_string(theirLength) +
                " there): it may not fit where the reference fits");
    }

    const Kind &kind_;
    const Section &mine_;
    const Section &theirs_;
    const Document &reference_;
    ReferenceDialect dialect_; // Of the reference's table, counted before any text is compared.
    const AddMessage &add_;
};

} // namespace

void CompareTables(const Kind &kind, const Section &mine, const Section &theirs,
                   const Document &reference, const PlaceholderStyles &styles,
                   const AddMessage &add) {
    TableComparison(kind, mine, theirs, reference, styles, add).Run();
}

namespace {

// A pair of the reference's section theirs, which the translation lacks
// until it is found there.
SectionPair Pair(std::uint32_t theirs, std::size_t kindRow, bool table) {
    SectionPair pair{};
    pair.theirs = theirs & 0xFFFFFFFu;
    pair.kindRow = kindRow & 7u;
    pair.table = table ? 1 : 0;
    pair.mine = kNoSection;
    return pair;
}

// The reference's sections to compare, by index: with an index, its tables
// first, then its other sections of entries, each by the first of its name.
std::vector<SectionPair> ReferenceSections(const Document &reference, bool &byName) {
    std::vector<SectionPair> pairs;
    // At its final size at once: a plain file may hold millions of sections,
    // and a grown vector holds its old and new room for a while.
    pairs.reserve(reference.Sections().size() + kKinds.size());
    byName = !reference.Find(kIndexSection);
    std::vector<std::uint32_t> tables;
    if (!byName) {
        for (const Kind &kind : kKinds) {
            if (const std::optional<Section> theirs = TableOf(reference, kind)) {
                const auto index = static_cast<std::uint32_t>(theirs->index);
                pairs.push_back(Pair(index, static_cast<std::size_t>(&kind - kKinds.data()), true));
                tables.push_back(index);
            }
        }
    }
    for (const Section &section : reference.Sections()) {
        const auto index = static_cast<std::uint32_t>(section.index);
        if (section.entries.empty() || !section.IsFirst() ||
            (!byName && profile::SameName(section.name, kIndexSection)) ||
            std::find(tables.begin(), tables.end(), index) != tables.end())
            continue;
        pairs.push_back(Pair(index, static_cast<std::size_t>(EntryKind::Text), false));
    }
    return pairs;
}

void CountSection(const Document &document, const Document &reference, const SectionPair &pair,
                  Statistics &statistics) {
    const Section theirs = reference.Sections()[pair.theirs];
    if (pair.mine == kNoSection) {
        statistics.missing += KeysWithText(theirs);
        return;
    }
    const Section mine = document.Sections()[pair.mine];
    for (const Entry &entry : theirs.entries) {
        if (theirs.IsRead(entry) && !entry.value.empty() && !mine.Find(entry.key))
            ++statistics.missing;
    }
    for (const Entry &entry : mine.entries) {
        if (!mine.IsRead(entry))
            continue;
        const std::optional<Entry> other = theirs.Find(entry.key);
        if (!other)
            ++statistics.extra;
        else if (entry.value.empty())
            ++statistics.untranslated;
        else if (entry.value == other->value)
            ++statistics.unchanged;
        else
            ++statistics.translated;
    }
}

std::uint32_t IndexOf(const std::optional<Section> &section) {
    return section ? static_cast<std::uint32_t>(section->index) : kNoSection;
}

} // namespace

SectionPlan PlanComparison(const Document &document, const Document &reference) {
    SectionPlan plan;
    // The translation's sections that something of the reference meets:
    // one bit each, as a plain file may hold any number of sections.
    std::vector<bool> met(document.Sections().size());
    const auto meet = [&met](std::uint32_t index) {
        if (index != kNoSection)
            met[index] = true;
    };
    meet(IndexOf(document.Find(kIndexSection)));
    for (const Kind &kind : kKinds)
        meet(IndexOf(TableOf(document, kind)));
    // The reference's pairs, completed in place: a plan of a file of many
    // sections is one vector, not two.
    plan.pairs = ReferenceSections(reference, plan.byName);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < plan.pairs.size(); ++i) {
        SectionPair pair = plan.pairs[i];
        pair.mine = pair.table ? IndexOf(TableOf(document, pair.kind()))
                               : IndexOf(document.Find(reference.Sections()[pair.theirs].name));
        // Two kinds whose tables are the same on both sides compare once;
        // the tables come first, so this looks at no more than three.
        const bool again =
            pair.table &&
            std::any_of(
                plan.pairs.begin(), plan.pairs.begin() + static_cast<std::ptrdiff_t>(kept),
                [&](const auto &p) { return p.theirs == pair.theirs && p.mine == pair.mine; });
        if (!again)
            plan.pairs[kept++] = pair;
        meet(pair.mine);
    }
    plan.pairs.resize(kept);
    for (const Section &section : document.Sections()) {
        if (section.IsFirst() && !met[section.index] && !reference.Find(section.name))
            plan.extra.push_back(static_cast<std::uint32_t>(section.index));
    }
    return plan;
}

std::size_t KeysWithText(const Section &section) {
    std::size_t count = 0;
    for (const Entry &entry : section.entries)
        count += section.IsRead(entry) && !entry.value.empty() ? 1 : 0;
    return count;
}

bool HasSomethingToCompare(const Document &reference, std::string &error) {
    bool byName = false;
    const std::vector<SectionPair> pairs = ReferenceSections(reference, byName);
    if (std::any_of(pairs.begin(), pairs.end(), [&reference](const SectionPair &pair) {
            return !reference.Sections()[pair.theirs].entries.empty();
        }))
        return true;
    error = "the reference " + reference.path +
            (byName ? " has no section with entries"
                    : " has no entries in the tables that [INFO] names nor in any other section") +
            ": there is nothing to compare with";
    return false;
}

Statistics CountEntries(const SectionPlan &plan, const Document &document,
                        const Document &reference) {
    Statistics statistics;
    for (const SectionPair &pair : plan.pairs)
        CountSection(document, reference, pair, statistics);
    for (const std::uint32_t section : plan.extra)
        statistics.extra += document.Sections()[section].KeyCount();
    return statistics;
}

} // namespace pelmor::tool
