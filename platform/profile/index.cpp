#include "profile/index.h"

#include "profile/case_fold.h"
#include "profile/stored_text.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace pelmor::profile {
namespace {

#if defined(__SIZEOF_INT128__)
// The compilers that have it multiply into 128 bits in one instruction.
__extension__ typedef unsigned __int128 Product;
#endif

// A keyed multiply-mix hash over the folded units of a name, four units to
// a word: each word, masked by the key, is multiplied by the state into 128
// bits whose halves are folded together. Without the key (random, per
// process) the products cannot be steered, so no file can be crafted whose
// names collide; and one multiplication for every four units is cheap
// beside the rounds of a cryptographic hash, for names of a few words.
class NameHasher {
  public:
    explicit NameHasher(const HashKey &key) : k0_(key.k0), k1_(key.k1), state_(key.k0 ^ kSeed) {}

    void Add(char16_t unit) {
        pending_ |= std::uint64_t{FoldCase(unit)} << (16 * (count_ % 4));
        if (++count_ % 4 == 0) {
            Compress(pending_);
            pending_ = 0;
        }
    }
    // Four folded units at once, the first in the low bits; only before any
    // single unit.
    void AddWord(std::uint64_t units) {
        Compress(units);
        count_ += 4;
    }

    std::uint32_t Finish() {
        // At most three units are pending, so the top 16 bits are free for
        // the count.
        Compress(pending_ | count_ << 48);
        return static_cast<std::uint32_t>(Mix(state_ ^ k1_, k0_ ^ kFinal));
    }

  private:
    static constexpr std::uint64_t kSeed = 0xA0761D6478BD642Fu;
    static constexpr std::uint64_t kWord = 0xE7037ED1A0B428DBu;
    static constexpr std::uint64_t kFinal = 0x8EBC6AF09C88C6E3u;

    static std::uint64_t Mix(std::uint64_t a, std::uint64_t b) {
#if defined(__SIZEOF_INT128__)
        const Product product = static_cast<Product>(a) * b;
        return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
#else
        // The same 128-bit product from 32-bit halves.
        const std::uint64_t aLow = a & 0xFFFFFFFFu, aHigh = a >> 32;
        const std::uint64_t bLow = b & 0xFFFFFFFFu, bHigh = b >> 32;
        const std::uint64_t low = aLow * bLow, middleA = aHigh * bLow, middleB = aLow * bHigh;
        const std::uint64_t carry =
            ((low >> 32) + (middleA & 0xFFFFFFFFu) + (middleB & 0xFFFFFFFFu)) >> 32;
        const std::uint64_t high = aHigh * bHigh + (middleA >> 32) + (middleB >> 32) + carry;
        return (low + (middleA << 32) + (middleB << 32)) ^ high;
#endif
    }
    void Compress(std::uint64_t word) {
        state_ = Mix(word ^ k1_, state_ ^ kWord);
    }

    std::uint64_t k0_, k1_;
    std::uint64_t state_;
    std::uint64_t pending_ = 0;
    std::uint64_t count_ = 0;
};

// Four bytes of ASCII, none of them NUL, folded as FoldCase folds them and
// widened to four units; false for any other four bytes.
bool FoldAsciiWord(const unsigned char *bytes, std::uint64_t &units) {
    std::uint32_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    constexpr std::uint32_t kHigh = 0x80808080u, kOnes = 0x01010101u;
    if ((word & kHigh) != 0 || ((word - kOnes) & ~word & kHigh) != 0)
        return false;
    // A byte of 'a' or more gets its high bit from the first sum, one past
    // 'z' or more from the second; the lower-case letters lose 0x20.
    const std::uint32_t lower = (word + 0x1F1F1F1Fu) & ~(word + 0x05050505u) & kHigh;
    word -= lower >> 2;
    std::uint64_t wide = (word & 0xFFFFu) | (std::uint64_t{word & 0xFFFF0000u} << 16);
    wide = (wide & 0x000000FF000000FFu) | ((wide & 0x0000FF000000FF00u) << 8);
    units = wide;
    return true;
}

} // namespace

std::uint32_t HashName(const HashKey &key, const char16_t *name, std::size_t cch) {
    NameHasher hasher(key);
    for (std::size_t i = 0; i < cch; ++i)
        hasher.Add(name[i]);
    return hasher.Finish();
}

namespace {

// Entries of different sections share one table, so the section takes part
// in the hash of an entry.
std::uint32_t EntryHash(std::uint32_t keyHash, std::uint32_t sectionIndex) {
    std::uint32_t hash = keyHash ^ (sectionIndex * 0x9E3779B9u);
    hash ^= hash >> 16;
    return hash * 0x85EBCA6Bu;
}

void PrefetchForWrite(const void *address) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(address, 1);
#else
    (void)address;
#endif
}

// The lines of a file, told from those of three parts of it, at its start,
// middle and end: the lines of a file of texts run much the same length
// throughout, or grow slowly, as numbered keys do. A sixty-fourth more, for
// the parts between that run shorter.
std::size_t EstimatedLines(std::string_view bytes) {
    constexpr std::size_t kPart = 256u << 10;
    if (bytes.empty())
        return 0;
    const std::size_t middle = bytes.size() / 2 > kPart / 2 ? bytes.size() / 2 - kPart / 2 : 0;
    const std::size_t last = bytes.size() > kPart ? bytes.size() - kPart : 0;
    std::size_t lines = 0, sampled = 0;
    std::size_t from = 0;
    for (const std::size_t begin : {std::size_t{0}, middle, last}) {
        // Parts that overlap, in a small file, are counted once.
        const std::size_t partBegin = std::max(begin, from);
        const std::size_t partEnd = std::min(begin + kPart, bytes.size());
        if (partBegin >= partEnd)
            continue;
        const std::string_view part = bytes.substr(partBegin, partEnd - partBegin);
        for (std::size_t at = part.find('\n'); at != std::string_view::npos;
             at = part.find('\n', at + 1))
            ++lines;
        sampled += part.size();
        from = partEnd;
    }
    if (lines == 0)
        return 0;
    const double estimate = static_cast<double>(lines) / static_cast<double>(sampled) *
                            static_cast<double>(bytes.size());
    return static_cast<std::size_t>(estimate + estimate / 64) + 1;
}

std::size_t TableSize(std::size_t count) {
    std::size_t size = 8;
    while (size < 2 * count)
        size *= 2;
    return size;
}

// Builds a list of names, each terminated, and the whole ended by one more
// terminator. A list that does not fit keeps its first capacity - 2 units
// and ends in two terminators, and the count is then capacity - 2. As in the
// Windows service, a list that fills the buffer exactly counts as cut: its
// units are all there, but the count is capacity - 2 all the same.
class ListWriter {
  public:
    ListWriter(char16_t *destination, std::uint32_t cchDestination)
        : destination_(destination), cch_(cchDestination) {}
    void Put(char16_t unit) {
        if (length_ < cch_)
            destination_[length_] = unit;
        ++length_;
    }
    // One name and its terminator. An empty name is left out: it would end
    // the list early.
    void PutName(StoredTextReader reader) {
        char16_t unit;
        if (!reader.Next(unit))
            return;
        do
            Put(unit);
        while (reader.Next(unit));
        Put(0);
    }
    std::uint32_t Finish() {
        if (length_ + 1 < cch_) {
            destination_[length_] = 0;
            return static_cast<std::uint32_t>(length_);
        }
        if (cch_ == 1) {
            destination_[0] = 0;
            return 0;
        }
        destination_[cch_ - 2] = 0;
        destination_[cch_ - 1] = 0;
        return cch_ - 2;
    }

  private:
    char16_t *destination_;
    std::uint32_t cch_;
    std::uint64_t length_ = 0;
};

} // namespace

ProfileIndex::ProfileIndex(const std::string &bytes, const HashKey &key)
    : bytes_(bytes), key_(key) {
    Parse();
}

ProfileIndex::ProfileIndex(Bytes bytes, const HashKey &key) : bytes_(std::move(bytes)), key_(key) {
    Parse();
}

void ProfileIndex::Parse() {
    if (bytes_.size() >= UINT32_MAX)
        bytes_.Clear();
    // The tables of a large file are large too, and freed with the bytes.
    const BlockSource *source = bytes_.source();
    sections_ = Table<Section>(SourcedAllocator<Section>(source));
    entries_ = Table<Entry>(SourcedAllocator<Entry>(source));
    sectionSlots_ = Table<std::uint32_t>(SourcedAllocator<std::uint32_t>(source));
    entrySlots_ = Table<std::uint32_t>(SourcedAllocator<std::uint32_t>(source));
    const auto *data = reinterpret_cast<const unsigned char *>(bytes_.data());
    // Room for the entries from the start: a table grown by doubling would
    // copy and fault in its entries twice over, and its shrink once more.
    entries_.reserve(EstimatedLines(bytes_.view()));
    LineScanner scanner(data, bytes_.size());
    encoding_ = scanner.encoding();
    // Entries before the first section belong to no section a read can name.
    bool collecting = false;
    for (Line line; scanner.Next(line);) {
        if (line.kind == LineKind::Section) {
            auto &last = sections_.emplace_back();
            last.nameBegin = static_cast<std::uint32_t>(line.nameBegin);
            last.nameEnd = static_cast<std::uint32_t>(line.nameEnd);
            last.hash = HashOf(last.nameBegin, last.nameEnd);
            last.firstEntry = last.endEntry = static_cast<std::uint32_t>(entries_.size());
            // Of equal sections only the first is searched, so the entries of
            // a later one are not kept.
            collecting = EnterSection(static_cast<std::uint32_t>(sections_.size() - 1));
        } else if (line.kind == LineKind::Entry && collecting) {
            auto &entry = entries_.emplace_back();
            entry.keyBegin = static_cast<std::uint32_t>(line.nameBegin);
            entry.keyEnd = static_cast<std::uint32_t>(line.nameEnd);
            entry.valueBegin = static_cast<std::uint32_t>(line.valueBegin);
            entry.valueEnd = static_cast<std::uint32_t>(line.valueEnd);
            entry.hash = HashOf(entry.keyBegin, entry.keyEnd);
            sections_.back().endEntry = static_cast<std::uint32_t>(entries_.size());
        }
    }
    sections_.shrink_to_fit();
    // Room left by a close estimate in a large table is kept: a copy of the
    // table would cost more than the room, whose pages are never touched.
    const bool large = entries_.capacity() * sizeof(Entry) >= (std::size_t{1} << 20);
    if (!large || entries_.capacity() - entries_.size() > entries_.capacity() / 32)
        entries_.shrink_to_fit();
    if (sectionSlots_.empty())
        sectionSlots_.assign(TableSize(0), 0);
    BuildEntryTable();
}

namespace {

bool HoldsLineEnd(std::string_view bytes, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
        if (bytes[i] == '\n' || bytes[i] == '\r')
            return true;
    }
    return false;
}

// Whether offset starts a UTF-8 sequence (or is the end) in valid UTF-8.
bool OnSequenceStart(std::string_view bytes, std::size_t offset) {
    return offset == bytes.size() || (static_cast<unsigned char>(bytes[offset]) & 0xC0) != 0x80;
}

// The offset just after the line end before offset, or 0.
std::size_t LineStart(std::string_view bytes, std::size_t offset) {
    while (offset > 0 && bytes[offset - 1] != '\n' && bytes[offset - 1] != '\r')
        --offset;
    return offset;
}

} // namespace

const ProfileIndex::Entry *ProfileIndex::EntryAroundChange(std::size_t begin,
                                                           std::size_t end) const {
    // Entries stand in the order of the file: the last one whose key begins
    // before the change.
    std::size_t low = 0, high = entries_.size();
    while (low < high) {
        const std::size_t middle = (low + high) / 2;
        if (entries_[middle].keyBegin < begin)
            low = middle + 1;
        else
            high = middle;
    }
    if (low == 0)
        return nullptr;
    const Entry &entry = entries_[low - 1];
    const std::size_t equals = bytes_.view().find('=', entry.keyEnd);
    // A line that begins with '[' may become a section header when a ']' is
    // written into it.
    if (equals == std::string_view::npos || equals >= begin || bytes_[entry.keyBegin] == '[' ||
        HoldsLineEnd(bytes_, entry.keyBegin, end))
        return nullptr;
    return &entry;
}

bool ProfileIndex::KeepsEncoding(std::string_view bytes, const ChangedRange &range) const {
    // Past the first bytes, which would tell a BOM, a file with a BOM keeps
    // its encoding, and valid UTF-8 stays valid where the new bytes are and
    // neither edge of the change cuts a sequence. A file without a BOM that
    // is not UTF-8 may become so through any change: the whole file decides.
    constexpr std::size_t kLongestBom = 3;
    if (range.begin >= kLongestBom && encoding_ == Encoding::Utf8Bom)
        return true;
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    if (range.begin >= kLongestBom && encoding_ == Encoding::Utf8 &&
        OnSequenceStart(bytes_, range.begin) && OnSequenceStart(bytes_, range.oldEnd) &&
        IsValidUtf8(data + range.begin, range.newEnd - range.begin))
        return true;
    return DetectEncoding(data, bytes.size()) == encoding_;
}

void ProfileIndex::MoveTablesTo(ProfileIndex &out) {
    out.key_ = key_;
    out.encoding_ = encoding_;
    out.sections_ = std::move(sections_);
    out.entries_ = std::move(entries_);
    out.sectionSlots_ = std::move(sectionSlots_);
    out.entrySlots_ = std::move(entrySlots_);
    out.enteredSections_ = enteredSections_;
    enteredSections_ = 0;
}

void ProfileIndex::CopyTablesTo(ProfileIndex &out) const {
    out.key_ = key_;
    out.encoding_ = encoding_;
    out.sections_ = sections_;
    out.entries_ = entries_;
    out.sectionSlots_ = sectionSlots_;
    out.entrySlots_ = entrySlots_;
    out.enteredSections_ = enteredSections_;
}

bool ProfileIndex::WithValueChanged(std::string &bytes, const ChangedRange &range,
                                    ProfileIndex &out) const {
    Bytes taken(bytes, bytes_.source());
    if (!WithValueChanged(taken, range, out))
        return false;
    bytes.clear();
    return true;
}

bool ProfileIndex::WithValueChanged(Bytes &bytes, const ChangedRange &range,
                                    ProfileIndex &out) const {
    return ValueChanged(bytes, range, out, false);
}

bool ProfileIndex::TakeValueChanged(Bytes &bytes, const ChangedRange &range, ProfileIndex &out) {
    return ValueChanged(bytes, range, out, true);
}

bool ProfileIndex::ValueChanged(Bytes &bytes, const ChangedRange &range, ProfileIndex &out,
                                bool take) const {
    const std::size_t begin = range.begin, oldEnd = range.oldEnd, newEnd = range.newEnd;
    if (encoding_ == Encoding::Utf16Le || encoding_ == Encoding::Utf16Be ||
        bytes.size() >= UINT32_MAX || bytes_.empty() || begin > oldEnd || oldEnd > bytes_.size() ||
        begin > newEnd || newEnd > bytes.size() || bytes.size() - newEnd != bytes_.size() - oldEnd)
        return false;
    const Entry *changed = EntryAroundChange(begin, oldEnd);
    if (changed == nullptr || HoldsLineEnd(bytes, begin, newEnd) || !KeepsEncoding(bytes, range))
        return false;
    // The changed line scanned alone reads as it does in the file, since its
    // delimiters are ASCII in every encoding left here; a line that itself
    // looks like the start of another encoding is left to the parse.
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    const std::size_t lineBegin = LineStart(bytes, changed->keyBegin);
    std::size_t lineEnd = newEnd;
    while (lineEnd < bytes.size() && bytes[lineEnd] != '\n' && bytes[lineEnd] != '\r')
        ++lineEnd;
    const Encoding lineEncoding = DetectEncoding(data + lineBegin, lineEnd - lineBegin);
    if (lineEncoding != Encoding::Utf8 && lineEncoding != Encoding::Windows1252)
        return false;
    LineScanner scanner(data + lineBegin, lineEnd - lineBegin);
    Line line;
    if (!scanner.Next(line) || line.kind != LineKind::Entry ||
        line.nameBegin + lineBegin != changed->keyBegin ||
        line.nameEnd + lineBegin != changed->keyEnd)
        return false;

    const auto changedIndex = static_cast<std::size_t>(changed - entries_.data());
    // take comes only from TakeValueChanged, whose index is not const.
    if (take)
        const_cast<ProfileIndex *>(this)->MoveTablesTo(out);
    else
        CopyTablesTo(out);
    out.bytes_ = std::move(bytes);
    const auto shift = [&](std::uint32_t &offset) {
        if (offset >= oldEnd)
            offset = static_cast<std::uint32_t>(offset - oldEnd + newEnd);
    };
    for (Section &section : out.sections_) {
        shift(section.nameBegin);
        shift(section.nameEnd);
    }
    // Entries stand in the order of the file: those before the changed one
    // lie before the change, and those after it in later lines, wholly
    // after it. Offsets wrap round as unsigned numbers do, so one sum moves
    // them either way.
    const auto delta = static_cast<std::uint32_t>(newEnd - oldEnd);
    for (std::size_t i = changedIndex + 1; i < out.entries_.size(); ++i) {
        Entry &entry = out.entries_[i];
        entry.keyBegin += delta;
        entry.keyEnd += delta;
        entry.valueBegin += delta;
        entry.valueEnd += delta;
    }
    Entry &entry = out.entries_[changedIndex];
    entry.valueBegin = static_cast<std::uint32_t>(lineBegin + line.valueBegin);
    entry.valueEnd = static_cast<std::uint32_t>(lineBegin + line.valueEnd);
    return true;
}

bool ProfileIndex::EnterSection(std::uint32_t index) {
    if (2 * (enteredSections_ + 1) > sectionSlots_.size()) {
        // Grow and enter again every section entered so far.
        Table<std::uint32_t> old = std::move(sectionSlots_);
        sectionSlots_.assign(TableSize(2 * (enteredSections_ + 1)), 0);
        const std::size_t mask = sectionSlots_.size() - 1;
        for (const std::uint32_t value : old) {
            if (value == 0)
                continue;
            std::size_t slot = sections_[value - 1].hash & mask;
            while (sectionSlots_[slot] != 0)
                slot = (slot + 1) & mask;
            sectionSlots_[slot] = value;
        }
    }
    const Section &section = sections_[index];
    const std::size_t mask = sectionSlots_.size() - 1;
    for (std::size_t slot = section.hash & mask;; slot = (slot + 1) & mask) {
        if (sectionSlots_[slot] == 0) {
            sectionSlots_[slot] = index + 1;
            ++enteredSections_;
            return true;
        }
        const Section &other = sections_[sectionSlots_[slot] - 1];
        if (other.hash == section.hash &&
            SameName(other.nameBegin, other.nameEnd, section.nameBegin, section.nameEnd))
            return false;
    }
}

void ProfileIndex::BuildEntryTable() {
    entrySlots_.assign(TableSize(entries_.size()), 0);
    const std::size_t mask = entrySlots_.size() - 1;
    // The slots of a large file lie far beyond the caches, each one met at
    // random: the slot of an entry some way ahead is asked for early, so
    // that the memory works on several at once.
    constexpr std::uint32_t kAhead = 16;
    for (std::uint32_t s = 0; s < sections_.size(); ++s) {
        const Section &section = sections_[s];
        for (std::uint32_t i = section.firstEntry; i < section.endEntry; ++i) {
            if (i + kAhead < section.endEntry)
                PrefetchForWrite(&entrySlots_[EntryHash(entries_[i + kAhead].hash, s) & mask]);
            const Entry &entry = entries_[i];
            for (std::size_t slot = EntryHash(entry.hash, s) & mask;; slot = (slot + 1) & mask) {
                if (entrySlots_[slot] == 0) {
                    entrySlots_[slot] = i + 1;
                    break;
                }
                // The first of two equal keys wins.
                const std::uint32_t otherIndex = entrySlots_[slot] - 1;
                const Entry &other = entries_[otherIndex];
                if (otherIndex >= section.firstEntry && otherIndex < section.endEntry &&
                    other.hash == entry.hash &&
                    SameName(other.keyBegin, other.keyEnd, entry.keyBegin, entry.keyEnd))
                    break;
            }
        }
    }
}

std::size_t ProfileIndex::MemoryUse() const {
    return sizeof *this + bytes_.capacity() + sections_.capacity() * sizeof(Section) +
           entries_.capacity() * sizeof(Entry) +
           (sectionSlots_.capacity() + entrySlots_.capacity()) * sizeof(std::uint32_t);
}

std::uint32_t ProfileIndex::HashOf(std::uint32_t begin, std::uint32_t end) const {
    NameHasher hasher(key_);
    // ASCII, which most names are, goes four bytes at a time.
    const auto *bytes = reinterpret_cast<const unsigned char *>(bytes_.data());
    if (UnitLength(encoding_) == 1) {
        for (std::uint64_t units = 0; end - begin >= 4 && FoldAsciiWord(bytes + begin, units);
             begin += 4)
            hasher.AddWord(units);
    }
    for (const std::uint32_t ascii = AsciiPrefix(begin, end); begin < ascii; ++begin)
        hasher.Add(static_cast<unsigned char>(bytes_[begin]));
    StoredTextReader reader(encoding_, bytes_, begin, end);
    for (char16_t unit; reader.Next(unit);)
        hasher.Add(unit);
    return hasher.Finish();
}

std::uint32_t ProfileIndex::HashOf(const char16_t *text) const {
    return HashName(key_, text, std::char_traits<char16_t>::length(text));
}

std::uint32_t ProfileIndex::AsciiPrefix(std::uint32_t begin, std::uint32_t end) const {
    return static_cast<std::uint32_t>(AsciiPrefixIn(encoding_, bytes_, begin, end));
}

std::uint32_t ProfileIndex::PlaceText(std::uint32_t begin, std::uint32_t end, char16_t *destination,
                                      std::uint32_t cchDestination) const {
    return PlaceStoredText(encoding_, bytes_, begin, end, destination, cchDestination);
}

bool ProfileIndex::SameName(std::uint32_t begin, std::uint32_t end, const char16_t *name) const {
    return IsStoredName(encoding_, bytes_, begin, end, name);
}

bool ProfileIndex::SameName(std::uint32_t begin, std::uint32_t end, std::uint32_t otherBegin,
                            std::uint32_t otherEnd) const {
    StoredTextReader reader(encoding_, bytes_, begin, end);
    StoredTextReader other(encoding_, bytes_, otherBegin, otherEnd);
    for (char16_t unit, otherUnit;;) {
        const bool more = reader.Next(unit);
        if (more != other.Next(otherUnit))
            return false;
        if (!more)
            return true;
        if (FoldCase(unit) != FoldCase(otherUnit))
            return false;
    }
}

const ProfileIndex::Section *ProfileIndex::FindSection(const char16_t *name) const {
    const std::uint32_t hash = HashOf(name);
    const std::size_t mask = sectionSlots_.size() - 1;
    for (std::size_t slot = hash & mask; sectionSlots_[slot] != 0; slot = (slot + 1) & mask) {
        const Section &section = sections_[sectionSlots_[slot] - 1];
        if (section.hash == hash && SameName(section.nameBegin, section.nameEnd, name))
            return &section;
    }
    return nullptr;
}

const ProfileIndex::Entry *ProfileIndex::FindEntry(const Section &section,
                                                   const char16_t *key) const {
    const std::uint32_t keyHash = HashOf(key);
    const auto sectionIndex = static_cast<std::uint32_t>(&section - sections_.data());
    const std::size_t mask = entrySlots_.size() - 1;
    for (std::size_t slot = EntryHash(keyHash, sectionIndex) & mask; entrySlots_[slot] != 0;
         slot = (slot + 1) & mask) {
        const std::uint32_t index = entrySlots_[slot] - 1;
        const Entry &entry = entries_[index];
        if (index >= section.firstEntry && index < section.endEntry && entry.hash == keyHash &&
            SameName(entry.keyBegin, entry.keyEnd, key))
            return &entry;
    }
    return nullptr;
}

const ProfileIndex::Entry *ProfileIndex::FindValue(const char16_t *section,
                                                   const char16_t *key) const {
    const Section *found = FindSection(section);
    return found != nullptr ? FindEntry(*found, key) : nullptr;
}

bool ProfileIndex::ReadValue(const char16_t *section, const char16_t *key,
                             std::u16string &value) const {
    value.clear();
    const Entry *entry = FindValue(section, key);
    if (entry == nullptr)
        return false;
    StoredTextReader reader(encoding_, bytes_, entry->valueBegin, entry->valueEnd);
    for (char16_t unit; reader.Next(unit);)
        value.push_back(unit);
    return true;
}

bool ProfileIndex::FindValueAsWritten(const char16_t *section, const char16_t *key,
                                      std::size_t &begin, std::size_t &end) const {
    const Entry *entry = FindValue(section, key);
    if (entry == nullptr)
        return false;
    // The value is kept without the quotes that enclosed it. Before an
    // unquoted value stands the '=' or a blank, and before a quoted one its
    // opening quote, always a whole unit.
    const std::size_t unit = UnitLength(encoding_);
    const unsigned before =
        AsciiUnitAt(encoding_, reinterpret_cast<const unsigned char *>(bytes_.data()),
                    bytes_.size(), entry->valueBegin - unit);
    const bool quoted = before == '"' || before == '\'';
    begin = quoted ? entry->valueBegin - unit : entry->valueBegin;
    end = quoted ? entry->valueEnd + unit : entry->valueEnd;
    return true;
}

std::uint32_t ProfileIndex::Read(const char16_t *section, const char16_t *key,
                                 const char16_t *defaultValue, char16_t *destination,
                                 std::uint32_t cchDestination) const {
    if (destination == nullptr || cchDestination == 0)
        return 0;
    if (section == nullptr) {
        // Every section in the order of the file.
        ListWriter list(destination, cchDestination);
        for (const Section &each : sections_)
            list.PutName(StoredTextReader(encoding_, bytes_, each.nameBegin, each.nameEnd));
        return list.Finish();
    }
    const Section *found = FindSection(section);
    if (found == nullptr)
        return PlaceDefault(defaultValue, destination, cchDestination);
    if (key == nullptr) {
        // Every key of the section, as often as it stands there.
        ListWriter list(destination, cchDestination);
        for (std::uint32_t i = found->firstEntry; i < found->endEntry; ++i)
            list.PutName(
                StoredTextReader(encoding_, bytes_, entries_[i].keyBegin, entries_[i].keyEnd));
        return list.Finish();
    }
    const Entry *entry = FindEntry(*found, key);
    if (entry == nullptr)
        return PlaceDefault(defaultValue, destination, cchDestination);
    return PlaceText(entry->valueBegin, entry->valueEnd, destination, cchDestination);
}

std::uint32_t ReadWithoutFile(const char16_t *section, const char16_t *key,
                              const char16_t *defaultValue, char16_t *destination,
                              std::uint32_t cchDestination) {
    if (destination == nullptr || cchDestination == 0)
        return 0;
    if (section == nullptr) {
        destination[0] = 0;
        return 0;
    }
    (void)key;
    return PlaceDefault(defaultValue, destination, cchDestination);
}

} // namespace pelmor::profile
