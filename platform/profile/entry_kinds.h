// The four kinds of entry a resource file holds, the lengths the library
// allows them, and the one rule that turns a kind into its table's name, for
// the library, its platform services and the pelmor tool alike.
//
//   for (const EntryKindInfo &kind : kEntryKinds)
//       ... kind.tableKey ... kind.command ...
//
//   char16_t table[kPathBufferUnits];
//   if (ResolveTable(EntryKind::Text, read, table) == TableName::Whole)
//       ... read the entry in section table ...
//
// Free of the C runtime (the Windows DLL is built without one): only the
// language, <cstddef> and <cstdint>; and, as all of the engine, free of the
// public header, whose sizes platform.h checks against these.
#ifndef PELMOR_ENTRY_KINDS_H
#define PELMOR_ENTRY_KINDS_H

#include <cstddef>
#include <cstdint>

namespace pelmor {

// A path buffer, in UTF-16 units with its terminator: PELMOR_MAX_PATH.
constexpr std::size_t kPathBufferUnits = 260;

// The longest path, base directory, table name or file entry, in units: a
// path buffer less its terminator (259).
constexpr std::size_t kMaxPathLength = kPathBufferUnits - 1;
// The longest text LoadStringW returns whole: its grown block of two path
// buffers less the terminator (519). Longer texts come back cut to it.
constexpr std::size_t kMaxTextLength = 2 * kPathBufferUnits - 1;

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

// The name of the index section.
constexpr char16_t kIndexSection[] = u"INFO";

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

// A name read from the index into a buffer of cchName units, count units
// placed, names a table only when it is whole: neither empty nor filling the
// buffer, since a name that fills it may be a longer one cut, and a cut name
// could be another table's.
constexpr bool IsWholeTableName(std::uint32_t count, std::uint32_t cchName) {
    return count != 0 && count + 1 < cchName;
}

// Places value (length units) in destination as the profile service places
// a value it reads: at most cchDestination - 1 units, always terminated.
// Returns the number of units placed.
template <typename Char, typename From>
std::uint32_t PlaceValue(const From *value, std::size_t length, Char *destination,
                         std::uint32_t cchDestination) {
    if (cchDestination == 0)
        return 0;
    const std::size_t placed = length < cchDestination - 1 ? length : cchDestination - 1;
    for (std::size_t i = 0; i < placed; ++i)
        destination[i] = static_cast<Char>(value[i]);
    destination[placed] = 0;
    return static_cast<std::uint32_t>(placed);
}

// A fixed name of this header (the index section, a table key) in the
// caller's kind of UTF-16 unit, whatever the width of wchar_t.
template <typename Char> struct FixedName {
    template <typename From> explicit FixedName(const From *name) {
        std::size_t i = 0;
        for (; name[i] != 0 && i + 1 < kTableKeyCapacity; ++i)
            units[i] = static_cast<Char>(name[i]);
        units[i] = 0;
    }
    Char units[kTableKeyCapacity];
};

// What the index section says of a kind's table.
enum class TableName : std::uint8_t {
    Whole,       // a table name, in the buffer
    Missing,     // no file, no index section, no such key, or an empty value
    FillsBuffer, // a name that fills a path buffer: possibly a longer one cut
};

// Table resolution without a table name from the caller, the one rule of the
// library and the tool: the value of kind's table key in the index section,
// read into a path buffer as the profile service reads it, names the table
// when it is whole (IsWholeTableName). read(section, key, destination,
// cchDestination) reads one value as the service does with no default and
// returns the count placed. On Whole, tableName holds the name; otherwise it
// is empty.
template <typename Char, typename Read>
TableName ResolveTable(EntryKind kind, const Read &read, Char (&tableName)[kPathBufferUnits]) {
    const FixedName<Char> section(kIndexSection);
    const FixedName<Char> key(InfoOf(kind).tableKey);
    const std::uint32_t count = read(section.units, key.units, tableName, kPathBufferUnits);
    if (IsWholeTableName(count, kPathBufferUnits))
        return TableName::Whole;
    tableName[0] = 0;
    return count == 0 ? TableName::Missing : TableName::FillsBuffer;
}

} // namespace pelmor

#endif // PELMOR_ENTRY_KINDS_H
