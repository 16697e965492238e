// The kinds of table that an index section names, and where a file keeps each.
#ifndef PELMOR_TOOL_CHECK_TABLES_H
#define PELMOR_TOOL_CHECK_TABLES_H

#include "check/document.h"
#include "profile/entry_kinds.h"

#include <optional>
#include <string>
#include <vector>

namespace pelmor::tool {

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

} // namespace pelmor::tool

#endif // PELMOR_TOOL_CHECK_TABLES_H
