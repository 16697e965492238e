// What the POSIX profile reader shares with the writer in the same folder.
#ifndef PELMOR_POSIX_PROFILE_INTERNAL_H
#define PELMOR_POSIX_PROFILE_INTERNAL_H

#include "pelmor.h"
#include "profile/index.h"
#include "write_types.h"

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace pelmor::platform {

// The UTF-8 form of a UTF-16 path, as the operating system takes it. False
// for null, empty, or a path holding a lone surrogate, which names no file.
bool Utf8Path(const PelmorChar *path, std::string &out);

// Drops what the reader keeps of the file at path (the UTF-8 form, exactly as
// Utf8Path gives it), so the next read parses the file again. The reader
// calls it for a path that names no regular file, the writer after a failed
// write and for the file's other name (the one the kernel reached through
// links), and RememberWrittenProfile when it has no memory for the new
// parse. Reads stay correct without it, since every read checks the file,
// but the memory of content that is gone is freed at once.
void ForgetCachedProfile(const std::string &path);

// The reader's parse of the file at path (as ForgetCachedProfile names it)
// when it holds one of exactly content, else null. A writer that read
// content under its lock plans its edit from it, and remembers the write
// through it.
std::shared_ptr<const profile::ProfileIndex> CachedProfileOf(const std::string &path,
                                                             std::string_view content);

// Tells the reader that this process has just written the file at path (as
// ForgetCachedProfile names it), so that it keeps the written bytes parsed
// and the next read costs a stat rather than a read and a parse of the file.
// written.status is the file's, taken once the write is complete: after the
// rename, which moves the change time, and after the last write of an
// in-place one. edited, when given, is the parse of the content the write
// edited (from CachedProfileOf): a write of one value then moves its offsets
// rather than parse the file again; when the caller's is the only reference
// left to it, its tables move to the new one. Takes written.bytes. Never throws;
// without the memory to keep them, the old content is forgotten.
void RememberWrittenProfile(const std::string &path, posix::Written &written,
                            const std::shared_ptr<const profile::ProfileIndex> &edited);

// The key the names of every parse are hashed under, drawn from the kernel
// once per process; where it has no random bytes to give, from the time and
// addresses, which a file cannot foresee either.
profile::HashKey DrawHashKey();

namespace testing {

// Makes the reader see every file time rounded down to a multiple of
// tickNanoseconds, as on a file system with coarse timestamps, where two
// writes within one tick leave equal stamps. 0 restores the real times.
void CoarsenProfileStamps(std::int64_t tickNanoseconds);

// Makes the cache's bound on the bytes it keeps beyond the two files used
// last the given number of bytes, so that small files show what it keeps;
// 0 restores the usual bound.
void BoundCachedProfileBytes(std::size_t bytes);

// How many times the reader has read a whole file, and how many times it has
// parsed one (a file read again with unchanged bytes is not parsed again),
// over the whole process.
unsigned long ProfileFileReads();
unsigned long ProfileParses();

// The bytes that the reader's cache holds for the file at path (the UTF-8
// form), its content included; 0 when it holds nothing of it.
std::size_t CachedProfileBytes(const std::string &path);

} // namespace testing

} // namespace pelmor::platform

#endif // PELMOR_POSIX_PROFILE_INTERNAL_H
