// The translator's check of resource files: a file read into sections and
// entries with their positions, the table of checks, and the checks that
// produce messages on a file.
#ifndef PELMOR_TOOL_CHECK_H
#define PELMOR_TOOL_CHECK_H

#include "codepage.h"
#include "profile/buffer.h"
#include "profile/case_fold.h"
#include "profile/entry_kinds.h"
#include "profile/lines.h"
#include "spill_file.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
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

// The messages of one file. A file can hold a finding on every line, and a
// message's text is longer than most lines: so the list keeps a small
// record per message and the texts in one block, and the texts beyond a
// budget in a temporary file (where one can be made), so that check needs a
// few times the file's size and no more. Reading a message gives a copy.
class MessageList {
  public:
    static constexpr std::size_t kTextsInMemory = std::size_t(32) << 20; // the largest budget
    static constexpr std::size_t kTextsAlwaysInMemory = std::size_t(1) << 20;

    // Keeps texts up to textsInMemory bytes in memory.
    explicit MessageList(std::size_t textsInMemory = kTextsInMemory)
        : textsInMemory_(textsInMemory) {}
    // The budget for the messages of a file of fileSize bytes: an eighth of
    // it, within the two bounds above.
    static std::size_t BudgetFor(std::size_t fileSize) {
        return std::min(kTextsInMemory, std::max(kTextsAlwaysInMemory, fileSize / 8));
    }

    void Add(std::uint32_t line, std::size_t column, const Rule *rule, const std::string &text,
             std::optional<Severity> raised = std::nullopt);
    // Puts the messages in line and column order, those of one place in the
    // order they were added.
    void Sort();

    std::size_t size() const { return records_.size(); }
    bool empty() const { return records_.empty(); }
    Message operator[](std::size_t index) const;

    class Iterator {
      public:
        Iterator(const MessageList &list, std::size_t index) : list_(&list), index_(index) {}
        Message operator*() const { return (*list_)[index_]; }
        Iterator &operator++() {
            ++index_;
            return *this;
        }
        bool operator!=(const Iterator &other) const { return index_ != other.index_; }

      private:
        const MessageList *list_;
        std::size_t index_;
    };
    Iterator begin() const { return {*this, 0}; }
    Iterator end() const { return {*this, size()}; }

  private:
    // What is needed only to print a message, its rule and severity, is
    // kept with its text, so that a record takes 12 bytes.
    struct Record {
        std::uint32_t line; // Its top bit set: the text is in the spill file.
        std::uint32_t column;
        std::uint32_t text; // Its offset in texts_ or the file, in kTextAlign units.
    };
    static constexpr std::size_t kTextAlign = 4;
    std::deque<Record> records_; // As added: a deque grows without copying.
    std::size_t textsInMemory_;
    std::string texts_;
    SpillFile spill_;
    bool spilling_ = false; // once a text went to the file, every later one does
    bool spillFailed_ = false;
};

struct Document;
// Scans document.bytes into its sections and entries.
void ParseDocument(Document &document);
// The ids of a "; pelmor: ignore ID ID..." comment, or nothing.
std::set<std::string> IgnoredIds(const std::u16string &comment);

// A file's sections and entries are read from its bytes when asked: the
// document keeps only where each line begins, so that check and merge take
// a few times a file's size in memory, not many. Entry and Section are such
// readings, to be used while their document is neither changed nor moved.
struct Entry {
    std::u16string key;
    std::u16string value; // As the library reads it: trimmed, without enclosing quotes.
    std::uint32_t line = 0;
    std::size_t valueColumn = 0;
    std::size_t index = 0; // In its section.
    std::size_t first = 0; // Index in its section of the first entry of this key.
    profile::Line source;  // The line as the scanner read it.
};

// The entries of one section, in file order, duplicates included.
class Entries {
  public:
    Entries(const Document &document, std::uint32_t section, std::uint32_t begin, std::uint32_t end)
        : document_(&document), section_(section), begin_(begin), end_(end) {}

    class Iterator {
      public:
        Iterator(const Entries &entries, std::size_t index) : entries_(&entries), index_(index) {}
        Entry operator*() const { return (*entries_)[index_]; }
        Iterator &operator++() {
            ++index_;
            return *this;
        }
        bool operator!=(const Iterator &other) const { return index_ != other.index_; }

      private:
        const Entries *entries_;
        std::size_t index_;
    };

    std::size_t size() const { return end_ - begin_; }
    bool empty() const { return begin_ == end_; }
    Entry operator[](std::size_t index) const;
    Entry back() const { return (*this)[size() - 1]; }
    Iterator begin() const { return {*this, 0}; }
    Iterator end() const { return {*this, size()}; }

  private:
    friend struct Section;

    const Document *document_;
    std::uint32_t section_;
    std::uint32_t begin_, end_; // In the document's table of entries.
};

struct Section {
    std::u16string name;
    std::uint32_t line = 0;
    std::size_t index = 0; // In the file's sections: the same section has the same index.
    Entries entries;
    profile::Line source;

    // The first entry with this key, which is the one lookups read (keys
    // match regardless of case, as the profile service matches them).
    std::optional<Entry> Find(const std::u16string &key) const;
    // Whether entry is the one of its key that lookups read.
    bool IsRead(const Entry &entry) const {
        return entry.index < entries.size() && entry.first == entry.index;
    }
    // The blank lines and comments right above entry, one of this section's,
    // in file order: the head of the group it opens; none when it opens none.
    std::vector<profile::Line> HeadOf(const Entry &entry) const;
    // Whether it is the first section of its name, the one lookups read.
    bool IsFirst() const { return first; }
    // How many keys it holds, each once however often it stands.
    std::size_t KeyCount() const;

    bool first = false; // Set by the document.
};

// The sections of a file, in file order, duplicates included.
class SectionList {
  public:
    explicit SectionList(const Document &document) : document_(&document) {}

    class Iterator {
      public:
        Iterator(const Document &document, std::size_t index)
            : document_(&document), index_(index) {}
        Section operator*() const;
        Iterator &operator++() {
            ++index_;
            return *this;
        }
        bool operator!=(const Iterator &other) const { return index_ != other.index_; }

      private:
        const Document *document_;
        std::size_t index_;
    };

    std::size_t size() const;
    bool empty() const { return size() == 0; }
    Section operator[](std::size_t index) const { return *Iterator(*document_, index); }
    Iterator begin() const { return {*document_, 0}; }
    Iterator end() const { return {*document_, size()}; }

  private:
    const Document *document_;
};

// The lines of a file, scanned afresh.
class LineList {
  public:
    explicit LineList(const Document &document);

    class Iterator {
      public:
        explicit Iterator(profile::LineScanner *scanner) : scanner_(scanner) { ++*this; }
        const profile::Line &operator*() const { return line_; }
        Iterator &operator++() {
            if (scanner_ != nullptr && !scanner_->Next(line_))
                scanner_ = nullptr;
            return *this;
        }
        bool operator!=(const Iterator &other) const { return scanner_ != other.scanner_; }

      private:
        profile::LineScanner *scanner_;
        profile::Line line_;
    };

    Iterator begin() { return Iterator(&scanner_); }
    static Iterator end() { return Iterator(nullptr); }

  private:
    profile::LineScanner scanner_;
};

// One resource file as the line scanner sees it.
struct Document {
    std::string path; // As given, for messages.
    // The file's bytes: those the document owns, or those of a caller's
    // buffer that outlives it (a write's current content, held once).
    std::string_view bytes;
    void Own(profile::Bytes content) {
        owned_ = std::move(content);
        bytes = owned_.view();
    }
    void Borrow(std::string_view content) {
        owned_ = profile::Bytes();
        bytes = content;
    }
    profile::Encoding encoding = profile::Encoding::Utf8;
    // The code page of a legacy file when it is not Windows-1252 (--codepage),
    // set before the file is read.
    CodePagePtr codePage;
    // Per line, the checks that a "; pelmor: ignore ID" comment on the line
    // before silences.
    std::map<std::uint32_t, std::set<std::string>> ignored;
    // The line ends of the lines, and that of the last line (None also for a
    // file without lines).
    profile::LineEndTally lineEnds;
    profile::LineEnd lastLineEnd = profile::LineEnd::None;
    bool hasLines = false;

    SectionList Sections() const { return SectionList(*this); }
    LineList Lines() const { return LineList(*this); }
    // How the texts are stored: the encoding, and a legacy file's code page.
    TextEncoding Reading() const {
        return {encoding, encoding == profile::Encoding::Windows1252 ? codePage.get() : nullptr};
    }
    // The first section with this name, which is the one lookups read.
    std::optional<Section> Find(const std::u16string &name) const;
    // Column (from 1, in code units) of a byte offset within a line.
    std::size_t Column(const profile::Line &line, std::size_t offset) const;
    const unsigned char *data() const {
        return reinterpret_cast<const unsigned char *>(bytes.data());
    }

  private:
    friend void ParseDocument(Document &document);
    friend class Entries;
    friend class SectionList;
    friend class LineList;
    friend struct Section;

    // What is kept of a line: where it begins and its number; a section
    // also where its entries begin in entries_, an entry whether an earlier
    // one of its section has its key.
    struct StoredSection {
        std::uint32_t begin;
        std::uint32_t line : 31;
        std::uint32_t first : 1; // The first section of its name.
        std::uint32_t firstEntry;
    };
    struct StoredEntry {
        std::uint32_t begin;
        std::uint32_t line : 31;
        std::uint32_t duplicate : 1;
    };
    // Open addressing over the indexes of sections or entries, each slot the
    // index plus one (0: free) in its low bits and more bits of the name's
    // hash above, so that most names that differ are told apart without
    // being read.
    struct Slots {
        std::vector<std::uint32_t> slots;
        unsigned indexBits = 0;
        // Room for count indexes below indexes.
        void Reset(std::size_t count, std::size_t indexes);
    };

    profile::Line SectionLine(std::uint32_t index) const;
    profile::Line EntryLine(std::uint32_t index) const;
    std::uint32_t EntriesEnd(std::uint32_t section) const;
    bool InSection(std::uint32_t section, std::uint32_t entry) const;
    Section SectionAt(std::size_t index) const;
    Entry EntryAt(std::uint32_t section, std::uint32_t index) const;
    std::u16string Name(const profile::Line &line) const;
    static std::uint32_t SectionHash(const std::u16string &name);
    static std::uint32_t EntryHash(std::uint32_t section, const std::u16string &key);
    // The index of the first section of name, or of the first entry of key
    // in section; UINT32_MAX for none.
    std::uint32_t FindSection(const std::u16string &name) const;
    std::uint32_t FindEntry(std::uint32_t section, const std::u16string &key) const;
    static constexpr std::uint32_t kSearchedInOrder = 8; // entries, at most
    bool Hashed(std::uint32_t section) const;
    void BuildTables();

    profile::Bytes owned_; // Its block stays where it is when the document moves.
    std::vector<StoredSection> sections_;
    std::vector<StoredEntry> entries_;
    Slots sectionSlots_, entrySlots_;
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
// The table of kind as the library resolves it without a table name, or nothing.
std::optional<Section> TableOf(const Document &document, const Kind &kind);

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
MessageList CheckDocument(const Document &document, const CheckOptions &options);

// A section of the reference and the translation's section that it is
// compared with.
// Sections of a plan are named by their index in their file's sections, so
// that a plan of a file of many sections stays small.
constexpr std::uint32_t kNoSection = UINT32_MAX;
// A pair takes 8 bytes: no file the tool reads has 2^28 sections.
struct SectionPair {
    std::uint32_t theirs : 28;
    // How its entries compare, as texts or as file entries: its kind's row
    // in kKinds.
    std::uint32_t kindRow : 3;
    // A table that the reference's index names, compared with the table of
    // its kind that the translation's own index names.
    std::uint32_t table : 1;
    std::uint32_t mine; // kNoSection: the translation lacks it.

    const Kind &kind() const { return kKinds[kindRow]; }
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
    std::vector<std::uint32_t> extra;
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
Statistics CountEntries(const SectionPlan &plan, const Document &document,
                        const Document &reference);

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
