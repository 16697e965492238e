// The comparison of a translation with its reference, table by table: keys
// missing or extra, texts not translated yet, and what a translation must
// keep of the reference's text (placeholders, accelerators, trailing blanks,
// end punctuation, escapes) or should stay near (its length). Each check is a
// pass over the two texts, and keys are found through the tables' hashes, so
// the comparison takes time in proportion to the files.
#include "check.h"
#include "utf.h"

#include <algorithm>
#include <cstdio>

namespace pelmor::tool {

namespace {

// A translation this many times as long as the reference, and this much
// longer, probably does not fit where the reference fits.
constexpr double kLongerRatio = 2.0;
// Both limits must be reached before CompareLength reports: the margin keeps short texts quiet,
// where a few characters already double the length.
constexpr std::size_t kLongerBy = 20;

std::string U8(const std::u16string &text) {
    return ToUtf8(text);
}

// Every unit from 0x80 up counts as a letter, so text in any script does, and so does a sign such
// as U+00A9. Only texts of ASCII digits, signs and blanks, such as "100%", have none.
bool HasLetter(const std::u16string &text) {
    return std::any_of(text.begin(), text.end(), [](char16_t c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
    });
}

std::string List(const std::vector<std::string> &items) {
    if (items.empty())
        return "none";
    std::string out;
    for (const std::string &item : items)
        out += (out.empty() ? "" : " ") + item;
    return out;
}

bool IsTrailingBlank(char16_t c) {
    return c == ' ' || c == '\t' || c == 0x00A0 || c == 0x3000;
}

// The run of blanks at the end, found by walking back from it: empty when the text ends in
// something else, the whole text when it holds nothing but blanks.
std::u16string TrailingBlanks(const std::u16string &text) {
    std::size_t start = text.size();
    while (start > 0 && IsTrailingBlank(text[start - 1]))
        --start;
    return text.substr(start);
}

// Takes only what TrailingBlanks returns: the last branch names any other character U+3000. The
// blanks are joined without a separator, so two spaces show as ' '' '.
std::string ShowBlanks(const std::u16string &blanks) {
    if (blanks.empty())
        return "none";
    std::string out;
    for (const char16_t c : blanks)
        out += c == ' ' ? "' '" : c == '\t' ? "'\\t'" : c == 0x00A0 ? "U+00A0" : "U+3000";
    return out;
}

// The end punctuation of a text, with the full-width and other script forms
// read as the mark they stand for: "." for "。", "?" for "？". Empty when the
// text ends in none.
std::string EndPunctuation(const std::u16string &text) {
    // Blanks after the mark are passed over, so "Name: " ends in ":" like "Name:"; the blanks
    // themselves are compared on their own in CompareTexts.
    std::size_t end = text.size();
    while (end > 0 && IsTrailingBlank(text[end - 1]))
        --end;
    // Three dots have to be tested before the single one, or "Wait..." would end in "." and differ
    // from a reference that writes U+2026.
    if (end >= 3 && text.compare(end - 3, 3, u"...") == 0)
        return "…";
    if (end == 0)
        return {};
    switch (text[end - 1]) {
    case '.':
    case 0x3002: // ideographic full stop
    case 0xFF0E:
    case 0xFF61:
        return ".";
    case ':':
    case 0xFF1A:
        return ":";
    case 0x2026:
        return "…";
    case '?':
    case 0xFF1F:
    case 0x061F: // Arabic
    case 0x037E: // Greek
        return "?";
    case '!':
    case 0xFF01:
        return "!";
    default:
        return {};
    }
}

// How often each escape (\n, \t, \r) stands in a text; "\\" is no escape
// but a backslash.
std::string EscapeCounts(const std::u16string &text) {
    std::size_t n = 0, t = 0, r = 0;
    // The character after a backslash is consumed with it, so it can't start an escape itself. In
    // C:\\new\n the first backslash takes the second, the n of "new" is plain, and one \n is
    // counted. A lone backslash at the very end is not looked at.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '\\')
            continue;
        const char16_t next = text[++i];
        n += next == 'n';
        t += next == 't';
        r += next == 'r';
    }
    std::string out;
    auto add = [&out](std::size_t count, const char *escape) {
        if (count != 0)
            out += (out.empty() ? "" : ", ") + std::to_string(count) + " " + escape;
    };
    add(n, "\\n");
    add(t, "\\t");
    add(r, "\\r");
    return out.empty() ? "none" : out;
}

// Characters, not UTF-16 units: a pair of surrogates is one.
std::size_t CountCharacters(const std::u16string &text) {
    // The second half of a surrogate pair is what is left out, so U+1F600, two units, counts once.
    // A combining mark still counts as a character of its own.
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char16_t c) { return c < 0xDC00 || c > 0xDFFF; }));
}

// Holds references only, so the kind, both tables, the reference document and the callback must
// outlive it; CompareTables uses it up within one statement.
class TableComparison {
  public:
    TableComparison(const Kind &kind, const Section &mine, const Section &theirs,
                    const Document &reference, const AddMessage &add)
        : kind_(kind), mine_(mine), theirs_(theirs), reference_(reference), add_(add) {}

    // Two passes, one over each table: the first finds keys that only the reference has, the
    // second finds extra keys and compares the texts of shared ones. Entries that IsRead turns
    // down start no message in either pass.
    void Run() {
        for (const Entry &entry : theirs_.entries) {
            // A missing key has no line of its own here, so the message goes to the line of this
            // table's section and names the reference's line in its text.
            if (theirs_.IsRead(entry) && mine_.Find(entry.key) == nullptr)
                add_(mine_.line, 1, "key-missing",
                     "[" + U8(mine_.name) + "] lacks " + kind_.word + " " + U8(entry.key) +
                         ", which the reference has (" + reference_.path + ":" +
                         std::to_string(entry.line) + ")");
        }
        for (const Entry &entry : mine_.entries) {
            if (!mine_.IsRead(entry))
                continue;
            const Entry *other = theirs_.Find(entry.key);
            if (other == nullptr)
                add_(entry.line, 1, "key-extra",
                     std::string(kind_.word) + " " + U8(entry.key) +
                         " is not in the reference's [" + U8(theirs_.name) + "]");
            else if (!kind_.isFile && !entry.value.empty() && !other->value.empty())
                CompareTexts(entry, other->value);
        }
    }

  private:
    // The checks are independent, so one entry can get several messages, all at the column where
    // its value starts.
    void CompareTexts(const Entry &entry, const std::u16string &theirs) {
        const std::u16string &mine = entry.value;
        const std::string what = std::string(kind_.word) + " " + U8(entry.key);
        auto add = [&](const char *id, const std::string &text) {
            add_(entry.line, entry.valueColumn, id, what + text);
        };
        // A text without letters, such as "100%", may rightly be the same in both languages.
        if (mine == theirs && HasLetter(mine))
            add("same-as-reference", " is the same as in the reference: not translated yet?");
        CompareMarks(mine, theirs, add);
        const std::u16string myBlanks = TrailingBlanks(mine);
        const std::u16string theirBlanks = TrailingBlanks(theirs);
        if (myBlanks != theirBlanks)
            add("whitespace-mismatch",
                ": trailing whitespace differs from the reference: " + ShowBlanks(myBlanks) +
                    " here, " + ShowBlanks(theirBlanks) + " there");
        const std::string myEnd = EndPunctuation(mine);
        const std::string theirEnd = EndPunctuation(theirs);
        if (myEnd != theirEnd)
            add("punctuation-mismatch",
                ": ends with " + (myEnd.empty() ? "no punctuation" : "'" + myEnd + "'") +
                    ", the reference with " + (theirEnd.empty() ? "none" : "'" + theirEnd + "'"));
        const std::string myEscapes = EscapeCounts(mine);
        const std::string theirEscapes = EscapeCounts(theirs);
        if (myEscapes != theirEscapes)
            add("escape-mismatch", ": escapes differ from the reference: " + myEscapes + " here, " +
                                       theirEscapes + " there");
        CompareLength(mine, theirs, add);
    }

    // Placeholders are compared by what they are, accelerators only by how many there are: a
    // translation may mark another letter, so "&File" and "&Datei" agree, while "Datei" without a
    // mark is reported.
    template <class Add>
    static void CompareMarks(const std::u16string &mine, const std::u16string &theirs,
                             const Add &add) {
        const TextMarks here = FindMarks(mine);
        const TextMarks there = FindMarks(theirs);
        const std::string difference = DescribePlaceholderDifference(here, there);
        if (!difference.empty())
            add("placeholder-mismatch", ": placeholders differ from the reference: " + difference);
        if (here.accelerators.size() != there.accelerators.size())
            add("accelerator-mismatch",
                ": accelerators differ from the reference: " + List(here.accelerators) + " here, " +
                    List(there.accelerators) + " there");
    }

    template <class Add>
    static void CompareLength(const std::u16string &mine, const std::u16string &theirs,
                              const Add &add) {
        const std::size_t myLength = CountCharacters(mine);
        const std::size_t theirLength = CountCharacters(theirs);
        // For a reference of 5 characters the message starts at 25 (5 + 20), for one of 50 at 100
        // (2 x 50). Up to 20 characters the margin decides, beyond that the ratio.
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
    const AddMessage &add_;
};

} // namespace

void CompareTables(const Kind &kind, const Section &mine, const Section &theirs,
                   const Document &reference, const AddMessage &add) {
    TableComparison(kind, mine, theirs, reference, add).Run();
}

// Compares the tables of the first kind in kKinds. When either file has no such table, the
// statistics are returned as constructed, and the reference's keys are not counted as missing.
Statistics CountTexts(const Document &document, const Document &reference) {
    Statistics statistics;
    const Section *mine = TableOf(document, kKinds[0]);
    const Section *theirs = TableOf(reference, kKinds[0]);
    if (mine == nullptr || theirs == nullptr)
        return statistics;
    for (const Entry &entry : theirs->entries) {
        if (theirs->IsRead(entry) && mine->Find(entry.key) == nullptr)
            ++statistics.missing;
    }
    // Each entry read here falls in exactly one of extra, unchanged and translated. Unlike the
    // same-as-reference check, equal values count as unchanged even if they are empty or have no
    // letter.
    for (const Entry &entry : mine->entries) {
        if (!mine->IsRead(entry))
            continue;
        const Entry *other = theirs->Find(entry.key);
        if (other == nullptr)
            ++statistics.extra;
        else if (other->value == entry.value)
            ++statistics.unchanged;
        else
            ++statistics.translated;
    }
    return statistics;
}

} // namespace pelmor::tool
