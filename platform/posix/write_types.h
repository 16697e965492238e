// What a write takes and gives: the edit of a file's content, and what a
// successful write left; and the names of the files it keeps beside the file.
#ifndef PELMOR_POSIX_WRITE_TYPES_H
#define PELMOR_POSIX_WRITE_TYPES_H

#include "function_ref.h"
#include "profile/buffer.h"
#include "profile/edit.h"
#include "profile/index.h"

#include <string>
#include <string_view>

#include <sys/stat.h>

namespace pelmor::platform::posix {

// An edit of a file's content: Changed with change set, Unchanged (nothing to
// write) or Refused (write nothing and fail). current is null when the file
// does not exist.
using EditFunction =
    FunctionRef<profile::EditResult(const std::string_view *current, profile::Change &change)>;

// Suffixes of the files that a write keeps beside the file while it runs:
// its lock, its new content before the rename, and the journal of an
// in-place write. A writer killed mid-write leaves them; the next write on
// the same file replaces or removes them where it may, and a journal it
// trusts that finds the file half-written is rolled back first (journal.h).
constexpr const char kLockSuffix[] = ".pelmor-lock";
constexpr const char kTemporarySuffix[] = ".pelmor-tmp";
constexpr const char kJournalSuffix[] = ".pelmor-journal";

// What a successful write left: the file's own path (links followed, as the
// kernel followed them), its new bytes, where they differ from the content
// that the edit was given, and its status right after the write.
struct Written {
    bool known = false;     // bytes, changed and status are set
    bool wantsBytes = true; // false: the caller keeps no copy of the new bytes
    std::string path;
    profile::Bytes bytes;
    profile::ChangedRange changed;
    struct stat status {};
    // The new file's status once its content was complete and flushed, and
    // before the rename gave it the file's name (sealed tells that it was
    // taken): a status after the rename with the same modification time
    // shows that nobody wrote to it in between.
    bool sealed = false;
    struct stat sealedStatus {};
};

} // namespace pelmor::platform::posix

#endif // PELMOR_POSIX_WRITE_TYPES_H
