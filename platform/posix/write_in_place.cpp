#include "journal.h"
#include "write_lock.h"
#include "write_paths.h"

#include <cerrno>
#include <string>
#include <utility>

#include <sys/file.h>

namespace pelmor::platform::posix {
namespace {

// Overwrites the file with bytes, its old content kept in a journal until the
// new one is flushed. The caller holds the exclusive lock on the file itself,
// which readers wait for, so none reads it half-written. A failure after the overwrite began writes
// the old content back; should that fail too, the journal stays, and the next
// reader or writer takes the old content from it.
bool WriteInPlace(Target &target, const std::string &old, profile::Bytes &bytes, std::size_t from,
                  Written &written) {
    Journal journal(target);
    if (!journal.Save(old))
        return false;
    const int file = target.file.Get();
    bool done = Overwrite(file, bytes, from) && sys::Fstat(file, &written.status) == 0;
    if (done && !journal.Finish()) {
        done = false;
    }
    if (!done) {
        const int error = errno;
        if (Overwrite(file, old, from))
            journal.Discard();
        errno = error;
    }
    written.known = done;
    if (done)
        written.bytes = std::move(bytes);
    return done;
}

// True when the status and content of the file open at fd could be read;
// same tells whether the content is content.
bool StillHolds(int fd, const std::string &content, bool &same) {
    struct stat status {};
    if (sys::Fstat(fd, &status) != 0)
        return false;
    same = static_cast<std::size_t>(status.st_size) == content.size();
    std::string now(same ? content.size() : 0, '\0');
    for (std::size_t at = 0; same && at < now.size();) {
        const ssize_t got =
            sys::PositionedRead(fd, &now[at], now.size() - at, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        same = got > 0;
        at += static_cast<std::size_t>(got);
    }
    same = same && now == content;
    return true;
}

} // namespace

Outcome LockAndWriteInPlace(Target &target, const std::string &old, profile::Bytes &bytes,
                            std::size_t from, Written &written) {
    const int file = target.file.Get();
    bool same = false;
    if (!LockWithin(file, LOCK_EX) || !StillHolds(file, old, same))
        return Outcome::Failed;
    const Outcome outcome =
        !same ? Outcome::Again
              : (WriteInPlace(target, old, bytes, from, written) ? Outcome::Done : Outcome::Failed);
    const int error = errno;
    sys::Flock(file, LOCK_UN);
    errno = error;
    return outcome;
}

} // namespace pelmor::platform::posix
