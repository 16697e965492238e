#include "journal.h"
#include "file_replace.h"
#include "write_lock.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>

namespace pelmor::platform::posix {
namespace {

struct JournalHeader {
    char magic[8];
    std::uint64_t device;
    std::uint64_t inode;
    std::uint64_t length;
    std::uint64_t contentChecksum;
    std::uint64_t headerChecksum; // of the fields above
};
constexpr char kJournalMagic[8] = {'P', 'E', 'L', 'M', 'J', 'R', 'N', '1'};

std::uint64_t HeaderChecksum(const JournalHeader &header) {
    return Checksum(reinterpret_cast<const char *>(&header),
                    offsetof(JournalHeader, headerChecksum));
}

} // namespace

JournalState ReadJournal(int fd, const struct stat &file, std::string &content) {
    struct stat status {};
    profile::Bytes bytes;
    if (sys::Fstat(fd, &status) != 0 || !ReadToEnd(fd, static_cast<std::size_t>(status.st_size),
                                                   bytes, static_cast<std::size_t>(-1)))
        return JournalState::Failed;
    JournalHeader header{};
    if (bytes.size() < sizeof header)
        return JournalState::Incomplete;
    std::memcpy(&header, bytes.data(), sizeof header);
    const bool whole = std::memcmp(header.magic, kJournalMagic, sizeof kJournalMagic) == 0 &&
                       header.headerChecksum == HeaderChecksum(header) &&
                       header.device == static_cast<std::uint64_t>(file.st_dev) &&
                       header.inode == static_cast<std::uint64_t>(file.st_ino) &&
                       header.length == bytes.size() - sizeof header &&
                       header.contentChecksum ==
                           Checksum(bytes.data() + sizeof header, bytes.size() - sizeof header);
    if (!whole)
        return JournalState::Incomplete;
    content.assign(bytes.view().substr(sizeof header));
    return JournalState::Complete;
}

Journal::Journal(Target &target)
    : target_(target), name_(CompanionName(target.name, kJournalSuffix)) {}

bool Journal::Save(const std::string &content) {
    const int directory = target_.directory.Get();
    for (int attempt = 0; attempt < 2 && fd_.Get() < 0; ++attempt) {
        fd_.Reset(sys::OpenAt(directory, name_.c_str(),
                              O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        // One that exists was discarded already, and is replaced.
        if (fd_.Get() < 0 && (errno != EEXIST || sys::UnlinkAt(directory, name_.c_str()) != 0))
            return false;
    }
    if (fd_.Get() < 0)
        return false;
    JournalHeader header{};
    std::memcpy(header.magic, kJournalMagic, sizeof kJournalMagic);
    header.device = static_cast<std::uint64_t>(target_.status.st_dev);
    header.inode = static_cast<std::uint64_t>(target_.status.st_ino);
    header.length = content.size();
    header.contentChecksum = Checksum(content.data(), content.size());
    header.headerChecksum = HeaderChecksum(header);
    // Whoever may read the file may read its journal: a reader answers
    // from it while the file is half-written.
    if (sys::Fchmod(fd_.Get(), (target_.status.st_mode & 0044) | 0600) != 0 ||
        !GiveGroup(fd_.Get(), target_.status.st_gid) ||
        !FitsSizeLimit(sizeof header + content.size()) ||
        !WriteAll(fd_.Get(), reinterpret_cast<const char *>(&header), sizeof header) ||
        !WriteAll(fd_.Get(), content.data(), content.size()) || sys::Fsync(fd_.Get()) != 0 ||
        !FlushDirectory(directory)) {
        Discard();
        return false;
    }
    return true;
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
    const Descriptor journal(
        sys::OpenAt(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (journal.Get() < 0)
        return errno == ENOENT;
    std::string old;
    switch (ReadJournal(journal.Get(), target.status, old)) {
    case JournalState::Failed:
        return false;
    case JournalState::Complete:
        if (!LockWithin(target.file.Get(), LOCK_EX) || !Overwrite(target.file.Get(), old, 0))
            return false;
        sys::Flock(target.file.Get(), LOCK_UN);
        break;
    case JournalState::Incomplete:
        break;
    }
    return sys::UnlinkAt(directory, name.c_str()) == 0 &&
           sys::Fstat(target.file.Get(), &target.status) == 0;
}

} // namespace pelmor::platform::posix
