#include "file_replace.h"
#include "companions.h"
#include "journal.h"
#include "mapped_blocks.h"
#include "status.h"
#include "write_lock.h"
#include "write_paths.h"

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelmor::platform::posix {
namespace {

// A writer opens the file again when another writer replaced it between the
// open and the lock; a file replaced this often while one write waits is
// being fought over.
constexpr int kMaxOpenAttempts = 100;

// Room for an edit to grow the content in its buffer.
constexpr std::size_t kEditSlack = 4096;

// Opens the file through the kernel, which follows links as for any program.
// A missing file is asked about first, so that a deletion creates nothing;
// it is then created empty (it reads as missing) to have something to lock.
// The file is opened through guard, since an in-place write flocks it.
Progress OpenTarget(const std::string &path, EditFunction edit, Target &target, ForkGuard &guard) {
    const int flags = O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    guard.Open([&] { return sys::Open(path.c_str(), flags); });
    if (target.file.Get() < 0 && errno == ENOENT) {
        profile::Change change;
        const profile::EditResult result = edit(nullptr, change);
        if (result != profile::EditResult::Changed)
            return result == profile::EditResult::Unchanged ? Step::Done : Step::Failed;
        guard.Open([&] { return sys::Open(path.c_str(), flags | O_CREAT | O_EXCL, 0666); });
        target.created = target.file.Get() >= 0;
        // A link to a missing file: the kernel creates what it names.
        if (target.file.Get() < 0 && errno == EEXIST)
            guard.Open([&] { return sys::Open(path.c_str(), flags | O_CREAT, 0666); });
    }
    if (target.file.Get() < 0)
        return errno == EINTR ? Step::Again : Step::Failed;
    if (sys::Fstat(target.file.Get(), &target.status) != 0) {
        // Nothing can tell the file created apart from another one now but
        // its name, which an exclusive create never reaches through a link.
        const Progress failed = Step::Failed;
        if (target.created)
            sys::UnlinkAt(AT_FDCWD, path.c_str());
        return failed;
    }
    if (!S_ISREG(target.status.st_mode))
        return Status::Error(EINVAL);
    return Step::Go;
}

// Finds the directory and name of the opened file: from the kernel's path of
// it, checked against the open file, since the name may lead elsewhere by
// now. Where it does not match, the file is written in place.
bool LocateTarget(const std::string &path, Target &target) {
    if (!CompanionLocation(target.file.Get(), path, target.directoryPath, target.name))
        return false;
    const char *directory = target.directoryPath.c_str();
    target.directory.Reset(sys::Open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
#ifdef O_PATH
    // A directory that may be written but not listed still takes the new
    // file; only its flush, which needs it open for reading, is left out.
    if (target.directory.Get() < 0 && errno == EACCES)
        target.directory.Reset(sys::Open(directory, O_PATH | O_DIRECTORY | O_CLOEXEC));
#endif
    if (target.directory.Get() < 0)
        return false;
    struct stat named {};
    if (sys::FstatAt(target.directory.Get(), target.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    target.named = SameFile(named, target.status);
    return true;
}

// After the lock: the file opened must still be the one that path leads to,
// since another writer may have replaced it meanwhile.
Progress CheckStillCurrent(const std::string &path, Target &target) {
    struct stat now {};
    const int found = target.named ? sys::FstatAt(target.directory.Get(), target.name.c_str(), &now,
                                                  AT_SYMLINK_NOFOLLOW)
                                   : sys::Stat(path.c_str(), &now);
    if (found != 0)
        return errno == ENOENT ? Step::Again : Step::Failed;
    if (!SameFile(now, target.status))
        return Step::Again;
    return sys::Fstat(target.file.Get(), &target.status) == 0 ? Step::Go : Step::Failed;
}

// Removes the empty file that this write created, when the write failed.
// Before the file was located, it is still at path itself: a file created
// exclusively is never behind a link.
void RemoveCreated(const std::string &path, const Target &target) {
    const bool located = target.directory.Get() >= 0;
    const int directory = located ? target.directory.Get() : AT_FDCWD;
    const char *name = located ? target.name.c_str() : path.c_str();
    struct stat named {};
    if (target.created && sys::FstatAt(directory, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameFile(named, target.status) && named.st_size == 0)
        sys::UnlinkAt(directory, name);
}

// A failed write: what it created goes, and failure still tells why.
Status Fail(Status failure, const std::string &path, const Target &target) {
    RemoveCreated(path, target);
    return failure;
}

// A new content for the whole file (a rewrite) is written from where the
// edit made it, beside the old one, which stays as it was for the in-place
// write's journal: the file is held as old and new, never more. The caller
// that keeps the new bytes gets a copy once the write is done.
Progress WriteWhole(Target &target, const profile::Bytes &old, const std::string &text,
                    bool readLocked, Written &written) {
    written.changed = {0, old.size(), text.size()};
    Progress outcome = Step::CannotKeep;
    if (CanReplaceByRename(target))
        outcome = ReplaceByRename(target, text, written);
    if (outcome == Step::CannotKeep) {
        const InPlaceChange change{text, 0, old.view(), text.size()};
        outcome = WriteInPlaceIfUnchanged(target, change, readLocked, written);
    }
    if (outcome == Step::Done && written.known && written.wantsBytes)
        written.bytes = profile::Bytes(text, MappedBlocks());
    return outcome;
}

// The edit and the write, under the lock.
Progress EditLocked(Target &target, EditFunction edit, Written &written) {
    const OtherNamesLock namesLock(target);
    if (!namesLock.status().ok())
        return namesLock.status();
    const bool readLocked = namesLock.excludesWriters();
    // The status that the write compares the file's with is the one it
    // had when the lock was taken, before the read.
    if (sys::Fstat(target.file.Get(), &target.status) != 0)
        return Step::Failed;
    profile::Bytes content(MappedBlocks());
    if (!RollBackJournal(target) ||
        !ReadToEnd(target.file.Get(), static_cast<std::size_t>(target.status.st_size) + kEditSlack,
                   content, static_cast<std::size_t>(-1)))
        return Step::Failed;
    profile::Change change;
    const std::string_view current = content.view();
    const profile::EditResult result =
        edit(target.created && content.empty() ? nullptr : &current, change);
    if (result != profile::EditResult::Changed)
        return result == profile::EditResult::Unchanged ? Step::Done : Step::Failed;
    if (change.begin > change.end || change.end > content.size())
        return Status::Error(EINVAL);
    if (change.begin == 0 && change.end == content.size())
        return WriteWhole(target, content, change.text, readLocked, written);
    // The edit is made in the buffer read, and undone should the rename not
    // do, so that a large file is held once.
    const std::string removed(content.view().substr(change.begin, change.end - change.begin));
    content.Replace(change.begin, removed.size(), change.text);
    written.changed = {change.begin, change.end, change.begin + change.text.size()};
    Progress outcome = Step::CannotKeep;
    if (CanReplaceByRename(target))
        outcome = ReplaceByRename(target, content, written);
    if (outcome == Step::CannotKeep) {
        const InPlaceChange inPlace{content.view(), change.begin, removed, change.text.size()};
        outcome = WriteInPlaceIfUnchanged(target, inPlace, readLocked, written);
    }
    if (outcome == Step::Done && written.known)
        written.bytes = std::move(content);
    return outcome;
}

} // namespace

Status EditFile(const std::string &path, EditFunction edit, Written *written) {
    Written ignored;
    ignored.wantsBytes = false;
    Written &out = written != nullptr ? *written : ignored;
    for (int attempt = 0; attempt < kMaxOpenAttempts; ++attempt) {
        Target target;
        ForkGuard guard(target.file);
        const Progress opened = OpenTarget(path, edit, target, guard);
        if (opened == Step::Again)
            continue;
        if (opened != Step::Go)
            return opened.status();
        WriteLock lock;
        if (!LocateTarget(path, target))
            return Fail(Status::OfLastCall(), path, target);
        if (const Status locked = lock.Take(target); !locked.ok())
            return Fail(locked, path, target);
        const Progress current = CheckStillCurrent(path, target);
        if (current == Step::Again)
            continue;
        const Progress edited = current == Step::Go ? EditLocked(target, edit, out) : current;
        if (edited == Step::Again)
            continue;
        if (edited != Step::Done)
            return Fail(edited.status(), path, target);
        out.path = target.directoryPath + "/" + target.name;
        return Status();
    }
    return Status::OfLastCall();
}

} // namespace pelmor::platform::posix
