// The two ways a write puts the new content in place: a new file renamed
// over the old one, where it can carry all of the old one's metadata, and
// an overwrite in place behind a journal otherwise.
#ifndef PELMOR_POSIX_WRITE_PATHS_H
#define PELMOR_POSIX_WRITE_PATHS_H

#include "journal.h"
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

// Writers through other names of the file (hard links, or a name that no
// longer leads to it) take other lock files, so they also take the file's
// own exclusive lock, from before their read to the end of their write,
// waiting a bounded time. Any reader may take it too: a lock held past the
// wait is no writer's, and the write goes on.
class OtherNamesLock {
  public:
    explicit OtherNamesLock(const Target &target);
    OtherNamesLock(const OtherNamesLock &) = delete;
    OtherNamesLock &operator=(const OtherNamesLock &) = delete;
    ~OtherNamesLock();

    // An error when the lock could not be asked for.
    const Status &status() const { return status_; }
    // Whether no writer of this process or another can write the file
    // meanwhile: the file has no other name, or its lock is held.
    bool excludesWriters() const { return !needed_ || held_; }

  private:
    int file_;
    bool needed_;
    bool held_ = false;
    Status status_;
};

// Overwrites the file with change.fresh behind the journal. The file must
// still hold the content that was edited, which is compared where the read
// did not exclude other writers (readLocked false) or the file's stamp moved
// since; should it not, the write starts over.
Progress WriteInPlaceIfUnchanged(Target &target, const InPlaceChange &change, bool readLocked,
                                 Written &written);

} // namespace pelmor::platform::posix

#endif // PELMOR_POSIX_WRITE_PATHS_H
