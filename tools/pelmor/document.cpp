// A resource file read as the line scanner of the profile service reads it,
// with hash tables of its sections and keys, so that looking a key up costs
// the same in a file of ten entries as in one of a million.
#include "check.h"
#include "profile/entry_kinds.h"
#include "profile/index.h"
#include "system.h"
#include "utf.h"

#include <cstring>

namespace pelmor::tool {

namespace {

// The table name is made from the command, in capitals with an S added: "text" gives "TEXTS". The
// arithmetic on each character holds only for a to z, so a command must be made of lower-case
// ASCII letters.
std::vector<Kind> MakeKinds() {
    std::vector<Kind> kinds;
    for (const EntryKindInfo &info : kEntryKinds) {
        const std::string word = info.command;
        std::u16string table;
        for (const char c : word)
            table += static_cast<char16_t>(c - 'a' + 'A');
        kinds.push_back({info.command,
                         std::u16string(info.tableKey, info.tableKey + std::strlen(info.tableKey)),
                         table + u"S", info.isFile, info.kind});
    }
    return kinds;
}

} // namespace

// Filled during static initialization, so initializers in other source files must not rely on it.
// It keeps the order of kEntryKinds, and CountTexts depends on which kind comes first.
const std::vector<Kind> kKinds = MakeKinds();

// The mark must match exactly, with its case and the blank at its end, after any leading
// semicolons and blanks. "; pelmor: ignore key-extra, key-missing" gives two ids; any other
// comment gives none.
std::set<std::string> IgnoredIds(const std::u16string &comment) {
    static const std::u16string kMark = u"pelmor: ignore ";
    const std::size_t start = comment.find_first_not_of(u"; \t");
    if (start == std::u16string::npos || comment.compare(start, kMark.size(), kMark) != 0)
        return {};
    std::set<std::string> ids;
    const std::string rest = ToUtf8(comment.substr(start + kMark.size()));
    for (std::size_t at = 0; at < rest.size();) {
        const std::size_t end = std::min(rest.find_first_of(" \t,", at), rest.size());
        // Two separators in a row, as in ", ", leave an empty piece, which is no id.
        if (end > at)
            ids.insert(rest.substr(at, end - at));
        at = end + 1;
    }
    return ids;
}

// The key is drawn at the first call and then kept, because a table filled under one key could not
// be searched under another.
std::size_t NameHash::operator()(const std::u16string &name) const {
    static const profile::HashKey key = DrawHashKey();
    return profile::HashName(key, name.data(), name.size());
}

// Gives the first entry of a repeated key. The pointer leads into entries, so it is good only
// until that vector grows.
const Entry *Section::Find(const std::u16string &key) const {
    const auto found = byKey_.find(key);
    return found != byKey_.end() ? &entries[found->second] : nullptr;
}

const Section *Document::Find(const std::u16string &name) const {
    const auto found = byName_.find(name);
    return found != byName_.end() ? &sections[found->second] : nullptr;
}

// Counts from 1 in code units, not bytes: with units of two bytes, a value 8 bytes into its line
// is at column 5.
std::size_t Document::Column(const profile::Line &line, std::size_t offset) const {
    return (offset - line.begin) / profile::UnitLength(encoding) + 1;
}

// The encoding must be set before Reading and Column are used, for both depend on it.
void ParseDocument(Document &document) {
    const unsigned char *bytes = document.data();
    profile::LineScanner scanner(bytes, document.bytes.size());
    document.encoding = scanner.encoding();
    const TextEncoding reading = document.Reading();
    std::set<std::string> pendingIgnores;
    for (profile::Line line; scanner.Next(line);) {
        document.lines.push_back(line);
        if (line.kind == profile::LineKind::Comment) {
            std::u16string comment;
            reading.Decode(bytes, line.begin, line.contentEnd, comment);
            pendingIgnores.merge(IgnoredIds(comment));
            continue;
        }
        if (line.kind == profile::LineKind::Blank)
            continue;
        // Ignore comments gather until the next line that is neither comment nor blank and apply
        // to that line alone. The set is cleared afterwards because a moved-from set has no
        // certain content.
        if (!pendingIgnores.empty())
            document.ignored[line.number] = std::move(pendingIgnores);
        pendingIgnores.clear();
        if (line.kind == profile::LineKind::Section) {
            Section section;
            reading.DecodeName(bytes, line.nameBegin, line.nameEnd, section.name);
            section.line = line.number;
            // A repeated section is stored too, but the emplace fails for it, so first_ is false
            // and Find keeps giving the earlier one.
            section.first_ =
                document.byName_.emplace(section.name, document.sections.size()).second;
            document.sections.push_back(std::move(section));
        } else if (line.kind == profile::LineKind::Entry && !document.sections.empty()) {
            Entry entry;
            reading.DecodeName(bytes, line.nameBegin, line.nameEnd, entry.key);
            reading.DecodeName(bytes, line.valueBegin, line.valueEnd, entry.value);
            entry.line = line.number;
            entry.valueColumn = document.Column(line, line.valueBegin);
            Section &section = document.sections.back();
            // For a repeated key, emplace returns the index already there: with keys A, B, A the
            // third entry gets first = 0, though it stands at 2.
            entry.first = section.byKey_.emplace(entry.key, section.entries.size()).first->second;
            section.entries.push_back(std::move(entry));
        }
    }
}

bool LoadDocument(const std::string &path, Document &document, std::string &error) {
    document.path = path == "-" ? "<stdin>" : path;
    if (!ReadWholeFile(path, document.bytes, error))
        return false;
    ParseDocument(document);
    return true;
}

// Resolves the name by the same ResolveTable as TextScan, but reads from the parsed document. The
// result has to be checked before name is used, as name is set in every case.
TableName TableNameOf(const Document &document, const Kind &kind, std::u16string &name) {
    // The document's value, placed as the profile service places a read.
    const auto read = [&document](const char16_t *section, const char16_t *key,
                                  char16_t *destination, std::uint32_t cchDestination) {
        const Section *index = document.Find(section);
        const Entry *entry = index != nullptr ? index->Find(key) : nullptr;
        if (entry == nullptr) {
            destination[0] = 0;
            return std::uint32_t{0};
        }
        return PlaceValue(entry->value.data(), entry->value.size(), destination, cchDestination);
    };
    char16_t placed[PELMOR_MAX_PATH];
    const TableName result = ResolveTable(kind.kind, read, placed);
    name = placed;
    return result;
}

// Null both when no whole name was found and when the document lacks the section named.
const Section *TableOf(const Document &document, const Kind &kind) {
    std::u16string name;
    return TableNameOf(document, kind, name) == TableName::Whole ? document.Find(name) : nullptr;
}

} // namespace pelmor::tool
