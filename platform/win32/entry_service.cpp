// One whole entry read or saved with its reason (entries.h), on the kernel
// library's profile service, as CPelmor reads and writes: the same file
// seen the same way by both kinds of host. The service reads one entry per
// call and says nothing of why it found none, so a read asks it several
// questions (the file, the table's name, the entry, the list of tables);
// another program's change between two of them is seen by the later ones
// alone. Built into the MinGW libraries only: the DLL for Visual C++ hosts
// keeps CPelmor's members.
#include "entries.h"
#include "file_can_hold.h"
#include "kernel32.h"
#include "platform.h"
#include "profile/write_rules.h"

#include <cstdint>
#include <filesystem>
#include <new>
#include <string>
#include <string_view>
#include <system_error>

namespace pelmor::platform {
namespace {

using win32::DWORD;

constexpr DWORD kNoAttributes = 0xFFFFFFFF;    // INVALID_FILE_ATTRIBUTES
constexpr DWORD kDirectoryAttribute = 0x10;    // FILE_ATTRIBUTE_DIRECTORY
constexpr DWORD kGenericRead = 0x80000000;     // GENERIC_READ
constexpr DWORD kShareAll = 0x1 | 0x2 | 0x4;   // FILE_SHARE_READ, _WRITE and _DELETE
constexpr DWORD kOpenExisting = 3;             // OPEN_EXISTING
constexpr DWORD kAttributeNormal = 0x80;       // FILE_ATTRIBUTE_NORMAL
constexpr DWORD kFileNotFound = 2;             // ERROR_FILE_NOT_FOUND
constexpr DWORD kPathNotFound = 3;             // ERROR_PATH_NOT_FOUND
constexpr DWORD kAccessDenied = 5;             // ERROR_ACCESS_DENIED
constexpr DWORD kNotEnoughMemory = 8;          // ERROR_NOT_ENOUGH_MEMORY
constexpr DWORD kOutOfMemory = 14;             // ERROR_OUTOFMEMORY
constexpr DWORD kSharingViolation = 32;        // ERROR_SHARING_VIOLATION
constexpr DWORD kFileNameTooLong = 206;        // ERROR_FILENAME_EXCED_RANGE
constexpr int kEqualStrings = 2;               // CSTR_EQUAL
constexpr std::size_t kServicePathUnits = 260; // MAX_PATH, the terminator included
// The service's buffers are counted in a DWORD; no text comes near this.
constexpr std::size_t kLongestBuffer = std::size_t{1} << 30U;

EntryResult Outcome(EntryOutcome outcome, DWORD systemError = 0) {
    return {outcome, static_cast<int>(systemError)};
}

const wchar_t *Wide(const char16_t *text) {
    return reinterpret_cast<const wchar_t *>(text);
}

EntryResult FailureOf(DWORD error) {
    switch (error) {
    case kFileNotFound:
    case kPathNotFound:
        return Outcome(EntryOutcome::NoFile);
    case kAccessDenied:
    case kSharingViolation:
        return Outcome(EntryOutcome::Unreadable);
    case kNotEnoughMemory:
    case kOutOfMemory:
        return Outcome(EntryOutcome::OutOfMemory);
    default:
        return Outcome(EntryOutcome::IoError, error);
    }
}

// The folder of a long path in its short form, which the service can take
// where the long one is beyond it; empty when the volume keeps no short
// names or the folder is missing.
std::wstring ShortFolder(const std::wstring &folder) {
    // Only the prefixed form of a path reaches beyond MAX_PATH.
    const bool unc = folder.rfind(L"\\\\", 0) == 0;
    const std::wstring prefix = unc ? L"\\\\?\\UNC\\" : L"\\\\?\\";
    const std::wstring longForm = prefix + folder.substr(unc ? 2 : 0);
    DWORD units = GetShortPathNameW(longForm.c_str(), nullptr, 0);
    if (units == 0)
        return {};
    std::wstring shortForm(units, L'\0');
    units = GetShortPathNameW(longForm.c_str(), shortForm.data(), units);
    if (units == 0 || units >= shortForm.size())
        return {};
    shortForm.resize(units);
    if (shortForm.rfind(prefix, 0) != 0)
        return shortForm;
    return (unc ? L"\\\\" : L"") + shortForm.substr(prefix.size());
}

// The file as the service takes it: absolute, since the service looks for a
// bare name in the Windows folder, and shorter than MAX_PATH, which is as
// far as the service reads a path; a longer one is given with its folder in
// the short form where the volume keeps one.
EntryResult ServicePath(const std::filesystem::path &file, std::wstring &path) {
    std::error_code error;
    const std::filesystem::path full = std::filesystem::absolute(file, error).make_preferred();
    if (error)
        return Outcome(EntryOutcome::IoError, static_cast<DWORD>(error.value()));
    path = full.native();
    if (path.size() < kServicePathUnits)
        return Outcome(EntryOutcome::Done);
    const std::wstring folder = ShortFolder(full.parent_path().native());
    if (!folder.empty())
        path = folder + L"\\" + full.filename().native();
    if (folder.empty() || path.size() >= kServicePathUnits)
        return Outcome(EntryOutcome::IoError, kFileNameTooLong);
    return Outcome(EntryOutcome::Done);
}

// Whether there is a regular file at path that this process may read.
EntryResult ReadableFile(const std::wstring &path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == kNoAttributes)
        return FailureOf(GetLastError());
    if ((attributes & kDirectoryAttribute) != 0)
        return Outcome(EntryOutcome::NoFile);
    win32::HANDLE handle = CreateFileW(path.c_str(), kGenericRead, kShareAll, nullptr,
                                       kOpenExisting, kAttributeNormal, nullptr);
    // NOLINTNEXTLINE(performance-no-int-to-ptr): INVALID_HANDLE_VALUE is -1 as a handle
    if (handle == reinterpret_cast<win32::HANDLE>(-1))
        return FailureOf(GetLastError());
    CloseHandle(handle);
    return Outcome(EntryOutcome::Done);
}

// Runs fill(buffer, units) with a buffer that doubles until fill says the
// result was whole; the buffer then holds it.
template <typename Fill> bool FillWhole(std::wstring &buffer, const Fill &fill) {
    for (std::size_t units = 1024; units <= kLongestBuffer; units *= 2) {
        buffer.assign(units, L'\0');
        const DWORD count = fill(buffer.data(), static_cast<DWORD>(units));
        if (count + 2 < units) {
            buffer.resize(count);
            return true;
        }
    }
    return false;
}

// The value of key in table, whole, or false when the service has none.
// The service gives its default for a missing key and an empty value for an
// empty one; a line break, which no value can hold, tells them apart.
bool ReadValue(const wchar_t *table, const wchar_t *key, const wchar_t *file, std::wstring &value) {
    const wchar_t *const absent = L"\n";
    const bool whole = FillWhole(value, [&](wchar_t *buffer, DWORD units) {
        return GetPrivateProfileStringW(table, key, absent, buffer, units, file);
    });
    if (!whole)
        throw std::bad_alloc();
    return value != absent;
}

// Whether the file has table, its name compared as the service compares
// names: ordinally, by the system's uppercase table.
bool HasTable(const wchar_t *table, const wchar_t *file) {
    std::wstring names;
    if (!FillWhole(names, [&](wchar_t *buffer, DWORD units) {
            return GetPrivateProfileSectionNamesW(buffer, units, file);
        }))
        throw std::bad_alloc();
    for (std::size_t at = 0; at < names.size();) {
        const std::size_t end = names.find(L'\0', at);
        const std::size_t length = (end == std::wstring::npos ? names.size() : end) - at;
        if (CompareStringOrdinal(names.data() + at, static_cast<int>(length), table, -1, 1) ==
            kEqualStrings)
            return true;
        at += length + 1;
    }
    return false;
}

// The name of the table that the index of file names for kind, or false.
bool IndexTable(EntryKind kind, const wchar_t *file, PelmorChar (&table)[kPathBufferUnits]) {
    const auto read = [file](const PelmorChar *section, const PelmorChar *tableKey,
                             PelmorChar *name, std::uint32_t cchName) {
        return ReadProfileString(section, tableKey, nullptr, name, cchName, file);
    };
    return ResolveTable(kind, read, table) == TableName::Whole;
}

EntryResult ReadEntryAt(const std::wstring &path, EntryKind kind, const char16_t *table,
                        const char16_t *key, std::u16string &value) {
    const EntryResult file = ReadableFile(path);
    if (file.outcome != EntryOutcome::Done)
        return file;
    PelmorChar resolved[kPathBufferUnits] = {};
    const wchar_t *section = Wide(table);
    if (section == nullptr) {
        if (!IndexTable(kind, path.c_str(), resolved))
            return Outcome(EntryOutcome::NoTable);
        section = resolved;
    }
    std::wstring found;
    if (!ReadValue(section, Wide(key), path.c_str(), found))
        return Outcome(HasTable(section, path.c_str()) ? EntryOutcome::NoKey
                                                       : EntryOutcome::NoTable);
    if (found.empty())
        return Outcome(EntryOutcome::EmptyValue);
    value.assign(found.begin(), found.end());
    return Outcome(EntryOutcome::Done);
}

EntryResult SaveEntryAt(const std::wstring &path, const char16_t *table, const char16_t *key,
                        const char16_t *value) {
    if (profile::RequestRefusal<char16_t>(table != nullptr ? table : u"", key, value,
                                          profile::NameRules::Engine) !=
        profile::WriteRefusal::None)
        return Outcome(EntryOutcome::InvalidArgument);
    PelmorChar resolved[kPathBufferUnits] = {};
    const wchar_t *section = Wide(table);
    if (section == nullptr) {
        const EntryResult file = ReadableFile(path);
        if (file.outcome != EntryOutcome::Done)
            return file;
        if (!IndexTable(EntryKind::Text, path.c_str(), resolved))
            return Outcome(EntryOutcome::NoTable);
        section = resolved;
    }
    if (!win32::FileCanHold(section, Wide(key), Wide(value), path.c_str()))
        return Outcome(EntryOutcome::Unrepresentable);
    if (WritePrivateProfileStringW(section, Wide(key), Wide(value), path.c_str()) == 0) {
        const DWORD error = GetLastError();
        return FailureOf(error).outcome == EntryOutcome::OutOfMemory
                   ? Outcome(EntryOutcome::OutOfMemory)
                   : Outcome(EntryOutcome::IoError, error);
    }
    return Outcome(EntryOutcome::Done);
}

// A path the system can take: not empty, and without a NUL, which would end
// it early and name another file.
bool UsablePath(const std::filesystem::path &file) {
    return !file.empty() && file.native().find(L'\0') == std::wstring::npos;
}

} // namespace

EntryResult ReadWholeEntry(const std::filesystem::path &file, EntryKind kind, const char16_t *table,
                           const char16_t *key, std::u16string &value) {
    value.clear();
    try {
        if (key == nullptr || !UsablePath(file))
            return Outcome(EntryOutcome::InvalidArgument);
        std::wstring path;
        const EntryResult usable = ServicePath(file, path);
        if (usable.outcome != EntryOutcome::Done)
            return usable;
        const EntryResult result = ReadEntryAt(path, kind, table, key, value);
        if (result.outcome != EntryOutcome::Done)
            value.clear();
        return result;
    } catch (...) { // std::bad_alloc, or a length beyond the containers'
        value.clear();
        return Outcome(EntryOutcome::OutOfMemory);
    }
}

EntryResult SaveWholeEntry(const std::filesystem::path &file, const char16_t *table,
                           const char16_t *key, const char16_t *value) {
    try {
        if (key == nullptr || value == nullptr || !UsablePath(file))
            return Outcome(EntryOutcome::InvalidArgument);
        std::wstring path;
        const EntryResult usable = ServicePath(file, path);
        if (usable.outcome != EntryOutcome::Done)
            return usable;
        return SaveEntryAt(path, table, key, value);
    } catch (...) { // std::bad_alloc, or a length beyond the containers'
        return Outcome(EntryOutcome::OutOfMemory);
    }
}

} // namespace pelmor::platform
