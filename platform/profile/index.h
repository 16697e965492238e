// The parsed form of one profile file, built once from its bytes and then
// answering reads without touching the file: sections and entries are found
// through hash tables, and names and values are decoded from the kept bytes
// only when a read needs them, so the index costs about twice the file.
#ifndef PELMOR_PROFILE_INDEX_H
#define PELMOR_PROFILE_INDEX_H

#include "profile/buffer.h"
#include "profile/lines.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pelmor::profile {

// The key of the names' hash. A file is outside input: with a key that its
// author cannot know (a random one, chosen once per process), no file can be
// crafted so that its names collide and every lookup walks the whole table.
struct HashKey {
    std::uint64_t k0 = 0;
    std::uint64_t k1 = 0;
};

// The hash that the index gives a name of cch units under key: names that are
// the same name to the profile service (SameName) hash equally. For other
// tables of names from a file, such as the tool's.
std::uint32_t HashName(const HashKey &key, const char16_t *name, std::size_t cch);

// Where a later version of a file differs from the one an index was made of:
// its bytes [begin, oldEnd) became [begin, newEnd), and all others stayed.
struct ChangedRange {
    std::size_t begin = 0;
    std::size_t oldEnd = 0;
    std::size_t newEnd = 0;
};

class ProfileIndex {
  public:
    ProfileIndex() = default;
    // Parses a copy of bytes, which the index keeps, hashing names with key.
    // Files of 4 GiB or more are beyond the 32-bit offsets and read as empty.
    ProfileIndex(const std::string &bytes, const HashKey &key);
    // The same for bytes already in a buffer, which the index takes; its
    // tables take their large blocks from the buffer's source.
    ProfileIndex(Bytes bytes, const HashKey &key);

    // Makes out the index of bytes, this index's file after the change of
    // range, when the change lies within the value of one entry, as after a
    // write that changed one value: a copy with the offsets moved, which
    // costs a small part of a parse. It takes bytes then. False, with bytes
    // and out untouched, otherwise.
    bool WithValueChanged(Bytes &bytes, const ChangedRange &range, ProfileIndex &out) const;
    bool WithValueChanged(std::string &bytes, const ChangedRange &range, ProfileIndex &out) const;
    // The same, for an owner that drops this index once it has out: the
    // tables are moved to out rather than copied, and this index answers no
    // more reads after a true result.
    bool TakeValueChanged(Bytes &bytes, const ChangedRange &range, ProfileIndex &out);

    // The value that a read of key in section finds, whole, as ReadEntry
    // (profile/edit.h) gives it; false when the read finds no such entry.
    bool ReadValue(const char16_t *section, const char16_t *key, std::u16string &value) const;

    // Whether the file has a section of that name, empty or not.
    bool HasSection(const char16_t *name) const { return FindSection(name) != nullptr; }

    // Where the value that a read of key in section finds stands in bytes(),
    // as written: trimmed, with its quotes (a Line's rawValue range). False
    // when the read finds no such entry.
    bool FindValueAsWritten(const char16_t *section, const char16_t *key, std::size_t &begin,
                            std::size_t &end) const;

    Encoding encoding() const { return encoding_; }
    std::string_view bytes() const { return bytes_.view(); }
    // Bytes held by the index, the file's own included.
    std::size_t MemoryUse() const;

    // The answer of a read with the service's arguments (see platform.h),
    // including the default for a missing section or key.
    std::uint32_t Read(const char16_t *section, const char16_t *key, const char16_t *defaultValue,
                       char16_t *destination, std::uint32_t cchDestination) const;

  private:
    struct Section {
        std::uint32_t hash;
        std::uint32_t nameBegin, nameEnd;
        // Entries of this section in entries_; empty for a section that an
        // earlier one of the same name hides.
        std::uint32_t firstEntry, endEntry;
    };
    struct Entry {
        std::uint32_t hash;
        std::uint32_t keyBegin, keyEnd;
        std::uint32_t valueBegin, valueEnd;
    };

    const Section *FindSection(const char16_t *name) const;
    const Entry *FindEntry(const Section &section, const char16_t *key) const;
    // The end of the run of ASCII (no NUL) from begin in a file whose
    // encoding keeps ASCII as it is; begin in one that does not.
    std::uint32_t AsciiPrefix(std::uint32_t begin, std::uint32_t end) const;
    std::uint32_t PlaceText(std::uint32_t begin, std::uint32_t end, char16_t *destination,
                            std::uint32_t cchDestination) const;
    // The entry whose value holds the bytes [begin, end), none of them a line
    // end or the entry's '=', in a line that no change there can make a
    // section header; null when there is none.
    const Entry *EntryAroundChange(std::size_t begin, std::size_t end) const;
    // Whether bytes, the file after the change of range, are still in this
    // index's encoding; judged from the change alone where that tells.
    bool KeepsEncoding(std::string_view bytes, const ChangedRange &range) const;
    // The entry that a read of key in section finds, or null.
    const Entry *FindValue(const char16_t *section, const char16_t *key) const;
    // WithValueChanged; with take (from TakeValueChanged) the tables move.
    bool ValueChanged(Bytes &bytes, const ChangedRange &range, ProfileIndex &out, bool take) const;
    // Gives out every member but the bytes, which its caller moves in.
    void CopyTablesTo(ProfileIndex &out) const;
    void MoveTablesTo(ProfileIndex &out);
    bool SameName(std::uint32_t begin, std::uint32_t end, const char16_t *name) const;
    bool SameName(std::uint32_t begin, std::uint32_t end, std::uint32_t otherBegin,
                  std::uint32_t otherEnd) const;
    std::uint32_t HashOf(std::uint32_t begin, std::uint32_t end) const;
    std::uint32_t HashOf(const char16_t *text) const;
    // Enters a section into its table; false when an equal name is there.
    bool EnterSection(std::uint32_t index);
    void BuildEntryTable();

    template <typename T> using Table = std::vector<T, SourcedAllocator<T>>;
    // Parses bytes_ into the tables.
    void Parse();

    Bytes bytes_;
    HashKey key_;
    Encoding encoding_ = Encoding::Utf8;
    Table<Section> sections_;
    Table<Entry> entries_;
    // Open addressing, index + 1 of a section or entry, 0 for a free slot.
    // Only the first of equal names is entered: it is the one a read finds.
    Table<std::uint32_t> sectionSlots_;
    Table<std::uint32_t> entrySlots_;
    std::size_t enteredSections_ = 0;
};

// The read of one entry, a named section and key (neither null), by walking
// the lines of a file as it arrives, only as far as the entry, or to the end
// of the first section of that name when it has none: for one read of a
// file, this costs a part of one pass over it, not a parse, and a reader may
// stop reading the file once it is answered. The answer is the one that
// ProfileIndex(bytes, key).Read gives for the whole file.
class EntryScan {
  public:
    // section and key must outlive the scan.
    EntryScan(const char16_t *section, const char16_t *key) : section_(section), key_(key) {}

    // bytes: the file's first bytes, the same ones again and more at each
    // call; whole when they are all of it. True once the answer is known,
    // which it is at the latest when whole; lines not yet ended are left
    // for a later call.
    bool Feed(std::string_view bytes, bool whole);
    // The answer, once Feed returned true, into destination as Read places
    // it; bytes as given to the last Feed.
    std::uint32_t Place(std::string_view bytes, const char16_t *defaultValue, char16_t *destination,
                        std::uint32_t cchDestination) const;

  private:
    bool ScanLines(std::string_view bytes, bool whole);

    const char16_t *section_;
    const char16_t *key_;
    bool encodingKnown_ = false;
    Encoding encoding_ = Encoding::Utf8;
    std::size_t resume_ = 0;       // where the first line not yet scanned begins
    std::uint32_t lineNumber_ = 1; // its number
    bool inSection_ = false;
    bool ended_ = false; // the entry, or the end of the section, was met
    bool found_ = false;
    bool beyondAscii_ = false;
    std::size_t valueBegin_ = 0, valueEnd_ = 0;
};

// An EntryScan of the whole of bytes: what ProfileIndex(bytes, key).Read
// gives for a named section and key.
std::uint32_t ReadByScan(std::string_view bytes, const char16_t *section, const char16_t *key,
                         const char16_t *defaultValue, char16_t *destination,
                         std::uint32_t cchDestination);

// The answer of a read when there is no file: the default, or for a list of
// sections an empty list.
std::uint32_t ReadWithoutFile(const char16_t *section, const char16_t *key,
                              const char16_t *defaultValue, char16_t *destination,
                              std::uint32_t cchDestination);

} // namespace pelmor::profile

#endif // PELMOR_PROFILE_INDEX_H
