// The services the library takes from the operating system: reading and
// writing an entry of a profile (INI) file, or an entry of the table that the
// file's index names, and a fixed, zero-filled memory block that the host
// later hands back. Each operating system has one folder below platform/
// that implements them, posix/ for Linux and win32/ for Windows, and the build
// picks the folder; platform/profile/ is no operating system's but the
// portable engine that the Linux services are built on. On Windows they
// forward to the kernel library's functions of the same purpose, so the
// arguments and results follow those functions exactly.
#ifndef PELMOR_PLATFORM_H
#define PELMOR_PLATFORM_H

#include "pelmor.h"
#include "profile/entry_kinds.h"

#include <cstddef>
#include <cstdint>

// The engine stands apart from the public header, so the two must agree on
// the sizes that cross between them.
static_assert(pelmor::kPathBufferUnits == PELMOR_MAX_PATH,
              "the engine's path buffer is the header's");
static_assert(sizeof(PelmorChar) == sizeof(char16_t), "the header's units are the engine's");

namespace pelmor::platform {

// Flags of AllocateBlock and GrowBlock. The library passes only this one: a
// fixed block (its address is the block) whose new bytes are zero.
constexpr std::uint32_t kZeroInit = 0x40;

// Reads the value of key in section of file into destination, cut to
// cchDestination - 1 units and always terminated. Returns the number of units
// placed, without the terminator; 0 when the file, section or key is missing
// or the value is empty. A null key yields the section's keys, a null section
// the file's sections: each name terminated and the list ending in one more
// terminator. defaultValue is what a miss reads as (null reads as empty).
std::uint32_t ReadProfileString(const PelmorChar *section, const PelmorChar *key,
                                const PelmorChar *defaultValue, PelmorChar *destination,
                                std::uint32_t cchDestination, const PelmorChar *file);

// Stores value under key in section of file, adding the section or the entry
// when missing. A null value deletes the key, a null key the whole section.
// Returns nonzero on success, 0 when nothing was changed.
int WriteProfileString(const PelmorChar *section, const PelmorChar *key, const PelmorChar *value,
                       const PelmorChar *file);

// Reads key in the table of kind, whose name the index section gives
// (ResolveTable of profile/entry_kinds.h), both read from one version of
// file: the table's name goes to tableName, then the value to destination as
// ReadProfileString places it, with no default. Returns the number of units
// of the value; 0, with destination empty, when the file, a whole table name
// or the entry is missing.
std::uint32_t ReadTableEntry(EntryKind kind, PelmorChar (&tableName)[PELMOR_MAX_PATH],
                             const PelmorChar *key, PelmorChar *destination,
                             std::uint32_t cchDestination, const PelmorChar *file);

// Stores value under key in the table of kind, whose name the index section
// gives (ResolveTable), as WriteProfileString stores it; the name is read
// from the version of file that the write changes, where the service can
// tell. Returns nonzero on success, 0 when nothing was changed, a missing
// table name included.
int WriteTableEntry(EntryKind kind, const PelmorChar *key, const PelmorChar *value,
                    const PelmorChar *file);

// Returns a fixed block of cbSize bytes, every byte zero (flags: kZeroInit),
// or null when no memory is left.
void *AllocateBlock(std::uint32_t flags, std::size_t cbSize);

// Grows block to cbSize bytes; the old bytes stay, the added ones are zero.
// Returns the block's new address (it may move), or null with the old block
// still allocated and unchanged.
void *GrowBlock(void *block, std::size_t cbSize, std::uint32_t flags);

// Releases a block that AllocateBlock or GrowBlock returned.
void ReleaseBlock(void *block);

} // namespace pelmor::platform

#endif // PELMOR_PLATFORM_H
