// What the POSIX profile reader shares with the writer in the same folder.
#ifndef PELMOR_POSIX_PROFILE_INTERNAL_H
#define PELMOR_POSIX_PROFILE_INTERNAL_H

#include "pelmor.h"

#include <cstdint>
#include <string>

namespace pelmor::platform {

// The UTF-8 form of a UTF-16 path, as the operating system takes it. False
// for null, empty, or a path holding a lone surrogate, which names no file.
bool Utf8Path(const PelmorChar *path, std::string &out);

// Drops what the reader keeps of the file at path (the UTF-8 form, exactly as
// Utf8Path gives it), so the next read parses the file again. A writer calls
// it after it replaced the file; reads stay correct without it, since every
// read checks the file, but the memory of the old content is freed at once.
void ForgetCachedProfile(const std::string &path);

namespace testing {

// Makes the reader see every file time rounded down to a multiple of
// tickNanoseconds, as on a file system with coarse timestamps, where two
// writes within one tick leave equal stamps. 0 restores the real times.
void CoarsenProfileStamps(std::int64_t tickNanoseconds);

} // namespace testing

} // namespace pelmor::platform

#endif // PELMOR_POSIX_PROFILE_INTERNAL_H
