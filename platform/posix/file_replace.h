// Changing a file's content safely, under a lock that every writer takes.
// Where the new file can carry all of the old one's metadata, the new bytes
// go to a temporary file beside it, which is flushed and renamed over it, so
// that readers see either the old file or the new one. Where it cannot
// (another user's file, a file with several names, a mounted file), the file
// is overwritten in place, its old content first saved to a journal beside it,
// so that a crash at any moment still leaves the old content or the new.
#ifndef PELMOR_POSIX_FILE_REPLACE_H
#define PELMOR_POSIX_FILE_REPLACE_H

#include "profile/buffer.h"
#include "profile/edit.h"
#include "profile/index.h"

#include <string>
#include <string_view>

#include <sys/stat.h>

namespace pelmor::platform::posix {

// How long a writer waits for another writer's lock, and a reader for a
// journal it may not read, before giving up: a stopped or hostile holder costs this
// much and no more.
constexpr unsigned kLockTimeoutMilliseconds = 2000;

// An edit of a file's content: Changed with change set, Unchanged (nothing to
// write) or Refused (write nothing and fail). current is null when the file
// does not exist.
using EditFunction = profile::EditResult (*)(const std::string_view *current,
                                             profile::Change &change, void *context);

// Where the file services take their large blocks from (memory.cpp): a
// file's bytes, and the tables of its parse.
const profile::BlockSource *MappedBlocks();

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
};

// Runs edit on the content of the file at path while holding the file's
// write lock, and puts the edited bytes in the file. The path is opened as
// any program would open it, so the kernel follows links, with its
// protections. Owner, group, mode, ACLs and extended attributes stay as they
// were; a missing file is created. Returns true when the file holds the
// edited content (or edit said Unchanged; written is then left empty), false
// when the file was left exactly as it was: refused, no access, another
// writer's lock held longer than kLockTimeoutMilliseconds, or a failed call
// (errno tells which).
bool EditFile(const std::string &path, EditFunction edit, void *context, Written *written);

// Where a reader takes the content of a file from.
enum class ReadSource {
    File,       // read the file
    Journal,    // an in-place write is under way or was interrupted: the content is given
    Busy,       // the file may be half-written and its journal cannot be read yet
    Unreadable, // a call failed
};

// What a reader checks, without any lock that would hold writers off, before
// it reads a file and after: a trusted journal beside it. An in-place write
// makes its journal before it touches the file and removes it after, so a
// read that found no journal before and none after, and the file's status
// unchanged, met no write.
class ReadCheck {
  public:
    // Before the read of fd, opened as path, whose status is file. When a
    // journal shows that the file is half-written, content receives its
    // content from before that write.
    ReadSource Before(int fd, const std::string &path, const struct stat &file,
                      std::string &content);

    // After the read: Journal when a journal is there now that was not
    // before (or cannot be told apart), so that the read may have met a
    // write; File when none is.
    ReadSource After(const struct stat &file) const;

  private:
    std::string directory_;
    std::string journal_;
    int fd_ = -1;
    bool seen_ = false; // a trusted file under the journal's name, not obeyed
    struct stat seenStatus_ {};
};

// How long a reader waits for a journal it cannot read to go: the lock
// timeout, or what tests set.
unsigned ReadWaitMilliseconds();

} // namespace pelmor::platform::posix

#endif // PELMOR_POSIX_FILE_REPLACE_H
