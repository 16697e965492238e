// The four kinds of entry a resource file holds, and the lengths the library
// allows them, in one table for the library and the pelmor tool alike.
//
//   for (const EntryKindInfo &kind : kEntryKinds)
//       ... kind.tableKey ... kind.command ...
//
// Free of the C runtime (the Windows DLL is built without one): only the
// language, <cstddef> and <cstdint>.
#ifndef PELMOR_ENTRY_KINDS_H
#define PELMOR_ENTRY_KINDS_H

#include "pelmor.h"

#include <cstddef>
#include <cstdint>

namespace pelmor {

// The longest path, base directory, table name or file entry, in units: a
// path buffer less its terminator (259).
constexpr std::size_t kMaxPathLength = PELMOR_MAX_PATH - 1;
// The longest text LoadStringW returns whole: its grown block of two path
// buffers less the terminator (519). Longer texts come back cut to it.
constexpr std::size_t kMaxTextLength = 2 * PELMOR_MAX_PATH - 1;

enum class EntryKind : std::uint8_t { Text, Bitmap, Icon, File };

struct EntryKindInfo {
    // The key of the index section "INFO" whose value names the kind's table.
    const char *tableKey;
    // The word for the kind in the tool's commands and messages.
    const char *command;
    EntryKind kind;
    // The value is a file name, joined to the base directory; else a text.
    bool isFile;
};

// In the order of EntryKind, so kEntryKinds[static_cast<std::size_t>(kind)]
// is the row of kind.
constexpr EntryKindInfo kEntryKinds[] = {
    {"MAIN_STRING_TABLE", "text", EntryKind::Text, false},
    {"MAIN_BITMAP_TABLE", "bitmap", EntryKind::Bitmap, true},
    {"MAIN_ICON_TABLE", "icon", EntryKind::Icon, true},
    {"MAIN_FILE_TABLE", "file", EntryKind::File, true},
};
constexpr std::size_t kEntryKindCount = sizeof(kEntryKinds) / sizeof(kEntryKinds[0]);

constexpr const EntryKindInfo &InfoOf(EntryKind kind) {
    return kEntryKinds[static_cast<std::size_t>(kind)];
}

// The name of the index section, as ASCII.
constexpr const char kIndexSectionName[] = "INFO";

// Room for any table key with its terminator.
constexpr std::size_t kTableKeyCapacity = 24;

constexpr bool TableIsWellFormed() {
    for (std::size_t i = 0; i < kEntryKindCount; ++i) {
        std::size_t length = 0;
        while (kEntryKinds[i].tableKey[length] != 0)
            ++length;
        if (static_cast<std::size_t>(kEntryKinds[i].kind) != i || length >= kTableKeyCapacity)
            return false;
    }
    return true;
}
static_assert(TableIsWellFormed(), "rows in the order of EntryKind, each key within capacity");

} // namespace pelmor

#endif // PELMOR_ENTRY_KINDS_H
