// The translator's check of resource files: a file read into sections and
// entries with their positions, the table of checks, and the checks that
// produce messages on a file.
#ifndef PELMOR_TOOL_CHECK_H
#define PELMOR_TOOL_CHECK_H

#include "codepage.h"
#include "profile/case_fold.h"
#include "profile/entry_kinds.h"
#include "profile/lines.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace pelmor::tool {

enum class Severity { Note, Warning, Error };
// "note", "warning" or "error", as messages name it.
const char *SeverityName(Severity severity);

// One check: its id (in messages, --disable and ignore comments), the
// severity of what it finds, and what it looks for.
struct Rule {
    const char *id;
    Severity severity;
    const char *summary;
};

// Every check, in the order of the help text.
const std::vector<Rule> &Rules();
// The check of this id, or null.
const Rule *FindRule(const std::string &id);

struct Message {
    std::uint32_t line = 0;
    std::size_t column = 0;
    const Rule *rule = nullptr;
    std::string text;
    // The severity where the check's options raise it above the rule's.
    std::optional<Severity> raised;

    Severity severity() const { return raised.value_or(rule->severity); }
};

// The hash of the tool's tables of names from a file: the engine's keyed
// hash, under a key drawn once per process, so that no file can be crafted
// whose names collide and make every lookup walk the whole table. Names that
// are the same name to the profile service hash equally.
struct NameHash {
    std::size_t operator()(const std::u16string &name) const;
};
struct SameName {
    bool operator()(const std::u16string &a, const std::u16string &b) const {
        return profile::SameName(a, b);
    }
};
template <typename Value>
using NameMap = std::unordered_map<std::u16string, Value, NameHash, SameName>;

struct Document;
// Scans document.bytes into its lines, sections and entries.
void ParseDocument(Document &document);
// The ids of a "; pelmor: ignore ID ID..." comment, or nothing.
std::set<std::string> IgnoredIds(const std::u16string &comment);

struct Entry {
    std::u16string key;
    std::u16string value; // As the library reads it: trimmed, without enclosing quotes.
    std::uint32_t line = 0;
    std::size_t valueColumn = 0;
    std::size_t first = 0; // Index in its section of the first entry of this key.
};

struct Section {
    std::u16string name;
    std::uint32_t line = 0;
    std::vector<Entry> entries; // In file order, duplicates included.

    // The first entry with this key, which is the one lookups read (keys
    // match regardless of case, as the profile service matches them).
    const Entry *Find(const std::u16string &key) const;
    // Whether entry is the one of its key that lookups read.
    bool IsRead(const Entry &entry) const { return &entries[entry.first] == &entry; }
    // Whether it is the first section of its name, the one lookups read.
    bool IsFirst() const { return first_; }
    // How many keys it holds, each once however often it stands.
    std::size_t KeyCount() const { return byKey_.size(); }

  private:
    friend void ParseDocument(Document &document);
    NameMap<std::size_t> byKey_; // key to its first entry
    bool first_ = false;         // The first section of its name.
};

// One resource file as the line scanner sees it.
struct Document {
    std::string path; // As given, for messages.
    std::string bytes;
    profile::Encoding encoding = profile::Encoding::Utf8;
    // The code page of a legacy file when it is not Windows-1252 (--codepage),
    // set before the file is read.
    CodePagePtr codePage;
    std::vector<profile::Line> lines;
    std::vector<Section> sections; // In file order, duplicates included.
    // Per line, the checks that a "; pelmor: ignore ID" comment on the line
    // before silences.
    std::map<std::uint32_t, std::set<std::string>> ignored;

    // How the texts are stored: the encoding, and a legacy file's code page.
    TextEncoding Reading() const {
        return {encoding, encoding == profile::Encoding::Windows1252 ? codePage.get() : nullptr};
    }
    // The first section with this name, which is the one lookups read.
    const Section *Find(const std::u16string &name) const;
    // Column (from 1, in code units) of a byte offset within a line.
    std::size_t Column(const profile::Line &line, std::size_t offset) const;
    const unsigned char *data() const {
        return reinterpret_cast<const unsigned char *>(bytes.data());
    }

  private:
    friend void ParseDocument(Document &document);
    NameMap<std::size_t> byName_; // name to its first section
};

// Reads and scans a file ("-": standard input); false, with the reason in
// error, when it cannot be read.
bool LoadDocument(const std::string &path, Document &document, std::string &error);

// The kinds of entry with their index keys in UTF-16, as the checks compare
// them, in the order of the library's table of entry kinds.
struct Kind {
    const char *word;        // "text", "bitmap", ...
    std::u16string tableKey; // Its key in the index section.
    std::u16string table;    // The table's name in a new file: TEXTS, BITMAPS, ...
    bool isFile;             // A file name, joined to the base directory.
    EntryKind kind;
};
extern const std::vector<Kind> kKinds;

// The name of kind's table as the library resolves it without a table name
// (ResolveTable): in name when Whole, else empty.
TableName TableNameOf(const Document &document, const Kind &kind, std::u16string &name);
// The table of kind as the library resolves it without a table name, or null.
const Section *TableOf(const Document &document, const Kind &kind);

// The placeholder styles that a project's texts use (--placeholders); a
// style left out is plain text to the check.
struct PlaceholderStyles {
    bool printfConversions = true; // %s, %1$d
    bool formatMessage = true;     // %1, %1!d!, and the escapes %n, %t, %r, %0, %., %!
    bool braces = true;            // {0}, {name}
};
// Reads a comma-separated list of "printf", "formatmessage" and "brace";
// false, with the reason in error, on an unknown or empty one.
bool ParsePlaceholderStyles(const std::string &list, PlaceholderStyles &styles, std::string &error);

// The platform whose profile service is to read the file (--target): what
// Windows reads otherwise than the library on Linux is an error for Windows.
enum class Target { Linux, Windows };

struct CheckOptions {
    const Document *reference = nullptr; // Null: no comparison.
    Target target = Target::Linux;
    // The files follow a reference without an index section, so none is
    // expected of them either (set for the reference itself too).
    bool plainIni = false;
    PlaceholderStyles styles;
    std::optional<std::string> base; // Joined to file entries as the library joins.
    std::set<std::string> disabled;  // Ids of the checks turned off.
};

// Every check on one file, its messages in line order.
std::vector<Message> CheckDocument(const Document &document, const CheckOptions &options);

// A section of the reference and the translation's section that it is
// compared with.
struct SectionPair {
    const Kind *kind = nullptr; // How its entries compare: as texts or as file entries.
    const Section *theirs = nullptr;
    const Section *mine = nullptr; // Null: the translation lacks it.
    // A table that the reference's index names, compared with the table of
    // its kind that the translation's own index names.
    bool table = false;
};

// What a translation is compared with its reference by. With an index
// section in the reference, its tables keep their kinds and every other
// section of the reference is compared as texts with the translation's
// section of the same name; without one (a plain INI translation file),
// every section is. Names match as the profile service matches them.
struct SectionPlan {
    bool byName = false; // The reference has no index section.
    std::vector<SectionPair> pairs;
    // Sections of the translation that the reference does not have, its
    // index and tables aside.
    std::vector<const Section *> extra;
};
SectionPlan PlanComparison(const Document &document, const Document &reference);
// Whether any section of the reference that a comparison compares holds an
// entry; false, with the reason in error, when none does, since such a
// reference would let every translation pass.
bool HasSomethingToCompare(const Document &reference, std::string &error);

// How a translation compares with the reference over every compared
// section, counted as msgfmt counts: translated, untranslated (empty),
// unchanged (the reference's text, not empty), and the keys missing and
// extra.
struct Statistics {
    std::size_t translated = 0, untranslated = 0, unchanged = 0, missing = 0, extra = 0;
};
Statistics CountEntries(const SectionPlan &plan);

// The comparison of one table with the reference's, which hands each finding
// to add.
using AddMessage =
    std::function<void(std::uint32_t line, std::size_t column, const char *id, std::string text)>;
void CompareTables(const Kind &kind, const Section &mine, const Section &theirs,
                   const Document &reference, const PlaceholderStyles &styles,
                   const AddMessage &add);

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
struct Argument {
    std::string type;    // "int", "unsigned int", "double", "string", ...
    std::string written; // The first placeholder that takes it, as written.
};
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
struct TextMarks {
    std::map<int, Argument> printfArguments; // by argument number
    std::map<int, Argument> inserts;         // FormatMessage %1..%99, with their !type!
    std::set<std::string> braces;            // "{0}", "{name}", without a format
    std::vector<std::string> accelerators;   // "&F" for each single '&' before a character,
                                             // "&%1" before a placeholder
    std::map<std::string, int> escapes;      // FormatMessage's "%n", "%t", "%r": how often
    std::vector<std::string> countPointers;  // printf %n, where FormatMessage is not a style
    std::u16string prose;        // The text with each placeholder and escape a blank, without '&'.
    std::u16string leading;      // Blanks, \n, \t, %n... before the first character.
    PairCount pairs[kPairKinds]; // Outside links and tags.
    std::vector<NumberMark> numbers; // Outside links and tags, in text order.
    std::vector<std::string> links;  // URLs and e-mail addresses, as written.
    std::vector<std::string> tags;   // "<b>", "</b>", "<br/>": name and form, no attributes
    std::string repeatedWord;        // The first "the the", as written; empty: none.
};
TextMarks FindMarks(const std::u16string &text, const PlaceholderStyles &styles = {});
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
inline bool IsBlank(char16_t c) {
    return c == ' ' || c == '\t' || c == 0x00A0 || c == 0x3000;
}

} // namespace pelmor::tool

#endif // PELMOR_TOOL_CHECK_H
