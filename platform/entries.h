// The services behind the value interfaces (pelmor.hpp, pelmor_c.h): one
// whole entry read or saved, with the reason when it fails. They answer from
// the same parsed files and write by the same path as the services of
// platform.h, so that both kinds of host see one file the same way; only
// the limits of the Windows service (a cut text, a path of 259 units) and
// its silence about why are gone.
#ifndef PELMOR_PLATFORM_ENTRIES_H
#define PELMOR_PLATFORM_ENTRIES_H

#include "profile/entry_kinds.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace pelmor::platform {

// How a read or a save ended. The values from NoFile to IoError are those of
// pelmor::errc and of the C interface's codes.
enum class EntryOutcome : std::uint8_t {
    Done = 0,
    NoFile,          // no regular file at the path (for a save: none to name a table)
    Unreadable,      // a file this process may not read, or one that could not be read
    NoTable,         // the index names no table of the kind, or the table is missing
    NoKey,           // the table holds no such key
    EmptyValue,      // the key is there with an empty value
    InvalidArgument, // a name or value the format cannot hold
    Unrepresentable, // a value the file's encoding cannot hold
    IoError,         // a system call refused; the errno is in systemError
    OutOfMemory,
};

struct EntryResult {
    EntryOutcome outcome = EntryOutcome::Done;
    int systemError = 0; // the errno of an IoError
};

// Reads key, whole, from table of file; a null table means the one that the
// index names for kind (ResolveTable), read from the same version of the
// file. Names match as every read matches them. On Done, value holds the
// entry; otherwise it is empty.
EntryResult ReadWholeEntry(const std::filesystem::path &file, EntryKind kind, const char16_t *table,
                           const char16_t *key, std::u16string &value);

// Stores value under key in table of file (null: the table that the index
// names for texts), with the refusals of the engine and the atomic write of
// WriteProfileString; the file is unchanged unless the result is Done. A
// missing file is created only when table is given.
EntryResult SaveWholeEntry(const std::filesystem::path &file, const char16_t *table,
                           const char16_t *key, const char16_t *value);

// The conversions of the engine's codec, for names and values that come in
// or go out as UTF-8. Utf16OfUtf8 is false, with out empty, for bytes that
// are not UTF-8; Utf8OfUtf16 writes a lone surrogate as U+FFFD.
bool Utf16OfUtf8(std::string_view utf8, std::u16string &out);
std::string Utf8OfUtf16(std::u16string_view utf16);

} // namespace pelmor::platform

#endif // PELMOR_PLATFORM_ENTRIES_H
