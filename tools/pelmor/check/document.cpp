// A resource file read as the line scanner of the profile service reads it,
// with hash tables of its sections and keys, so that looking a key up costs
// the same in a file of ten entries as in one of a million. Of each section
// and entry only where its line begins is kept, in 8 or 12 bytes, and the
// tables hold 32-bit slots: a line is read again from the bytes when asked.
#include "check/document.h"

#include "arguments.h"
#include "profile/case_fold.h"
#include "profile/index.h"
#include "system.h"
#include "utf.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace pelmor::tool {

namespace {

// The ids of the checks in order, with their places in Rules(), made once:
// a comment of many words looks each up in a few steps.
struct IdPlace {
    std::string_view id;
    std::size_t place;
};
const std::vector<IdPlace> &SortedIds() {
    static const std::vector<IdPlace> ids = [] {
        std::vector<IdPlace> sorted;
        for (const Rule &rule : Rules())
            sorted.push_back({rule.id, static_cast<std::size_t>(&rule - Rules().data())});
        std::sort(sorted.begin(), sorted.end(),
                  [](const IdPlace &a, const IdPlace &b) { return a.id < b.id; });
        return sorted;
    }();
    return ids;
}

// Compares a word of a comment with an id, as std::string_view::compare.
int CompareWord(std::u16string_view word, std::string_view id) {
    const std::size_t n = std::min(word.size(), id.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(id[i]);
        if (word[i] != c)
            return word[i] < c ? -1 : 1;
    }
    return word.size() == id.size() ? 0 : word.size() < id.size() ? -1 : 1;
}

} // namespace

IgnoreComment ParseIgnoreComment(const std::u16string &comment) {
    static const std::u16string_view kMark = u"pelmor: ignore ";
    IgnoreComment parsed;
    const std::u16string_view text(comment);
    const std::size_t start = text.find_first_not_of(u"; \t");
    if (start == std::u16string_view::npos || text.substr(start, kMark.size()) != kMark)
        return parsed;
    const std::vector<IdPlace> &ids = SortedIds();
    // The words are looked up where they stand, none kept but the first
    // that names no check.
    for (std::size_t at = start + kMark.size(); at < text.size();) {
        const std::size_t end = std::min(text.find_first_of(u" \t,", at), text.size());
        const std::u16string_view word = text.substr(at, end - at);
        at = end + 1;
        if (word.empty())
            continue;
        parsed.isIgnore = true;
        const auto found = std::lower_bound(
            ids.begin(), ids.end(), word,
            [](const IdPlace &id, std::u16string_view w) { return CompareWord(w, id.id) > 0; });
        if (found != ids.end() && CompareWord(word, found->id) == 0)
            parsed.rules.set(found->place);
        else if (parsed.unknownCount++ == 0)
            parsed.firstUnknown = EncodeUtf8(word);
    }
    return parsed;
}

const IgnoredLines::Line *IgnoredLines::Find(std::uint32_t line) const {
    const auto found =
        std::lower_bound(lines_.begin(), lines_.end(), line,
                         [](const Line &a, std::uint32_t b) { return a.number < b; });
    return found != lines_.end() && found->number == line ? &*found : nullptr;
}

bool IgnoredLines::Ignores(std::uint32_t line, const Rule *rule) const {
    const Line *found = rule != nullptr ? Find(line) : nullptr;
    return found != nullptr && found->rules.test(static_cast<std::size_t>(rule - Rules().data()));
}

namespace {

constexpr std::uint32_t kNone = UINT32_MAX;

const profile::HashKey &ToolHashKey() {
    static const profile::HashKey key = DrawHashKey();
    return key;
}

std::uint32_t Offset(std::size_t offset) {
    return static_cast<std::uint32_t>(offset);
}

} // namespace

void Document::Slots::Reset(std::size_t count, std::size_t indexes) {
    // At most two thirds full, at any size rather than a power of two: a
    // file of many short lines has about as many slots as bytes.
    const std::size_t size = std::max<std::size_t>(8, count + count / 2 + 1);
    indexBits = 1;
    while (indexBits < 32 && (std::size_t{1} << indexBits) <= indexes)
        ++indexBits;
    slots.assign(size, 0);
}

namespace {

std::uint32_t IndexMask(unsigned indexBits) {
    return indexBits >= 32 ? UINT32_MAX : (std::uint32_t{1} << indexBits) - 1;
}

// Where hash's probe starts among size slots: the hash is mixed first, since
// its high bits are also the slot's tag.
std::size_t FirstSlot(std::uint32_t hash, std::size_t size) {
    const std::uint32_t mixed = hash * 0x9E3779B1u;
    return static_cast<std::size_t>((std::uint64_t{mixed} * size) >> 32);
}

// The index among those entered under hash that same accepts, or kNone with
// freeSlot where it would go.
template <class Same>
std::uint32_t FindInSlots(const std::vector<std::uint32_t> &slots, unsigned indexBits,
                          std::uint32_t hash, const Same &same, std::size_t &freeSlot) {
    const std::uint32_t mask = IndexMask(indexBits);
    const std::uint32_t tag = hash & ~mask;
    for (std::size_t at = FirstSlot(hash, slots.size());;
         at = at + 1 == slots.size() ? 0 : at + 1) {
        const std::uint32_t slot = slots[at];
        if (slot == 0) {
            freeSlot = at;
            return kNone;
        }
        if ((slot & ~mask) == tag && same((slot & mask) - 1))
            return (slot & mask) - 1;
    }
}

// The same, entering index at the free slot when no index is accepted.
template <class Same>
std::uint32_t FindOrEnter(std::vector<std::uint32_t> &slots, unsigned indexBits, std::uint32_t hash,
                          const Same &same, std::uint32_t index) {
    std::size_t freeSlot = 0;
    const std::uint32_t found = FindInSlots(slots, indexBits, hash, same, freeSlot);
    if (found == kNone)
        slots[freeSlot] = (index + 1) | (hash & ~IndexMask(indexBits));
    return found;
}

} // namespace

LineList::LineList(const Document &document)
    : scanner_(document.data(), document.encoding, profile::BomLength(document.encoding), 1,
               document.bytes.size()) {}

std::uint32_t Document::EntriesEnd(std::uint32_t section) const {
    return section + 1 < sections_.size() ? sections_[section + 1].firstEntry
                                          : Offset(entries_.size());
}

// Entries of all sections share one table of names.
bool Document::InSection(std::uint32_t section, std::uint32_t entry) const {
    return entry >= sections_[section].firstEntry && entry < EntriesEnd(section);
}

// A line is read again up to where the next kept line begins, which is
// never before its own end.
profile::Line Document::SectionLine(std::uint32_t index) const {
    const StoredSection &stored = sections_[index];
    if (stored.line == 0) {
        // No header: an empty line of the empty name where the file begins.
        profile::Line line;
        line.kind = profile::LineKind::Section;
        line.begin = line.contentEnd = line.next = stored.begin;
        line.nameBegin = line.nameEnd = stored.begin;
        return line;
    }
    const std::size_t limit = stored.firstEntry < EntriesEnd(index)
                                  ? entries_[stored.firstEntry].begin
                              : index + 1 < sections_.size() ? sections_[index + 1].begin
                                                             : bytes.size();
    profile::LineScanner scanner(data(), encoding, stored.begin, stored.line, limit);
    profile::Line line;
    scanner.Next(line);
    return line;
}

profile::Line Document::EntryLine(std::uint32_t index) const {
    const StoredEntry &stored = entries_[index];
    const std::size_t limit =
        index + 1 < entries_.size() ? entries_[index + 1].begin : bytes.size();
    profile::LineScanner scanner(data(), encoding, stored.begin, stored.line, limit);
    profile::Line line;
    scanner.Next(line);
    return line;
}

std::u16string Document::Name(const profile::Line &line) const {
    std::u16string name;
    Reading().DecodeName(data(), line.nameBegin, line.nameEnd, name);
    return name;
}

std::uint32_t Document::SectionHash(const std::u16string &name) {
    return profile::HashName(ToolHashKey(), name.data(), name.size());
}

// Entries of different sections share one table, so the section takes part
// in the hash of an entry.
std::uint32_t Document::EntryHash(std::uint32_t section, const std::u16string &key) {
    std::uint32_t hash = SectionHash(key) ^ (section * 0x9E3779B9u);
    hash ^= hash >> 16;
    return hash * 0x85EBCA6Bu;
}

std::size_t SectionList::size() const {
    return document_->sections_.size();
}

Section SectionList::Iterator::operator*() const {
    return document_->SectionAt(index_);
}

Section Document::SectionAt(std::size_t index) const {
    const auto at = static_cast<std::uint32_t>(index);
    const StoredSection &stored = sections_[at];
    Section section{{},
                    static_cast<std::uint32_t>(stored.line == 0 ? 1 : stored.line),
                    index,
                    Entries(*this, at, stored.firstEntry, EntriesEnd(at)),
                    SectionLine(at)};
    section.name = Name(section.source);
    section.first = stored.first != 0;
    section.headed = stored.line != 0;
    return section;
}

Entry Entries::operator[](std::size_t index) const {
    return document_->EntryAt(section_, static_cast<std::uint32_t>(begin_ + index));
}

Entry Document::EntryAt(std::uint32_t section, std::uint32_t index) const {
    const std::uint32_t sectionFirst = sections_[section].firstEntry;
    Entry entry;
    entry.source = EntryLine(index);
    entry.line = entries_[index].line;
    entry.key = Name(entry.source);
    Reading().DecodeName(data(), entry.source.valueBegin, entry.source.valueEnd, entry.value);
    entry.valueColumn = Column(entry.source, entry.source.valueBegin);
    entry.index = index - sectionFirst;
    entry.first =
        entries_[index].duplicate != 0 ? FindEntry(section, entry.key) - sectionFirst : entry.index;
    return entry;
}

std::uint32_t Document::FindSection(const std::u16string &name) const {
    if (sections_.empty())
        return kNone;
    std::size_t freeSlot = 0;
    return FindInSlots(
        sectionSlots_.slots, sectionSlots_.indexBits, SectionHash(name),
        [&](std::uint32_t index) { return profile::SameName(Name(SectionLine(index)), name); },
        freeSlot);
}

std::uint32_t Document::FindEntry(std::uint32_t section, const std::u16string &key) const {
    if (!Hashed(section)) {
        // Only a name of the key's length and first unit is read again.
        const SearchedSection &searched = Searched(section);
        const char16_t first = key.empty() ? u'\0' : profile::FoldCase(key[0]);
        for (std::uint32_t k = 0; k < searched.count; ++k) {
            if (searched.lengths[k] == key.size() && searched.firstUnits[k] == first &&
                profile::SameName(Name(searched.lines[k]), key))
                return sections_[section].firstEntry + k;
        }
        return kNone;
    }
    std::size_t freeSlot = 0;
    return FindInSlots(
        entrySlots_.slots, entrySlots_.indexBits, EntryHash(section, key),
        [&](std::uint32_t index) {
            return InSection(section, index) && profile::SameName(Name(EntryLine(index)), key);
        },
        freeSlot);
}

const Document::SearchedSection &Document::Searched(std::uint32_t section) const {
    if (searched_.section == section)
        return searched_;
    searched_.section = section;
    searched_.count = 0;
    for (std::uint32_t e = sections_[section].firstEntry; e < EntriesEnd(section); ++e) {
        const std::uint32_t k = searched_.count++;
        searched_.lines[k] = EntryLine(e);
        const std::u16string name = Name(searched_.lines[k]);
        searched_.lengths[k] = name.size();
        searched_.firstUnits[k] = name.empty() ? u'\0' : profile::FoldCase(name[0]);
    }
    return searched_;
}

// A section of a few entries is searched entry by entry rather than through
// the table of names, which would take more room than its entries do in a
// file of many small sections.
bool Document::Hashed(std::uint32_t section) const {
    return EntriesEnd(section) - sections_[section].firstEntry > kSearchedInOrder;
}

std::optional<Entry> Section::Find(const std::u16string &key) const {
    const Document &document = *entries.document_;
    const std::uint32_t found = document.FindEntry(entries.section_, key);
    if (found == kNone)
        return std::nullopt;
    return document.EntryAt(entries.section_, found);
}

std::vector<profile::Line> Section::HeadOf(const Entry &entry) const {
    const Document &document = *entries.document_;
    const auto at = static_cast<std::uint32_t>(entries.begin_ + entry.index);
    // The lines between the entry and the line before it that the document
    // keeps: the entry before it, or the header.
    const profile::Line before =
        entry.index > 0 ? document.EntryLine(at - 1) : document.SectionLine(entries.section_);
    profile::LineScanner scanner(document.data(), document.encoding, before.next, before.number + 1,
                                 entry.source.begin);
    std::vector<profile::Line> head;
    for (profile::Line gap; scanner.Next(gap);) {
        if (gap.kind == profile::LineKind::Blank || gap.kind == profile::LineKind::Comment ||
            document.IsHashComment(gap))
            head.push_back(gap);
        else
            head.clear();
    }
    return head;
}

std::size_t Section::KeyCount() const {
    const Document &document = *entries.document_;
    std::size_t count = 0;
    for (std::uint32_t e = entries.begin_; e < entries.end_; ++e)
        count += document.entries_[e].duplicate == 0 ? 1 : 0;
    return count;
}

std::optional<Section> Document::Find(const std::u16string &name) const {
    const std::uint32_t found = FindSection(name);
    if (found == kNone)
        return std::nullopt;
    return SectionAt(found);
}

std::size_t Document::Column(const profile::Line &line, std::size_t offset) const {
    return (offset - line.begin) / profile::UnitLength(encoding) + 1;
}

// The tables of names, built once every section and entry is known, so that
// each is made at its final size. A later section or entry of a name that
// is entered already stays out of the table: lookups read the first.
void Document::BuildTables() {
    std::size_t hashedEntries = 0;
    for (std::uint32_t s = 0; s < sections_.size(); ++s)
        hashedEntries += Hashed(s) ? EntriesEnd(s) - sections_[s].firstEntry : 0;
    sectionSlots_.Reset(sections_.size(), sections_.size());
    entrySlots_.Reset(hashedEntries, entries_.size());
    std::u16string name;
    for (std::uint32_t s = 0; s < sections_.size(); ++s) {
        name = Name(SectionLine(s));
        const std::uint32_t earlier = FindOrEnter(
            sectionSlots_.slots, sectionSlots_.indexBits, SectionHash(name),
            [&](std::uint32_t other) { return profile::SameName(Name(SectionLine(other)), name); },
            s);
        sections_[s].first = earlier == kNone ? 1 : 0;
        const bool hashed = Hashed(s);
        for (std::uint32_t e = sections_[s].firstEntry; e < EntriesEnd(s); ++e) {
            name = Name(EntryLine(e));
            // A section searched in order finds an earlier entry of the name
            // before this one.
            if (!hashed) {
                entries_[e].duplicate = FindEntry(s, name) != e ? 1 : 0;
                continue;
            }
            const std::uint32_t first = FindOrEnter(
                entrySlots_.slots, entrySlots_.indexBits, EntryHash(s, name),
                [&](std::uint32_t other) {
                    return InSection(s, other) && profile::SameName(Name(EntryLine(other)), name);
                },
                e);
            entries_[e].duplicate = first != kNone ? 1 : 0;
        }
    }
}

namespace {

// How many sections and entries a scan finds, so that their tables are made
// at their final size rather than grown: growing them would take half as
// much again for a while.
void CountLines(Document &document, std::size_t &sections, std::size_t &entries) {
    sections = 0;
    entries = 0;
    for (const profile::Line &line : document.Lines()) {
        const bool entry = line.kind == profile::LineKind::Entry;
        document.hasHeader = document.hasHeader || line.kind == profile::LineKind::Section;
        sections += line.kind == profile::LineKind::Section || (entry && sections == 0) ? 1 : 0;
        entries += entry ? 1 : 0;
    }
}

} // namespace

bool Document::IsHashComment(const profile::Line &line) const {
    if (hasHeader ||
        (line.kind != profile::LineKind::Entry && line.kind != profile::LineKind::Other))
        return false;
    const std::size_t step = profile::UnitLength(encoding);
    for (std::size_t at = line.begin; at < line.contentEnd; at += step) {
        const unsigned unit = profile::AsciiUnitAt(encoding, data(), bytes.size(), at);
        if (unit != ' ' && unit != '\t')
            return unit == '#';
    }
    return false;
}

void ScanDocument(Document &document) {
    const unsigned char *bytes = document.data();
    document.searched_ = {};
    document.encoding = profile::LineScanner(bytes, document.bytes.size()).encoding();
    const TextEncoding reading = document.Reading();
    std::size_t sectionCount = 0;
    std::size_t entryCount = 0;
    CountLines(document, sectionCount, entryCount);
    document.sections_.reserve(sectionCount);
    document.entries_.reserve(entryCount);
    bool ignoresPending = false;
    RuleSet pendingIgnores;
    for (const profile::Line &line : document.Lines()) {
        document.hasLines = true;
        document.lineEnds.Add(line.end);
        document.lastLineEnd = line.end;
        if (line.kind == profile::LineKind::Comment) {
            std::u16string comment;
            reading.Decode(bytes, line.begin, line.contentEnd, comment);
            const IgnoreComment ignore = ParseIgnoreComment(comment);
            ignoresPending = ignoresPending || ignore.isIgnore;
            pendingIgnores |= ignore.rules;
            continue;
        }
        if (line.kind == profile::LineKind::Blank || document.IsHashComment(line))
            continue;
        if (ignoresPending)
            document.ignored.Add(line.number, pendingIgnores);
        ignoresPending = false;
        pendingIgnores.reset();
        if (line.kind == profile::LineKind::Section)
            document.sections_.push_back({Offset(line.begin), line.number & 0x7FFFFFFFu, 0,
                                          Offset(document.entries_.size())});
        else if (line.kind == profile::LineKind::Entry) {
            if (document.sections_.empty())
                document.sections_.push_back(
                    {Offset(profile::BomLength(document.encoding)), 0, 0, 0});
            // No file the tool reads has 2^31 lines.
            document.entries_.push_back({Offset(line.begin), line.number & 0x7FFFFFFFu, 0});
        }
    }
    document.BuildTables();
}

bool LoadDocument(const std::string &path, Document &document, std::string &error) {
    document.path = path == "-" ? "<stdin>" : path;
    profile::Bytes bytes;
    if (!ReadWholeFile(path, bytes, error))
        return false;
    document.Own(std::move(bytes));
    ScanDocument(document);
    return true;
}

unsigned DeclaredCodePage(const Document &document) {
    if (document.encoding != profile::Encoding::Windows1252)
        return 0;
    const std::optional<Section> options = document.Find(u"LangOptions");
    const std::optional<Entry> entry = options ? options->Find(u"LanguageCodePage") : std::nullopt;
    if (!entry || entry->value.empty() || entry->value.size() > 5 ||
        !std::all_of(entry->value.begin(), entry->value.end(),
                     [](char16_t c) { return c >= '0' && c <= '9'; }))
        return 0;
    Arguments given;
    given.values["codepage"] = ToUtf8(entry->value);
    CodePagePtr page;
    std::string error;
    if (entry->value == u"1252")
        return 1252;
    return CodePageOption(given, page, error) && page != nullptr ? page->number() : 0;
}

bool ReadInDeclaredCodePage(Document &document) {
    const unsigned number = DeclaredCodePage(document);
    if (number == 0 || number == 1252)
        return false;
    Arguments given;
    given.values["codepage"] = std::to_string(number);
    CodePagePtr page;
    std::string error;
    if (!CodePageOption(given, page, error) || page == nullptr)
        return false;
    // The tables of names are made afresh: names beyond ASCII read otherwise.
    Document again;
    again.path = document.path;
    if (document.owned_.empty())
        again.Borrow(document.bytes);
    else
        again.Own(std::move(document.owned_));
    again.codePage = std::move(page);
    again.declaredCodePage = number;
    ScanDocument(again);
    document = std::move(again);
    return true;
}

} // namespace pelmor::tool
