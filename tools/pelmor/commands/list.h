// The list command's listing: tables as they stand in a file, duplicates
// included, as text or JSON. entries.cpp reads the options and resolves the
// tables as the library does; this prints them.
#ifndef PELMOR_TOOL_COMMANDS_LIST_H
#define PELMOR_TOOL_COMMANDS_LIST_H

#include "check/document.h"
#include "profile/entry_kinds.h"

#include <optional>
#include <string>

namespace pelmor::tool {

struct ListRequest {
    const Document *document = nullptr; // Its path names it in messages.
    bool json = false;
    // The table to list alone, as given and as the file names it.
    std::optional<std::string> table;
    std::u16string tableName;
    // Otherwise the tables that the index names per entry kind, as the file
    // names them (empty: none resolved); a file without an index lists every
    // section.
    std::u16string named[kEntryKindCount];
};

// Lists what request asks for; returns the command's exit code.
int ListTables(const ListRequest &request);

} // namespace pelmor::tool

#endif // PELMOR_TOOL_COMMANDS_LIST_H
