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

// Overwrites the file with bytes, its old and new content kept in a journal
// until the new one is flushed. Readers take no lock: one that finds the
// journal, or finds it appear or the file's status move while it reads,
// answers from the journal or reads again, so none answers from the file
// half-written. A failure after the overwrite began writes the old content
// back; should that fail too, the journal stays, and the next reader or
// writer takes the old content from it. A journal's name held by what this
// user may not remove leaves the write without one: readers still see the
// file change under them, and only a crash mid-way could leave it
// half-written.
Status WriteInPlace(Target &target, std::string_view old, std::string_view bytes, std::size_t from,
                    Written &written) {
    Journal journal(target);
    const Progress saved = journal.Save(old, bytes, from);
    if (saved == Step::Failed)
        return saved.status();
    const bool journaled = saved == Step::Done;
    const int file = target.file.Get();
    const bool done = Overwrite(file, bytes, from) && sys::Fstat(file, &written.status) == 0 &&
                      MoveTimes(file, target.status, written.status) &&
                      (!journaled || journal.Finish());
    written.known = done;
    if (done)
        return Status();
    const Status failed = Status::OfLastCall();
    if (Overwrite(file, old, from) && journaled)
        journal.Discard();
    return failed;
}

// True when the status and content of the file open at fd could be read;
// same tells whether the content is content. It is compared a block at a
// time, so that a large file is not held twice.
bool StillHolds(int fd, std::string_view content, bool &same) {
    constexpr std::size_t kBlock = std::size_t(1) << 16;
    struct stat status {};
    if (sys::Fstat(fd, &status) != 0)
        return false;
    same = static_cast<std::size_t>(status.st_size) == content.size();
    std::string block;
    for (std::size_t at = 0; same && at < content.size(); at += kBlock) {
        const std::size_t size = std::min(kBlock, content.size() - at);
        if (!ReadRange(fd, at, size, block))
            return false;
        same = content.substr(at, size) == block;
    }
    return true;
}

} // namespace

Progress LockAndWriteInPlace(Target &target, std::string_view old, std::string_view bytes,
                             std::size_t from, Written &written) {
    const int file = target.file.Get();
    // Only writers through other names of the file wait for each other on
    // the file's own lock, which any reader could take too: a lock held past
    // the wait is no writer's, and the write goes on.
    const bool otherNames = target.status.st_nlink > 1 || !target.named;
    if (otherNames) {
        const Status locked = LockWithin(file, LOCK_EX);
        if (!locked.ok() && locked.error() != EWOULDBLOCK)
            return locked;
    }
    bool same = false;
    if (!StillHolds(file, old, same))
        return Step::Failed;
    const Progress outcome =
        same ? Progress(WriteInPlace(target, old, bytes, from, written)) : Progress(Step::Again);
    if (otherNames)
        sys::Flock(file, LOCK_UN);
    return outcome;
}

} // namespace pelmor::platform::posix
