/*
 * Tells whether a read made without a lock may have met an in-place write, by looking for a
 * trusted journal beside the file before and after it. Before works out the journal's path, checks
 * its status and lets FindJournal judge it; After checks the same path again and compares. Before
 * must run first, since After relies on the path, descriptor and status it leaves in the object.
 */
#include "read_check.h"
#include "companion_trust.h"
#include "companions.h"
#include "descriptor.h"
#include "journal.h"
#include "write_types.h"

#include <cerrno>

#include <fcntl.h>

namespace pelmor::platform::posix {

ReadSource ReadCheck::Before(int fd, const std::string &path, const struct stat &file,
                             std::string &content) {
    std::string name;
    if (!CompanionLocation(fd, path, directory_, name))
        return ReadSource::Unreadable;
    journal_ = directory_ + "/" + CompanionName(name, kJournalSuffix);
    fd_ = fd;
    // Cleared on each call, so that a status kept from an earlier read cannot make After take a
    // new journal for an old one.
    seen_ = false;
    // Nothing there, or nothing to trust, is the usual case, and costs one call.
    if (sys::FstatAt(AT_FDCWD, journal_.c_str(), &seenStatus_, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? ReadSource::File : ReadSource::Unreadable;
    if (!TrustedCompanion(seenStatus_, file, directory_, fd))
        return ReadSource::File;
    seen_ = true;
    switch (FindJournal(AT_FDCWD, directory_, journal_, fd, file, content)) {
    case JournalState::None:
    case JournalState::Absent:
        return ReadSource::File;
    case JournalState::Complete:
        return ReadSource::Journal;
    case JournalState::Busy:
        return ReadSource::Busy;
    case JournalState::Failed:
        break;
    }
    return ReadSource::Unreadable;
}

ReadSource ReadCheck::After(const struct stat &file) const {
    struct stat now {};
    if (sys::FstatAt(AT_FDCWD, journal_.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? ReadSource::File : ReadSource::Unreadable;
    if (!TrustedCompanion(now, file, directory_, fd_))
        return ReadSource::File;
    // The same journal, found not to be obeyed before the read, still is not.
    const bool same = seen_ && SameFile(now, seenStatus_) && now.st_size == seenStatus_.st_size &&
                      now.st_ctim.tv_sec == seenStatus_.st_ctim.tv_sec &&
                      now.st_ctim.tv_nsec == seenStatus_.st_ctim.tv_nsec;
    // With nothing seen before, a trusted journal counts as new. One rewritten under the same
    // inode and size still differs in its change time.
    return same ? ReadSource::File : ReadSource::Journal;
}

} // namespace pelmor::platform::posix
