// The journal of an in-place write, and its format on disk.
#ifndef PELMOR_POSIX_JOURNAL_H
#define PELMOR_POSIX_JOURNAL_H

#include "companions.h"

#include <string>

#include <sys/stat.h>

namespace pelmor::platform::posix {

// A rollback journal: the file's old content, after a header that names the
// file and makes a complete journal recognisable. It exists, complete and
// flushed, before the first byte of the file is overwritten, and is emptied
// only after the new content is flushed. A journal found complete therefore
// means the file may be half-written and the journal holds its content; one
// found incomplete means the file was never touched.

enum class JournalState { Complete, Incomplete, Failed };

// Reads the journal open at fd; Complete when it holds the whole old content
// of the file described by file, which it puts in content.
JournalState ReadJournal(int fd, const struct stat &file, std::string &content);

class Journal {
  public:
    explicit Journal(Target &target);
    Journal(const Journal &) = delete;
    Journal &operator=(const Journal &) = delete;

    // Writes content, the file's content before the write, and flushes it and
    // the directory. On failure nothing is left.
    bool Save(const std::string &content);

    // Empties the journal, flushed, so that it reads as incomplete even should
    // its removal be lost in a crash, and removes it. False when it may
    // still read as complete.
    bool Finish();

    // Removes the journal.
    void Discard();

  private:
    Target &target_;
    std::string name_;
    Descriptor fd_;
};

// Rolls back what an in-place write killed mid-way left: a complete journal
// of this file is copied back into it, and any journal is then removed.
bool RollBackJournal(Target &target);

} // namespace pelmor::platform::posix

#endif // PELMOR_POSIX_JOURNAL_H
