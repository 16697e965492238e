#include "journal.h"
#include "companion_trust.h"
#include "companions.h"
#include "write_types.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace pelmor::platform::posix {
namespace {

struct JournalHeader {
    char magic[8];
    std::uint64_t device;
    std::uint64_t inode;
    std::uint64_t oldLength;
    std::uint64_t newLength;
    std::uint64_t shared;          // of the new content's first bytes, the old one's too
    std::uint64_t contentChecksum; // of the old content and the new one's rest
    std::uint64_t headerChecksum;  // of the fields above
};
constexpr char kJournalMagic[8] = {'P', 'E', 'L', 'M', 'J', 'R', 'N', '2'};

std::uint64_t HeaderChecksum(const JournalHeader &header) {
    return Checksum(reinterpret_cast<const char *>(&header),
                    offsetof(JournalHeader, headerChecksum));
}

// How many times content switches between old and fresh when it starts in
// one of them, staying in each as long as it can (which switches least);
// more than two means no overwrite left it.
int Switches(std::string_view content, std::string_view old, std::string_view fresh,
             bool startInOld) {
    int switches = 0;
    bool inOld = startInOld;
    for (std::size_t i = 0; i < content.size(); ++i) {
        const bool fromOld = i < old.size() && content[i] == old[i];
        const bool fromFresh = i < fresh.size() && content[i] == fresh[i];
        if (!fromOld && !fromFresh)
            return 3;
        if (inOld ? !fromOld : !fromFresh) {
            inOld = !inOld;
            if (++switches > 2)
                return switches;
        }
    }
    return switches;
}

// The mode of a journal: the owner's read and write, and read bits for no one
// the file does not let read. Without the file's group, the file's group
// members are among the journal's others, so they must be let read the file
// too before the others are.
mode_t JournalMode(const struct stat &file, bool grouped) {
    if (grouped)
        return 0600 | (file.st_mode & 0044);
    return (file.st_mode & 0044) == 0044 ? 0604 : 0600;
}

// Gives fd the file's group: 1 when it has it now, 0 when this user may not
// give it (EPERM), -1 when a call failed.
int TakeGroup(int fd, gid_t group) {
    if (sys::Fchown(fd, static_cast<uid_t>(-1), group) == 0)
        return 1;
    struct stat made {};
    if (errno != EPERM || sys::Fstat(fd, &made) != 0)
        return -1;
    return made.st_gid == group ? 1 : 0;
}

// A journal's content: the whole file read at fd, checked against the file.
bool ParseJournal(int fd, const struct stat &journal, const struct stat &file, std::string &bytes,
                  JournalHeader &header) {
    if (!ReadPrefix(fd, static_cast<std::size_t>(journal.st_size), bytes))
        return false;
    header = JournalHeader{};
    if (bytes.size() < sizeof header) {
        bytes.clear();
        return true;
    }
    std::memcpy(&header, bytes.data(), sizeof header);
    const std::size_t body = bytes.size() - sizeof header;
    const bool whole = std::memcmp(header.magic, kJournalMagic, sizeof kJournalMagic) == 0 &&
                       header.headerChecksum == HeaderChecksum(header) &&
                       header.device == static_cast<std::uint64_t>(file.st_dev) &&
                       header.inode == static_cast<std::uint64_t>(file.st_ino) &&
                       header.oldLength <= body && header.shared <= header.oldLength &&
                       header.newLength == header.shared + (body - header.oldLength) &&
                       header.contentChecksum == Checksum(bytes.data() + sizeof header, body);
    if (!whole)
        bytes.clear();
    return true;
}

} // namespace

bool HalfWritten(std::string_view content, std::string_view old, std::string_view fresh) {
    if (content == fresh || content.size() < std::min(old.size(), fresh.size()) ||
        content.size() > std::max(old.size(), fresh.size()))
        return false;
    return std::min(Switches(content, old, fresh, true), Switches(content, old, fresh, false)) <= 2;
}

JournalState FindJournal(int directory, const std::string &directoryPath, const std::string &name,
                         int fd, const struct stat &file, std::string &old) {
    struct stat named {};
    if (sys::FstatAt(directory, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? JournalState::None : JournalState::Failed;
    if (!TrustedCompanion(named, file, directoryPath, fd))
        return JournalState::Absent;
    // Not followed, and not waited for, should the name change meanwhile.
    const Descriptor journal(
        sys::OpenAt(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (journal.Get() < 0) {
        if (errno == EACCES)
            return JournalState::Busy;
        return errno == ENOENT || errno == ELOOP ? JournalState::Absent : JournalState::Failed;
    }
    struct stat opened {};
    if (sys::Fstat(journal.Get(), &opened) != 0)
        return JournalState::Failed;
    if (!SameFile(opened, named) || !TrustedCompanion(opened, file, directoryPath, fd))
        return JournalState::Absent;
    std::string bytes, content;
    JournalHeader header{};
    if (!ParseJournal(journal.Get(), opened, file, bytes, header))
        return JournalState::Failed;
    if (bytes.empty())
        return JournalState::Absent;
    if (!ReadPrefix(fd, static_cast<std::size_t>(file.st_size), content))
        return JournalState::Failed;
    const std::string_view recorded(bytes);
    const std::string_view before = recorded.substr(sizeof header, header.oldLength);
    const std::string after = std::string(before.substr(0, header.shared)) +
                              std::string(recorded.substr(sizeof header + header.oldLength));
    if (!HalfWritten(content, before, after))
        return JournalState::Absent;
    old.assign(before);
    return JournalState::Complete;
}

Journal::Journal(Target &target)
    : target_(target), name_(CompanionName(target.name, kJournalSuffix)) {}

// A file for the journal that no one else can have made or see half-written:
// one without a name where the file system has them, else one under a name
// of random letters, created exclusively (temporary then holds it).
int Journal::Create(std::string &temporary, bool unnamed) const {
    const int directory = target_.directory.Get();
    temporary.clear();
#ifdef O_TMPFILE
    const int fd = unnamed ? sys::OpenAt(directory, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600) : -1;
    if (fd >= 0 || (unnamed && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return fd;
#endif
    temporary = name_;
    if (!AddRandomSuffix(temporary))
        return -1;
    return sys::OpenAt(directory, temporary.c_str(),
                       O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// Puts the journal made at fd under its name. A name taken by what this user
// may not remove (another user's file in a sticky directory, a directory)
// leaves the write without a journal rather than failing it.
Progress Journal::Place(int fd, const std::string &temporary) {
    const int directory = target_.directory.Get();
    const auto unplaceable = [](int error) {
        return error == EEXIST || error == EPERM || error == EACCES || error == EISDIR ||
               error == ENOTEMPTY;
    };
    if (!temporary.empty()) {
        if (sys::RenameAt(directory, temporary.c_str(), directory, name_.c_str()) == 0)
            return Step::Done;
        const Status failed = Status::OfLastCall();
        sys::UnlinkAt(directory, temporary.c_str());
        return unplaceable(failed.error()) ? Progress(Step::CannotKeep) : Progress(failed);
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (sys::LinkAt(AT_FDCWD, self.c_str(), directory, name_.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return Step::Done;
        if (errno != EEXIST || attempt == 1 || sys::UnlinkAt(directory, name_.c_str()) != 0)
            break;
    }
    return unplaceable(errno) ? Step::CannotKeep : Step::Failed;
}

Progress Journal::Save(std::string_view old, std::string_view fresh, std::size_t shared) {
    const Progress saved = SaveAs(old, fresh, shared, true);
    // A journal without a name is linked through /proc; without /proc, it
    // is made under a random name.
    return saved == Step::Failed && saved.status().error() == ENOENT
               ? SaveAs(old, fresh, shared, false)
               : saved;
}

Progress Journal::SaveAs(std::string_view old, std::string_view fresh, std::size_t shared,
                         bool unnamed) {
    std::string temporary;
    Descriptor fd(Create(temporary, unnamed));
    if (fd.Get() < 0)
        return Step::Failed;
    JournalHeader header{};
    std::memcpy(header.magic, kJournalMagic, sizeof kJournalMagic);
    header.device = static_cast<std::uint64_t>(target_.status.st_dev);
    header.inode = static_cast<std::uint64_t>(target_.status.st_ino);
    header.oldLength = old.size();
    header.newLength = fresh.size();
    header.shared = shared;
    const std::string_view rest = fresh.substr(shared);
    header.contentChecksum = Checksum(rest.data(), rest.size(), Checksum(old.data(), old.size()));
    header.headerChecksum = HeaderChecksum(header);
    // Whoever may read the file may read its journal, which a reader answers
    // from while the file is half-written; no one else may.
    const int grouped = TakeGroup(fd.Get(), target_.status.st_gid);
    const bool written =
        grouped >= 0 && sys::Fchmod(fd.Get(), JournalMode(target_.status, grouped == 1)) == 0 &&
        FitsSizeLimit(sizeof header + old.size() + rest.size()) &&
        WriteAll(fd.Get(), reinterpret_cast<const char *>(&header), sizeof header) &&
        WriteAll(fd.Get(), old.data(), old.size()) &&
        WriteAll(fd.Get(), rest.data(), rest.size()) && sys::Fsync(fd.Get()) == 0;
    if (!written) {
        const Progress failed = Step::Failed;
        if (!temporary.empty())
            sys::UnlinkAt(target_.directory.Get(), temporary.c_str());
        return failed;
    }
    const Progress placed = Place(fd.Get(), temporary);
    if (placed != Step::Done)
        return placed;
    if (!FlushDirectory(target_.directory.Get())) {
        const Progress failed = Step::Failed;
        Discard();
        return failed;
    }
    fd_.Reset(fd.Release());
    return Step::Done;
}

bool Journal::Finish() {
    const bool emptied = sys::Truncate(fd_.Get(), 0) == 0 && sys::Fsync(fd_.Get()) == 0;
    const bool removed = sys::UnlinkAt(target_.directory.Get(), name_.c_str()) == 0;
    fd_.Reset();
    return emptied || removed;
}

void Journal::Discard() {
    sys::UnlinkAt(target_.directory.Get(), name_.c_str());
    fd_.Reset();
}

bool RollBackJournal(Target &target) {
    const std::string name = CompanionName(target.name, kJournalSuffix);
    const int directory = target.directory.Get();
    std::string old;
    switch (
        FindJournal(directory, target.directoryPath, name, target.file.Get(), target.status, old)) {
    case JournalState::None:
        return true;
    case JournalState::Failed:
        return false;
    case JournalState::Complete:
        if (!Overwrite(target.file.Get(), old, 0))
            return false;
        break;
    case JournalState::Absent:
    case JournalState::Busy:
        break;
    }
    // What may not be removed stays: readers do not obey it, and the journal
    // of this write takes another way.
    if (sys::UnlinkAt(directory, name.c_str()) != 0 && errno != ENOENT && errno != EPERM &&
        errno != EACCES && errno != EISDIR)
        return false;
    return sys::Fstat(target.file.Get(), &target.status) == 0;
}

} // namespace pelmor::platform::posix
