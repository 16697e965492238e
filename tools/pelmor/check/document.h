// A resource file read into sections and entries with their positions, as the
// line scanner of the profile service reads it.
#ifndef PELMOR_TOOL_CHECK_DOCUMENT_H
#define PELMOR_TOOL_CHECK_DOCUMENT_H

#include "check/messages.h"
#include "codepage.h"
#include "profile/buffer.h"
#include "profile/codec.h"
#include "profile/lines.h"

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pelmor::tool {

struct Document;

// Scans document.bytes into its sections and entries.
void ScanDocument(Document &document);
// A set of checks, by their place in Rules().
using RuleSet = std::bitset<128>;

// What a "; pelmor: ignore ID ID..." comment says: the checks it names, and
// of the ids that name none the first, for the warning, and how many. Only
// the checks are kept, so that a comment of a million words costs a few
// bytes.
struct IgnoreComment {
    bool isIgnore = false; // The comment has the mark and at least one id.
    RuleSet rules;
    std::string firstUnknown;
    std::size_t unknownCount = 0;
};
IgnoreComment ParseIgnoreComment(const std::u16string &comment);

// Per line, the checks that ignore comments on the lines before it silence:
// 24 bytes per line that has any, which takes more than that to write.
class IgnoredLines {
  public:
    // Lines are added in increasing order.
    void Add(std::uint32_t line, const RuleSet &rules) { lines_.push_back({line, rules}); }
    // 1 when ignore comments stand before line, else 0.
    std::size_t count(std::uint32_t line) const { return Find(line) != nullptr ? 1 : 0; }
    bool Ignores(std::uint32_t line, const Rule *rule) const;

  private:
    struct Line {
        std::uint32_t number;
        RuleSet rules;
    };
    const Line *Find(std::uint32_t line) const;
    std::vector<Line> lines_;
};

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

// The entries above a file's first header, which a program that reads files
// of bare "key=value" lines reads, make a section of their own with the empty
// name: one without a header, whose messages stand on line 1.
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
    // Whether a header line opens it: not so for the entries above the first.
    bool IsHeaded() const { return headed; }
    // How many keys it holds, each once however often it stands.
    std::size_t KeyCount() const;

    bool first = false; // Set by the document.
    bool headed = true;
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
    // The code page its own LanguageCodePage= named, when the file is read
    // in it (0: none).
    unsigned declaredCodePage = 0;
    // Per line, the checks that a "; pelmor: ignore ID" comment on the line
    // before silences.
    IgnoredLines ignored;
    // The line ends of the lines, and that of the last line (None also for a
    // file without lines).
    profile::LineEndTally lineEnds;
    profile::LineEnd lastLineEnd = profile::LineEnd::None;
    bool hasLines = false;
    // Whether any line is a section header. A file without one is a list of
    // bare entries, as many programs read their translations, and takes a
    // line that begins with '#' as a comment, as they do.
    bool hasHeader = false;
    bool IsHashComment(const profile::Line &line) const;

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
    friend void ScanDocument(Document &document);
    friend bool ReadInDeclaredCodePage(Document &document);
    friend class Entries;
    friend class SectionList;
    friend class LineList;
    friend struct Section;

    // What is kept of a line: where it begins and its number; a section
    // also where its entries begin in entries_, an entry whether an earlier
    // one of its section has its key. The section of the entries above the
    // first header has line 0 and begins after the BOM.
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
    // The lines of the entries of a section searched in order, with the
    // length and first unit of each name, read once for the lookups in a
    // row that a comparison makes in one section: a long name or a long
    // line is then read once, not once per lookup.
    struct SearchedSection {
        std::uint32_t section = UINT32_MAX;
        std::uint32_t count = 0;
        profile::Line lines[kSearchedInOrder];
        std::size_t lengths[kSearchedInOrder];
        char16_t firstUnits[kSearchedInOrder];
    };
    const SearchedSection &Searched(std::uint32_t section) const;
    void BuildTables();

    profile::Bytes owned_; // Its block stays where it is when the document moves.
    std::vector<StoredSection> sections_;
    std::vector<StoredEntry> entries_;
    Slots sectionSlots_, entrySlots_;
    mutable SearchedSection searched_;
};

// Reads and scans a file ("-": standard input); false, with the reason in
// error, when it cannot be read.
bool LoadDocument(const std::string &path, Document &document, std::string &error);

// The code page that a legacy file declares for its texts, where its format
// has a place for one: LanguageCodePage= in [LangOptions], as installers'
// message files name theirs. 0 for none, for 0 (which says the texts are
// Unicode) and for a number that is no ANSI code page of Windows.
unsigned DeclaredCodePage(const Document &document);
// Reads a legacy file again in the code page it declares, where that is not
// Windows-1252 and the system can convert it; true when it did.
bool ReadInDeclaredCodePage(Document &document);

} // namespace pelmor::tool

#endif // PELMOR_TOOL_CHECK_DOCUMENT_H
