#include "file_watch.h"
#include "syscalls.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

namespace pelmor::platform::posix {
namespace {

// The file systems whose every change, whoever makes it, passes through this
// kernel, which then queues its event: local disks and memory. Changes on a
// network file system (NFS, SMB/CIFS, 9p, Ceph, AFS, Lustre...) made by
// another machine, and those a FUSE server makes behind its own mount, send
// none; overlay sends none for a change made to its layers beneath it. Those,
// and any not named here, keep the stat.
constexpr unsigned long kLocalFileSystems[] = {
    0xEF53,     // ext2, ext3, ext4
    0x58465342, // xfs
    0x9123683E, // btrfs
    0x01021994, // tmpfs
    0x858458F6, // ramfs
    0xF2F52010, // f2fs
    0x52654973, // reiserfs
    0x3153464A, // jfs
    0x2FC12FC1, // zfs
    0xCA451A4E, // bcachefs
    0x00004D44, // vfat, msdos
    0x2011BAB0, // exfat
    0x73717368, // squashfs
    0xE0F5E1E2, // erofs
    0x00009660, // iso9660
};

bool OnLocalFileSystem(const char *path) {
    struct statfs info {};
    if (sys::Statfs(path, &info) != 0)
        return false;
    const auto type = static_cast<unsigned long>(info.f_type) & 0xFFFFFFFFul;
    return std::find(std::begin(kLocalFileSystems), std::end(kLocalFileSystems), type) !=
           std::end(kLocalFileSystems);
}

// The file's folder: its own move or removal, and any name in it coming,
// going or changing its attributes (the file's among them). IN_DONT_FOLLOW
// with IN_ONLYDIR refuses a link on the way.
constexpr std::uint32_t kFolderEvents = IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE | IN_DELETE |
                                        IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR |
                                        IN_DONT_FOLLOW;
// A folder further up: only its own move or removal. A folder with the file
// in it, on the way to it, can be neither removed nor renamed over, so it
// leaves the path only by moving, which these tell; the names coming and
// going beside it (a temporary folder's, a home's) would only be noise.
constexpr std::uint32_t kAncestorEvents =
    IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;
// The file: whatever changes its bytes or its status. IN_CLOSE_WRITE covers a
// writer through a shared mapping, whose writes send no event of their own.
constexpr std::uint32_t kFileEvents =
    IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVE_SELF | IN_DELETE_SELF | IN_DONT_FOLLOW;

// Events after which the path may lead elsewhere than the watches do (a name
// on it moved, made or removed, a watch gone, events lost), which only a new
// watch would follow. Other events only send the reader to its stat.
constexpr std::uint32_t kStructuralEvents = IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE | IN_DELETE |
                                            IN_MOVE_SELF | IN_DELETE_SELF | IN_IGNORED |
                                            IN_Q_OVERFLOW;

// The names of an absolute path, or false for one that the kernel would not
// take as written: relative (it follows the working folder), or with ".",
// ".." or an empty name on its way.
bool SplitPlainPath(const std::string &path, std::vector<std::string> &names) {
    if (path.size() < 2 || path[0] != '/')
        return false;
    std::size_t start = 1;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string name = path.substr(start, end - start);
        if (name.empty() || name == "." || name == "..")
            return false;
        names.push_back(name);
        start = end + 1;
    }
    return true;
}

// The serials of the watches, one process-wide count as the descriptors are.
std::atomic<std::uint64_t> g_watchSerials{0};

// A poll of one watch's descriptor from many threads at once meets on the
// descriptor's count and on its queue's lock, so that threads reading one
// file wait for one another; each thread's own epoll set does not. The kernel
// puts a watch on every set that holds it within the call that queues its
// event, so an empty set proves an empty queue as a poll does.
class ThreadWaitSet {
  public:
    // Above 0 when the watch's queue holds events, 0 when not, below 0 when
    // it cannot tell.
    int Ready(int fd, std::uint64_t serial) {
        if (!Holds(serial) && !Add(fd, serial))
            return sys::InotifyPoll(fd);
        std::uint64_t ready[kMostReady];
        const int count = sys::EpollReady(epoll_.Get(), ready, kMostReady);
        if (count < 0)
            return count;
        if (std::find(ready, ready + count, serial) != ready + count)
            return 1;
        // A full answer may have left this watch out.
        return count == kMostReady ? sys::InotifyPoll(fd) : 0;
    }
    void Drop() {
        epoll_.Reset();
        added_.clear();
    }
    bool HoldsDescriptor() const { return epoll_.Get() >= 0; }

  private:
    // Closed watches leave the set by themselves, but not their serials:
    // past this many, the set is made anew.
    static constexpr std::size_t kMostAdded = 32;
    static constexpr int kMostReady = 8;

    bool Holds(std::uint64_t serial) const {
        return std::find(added_.begin(), added_.end(), serial) != added_.end();
    }
    bool Add(int fd, std::uint64_t serial) {
        if (unavailable_)
            return false;
        if (epoll_.Get() < 0 || added_.size() >= kMostAdded) {
            added_.clear();
            epoll_.Reset(sys::EpollCreate());
            // Out of descriptors: this thread polls each watch instead.
            unavailable_ = epoll_.Get() < 0;
        }
        if (unavailable_ || sys::EpollAdd(epoll_.Get(), fd, serial) != 0)
            return false;
        added_.push_back(serial);
        return true;
    }

    Descriptor epoll_;
    std::vector<std::uint64_t> added_;
    bool unavailable_ = false;
};

thread_local ThreadWaitSet t_waitSet;

// The descriptors of the watches gone, to be closed outside the cache's locks.
std::mutex g_releasedLock;
std::vector<int> g_released;

} // namespace

FileWatch::~FileWatch() {
    const int fd = fd_.Release();
    if (fd < 0)
        return;
    try {
        std::lock_guard<std::mutex> lock(g_releasedLock);
        g_released.push_back(fd);
    } catch (...) {
        // Without memory to keep it for later, it is closed now.
        sys::Close(fd);
    }
}

void FileWatch::CloseReleased() {
    std::vector<int> closing;
    {
        std::lock_guard<std::mutex> lock(g_releasedLock);
        closing.swap(g_released);
    }
    for (const int fd : closing)
        sys::Close(fd);
}

void FileWatch::LockReleasedBeforeFork() {
    g_releasedLock.lock();
}

void FileWatch::UnlockReleasedInParent() {
    g_releasedLock.unlock();
}

void FileWatch::CloseReleasedInChild() {
    for (const int fd : g_released)
        sys::Close(fd);
    g_released.clear();
    g_releasedLock.unlock();
}

void FileWatch::DropThreadWaitSetAfterFork() {
    t_waitSet.Drop();
}

bool FileWatch::ThreadHoldsWaitSet() {
    return t_waitSet.HoldsDescriptor();
}

std::shared_ptr<FileWatch> FileWatch::Start(const std::string &path, int reused) {
    Descriptor kept(reused);
    std::vector<std::string> names;
    if (!SplitPlainPath(path, names))
        return nullptr;
    if (kept.Get() >= 0) {
        // What the queue holds tells of the content before this start.
        alignas(inotify_event) char events[4096];
        while (sys::InotifyRead(kept.Get(), events, sizeof events) > 0) {
        }
    } else {
        kept.Reset(sys::InotifyInit(IN_NONBLOCK | IN_CLOEXEC));
    }
    if (kept.Get() < 0)
        return nullptr;
    const int fd = kept.Get();
    auto watch = std::make_shared<FileWatch>(kept.Release(), ++g_watchSerials);
    // From the root down: a folder moved once it is watched tells of it, and
    // one moved before lets the next step watch what took its place, so the
    // watches follow the path as the read will find it.
    std::string folder = "/";
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        const int folderWatch = sys::InotifyAddWatch(fd, folder.c_str(), kAncestorEvents);
        if (folderWatch < 0 || !OnLocalFileSystem(folder.c_str()))
            return nullptr;
        watch->folders_.push_back({folderWatch, names[i]});
        folder += (i == 0 ? "" : "/") + names[i];
    }
    const int folderWatch = sys::InotifyAddWatch(fd, folder.c_str(), kFolderEvents);
    if (folderWatch < 0 || !OnLocalFileSystem(folder.c_str()))
        return nullptr;
    watch->folders_.push_back({folderWatch, names.back()});
    watch->fileWatch_ = sys::InotifyAddWatch(fd, path.c_str(), kFileEvents);
    // A link in the file's place would be watched rather than its target.
    mode_t mode = 0;
    if (watch->fileWatch_ < 0 || sys::LinkStatus(path.c_str(), &mode) != 0 || !S_ISREG(mode) ||
        !OnLocalFileSystem(path.c_str()))
        return nullptr;
    return watch;
}

bool FileWatch::Quiet(std::uint64_t &since) {
    // An odd count is never confirmed: a spent watch leaves every read to
    // its stat.
    since = 1;
    if (spent_.load(std::memory_order_acquire) || fd_.Get() < 0)
        return false;
    const int polled = t_waitSet.Ready(fd_.Get(), serial_);
    if (polled > 0)
        Drain();
    // Read after the poll: a drain that emptied the queue before it began has
    // counted itself by then (the kernel's lock on the queue orders the two).
    since = drains_.load(std::memory_order_acquire);
    if (polled < 0 || spent_.load(std::memory_order_acquire))
        return false;
    return (since & 1) == 0 && confirmed_.load(std::memory_order_acquire) == since + 1;
}

void FileWatch::Confirm(std::uint64_t since) {
    if ((since & 1) != 0)
        return;
    std::uint64_t current = confirmed_.load(std::memory_order_relaxed);
    while (current < since + 1 &&
           !confirmed_.compare_exchange_weak(current, since + 1, std::memory_order_release,
                                             std::memory_order_relaxed)) {
    }
}

bool FileWatch::Relevant(int watch, const char *name, std::uint32_t mask) const {
    // A watch given up by another, on a descriptor reused, still tells of its
    // end: only this one's own watches count.
    if (watch == fileWatch_ || (mask & IN_Q_OVERFLOW) != 0)
        return true;
    // The folder's own event, or one of the next name on the path.
    return std::any_of(folders_.begin(), folders_.end(), [&](const Folder &folder) {
        return folder.watch == watch && (name == nullptr || folder.child == name);
    });
}

void FileWatch::Drain() {
    std::lock_guard<std::mutex> lock(draining_);
    const std::uint64_t before = drains_.fetch_add(1, std::memory_order_acq_rel);
    bool relevant = false;
    bool structural = false;
    alignas(inotify_event) char events[4096];
    for (;;) {
        const ssize_t got = sys::InotifyRead(fd_.Get(), events, sizeof events);
        if (got <= 0) {
            // An empty queue ends the drain; any other failure leaves its
            // events unread, and the watch no longer proves anything.
            if (got == 0 || errno != EAGAIN)
                structural = true;
            break;
        }
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
            inotify_event event{};
            std::memcpy(&event, events + at, sizeof event);
            const char *name = event.len != 0 ? events + at + sizeof event : nullptr;
            if (Relevant(event.wd, name, event.mask)) {
                relevant = true;
                structural = structural || (event.mask & kStructuralEvents) != 0;
            }
            at += static_cast<ssize_t>(sizeof event + event.len);
        }
    }
    if (structural)
        spent_.store(true, std::memory_order_release);
    drains_.fetch_add(1, std::memory_order_acq_rel);
    // Events of other names in the folders change nothing of the file: what
    // was confirmed before them holds after them.
    if (!relevant && !structural) {
        std::uint64_t confirmed = before + 1;
        confirmed_.compare_exchange_strong(confirmed, before + 3, std::memory_order_acq_rel);
    }
}

int FileWatch::Surrender() {
    spent_.store(true, std::memory_order_release);
    return fd_.Release();
}

void FileWatch::Abandon() {
    spent_.store(true, std::memory_order_release);
    fd_.Reset();
}

} // namespace pelmor::platform::posix
