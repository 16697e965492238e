#include "file_times.h"
#include "journal.h"
#include "write_lock.h"
#include "write_paths.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <string>
#include <string_view>
#include <utility>

#include <sys/file.h>

namespace pelmor::platform::posix {
namespace {

// The longest wait, in pauses of a millisecond, for the kernel's coarse clock
// to pass a file's change time: a tick is at most 10 ms.
constexpr int kMaxTickPauses = 20;

bool SameTime(const timespec &a, const timespec &b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A reader tells a write that began and ended within its read by the file's
// times, which the kernel may take from a clock of coarse ticks: a write in
// the tick of the change before it would leave them as they were. The writer
// then waits for the next tick, a bounded time, and touches the file, before
// its journal goes.
bool MoveTimes(int file, const struct stat &before, struct stat &after) {
    const timespec changed = SeenFileTime(after.st_ctim);
    if (!SameTime(SeenFileTime(before.st_ctim), changed) ||
        !SameTime(SeenFileTime(before.st_mtim), SeenFileTime(after.st_mtim)))
        return true;
    for (int pause = 0; pause < kMaxTickPauses; ++pause) {
        timespec now{};
        sys::ClockGettime(CLOCK_REALTIME_COARSE, &now);
        now = SeenFileTime(now);
        if (now.tv_sec > changed.tv_sec ||
            (now.tv_sec == changed.tv_sec && now.tv_nsec > changed.tv_nsec))
            break;
        const timespec tick = {0, 1000000};
        sys::Nanosleep(&tick);
    }
    return sys::Futimens(file, nullptr) == 0 && sys::Fstat(file, &after) == 0;
}

// Writes bytes at offset of fd, all of them.
bool WriteAt(int fd, std::size_t offset, std::string_view bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t put = sys::PositionedWrite(fd, bytes.data() + done, bytes.size() - done,
                                                 static_cast<off_t>(offset + done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

// Writes the old content back over what the write changed, flushed.
bool PutBackOld(int fd, const InPlaceChange &change) {
    const std::size_t size = change.OldSize();
    return FitsSizeLimit(size) && WriteAt(fd, change.shared, change.oldMiddle) &&
           WriteAt(fd, change.shared + change.oldMiddle.size(), change.MovedSuffix()) &&
           sys::Truncate(fd, static_cast<off_t>(size)) == 0 && sys::Fsync(fd) == 0;
}

// Writes the new content over the old from its first changed byte, up to
// the suffix where it stays, flushed.
bool PutNew(int fd, const InPlaceChange &change) {
    if (!change.SuffixStays())
        return Overwrite(fd, change.fresh, change.shared);
    return WriteAt(fd, change.shared, change.NewMiddle()) && sys::Fsync(fd) == 0;
}

// Overwrites the file with the new content from its first changed byte, what
// it changes kept in a journal until the new content is flushed. Readers take
// no lock: one that finds the journal, or finds it appear or the file's
// status move while it reads, answers from the journal or reads again, so
// none answers from the file half-written. A failure after the overwrite
// began writes the old content back; should that fail too, the journal
// stays, and the next reader or writer takes the old content from it. A
// journal's name held by what this user may not remove leaves the write
// without one: readers still see the file change under them, and only a
// crash mid-way could leave it half-written.
Status WriteInPlace(Target &target, const InPlaceChange &change, Written &written) {
    Journal journal(target);
    const Progress saved = journal.Save(change);
    if (saved == Step::Failed)
        return saved.status();
    const bool journaled = saved == Step::Done;
    const int file = target.file.Get();
    const bool done = PutNew(file, change) && sys::Fstat(file, &written.status) == 0 &&
                      MoveTimes(file, target.status, written.status) &&
                      (!journaled || journal.Finish());
    written.known = done;
    if (done)
        return Status();
    const Status failed = Status::OfLastCall();
    if (PutBackOld(file, change) && journaled)
        journal.Discard();
    return failed;
}

// Whether the file's bytes from offset on begin with expected (same stays
// false once it is), compared a block at a time, so that a large file is not
// held twice. False when a read failed.
bool HoldsAt(int fd, std::size_t offset, std::string_view expected, bool &same) {
    constexpr std::size_t kBlock = std::size_t(1) << 16;
    std::string block;
    for (std::size_t at = 0; same && at < expected.size(); at += kBlock) {
        const std::size_t size = std::min(kBlock, expected.size() - at);
        if (!ReadRange(fd, offset + at, size, block))
            return false;
        same = expected.substr(at, size) == block;
    }
    return true;
}

// True when the content of the file open at fd, of status status, could be
// read; same tells whether it is the content before change.
bool StillHolds(int fd, const struct stat &status, const InPlaceChange &change, bool &same) {
    same = static_cast<std::size_t>(status.st_size) == change.OldSize();
    return HoldsAt(fd, 0, change.Prefix(), same) &&
           HoldsAt(fd, change.shared, change.oldMiddle, same) &&
           HoldsAt(fd, change.shared + change.oldMiddle.size(), change.Suffix(), same);
}

// Whether nothing shows a write since the status before: the same size,
// modification and change times. A writer of this library always moves them
// (MoveTimes).
bool SameStamp(const struct stat &before, const struct stat &now) {
    return SameFile(before, now) && before.st_size == now.st_size &&
           SameTime(SeenFileTime(before.st_mtim), SeenFileTime(now.st_mtim)) &&
           SameTime(SeenFileTime(before.st_ctim), SeenFileTime(now.st_ctim));
}

} // namespace

OtherNamesLock::OtherNamesLock(const Target &target)
    : file_(target.file.Get()), needed_(target.status.st_nlink > 1 || !target.named) {
    if (!needed_)
        return;
    status_ = LockWithin(file_, LOCK_EX);
    held_ = status_.ok();
    if (!held_ && status_.error() == EWOULDBLOCK)
        status_ = Status();
}

OtherNamesLock::~OtherNamesLock() {
    if (held_)
        sys::Flock(file_, LOCK_UN);
}

Progress WriteInPlaceIfUnchanged(Target &target, const InPlaceChange &change, bool readLocked,
                                 Written &written) {
    const int file = target.file.Get();
    struct stat now {};
    if (sys::Fstat(file, &now) != 0)
        return Step::Failed;
    // Where no other writer could write since the read, an unmoved stamp
    // shows the content read is still the file's: comparing it again would
    // read the whole file a second time.
    bool same = readLocked && SameStamp(target.status, now);
    if (!same && !StillHolds(file, now, change, same))
        return Step::Failed;
    return same ? Progress(WriteInPlace(target, change, written)) : Progress(Step::Again);
}

} // namespace pelmor::platform::posix
