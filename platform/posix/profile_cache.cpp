#include "profile_cache.h"
#include "linux.h"
#include "syscalls.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <thread>
#include <utility>

namespace pelmor::platform::posix {
namespace {

constexpr std::size_t kMaxCachedBytes = 64u << 20;

// The test seam that lowers the bound on bytes, so that small files show
// what the cache keeps beyond it; 0 is the usual bound.
std::atomic<std::size_t> g_cachedBytesBound{0};

std::size_t CachedBytesBound() {
    const std::size_t bound = g_cachedBytesBound.load(std::memory_order_relaxed);
    return bound != 0 ? bound : kMaxCachedBytes;
}

timespec Now() {
    timespec now{};
    sys::ClockGettime(CLOCK_REALTIME, &now);
    return now;
}

bool operator==(const timespec &a, const timespec &b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The test seam that has reads check every file with a stat.
std::atomic<bool> g_watchesOff{false};

Cache *g_cache = nullptr;

// Held across fork, so that the child gets the cache in a consistent state
// with its mutex free, whatever the other threads were doing.
void LockBeforeFork() {
    g_cache->mutex.lock();
    g_cache->filesLock.lock();
    FileWatch::LockReleasedBeforeFork();
}
void UnlockInParent() {
    FileWatch::UnlockReleasedInParent();
    g_cache->filesLock.unlock();
    g_cache->mutex.unlock();
}
void UnlockInChild() {
    FileWatch::CloseReleasedInChild();
    g_cache->AfterFork();
    g_cache->mutex.unlock();
}

} // namespace

Stamp StampOf(const struct stat &status) {
    Stamp stamp;
    stamp.device = status.st_dev;
    stamp.inode = status.st_ino;
    stamp.size = status.st_size;
    stamp.modified = SeenFileTime(status.st_mtim);
    stamp.changed = SeenFileTime(status.st_ctim);
    return stamp;
}

bool operator==(const Stamp &a, const Stamp &b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modified == b.modified && a.changed == b.changed;
}

std::int64_t Nanoseconds(const timespec &time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

std::int64_t TrustedUntil(const Stamp &stamp, const timespec &readAt) {
    const bool wholeSeconds = stamp.modified.tv_nsec == 0 && stamp.changed.tv_nsec == 0;
    const std::int64_t margin = wholeSeconds ? 3000000000 : 20000000;
    const std::int64_t now = Nanoseconds(readAt);
    const std::int64_t changed = Nanoseconds(stamp.changed);
    const std::int64_t modified = Nanoseconds(stamp.modified);
    const auto near = [&](std::int64_t time) { return time > now - margin && time < now + margin; };
    if (near(changed) || near(modified))
        return kNotTrusted;
    return changed > now ? changed - margin : kTrustedForGood;
}

bool CachedFile::Answers(const Stamp &current) const {
    if (trustedUntil == kNotTrusted || !(stamp == current))
        return false;
    return trustedUntil == kTrustedForGood || Nanoseconds(Now()) < trustedUntil;
}

TableNameMemos::~TableNameMemos() {
    for (std::atomic<const TableNameMemo *> &slot : slots_)
        delete slot.load(std::memory_order_relaxed);
}

const TableNameMemo *TableNameMemos::Find(std::u16string_view indexSection,
                                          std::u16string_view tableKey,
                                          std::uint32_t cchTableName) const {
    for (const std::atomic<const TableNameMemo *> &slot : slots_) {
        const TableNameMemo *memo = slot.load(std::memory_order_acquire);
        if (memo == nullptr)
            return nullptr;
        if (memo->cchTableName == cchTableName && memo->indexSection == indexSection &&
            memo->tableKey == tableKey)
            return memo;
    }
    return nullptr;
}

void TableNameMemos::Add(std::unique_ptr<TableNameMemo> memo) {
    for (std::atomic<const TableNameMemo *> &slot : slots_) {
        const TableNameMemo *empty = nullptr;
        // The slot owns the memo from here on; the destructor frees it.
        if (slot.compare_exchange_strong(empty, memo.get(), std::memory_order_release,
                                         std::memory_order_relaxed)) {
            static_cast<void>(memo.release());
            return;
        }
    }
}

std::size_t FilesLock::ThisThreadsSlot() {
    // Threads take the slots in turn, so that few share one.
    static std::atomic<std::size_t> threads{0};
    thread_local const std::size_t slot = threads.fetch_add(1, std::memory_order_relaxed) % kSlots;
    return slot;
}

void FilesLock::Initialise() {
    // The parent's threads that were stepping back at the fork left their
    // counts; the child has none of them.
    for (Slot &slot : slots_)
        slot.readers.store(0, std::memory_order_relaxed);
    writing_.store(false, std::memory_order_relaxed);
    new (&writers_) std::mutex;
}

void FilesLock::lock() {
    writers_.lock();
    writing_.store(true, std::memory_order_seq_cst);
    // Readers count themselves before they look at the flag, and the writer
    // raises it before it looks at the counts: one of the two sees the other.
    for (Slot &slot : slots_) {
        while (slot.readers.load(std::memory_order_seq_cst) != 0)
            std::this_thread::yield();
    }
}

void FilesLock::unlock() {
    writing_.store(false, std::memory_order_seq_cst);
    writers_.unlock();
}

void FilesLock::lock_shared() {
    std::atomic<std::uint32_t> &readers = slots_[ThisThreadsSlot()].readers;
    for (;;) {
        readers.fetch_add(1, std::memory_order_seq_cst);
        if (!writing_.load(std::memory_order_seq_cst))
            return;
        readers.fetch_sub(1, std::memory_order_seq_cst);
        // Held by the writer until it is done.
        std::lock_guard<std::mutex> wait(writers_);
    }
}

void FilesLock::unlock_shared() {
    slots_[ThisThreadsSlot()].readers.fetch_sub(1, std::memory_order_release);
}

std::shared_ptr<const profile::ProfileIndex> Cache::Forget(const std::string &path) {
    std::lock_guard<FilesLock> exclusive(filesLock);
    return ForgetLocked(path);
}

std::shared_ptr<const profile::ProfileIndex> Cache::ForgetLocked(const std::string &path) {
    for (auto it = files.begin(); it != files.end(); ++it) {
        if (it->path == path) {
            std::shared_ptr<const profile::ProfileIndex> index = std::move(it->index);
            files.erase(it);
            return index;
        }
    }
    return nullptr;
}

void Cache::Keep(CachedFile file,
                 std::vector<std::shared_ptr<const profile::ProfileIndex>> &dropped) {
    std::lock_guard<FilesLock> exclusive(filesLock);
    dropped.push_back(ForgetLocked(file.path));
    std::size_t bytes = file.index->MemoryUse();
    for (const CachedFile &each : files)
        bytes += each.index->MemoryUse();
    // The oldest of two or more is never the one used last.
    const std::size_t bound = CachedBytesBound();
    while (files.size() > 1 && (files.size() >= kMaxCachedFiles || bytes > bound)) {
        auto oldest = files.begin();
        for (auto it = files.begin(); it != files.end(); ++it) {
            if (it->LastUse() < oldest->LastUse())
                oldest = it;
        }
        bytes -= oldest->index->MemoryUse();
        dropped.push_back(std::move(oldest->index));
        files.erase(oldest);
    }
    files.reserve(kMaxCachedFiles);
    files.push_back(std::move(file));
}

void Cache::AfterFork() {
    pending.clear();
    FileWatch::DropThreadWaitSetAfterFork();
    for (CachedFile &file : files) {
        if (file.watch) {
            file.watch->Abandon();
            file.watchDroppedInFork = true;
        }
        file.watch.reset();
    }
    // Unlocking it would hand it to the parent's threads that waited for
    // it, which the child does not have; it is made again, unlocked.
    filesLock.Initialise();
    // The condition variable may hold the state of the parent's waiters,
    // which are gone; a new one replaces it (it owns no resources).
    new (&loaded) std::condition_variable;
}

std::shared_ptr<FileWatch> WatchProfileFile(const std::string &path) {
    if (g_watchesOff.load(std::memory_order_relaxed))
        return nullptr;
    int reused = -1;
    {
        Cache &cache = TheCache();
        std::lock_guard<std::mutex> lock(cache.mutex);
        std::lock_guard<FilesLock> exclusive(cache.filesLock);
        if (CachedFile *file = cache.Find(path); file != nullptr && file->watch)
            reused = file->watch->Surrender();
    }
    return FileWatch::Start(path, reused);
}

void DropGrowthRoom(profile::Bytes &bytes) {
    bytes.DropSlack(bytes.size() / 8 + 64);
}

} // namespace pelmor::platform::posix

namespace pelmor::platform {

using posix::Cache;
using posix::CachedFile;
using posix::DropGrowthRoom;
using posix::g_cachedBytesBound;
using posix::g_watchesOff;
using posix::kMaxCachedFiles;
using posix::Nanoseconds;
using posix::Now;
using posix::StampOf;
using posix::TheCache;
using posix::TrustedUntil;

namespace {

bool SameTime(const timespec &a, const timespec &b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Whether on the file system of directory a change made after a stat of a
// file always moves the file's change time, however soon it follows: the
// kernel then stamps the change from a fine clock once the time was looked
// at. Probed on an unnamed file of the folder, which nobody else sees and
// which goes with its descriptor. Unknown when no such file could be made
// for a reason that may pass (no room, no descriptor left, no access).
enum class Probe { Fine, Coarse, Unknown };

Probe ProbeChangeTimes(const std::string &directory, dev_t device) {
    const int fd = posix::sys::Open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno == EOPNOTSUPP || errno == EISDIR ? Probe::Coarse : Probe::Unknown;
    struct stat before {};
    struct stat after {};
    Probe probe = Probe::Unknown;
    // A file mounted on its own name lies on another file system than its
    // folder, which tells nothing of it.
    if (posix::sys::Fstat(fd, &after) == 0)
        probe = after.st_dev == device ? Probe::Fine : Probe::Coarse;
    if (probe == Probe::Fine) {
        for (int attempt = 0; attempt < 32 && probe == Probe::Fine; ++attempt) {
            before = after;
            if (posix::sys::Write(fd, "x", 1) != 1 || posix::sys::Fstat(fd, &after) != 0)
                probe = Probe::Unknown;
            else if (SameTime(after.st_ctim, before.st_ctim))
                probe = Probe::Coarse;
        }
    }
    posix::sys::Close(fd);
    return probe;
}

// The probe's answer for the file system of the file at path, probed once
// per file system and kept.
bool ChangeTimesFollowStat(Cache &cache, const std::string &path, dev_t device) {
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        for (const std::pair<dev_t, bool> &probed : cache.probedFileSystems) {
            if (probed.first == device)
                return probed.second;
        }
    }
    const std::size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "."
                                  : slash == 0               ? "/"
                                                             : path.substr(0, slash);
    const Probe probe = ProbeChangeTimes(directory, device);
    if (probe == Probe::Unknown)
        return false;
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.probedFileSystems.emplace_back(device, probe == Probe::Fine);
    return probe == Probe::Fine;
}

// Whether the stamp of the file as its writer took it proves the written
// content current for good, though it is too recent for TrustedUntil: the
// writer's stat of the renamed file looked at its change time, so any later
// change moves it, and the modification time is still the one taken before
// the rename, so nobody wrote to the file in between. Only renamed files
// qualify: an in-place write shares the file with others as it writes.
bool WrittenStampHolds(Cache &cache, const std::string &path, const posix::Written &written) {
    const struct stat &sealed = written.sealedStatus;
    const struct stat &status = written.status;
    // Under a test's coarsened times the stamps are as coarse as they are
    // elsewhere, whatever the kernel does: one nanosecond then shows as none.
    const bool coarsened = posix::SeenFileTime(timespec{0, 1}).tv_nsec != 1;
    if (!written.sealed || coarsened || sealed.st_ino != status.st_ino ||
        sealed.st_dev != status.st_dev || sealed.st_size != status.st_size ||
        !SameTime(sealed.st_mtim, status.st_mtim))
        return false;
    return ChangeTimesFollowStat(cache, path, status.st_dev);
}

} // namespace

profile::HashKey DrawHashKey() {
    profile::HashKey key;
    unsigned char bytes[sizeof key.k0 + sizeof key.k1] = {};
    // Should the kernel have no random bytes to give, the time and the
    // address of the cache still make a key that a file cannot foresee.
    if (!posix::KernelRandomBytes(bytes, sizeof bytes)) {
        const timespec now = Now();
        key.k0 = static_cast<std::uint64_t>(Nanoseconds(now));
        key.k1 = reinterpret_cast<std::uintptr_t>(&key) ^ static_cast<std::uint64_t>(getpid());
        return key;
    }
    std::memcpy(&key.k0, bytes, sizeof key.k0);
    std::memcpy(&key.k1, bytes + sizeof key.k0, sizeof key.k1);
    return key;
}

namespace posix {

// The cache lives as long as the process, like the service it stands for;
// it is never destroyed, so a read from a static destructor still works.
Cache &TheCache() {
    if (g_cache == nullptr) {
        auto *made = new Cache;
        made->key = DrawHashKey();
        g_cache = made;
        pthread_atfork(&LockBeforeFork, &UnlockInParent, &UnlockInChild);
    }
    return *g_cache;
}

// Made when the library is loaded, while one thread runs (or by a read from
// an earlier static constructor): a cache made later, on the first read,
// could be half made in one thread when another forks, and the child would
// wait for it for ever.
namespace {
const bool g_cacheMade = (TheCache(), true);
} // namespace

} // namespace posix

namespace testing {

void BoundCachedProfileBytes(std::size_t bytes) {
    g_cachedBytesBound.store(bytes);
}

void WatchProfileFiles(bool on) {
    g_watchesOff.store(!on);
}

std::size_t ProfileWatchDescriptors() {
    Cache &cache = TheCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    std::size_t count = 0;
    for (const CachedFile &file : cache.files)
        count += file.watch && file.watch->HoldsDescriptor() ? 1 : 0;
    return count + (posix::FileWatch::ThreadHoldsWaitSet() ? 1 : 0);
}

unsigned long ProfileFileReads() {
    return TheCache().fileReads.load();
}

unsigned long ProfileParses() {
    return TheCache().parses.load();
}

std::size_t CachedProfileBytes(const std::string &path) {
    Cache &cache = TheCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    const CachedFile *file = cache.Find(path);
    return file != nullptr ? file->index->MemoryUse() : 0;
}

} // namespace testing

void ForgetCachedProfile(const std::string &path) {
    Cache &cache = TheCache();
    {
        std::shared_ptr<const profile::ProfileIndex> forgotten;
        std::lock_guard<std::mutex> lock(cache.mutex);
        forgotten = cache.Forget(path);
    }
    posix::FileWatch::CloseReleased();
}

namespace {

// The index of what was written: the one of the content edited with its
// offsets moved when the write changed one value, else a parse. The parse
// edited goes once the write is remembered, so when nobody else holds it
// (no reader is answering from it) its tables are moved rather than copied:
// for a large file that spares a copy of a third of its size, and the page
// faults of fresh memory for it.
std::shared_ptr<const profile::ProfileIndex>
IndexOfWritten(Cache &cache, const std::string &path, posix::Written &written,
               const std::shared_ptr<const profile::ProfileIndex> &edited) {
    DropGrowthRoom(written.bytes);
    if (edited) {
        std::shared_ptr<const profile::ProfileIndex> cached;
        {
            std::lock_guard<std::mutex> lock(cache.mutex);
            const CachedFile *file = cache.Find(path);
            if (file != nullptr && file->index == edited)
                cached = cache.Forget(path);
        }
        cached.reset();
        auto moved = std::make_shared<profile::ProfileIndex>();
        // Every index is made not const (LoadFile, below), so the one owner
        // may change it.
        auto *owned = const_cast<profile::ProfileIndex *>(edited.get());
        const bool done = edited.use_count() == 1
                              ? owned->TakeValueChanged(written.bytes, written.changed, *moved)
                              : edited->WithValueChanged(written.bytes, written.changed, *moved);
        if (done)
            return moved;
    }
    ++cache.parses;
    return std::make_shared<profile::ProfileIndex>(std::move(written.bytes), cache.key);
}

// Watches the file just written. The writer's stamp was taken before the
// watch began, so a stat after it must show that stamp still current before
// the watch alone may answer; where it does not, the first read stats.
void WatchWritten(CachedFile &file) {
    file.watch = posix::WatchProfileFile(file.path);
    struct stat status {};
    if (file.watch && posix::sys::Stat(file.path.c_str(), &status) == 0 &&
        file.Answers(StampOf(status)))
        file.watch->ConfirmFromStart();
}

} // namespace

std::shared_ptr<const profile::ProfileIndex> CachedProfileOf(const std::string &path,
                                                             std::string_view content) {
    Cache &cache = TheCache();
    std::shared_ptr<const profile::ProfileIndex> index;
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        if (const CachedFile *file = cache.Find(path))
            index = file->index;
    }
    // An index never changes once made, so the bytes are compared unlocked.
    if (index && index->bytes() != content)
        index.reset();
    return index;
}

void RememberWrittenProfile(const std::string &path, posix::Written &written,
                            const std::shared_ptr<const profile::ProfileIndex> &edited) {
    Cache &cache = TheCache();
    try {
        CachedFile file;
        file.path = path;
        file.stamp = StampOf(written.status);
        file.trustedUntil = TrustedUntil(file.stamp, Now());
        if (file.trustedUntil == posix::kNotTrusted && WrittenStampHolds(cache, path, written))
            file.trustedUntil = posix::kTrustedForGood;
        // Before the parse edited goes with its entry, whose watch it takes.
        WatchWritten(file);
        file.index = IndexOfWritten(cache, path, written, edited);
        std::vector<std::shared_ptr<const profile::ProfileIndex>> dropped;
        dropped.reserve(kMaxCachedFiles + 1);
        {
            std::lock_guard<std::mutex> lock(cache.mutex);
            file.lastUse->store(++cache.clock, std::memory_order_relaxed);
            cache.Keep(std::move(file), dropped);
        }
        posix::FileWatch::CloseReleased();
    } catch (...) {
        // Without memory for the new parse, at least the old one goes.
        ForgetCachedProfile(path);
    }
}

} // namespace pelmor::platform
