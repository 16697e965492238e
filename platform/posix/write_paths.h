// The two ways a write puts the new content in place: a new file renamed
// over the old one, where it can carry all of the old one's metadata, and
// an overwrite in place behind a journal otherwise.
#ifndef PELMOR_POSIX_WRITE_PATHS_H
#define PELMOR_POSIX_WRITE_PATHS_H

#include "status.h"
#include "write_target.h"
#include "write_types.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace pelmor::platform::posix {

// Whether a new file can take the target's place by rename: its name leads
// to it, it has no other name, and this user may give the new file its owner.
bool CanReplaceByRename(const Target &target);

// Writes bytes to a temporary file beside the target, with the target's
// metadata, flushed, and renames it over the target; written gets the new
// file's status. Done, CannotKeep or Failed.
Progress ReplaceByRename(const Target &target, std::string_view bytes, Written &written);

// Overwrites the file with bytes behind the journal. Writers through another
// name of the file (a hard link) take another lock file, so they also take
// the file's own exclusive lock, for a bounded wait, and the file must still
// hold the content that was edited; should it not, the write starts over.
Progress LockAndWriteInPlace(Target &target, std::string_view old, std::string_view bytes,
                             std::size_t from, Written &written);

} // namespace pelmor::platform::posix

#endif // PELMOR_POSIX_WRITE_PATHS_H
