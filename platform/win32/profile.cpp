// Profile files on Windows: the kernel library's own service. The arguments
// and results of platform.h are those of its two functions; a write is only
// checked first for what the file cannot hold.
#include "file_can_hold.h"
#include "kernel32.h"
#include "platform.h"

namespace pelmor::win32 {
namespace {

constexpr UINT kAnsiCodePage = 0;            // CP_ACP
constexpr DWORD kNoBestFitChars = 0x400;     // WC_NO_BEST_FIT_CHARS
constexpr DWORD kGenericRead = 0x80000000;   // GENERIC_READ
constexpr DWORD kShareAll = 0x1 | 0x2 | 0x4; // FILE_SHARE_READ, _WRITE and _DELETE
constexpr DWORD kOpenExisting = 3;           // OPEN_EXISTING
constexpr DWORD kAttributeNormal = 0x80;     // FILE_ATTRIBUTE_NORMAL

int UnitsWithTerminator(const wchar_t *text) {
    int units = 1;
    while (text[units - 1] != 0)
        ++units;
    return units;
}

// Whether text comes back unchanged from the ANSI code page: a character
// replaced by the default one or by a look-alike comes back as another.
bool RoundTripsThroughAnsi(const wchar_t *text) {
    const int units = UnitsWithTerminator(text);
    const int bytes =
        WideCharToMultiByte(kAnsiCodePage, 0, text, units, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return false;
    // The units first, so that they are aligned whatever the bytes' count.
    auto *back = static_cast<wchar_t *>(LocalAlloc(0, sizeof(wchar_t) * units + bytes));
    if (back == nullptr)
        return false;
    char *encoded = reinterpret_cast<char *>(back + units);
    bool same = WideCharToMultiByte(kAnsiCodePage, 0, text, units, encoded, bytes, nullptr,
                                    nullptr) == bytes &&
                MultiByteToWideChar(kAnsiCodePage, 0, encoded, bytes, back, units) == units;
    for (int i = 0; same && i < units; ++i)
        same = back[i] == text[i];
    LocalFree(back);
    return same;
}

// Whether the ANSI code page holds every character of text exactly. The
// flag turns a best-fit look-alike into the default character, which the
// kernel then reports as used. UTF-8 or UTF-7 as the ANSI code page, and
// some double-byte code pages, refuse the flag or the report; a round trip
// answers for them.
bool AnsiCodePageHolds(const wchar_t *text) {
    if (text == nullptr)
        return true;
    BOOL usedDefault = 0;
    if (WideCharToMultiByte(kAnsiCodePage, kNoBestFitChars, text, -1, nullptr, 0, nullptr,
                            &usedDefault) != 0)
        return usedDefault == 0;
    return RoundTripsThroughAnsi(text);
}

// The service takes a name without a folder or drive for a file in the
// Windows folder.
bool InWindowsFolder(const wchar_t *file) {
    if (file[0] != 0 && file[1] == L':')
        return false;
    for (const wchar_t *unit = file; *unit != 0; ++unit) {
        if (*unit == L'\\' || *unit == L'/')
            return false;
    }
    return true;
}

// Opens the file that the service would write, for reading.
HANDLE OpenProfileFile(const wchar_t *file) {
    auto open = [](const wchar_t *path) {
        return CreateFileW(path, kGenericRead, kShareAll, nullptr, kOpenExisting, kAttributeNormal,
                           nullptr);
    };
    if (!InWindowsFolder(file))
        return open(file);
    const UINT folderUnits = GetWindowsDirectoryW(nullptr, 0);
    const int fileUnits = UnitsWithTerminator(file);
    auto *path = static_cast<wchar_t *>(LocalAlloc(0, sizeof(wchar_t) * (folderUnits + fileUnits)));
    if (path == nullptr)
        return nullptr;
    HANDLE handle = nullptr;
    const UINT written = GetWindowsDirectoryW(path, folderUnits);
    if (written != 0 && written < folderUnits) {
        path[written] = L'\\';
        for (int i = 0; i < fileUnits; ++i)
            path[written + 1 + i] = file[i];
        handle = open(path);
    }
    LocalFree(path);
    return handle;
}

// Whether the file starts with the UTF-16LE BOM, which makes the service
// write it in UTF-16. A file that cannot be read counts as without, like a
// missing one, which the service creates in the ANSI code page.
bool StartsWithUtf16Bom(const wchar_t *file) {
    if (file == nullptr)
        return false;
    HANDLE handle = OpenProfileFile(file);
    // NOLINTNEXTLINE(performance-no-int-to-ptr): INVALID_HANDLE_VALUE is -1 as a handle
    if (handle == nullptr || handle == reinterpret_cast<HANDLE>(-1))
        return false;
    unsigned char head[2] = {0, 0};
    DWORD read = 0;
    const bool bom = ReadFile(handle, head, sizeof head, &read, nullptr) != 0 && read == 2 &&
                     head[0] == 0xFF && head[1] == 0xFE;
    CloseHandle(handle);
    return bom;
}

} // namespace

// The service writes a file without a UTF-16 BOM in the ANSI code page and
// silently stores '?' or a look-alike for a character the code page lacks.
// The names are checked with the value: the service writes them too when it
// adds the entry, and a name so changed may even be that of another entry,
// which would then be overwritten. Another program may change the file
// between this look and the write; the service gives no way to do both at
// once.
bool FileCanHold(const wchar_t *section, const wchar_t *key, const wchar_t *value,
                 const wchar_t *file) {
    if (AnsiCodePageHolds(section) && AnsiCodePageHolds(key) && AnsiCodePageHolds(value))
        return true;
    return StartsWithUtf16Bom(file);
}

} // namespace pelmor::win32

namespace pelmor::platform {

std::uint32_t ReadProfileString(const PelmorChar *section, const PelmorChar *key,
                                const PelmorChar *defaultValue, PelmorChar *destination,
                                std::uint32_t cchDestination, const PelmorChar *file) {
    return static_cast<std::uint32_t>(
        GetPrivateProfileStringW(section, key, defaultValue, destination, cchDestination, file));
}

int WriteProfileString(const PelmorChar *section, const PelmorChar *key, const PelmorChar *value,
                       const PelmorChar *file) {
    if (!win32::FileCanHold(section, key, value, file))
        return 0;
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
