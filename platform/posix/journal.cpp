#include "journal.h"
#include "companion_trust.h"
#include "companions.h"
#include "wait_limit.h"
#include "write_types.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include <fcntl.h>
#include <unistd.h>

namespace pelmor::platform::posix {
namespace {

// The header of a journal, in the writer's byte order. The bytes that the
// write leaves as they were (the file's first ones, and its last ones where
// the change keeps its length) are not in the journal: the kept checksum
// tells whether they still are.
struct JournalHeader {
    char magic[8];
    std::uint64_t device;
    std::uint64_t inode;
    std::uint64_t oldLength;
    std::uint64_t newLength;
    std::uint64_t shared;          // of the file's first bytes, which the write leaves
    std::uint64_t suffix;          // of the last bytes old and new share, where they move
    std::uint64_t tail;            // of the last bytes, where they stay in the file
    std::uint64_t keptChecksum;    // of the first shared bytes and the tail
    std::uint64_t contentChecksum; // of the old middle, the new middle and the suffix
    std::uint64_t headerChecksum;  // of the fields above
};
constexpr char kJournalMagic[8] = {'P', 'E', 'L', 'M', 'J', 'R', 'N', '3'};

// The header of the journals of earlier releases, which held the old content
// whole and the new one from its first changed byte, under FNV-1a checksums.
// One may be left from before an upgrade, and is rolled back as it was.
struct WholeJournalHeader {
    char magic[8];
    std::uint64_t device;
    std::uint64_t inode;
    std::uint64_t oldLength;
    std::uint64_t newLength;
    std::uint64_t shared;
    std::uint64_t contentChecksum;
    std::uint64_t headerChecksum;
};
constexpr char kWholeJournalMagic[8] = {'P', 'E', 'L', 'M', 'J', 'R', 'N', '2'};

// A journal shorter than the shortest header is an emptied one.
constexpr std::size_t kShortestHeader = sizeof(WholeJournalHeader);

template <typename Header> std::uint64_t HeaderChecksum(const Header &header) {
    return Checksum(reinterpret_cast<const char *>(&header), offsetof(Header, headerChecksum));
}

std::uint64_t Rotate(std::uint64_t value) {
    return (value << 31) | (value >> 33);
}

// A checksum against tearing, not against an attacker, that takes the
// bytes eight at a time in four independent lanes: a journal's checksums
// cover about the whole file, whose write it must not slow down.
std::uint64_t JournalChecksum(std::string_view bytes) {
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;
    std::uint64_t lanes[4] = {0x243F6A8885A308D3ULL, 0x13198A2E03707344ULL, 0xA4093822299F31D0ULL,
                              0x082EFA98EC4E6C89ULL};
    std::size_t at = 0;
    for (; at + sizeof lanes <= bytes.size(); at += sizeof lanes) {
        for (std::size_t lane = 0; lane < 4; ++lane) {
            std::uint64_t word = 0;
            std::memcpy(&word, bytes.data() + at + lane * sizeof word, sizeof word);
            lanes[lane] = Rotate((lanes[lane] ^ word) * kMultiplier);
        }
    }
    std::uint64_t hash = bytes.size();
    for (const std::uint64_t lane : lanes)
        hash = Rotate((hash ^ lane) * kMultiplier);
    for (; at < bytes.size(); ++at)
        hash = Rotate((hash ^ static_cast<unsigned char>(bytes[at])) * kMultiplier);
    return hash ^ (hash >> 29);
}

// The checksum of pieces in their order, each told apart by its own.
std::uint64_t PiecesChecksum(std::initializer_list<std::string_view> pieces) {
    std::uint64_t hash = 0;
    for (const std::string_view piece : pieces)
        hash = Rotate((hash ^ JournalChecksum(piece)) * 0x9E3779B97F4A7C15ULL);
    return hash;
}

// The sizes of the old and new middles that a header gives, each length
// checked against those before it, so that none wraps: false when the
// lengths cannot describe a body of bodySize bytes.
bool MiddleSizes(const JournalHeader &header, std::size_t bodySize, std::uint64_t &oldMiddle,
                 std::uint64_t &newMiddle) {
    if (header.shared > header.oldLength || header.shared > header.newLength)
        return false;
    const std::uint64_t oldRest = header.oldLength - header.shared;
    const std::uint64_t newRest = header.newLength - header.shared;
    // A tail stays in the file only where the change keeps the length, and
    // then no suffix moves.
    if (header.tail != 0 && (oldRest != newRest || header.suffix != 0))
        return false;
    const std::uint64_t kept = header.suffix + header.tail;
    if (header.suffix > oldRest || header.suffix > newRest || header.tail > oldRest ||
        kept > oldRest || kept > newRest)
        return false;
    oldMiddle = oldRest - kept;
    newMiddle = newRest - kept;
    return oldMiddle <= bodySize && newMiddle <= bodySize - oldMiddle &&
           header.suffix == bodySize - oldMiddle - newMiddle;
}

// The old and new content that a journal of this release records, the
// bytes the write left taken from content, the file as it is now. False when
// any check fails.
bool DecodeJournal(std::string_view bytes, const struct stat &file, std::string_view content,
                   std::string &old, std::string &fresh) {
    JournalHeader header{};
    if (bytes.size() < sizeof header)
        return false;
    std::memcpy(&header, bytes.data(), sizeof header);
    const std::string_view body = bytes.substr(sizeof header);
    std::uint64_t oldMiddleSize = 0, newMiddleSize = 0;
    if (std::memcmp(header.magic, kJournalMagic, sizeof kJournalMagic) != 0 ||
        header.headerChecksum != HeaderChecksum(header) ||
        header.device != static_cast<std::uint64_t>(file.st_dev) ||
        header.inode != static_cast<std::uint64_t>(file.st_ino) ||
        !MiddleSizes(header, body.size(), oldMiddleSize, newMiddleSize))
        return false;
    // Where a tail stays, the write keeps the file's length.
    if (header.shared > content.size() || (header.tail != 0 && content.size() != header.oldLength))
        return false;
    const std::string_view oldMiddle = body.substr(0, oldMiddleSize);
    const std::string_view newMiddle = body.substr(oldMiddleSize, newMiddleSize);
    const std::string_view suffix = body.substr(oldMiddleSize + newMiddleSize);
    const std::string_view prefix = content.substr(0, header.shared);
    const std::string_view tail = content.substr(content.size() - header.tail);
    if (header.contentChecksum != PiecesChecksum({oldMiddle, newMiddle, suffix}) ||
        header.keptChecksum != PiecesChecksum({prefix, tail}))
        return false;
    old.assign(prefix).append(oldMiddle).append(suffix).append(tail);
    fresh.assign(prefix).append(newMiddle).append(suffix).append(tail);
    return true;
}

// The same for a journal of an earlier release, which holds the old content
// whole.
bool DecodeWholeJournal(std::string_view bytes, const struct stat &file, std::string &old,
                        std::string &fresh) {
    WholeJournalHeader header{};
    if (bytes.size() < sizeof header)
        return false;
    std::memcpy(&header, bytes.data(), sizeof header);
    const std::string_view body = bytes.substr(sizeof header);
    const bool whole = std::memcmp(header.magic, kWholeJournalMagic, sizeof header.magic) == 0 &&
                       header.headerChecksum == HeaderChecksum(header) &&
                       header.device == static_cast<std::uint64_t>(file.st_dev) &&
                       header.inode == static_cast<std::uint64_t>(file.st_ino) &&
                       header.oldLength <= body.size() && header.shared <= header.oldLength &&
                       header.newLength == header.shared + (body.size() - header.oldLength) &&
                       header.contentChecksum == Checksum(body.data(), body.size());
    if (!whole)
        return false;
    old.assign(body.substr(0, header.oldLength));
    fresh.assign(old, 0, header.shared).append(body.substr(header.oldLength));
    return true;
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

// Whether the journal of status journal, which this user may not read, has
// stood unchanged for half the bound on a wait: a writer overwrites the file
// at once after making it, so it is most likely the leftover of one killed,
// and a reader that waited since before then gives up waiting within its
// own bound and reads the file. Its change time is the kernel's clock of the
// day, so one far ahead (the clock set back since) counts as old too.
bool Abandoned(const struct stat &journal) {
    timespec now{};
    if (sys::ClockGettime(CLOCK_REALTIME, &now) != 0)
        return false;
    const std::int64_t age =
        (static_cast<std::int64_t>(now.tv_sec) - journal.st_ctim.tv_sec) * 1000 +
        (now.tv_nsec - journal.st_ctim.tv_nsec) / 1000000;
    const auto limit = static_cast<std::int64_t>(WaitLimitMilliseconds()) / 2;
    return age > limit || age < -limit;
}

} // namespace

bool HalfWritten(std::string_view content, std::string_view old, std::string_view fresh) {
    if (content == fresh || content.size() < std::min(old.size(), fresh.size()) ||
        content.size() > std::max(old.size(), fresh.size()))
        return false;
    return std::min(Switches(content, old, fresh, true), Switches(content, old, fresh, false)) <= 2;
}

JournalState FindJournal(int directory, const std::string &name, int fd, const struct stat &file,
                         std::string &old) {
    struct stat named {};
    if (sys::FstatAt(directory, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? JournalState::None : JournalState::Failed;
    // A writer puts its journal under its name complete: one shorter than a
    // header is an emptied one, or none at all.
    if (!TrustedCompanion(named, file, fd) || named.st_size < static_cast<off_t>(kShortestHeader))
        return JournalState::Absent;
    // Not followed, and not waited for, should the name change meanwhile.
    const Descriptor journal(
        sys::OpenAt(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (journal.Get() < 0) {
        if (errno == EACCES)
            return Abandoned(named) ? JournalState::Absent : JournalState::Busy;
        return errno == ENOENT || errno == ELOOP ? JournalState::Absent : JournalState::Failed;
    }
    struct stat opened {};
    if (sys::Fstat(journal.Get(), &opened) != 0)
        return JournalState::Failed;
    if (!SameFile(opened, named) || !TrustedCompanion(opened, file, fd, journal.Get()))
        return JournalState::Absent;
    std::string bytes, content, fresh;
    if (!ReadPrefix(journal.Get(), static_cast<std::size_t>(opened.st_size), bytes))
        return JournalState::Failed;
    if (bytes.size() < kShortestHeader)
        return JournalState::Absent;
    if (!ReadPrefix(fd, static_cast<std::size_t>(file.st_size), content))
        return JournalState::Failed;
    const bool decoded = DecodeJournal(bytes, file, content, old, fresh) ||
                         DecodeWholeJournal(bytes, file, old, fresh);
    if (!decoded || !HalfWritten(content, old, fresh))
        return JournalState::Absent;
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

Progress Journal::Save(const InPlaceChange &change) {
    const Progress saved = SaveAs(change, true);
    // A journal without a name is linked through /proc; without /proc, it
    // is made under a random name.
    return saved == Step::Failed && saved.status().error() == ENOENT ? SaveAs(change, false)
                                                                     : saved;
}

Progress Journal::SaveAs(const InPlaceChange &change, bool unnamed) {
    std::string temporary;
    Descriptor fd(Create(temporary, unnamed));
    if (fd.Get() < 0)
        return Step::Failed;
    const std::string_view oldMiddle = change.oldMiddle;
    const std::string_view newMiddle = change.NewMiddle();
    const std::string_view suffix = change.MovedSuffix();
    const std::string_view tail = change.SuffixStays() ? change.Suffix() : std::string_view();
    JournalHeader header{};
    std::memcpy(header.magic, kJournalMagic, sizeof kJournalMagic);
    header.device = static_cast<std::uint64_t>(target_.status.st_dev);
    header.inode = static_cast<std::uint64_t>(target_.status.st_ino);
    header.oldLength = change.OldSize();
    header.newLength = change.fresh.size();
    header.shared = change.shared;
    header.suffix = suffix.size();
    header.tail = tail.size();
    header.keptChecksum = PiecesChecksum({change.Prefix(), tail});
    header.contentChecksum = PiecesChecksum({oldMiddle, newMiddle, suffix});
    header.headerChecksum = HeaderChecksum(header);
    // Whoever may read the file may read its journal, which a reader answers
    // from while the file is half-written; no one else may. Where the file
    // has an ACL, the journal gets one cut from it before any byte is in it.
    const int grouped = TakeGroup(fd.Get(), target_.status.st_gid);
    const bool written =
        grouped >= 0 && sys::Fchmod(fd.Get(), JournalMode(target_.status, grouped == 1)) == 0 &&
        GiveCompanionAcl(fd.Get(), target_.file.Get(), target_.status, grouped == 1, 4, 6) &&
        FitsSizeLimit(sizeof header + oldMiddle.size() + newMiddle.size() + suffix.size()) &&
        WriteAll(fd.Get(), reinterpret_cast<const char *>(&header), sizeof header) &&
        WriteAll(fd.Get(), oldMiddle.data(), oldMiddle.size()) &&
        WriteAll(fd.Get(), newMiddle.data(), newMiddle.size()) &&
        WriteAll(fd.Get(), suffix.data(), suffix.size()) && sys::Fsync(fd.Get()) == 0;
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
    switch (FindJournal(directory, name, target.file.Get(), target.status, old)) {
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
