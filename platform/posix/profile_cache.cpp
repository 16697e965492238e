#include "profile_cache.h"
#include "linux.h"
#include "syscalls.h"

#include <pthread.h>
#include <unistd.h>

#include <cstring>
#include <new>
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

Cache *g_cache = nullptr;

// Held across fork, so that the child gets the cache in a consistent state
// with its mutex free, whatever the other threads were doing.
void LockBeforeFork() {
    g_cache->mutex.lock();
}
void UnlockInParent() {
    g_cache->mutex.unlock();
}
void UnlockInChild() {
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

// Removes what is kept of path; the caller destroys it outside the lock.
std::shared_ptr<const profile::ProfileIndex> Cache::Forget(const std::string &path) {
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
    dropped.push_back(Forget(file.path));
    std::size_t bytes = file.index->MemoryUse();
    for (const CachedFile &each : files)
        bytes += each.index->MemoryUse();
    // The oldest of two or more is never the one used last.
    const std::size_t bound = CachedBytesBound();
    while (files.size() > 1 && (files.size() >= kMaxCachedFiles || bytes > bound)) {
        auto oldest = files.begin();
        for (auto it = files.begin(); it != files.end(); ++it) {
            if (it->lastUse < oldest->lastUse)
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
    // The condition variable may hold the state of the parent's waiters,
    // which are gone; a new one replaces it (it owns no resources).
    new (&loaded) std::condition_variable;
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
using posix::kMaxCachedFiles;
using posix::Nanoseconds;
using posix::Now;
using posix::StampOf;
using posix::TheCache;
using posix::TrustedUntil;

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
    std::shared_ptr<const profile::ProfileIndex> forgotten;
    std::lock_guard<std::mutex> lock(cache.mutex);
    forgotten = cache.Forget(path);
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
        file.index = IndexOfWritten(cache, path, written, edited);
        std::vector<std::shared_ptr<const profile::ProfileIndex>> dropped;
        dropped.reserve(kMaxCachedFiles + 1);
        std::lock_guard<std::mutex> lock(cache.mutex);
        file.lastUse = ++cache.clock;
        cache.Keep(std::move(file), dropped);
    } catch (...) {
        // Without memory for the new parse, at least the old one goes.
        ForgetCachedProfile(path);
    }
}

} // namespace pelmor::platform
