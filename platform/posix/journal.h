// The journal of an in-place write, and its format on disk.
#ifndef PELMOR_POSIX_JOURNAL_H
#define PELMOR_POSIX_JOURNAL_H

#include "status.h"
#include "write_target.h"

#include <cstddef>
#include <string>
#include <string_view>

#include <sys/stat.h>

namespace pelmor::platform::posix {

// The change an in-place write makes: the file's content before it is
// fresh's first `shared` bytes, then oldMiddle, then fresh's suffix (what
// follows its first shared + newMiddle bytes); after it, fresh. The file's
// first shared bytes stay as they are, and so does the suffix where the
// middle keeps its length; the write and its journal leave them out.
struct InPlaceChange {
    std::string_view fresh;
    std::size_t shared = 0;
    std::string_view oldMiddle;
    std::size_t newMiddle = 0;

    std::string_view Prefix() const { return fresh.substr(0, shared); }
    std::string_view NewMiddle() const { return fresh.substr(shared, newMiddle); }
    std::string_view Suffix() const { return fresh.substr(shared + newMiddle); }
    std::size_t OldSize() const { return shared + oldMiddle.size() + Suffix().size(); }
    // Whether the suffix stays where it is in the file.
    bool SuffixStays() const { return oldMiddle.size() == newMiddle; }
    // The suffix where it moves, which the write puts at its new place.
    std::string_view MovedSuffix() const { return SuffixStays() ? std::string_view() : Suffix(); }
};

// A rollback journal: what an in-place write changes of the file, old and
// new, and the suffix the two share, after a header that names the file,
// checks the bytes the write leaves as they were, and makes a complete
// journal recognisable. It is made under no name, complete, flushed and with
// its final owner and mode, and only then linked under its name, before the
// first byte of the file is overwritten; it is emptied only after the new
// content is flushed.
//
// A journal is obeyed only when its maker could have written the file
// (TrustedCompanion), and only while the file is what the overwrite it
// records leaves when stopped part-way (HalfWritten). Anything else under its
// name (another user's file, a link, a directory, a FIFO, a journal of an
// older write that an outside edit has overtaken) is ignored by readers and
// removed by writers where they may.

// Whether content is what an overwrite of old with fresh, or the roll back of
// one, leaves when stopped part-way: each byte at its place in old or in
// fresh, taken from one and then the other at most twice, and a length
// between theirs. Fresh itself is not: that write was done.
bool HalfWritten(std::string_view content, std::string_view old, std::string_view fresh);

enum class JournalState {
    None,     // nothing under the journal's name
    Absent,   // no journal to obey: the file is read as it is
    Complete, // the file is half-written: its content is the journal's
    Busy,     // a journal that may be a live writer's cannot be opened by this user
    Failed,   // a call failed
};

// Looks for the journal of the file open at fd (status file) named name in
// directory (a descriptor, or AT_FDCWD with name a path).
// Complete puts the file's content from before the write in old.
JournalState FindJournal(int directory, const std::string &name, int fd, const struct stat &file,
                         std::string &old);

class Journal {
  public:
    explicit Journal(Target &target);
    Journal(const Journal &) = delete;
    Journal &operator=(const Journal &) = delete;

    // Writes the journal of change, flushed, and puts it under its name,
    // flushing the directory: Done, CannotKeep (its name is held by what this
    // user may not remove, and the write goes on without it) or Failed, which
    // leaves nothing.
    Progress Save(const InPlaceChange &change);

    // Empties the journal, flushed, so that it reads as incomplete even should
    // its removal be lost in a crash, and removes it. False when it may
    // still read as complete.
    bool Finish();

    // Removes the journal.
    void Discard();

  private:
    Progress SaveAs(const InPlaceChange &change, bool unnamed);
    int Create(std::string &temporary, bool unnamed) const;
    Progress Place(int fd, const std::string &temporary);

    Target &target_;
    std::string name_;
    Descriptor fd_;
};

// Rolls back what an in-place write killed mid-way left: a journal of this
// file that is trusted and finds the file half-written is copied back into
// it. Whatever is under the journal's name is then removed where this user
// may; what stays is no journal to obey or one the file now overtakes.
bool RollBackJournal(Target &target);

} // namespace pelmor::platform::posix

#endif // PELMOR_POSIX_JOURNAL_H
