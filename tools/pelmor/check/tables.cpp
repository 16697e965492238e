// The kinds of table, from the library's table of entry kinds, and each
// kind's table as the library resolves it without a table name.
#include "check/tables.h"

#include "pelmor.h"
#include "profile/index.h"

#include <cstdint>
#include <cstring>

namespace pelmor::tool {

namespace {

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

const std::vector<Kind> kKinds = MakeKinds();

TableName TableNameOf(const Document &document, const Kind &kind, std::u16string &name) {
    // The document's value, placed as the profile service places a read.
    const auto read = [&document](const char16_t *section, const char16_t *key,
                                  char16_t *destination, std::uint32_t cchDestination) {
        const std::optional<Section> index = document.Find(section);
        const std::optional<Entry> entry = index ? index->Find(key) : std::nullopt;
        if (!entry) {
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

std::optional<Section> TableOf(const Document &document, const Kind &kind) {
    std::u16string name;
    if (TableNameOf(document, kind, name) != TableName::Whole)
        return std::nullopt;
    return document.Find(name);
}

} // namespace pelmor::tool
