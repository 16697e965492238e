// Profile files on Windows: the kernel library's own service, unchanged. The
// arguments and results of platform.h are those of its two functions.
#include "kernel32.h"
#include "platform.h"

namespace pelmor::platform {

std::uint32_t ReadProfileString(const PelmorChar *section, const PelmorChar *key,
                                const PelmorChar *defaultValue, PelmorChar *destination,
                                std::uint32_t cchDestination, const PelmorChar *file) {
    return static_cast<std::uint32_t>(
        GetPrivateProfileStringW(section, key, defaultValue, destination, cchDestination, file));
}

int WriteProfileString(const PelmorChar *section, const PelmorChar *key, const PelmorChar *value,
                       const PelmorChar *file) {
    return WritePrivateProfileStringW(section, key, value, file);
}

// The kernel library reads and writes one entry per call, so the table's
// name is read first and the entry then; another program's change between
// the two is seen by the second alone.
std::uint32_t ReadTableEntry(EntryKind kind, PelmorChar (&tableName)[PELMOR_MAX_PATH],
                             const PelmorChar *key, PelmorChar *destination,
                             std::uint32_t cchDestination, const PelmorChar *file) {
    const auto read = [file](const PelmorChar *section, const PelmorChar *tableKey,
                             PelmorChar *name, std::uint32_t cchName) {
        return ReadProfileString(section, tableKey, nullptr, name, cchName, file);
    };
    if (ResolveTable(kind, read, tableName) != TableName::Whole) {
        if (destination != nullptr && cchDestination != 0)
            destination[0] = 0;
        return 0;
    }
    return ReadProfileString(tableName, key, nullptr, destination, cchDestination, file);
}

int WriteTableEntry(EntryKind kind, const PelmorChar *key, const PelmorChar *value,
                    const PelmorChar *file) {
    PelmorChar tableName[PELMOR_MAX_PATH];
    const auto read = [file](const PelmorChar *section, const PelmorChar *tableKey,
                             PelmorChar *name, std::uint32_t cchName) {
        return ReadProfileString(section, tableKey, nullptr, name, cchName, file);
    };
    if (ResolveTable(kind, read, tableName) != TableName::Whole)
        return 0;
    return WriteProfileString(tableName, key, value, file);
}

} // namespace pelmor::platform
