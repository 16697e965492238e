// Reading profile files on Linux (POSIX but for linux.h), with the answers of the Windows
// service. Parsed files are kept in a small process-wide cache, as the
// Windows service keeps its own; every read checks the file with one stat
// first, so no caller can tell that a cache exists. Readers that miss the
// same file at once share one read and parse of it, and a fork leaves the
// cache usable in the child.
#include "profile_read.h"
#include "companions.h"
#include "descriptor.h"
#include "linux.h"
#include "mapped_blocks.h"
#include "platform.h"
#include "profile/index.h"
#include "profile_internal.h"
#include "read_check.h"
#include "syscalls.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace pelmor::platform {
namespace {

// Bounds of the cache: a few resource files are what a process reads. The
// two used last stay whatever their sizes (Cache::Keep).
constexpr std::size_t kMaxCachedFiles = 16;
constexpr std::size_t kMaxCachedBytes = 64u << 20;

// What identifies one version of a file: a rename over it changes the
// inode, an edit changes the times, and the size catches most of the rest.
struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
};

// The test seam that lowers the bound on bytes, so that small files show
// what the cache keeps beyond it; 0 is the usual bound.
std::atomic<std::size_t> g_cachedBytesBound{0};

std::size_t CachedBytesBound() {
    const std::size_t bound = g_cachedBytesBound.load(std::memory_order_relaxed);
    return bound != 0 ? bound : kMaxCachedBytes;
}

// The test seam that makes stamps as coarse as those of another file system.
std::atomic<std::int64_t> g_stampTick{0};

timespec Coarsened(timespec time) {
    const std::int64_t tick = g_stampTick.load(std::memory_order_relaxed);
    if (tick <= 0)
        return time;
    const std::int64_t ns =
        (static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec) / tick * tick;
    time.tv_sec = static_cast<time_t>(ns / 1000000000);
    time.tv_nsec = static_cast<long>(ns % 1000000000);
    return time;
}

Stamp StampOf(const struct stat &status) {
    Stamp stamp;
    stamp.device = status.st_dev;
    stamp.inode = status.st_ino;
    stamp.size = status.st_size;
    stamp.modified = Coarsened(status.st_mtim);
    stamp.changed = Coarsened(status.st_ctim);
    return stamp;
}

bool operator==(const timespec &a, const timespec &b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool operator==(const Stamp &a, const Stamp &b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modified == b.modified && a.changed == b.changed;
}

std::int64_t Nanoseconds(const timespec &time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// Whether a stamp proves the content unchanged. A stat cannot tell apart two
// versions stamped within one tick of the file system's clock, so a file whose
// times lie within a tick of the moment it was read is read again at every
// call until they are clearly older. The kernel stamps files from a clock that
// lags by up to a tick (at most 10 ms); a file system that keeps whole seconds
// (or FAT's two) needs more.
//
// Only the change time has to be trusted from then on: the kernel sets it
// from its own clock at every change, and no call sets it to a chosen value,
// whereas the modification time may be anything (an unpacked archive, touch).
// So a modification time in the future does not matter. A change time in the
// future (the clock was set back) is trusted too, but only while the clock is
// clearly before it: once the clock reaches it, a change could be stamped the
// same again.
constexpr std::int64_t kNotTrusted = 0;
constexpr std::int64_t kTrustedForGood = INT64_MAX;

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

timespec Now() {
    timespec now{};
    posix::sys::ClockGettime(CLOCK_REALTIME, &now);
    return now;
}

// A table's name as a read of the index found it in one parse. A host asks
// for the same table at every lookup with no table name, and the answer
// holds as long as the parse it came from, so it is kept beside the parse.
struct TableNameMemo {
    std::u16string indexSection;
    std::u16string tableKey;
    std::uint32_t cchTableName = 0;
    std::u16string placed; // what the read placed, count units
};

// Table keys are few (one per kind of entry); more are read, not kept.
constexpr std::size_t kMaxTableNameMemos = 8;

struct CachedFile {
    std::string path;
    Stamp stamp;
    // Until when the stamp alone proves the content unchanged (nanoseconds
    // of CLOCK_REALTIME), or one of the two constants above.
    std::int64_t trustedUntil = kNotTrusted;
    std::shared_ptr<const profile::ProfileIndex> index;
    std::uint64_t lastUse = 0;
    // Of index; used and filled with the cache locked.
    std::vector<TableNameMemo> tableNames;

    bool Answers(const Stamp &current) const {
        if (trustedUntil == kNotTrusted || !(stamp == current))
            return false;
        return trustedUntil == kTrustedForGood || Nanoseconds(Now()) < trustedUntil;
    }
};

// A read of a whole file under way. Other readers of the same file wait for
// it rather than read and parse the file themselves.
struct PendingLoad {
    std::string path;
    std::uint64_t started = 0;
    bool finished = false;
    std::shared_ptr<const profile::ProfileIndex> index; // null when it failed
};

struct Cache {
    std::mutex mutex;
    // Signalled whenever a pending load finishes.
    std::condition_variable loaded;
    std::vector<CachedFile> files;
    std::vector<std::shared_ptr<PendingLoad>> pending;
    std::uint64_t clock = 0;
    // The key of the names' hash, chosen once per process.
    profile::HashKey key;
    // What the tests count: whole files read, and files parsed.
    std::atomic<unsigned long> fileReads{0};
    std::atomic<unsigned long> parses{0};

    CachedFile *Find(const std::string &path) {
        for (CachedFile &file : files) {
            if (file.path == path)
                return &file;
        }
        return nullptr;
    }

    std::shared_ptr<PendingLoad> FindPending(const std::string &path) const {
        for (const std::shared_ptr<PendingLoad> &load : pending) {
            if (load->path == path)
                return load;
        }
        return nullptr;
    }

    // Removes what is kept of path; the caller destroys it outside the lock.
    std::shared_ptr<const profile::ProfileIndex> Forget(const std::string &path) {
        for (auto it = files.begin(); it != files.end(); ++it) {
            if (it->path == path) {
                std::shared_ptr<const profile::ProfileIndex> index = std::move(it->index);
                files.erase(it);
                return index;
            }
        }
        return nullptr;
    }

    // Keeps file, the one used last, and the one used before it, whatever
    // their sizes: a host that falls back from one language's file to
    // another's takes turns between two, and must not parse one of them
    // again at every switch. The bounds apply to the others, dropped least
    // recently used first. What is dropped goes to dropped, to be freed
    // outside the lock.
    void Keep(CachedFile file, std::vector<std::shared_ptr<const profile::ProfileIndex>> &dropped) {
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

    // A child process has only the thread that forked: the loads of the
    // others will never finish there, and their waits never end.
    void AfterFork() {
        pending.clear();
        // The condition variable may hold the state of the parent's waiters,
        // which are gone; a new one replaces it (it owns no resources).
        new (&loaded) std::condition_variable;
    }
};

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

namespace {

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
const bool g_cacheMade = (TheCache(), true);

enum class Load { Ok, Missing };

// The cache keeps a file's bytes as they are given it: room that a buffer
// kept for growth would count against the cache's bound, and for a small
// file (a writer keeps room for its edit) would double its cost.
void DropGrowthRoom(profile::Bytes &bytes) {
    bytes.DropSlack(bytes.size() / 8 + 64);
}

// Reads fd from where it stands to its end into bytes, sized for a file of
// size bytes. False when a read fails.
bool ReadToEndForCache(int fd, std::size_t size, profile::Bytes &bytes) {
    // One byte more than the size, so that the end shows without the buffer
    // growing (the cache keeps it as it is); only a file that grew meanwhile
    // needs more.
    bytes.Clear();
    if (!posix::ReadToEnd(fd, size + 1, bytes, UINT32_MAX - 1))
        return false;
    DropGrowthRoom(bytes);
    return true;
}

// Journal: the content came from an in-place write's journal, which holds
// only while it is there. Busy: a journal this user may not read is there.
// Writing: a journal came while the file was read, which may have met it
// half-written.
enum class Attempt { Whole, Journal, Missing, Changed, Busy, Writing };

// One attempt at reading the whole file: Changed when its stamp moved while
// it was read, which leaves what was read in bytes all the same.
Attempt ReadOnce(const std::string &path, profile::Bytes &bytes, Stamp &stamp) {
    // Non-blocking, so that a FIFO put in the file's place cannot hang the
    // read; only regular files are read.
    const posix::Descriptor file(
        posix::sys::Open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat before {};
    if (file.Get() < 0 || posix::sys::Fstat(file.Get(), &before) != 0 || !S_ISREG(before.st_mode) ||
        static_cast<std::uint64_t>(before.st_size) >= UINT32_MAX)
        return Attempt::Missing;
    // No lock holds an in-place write off: its journal, there before it
    // touches the file and until it is done, tells of it.
    std::string journaled;
    posix::ReadCheck check;
    switch (check.Before(file.Get(), path, before, journaled)) {
    case posix::ReadSource::File:
        break;
    case posix::ReadSource::Journal:
        bytes.Clear();
        bytes.Append(journaled);
        stamp = StampOf(before);
        return Attempt::Journal;
    case posix::ReadSource::Busy:
        return Attempt::Busy;
    case posix::ReadSource::Unreadable:
        return Attempt::Missing;
    }
    struct stat after {};
    if (!ReadToEndForCache(file.Get(), static_cast<std::size_t>(before.st_size), bytes) ||
        posix::sys::Fstat(file.Get(), &after) != 0)
        return Attempt::Missing;
    switch (check.After(after)) {
    case posix::ReadSource::File:
        break;
    case posix::ReadSource::Journal:
    case posix::ReadSource::Busy:
        return Attempt::Writing;
    case posix::ReadSource::Unreadable:
        return Attempt::Missing;
    }
    stamp = StampOf(after);
    const bool same =
        StampOf(before) == stamp && static_cast<std::size_t>(after.st_size) == bytes.size();
    return same ? Attempt::Whole : Attempt::Changed;
}

// Reads the whole regular file at path. The stamp is taken before and after
// reading, and a file that changed meanwhile is read again; so is one beside
// a journal this user may not read, for a bounded time. fromJournal tells
// that the content came from a journal.
Load ReadFileContent(const std::string &path, profile::Bytes &bytes, Stamp &stamp, timespec &readAt,
                     bool &fromJournal) {
    const std::int64_t deadline =
        posix::MonotonicMilliseconds() + static_cast<std::int64_t>(posix::ReadWaitMilliseconds());
    Attempt last = Attempt::Changed;
    for (int attempt = 1;; ++attempt) {
        posix::sys::ClockGettime(CLOCK_REALTIME, &readAt);
        last = ReadOnce(path, bytes, stamp);
        fromJournal = last == Attempt::Journal;
        if (last == Attempt::Whole || last == Attempt::Journal)
            return Load::Ok;
        if (last == Attempt::Missing)
            return Load::Missing;
        const bool waiting = last == Attempt::Busy || last == Attempt::Writing;
        if (attempt >= 4 && (!waiting || posix::MonotonicMilliseconds() >= deadline))
            break;
        if (last == Attempt::Busy) {
            const timespec pause = {0, 2000000};
            posix::sys::Nanosleep(&pause);
        }
    }
    // A file that keeps changing under the reader: answer from what was read,
    // whole as far as its stamps tell; its stamp is recent, so the next read
    // looks again. What may be half-written is no answer.
    return last == Attempt::Changed ? Load::Ok : Load::Missing;
}

// The arguments of one read, passed on to the index that answers it. With
// a tableName, section is not given: the index names the table of kind,
// read from the same index.
struct ReadRequest {
    const PelmorChar *section;
    const PelmorChar *key;
    const PelmorChar *defaultValue;
    PelmorChar *destination;
    std::uint32_t cchDestination;
    EntryKind kind = EntryKind::Text;
    PelmorChar (*tableName)[PELMOR_MAX_PATH] = nullptr;

    // memo, when given, holds the table names already read from index.
    std::uint32_t From(const profile::ProfileIndex &index,
                       std::vector<TableNameMemo> *memo = nullptr) const {
        if (tableName == nullptr)
            return index.Read(section, key, defaultValue, destination, cchDestination);
        const auto read = [&index, memo](const PelmorChar *indexSection, const PelmorChar *tableKey,
                                         PelmorChar *name, std::uint32_t cchName) {
            return ReadTableName(index, memo, indexSection, tableKey, name, cchName);
        };
        if (ResolveTable(kind, read, *tableName) != TableName::Whole) {
            destination[0] = 0;
            return 0;
        }
        return index.Read(*tableName, key, defaultValue, destination, cchDestination);
    }

    static std::uint32_t ReadTableName(const profile::ProfileIndex &index,
                                       std::vector<TableNameMemo> *memo,
                                       const PelmorChar *indexSection, const PelmorChar *tableKey,
                                       PelmorChar *name, std::uint32_t cchName) {
        if (memo != nullptr) {
            for (const TableNameMemo &known : *memo) {
                if (known.cchTableName == cchName && known.indexSection == indexSection &&
                    known.tableKey == tableKey) {
                    std::copy(known.placed.begin(), known.placed.end(), name);
                    name[known.placed.size()] = 0;
                    return static_cast<std::uint32_t>(known.placed.size());
                }
            }
        }
        const std::uint32_t count = index.Read(indexSection, tableKey, nullptr, name, cchName);
        if (memo != nullptr && memo->size() < kMaxTableNameMemos)
            memo->push_back({indexSection, tableKey, cchName, {name, count}});
        return count;
    }
    std::uint32_t WithoutFile() const {
        if (tableName == nullptr)
            return profile::ReadWithoutFile(section, key, defaultValue, destination,
                                            cchDestination);
        (*tableName)[0] = 0;
        destination[0] = 0;
        return 0;
    }
};

// Marks a load finished when it goes out of scope, successful or not (an
// allocation may fail), and wakes the readers waiting for it.
class LoadCompletion {
  public:
    LoadCompletion(Cache &cache, std::shared_ptr<PendingLoad> load)
        : cache_(cache), load_(std::move(load)) {}
    LoadCompletion(const LoadCompletion &) = delete;
    LoadCompletion &operator=(const LoadCompletion &) = delete;
    ~LoadCompletion() {
        std::lock_guard<std::mutex> lock(cache_.mutex);
        Finish();
    }
    // With the cache locked.
    void Finish() {
        if (load_->finished)
            return;
        load_->finished = true;
        for (auto it = cache_.pending.begin(); it != cache_.pending.end(); ++it) {
            if (*it == load_) {
                cache_.pending.erase(it);
                break;
            }
        }
        cache_.loaded.notify_all();
    }
    PendingLoad &Load() { return *load_; }

  private:
    Cache &cache_;
    std::shared_ptr<PendingLoad> load_;
};

// Reads and parses the file at path, unless its bytes are those of the index
// known already, and keeps the result. Called without the lock.
std::shared_ptr<const profile::ProfileIndex>
LoadFile(Cache &cache, const std::string &path, std::shared_ptr<const profile::ProfileIndex> known,
         LoadCompletion &completion) {
    CachedFile fresh;
    profile::Bytes bytes(posix::MappedBlocks());
    timespec readAt{};
    ++cache.fileReads;
    bool fromJournal = false;
    if (ReadFileContent(path, bytes, fresh.stamp, readAt, fromJournal) != Load::Ok)
        return nullptr;
    fresh.path = path;
    // A journal's content holds only as long as the journal, which no stamp
    // of the file shows: it is read again at every call.
    fresh.trustedUntil = fromJournal ? kNotTrusted : TrustedUntil(fresh.stamp, readAt);
    // Equal bytes keep the parsed index: a file that was only touched, or
    // read again because its stamp was too recent, costs no parse.
    if (known && bytes == known->bytes()) {
        fresh.index = std::move(known);
    } else {
        known.reset();
        // Not const itself, so that a writer who ends up its only owner may
        // take its tables (IndexOfWritten).
        fresh.index = std::make_shared<profile::ProfileIndex>(std::move(bytes), cache.key);
        ++cache.parses;
    }
    std::shared_ptr<const profile::ProfileIndex> index = fresh.index;
    std::vector<std::shared_ptr<const profile::ProfileIndex>> dropped;
    dropped.reserve(kMaxCachedFiles + 1);
    std::lock_guard<std::mutex> lock(cache.mutex);
    fresh.lastUse = ++cache.clock;
    cache.Keep(std::move(fresh), dropped);
    completion.Load().index = index;
    completion.Finish();
    return index;
}

// Answers a read of the file at path, whose stat gave stamp: from the cache
// when the stamp proves it current, else from the load of another reader
// that began after this read, else by loading the file.
std::uint32_t ReadThroughCache(Cache &cache, const std::string &path, const Stamp &stamp,
                               const ReadRequest &request) {
    std::unique_lock<std::mutex> lock(cache.mutex);
    const std::uint64_t arrival = ++cache.clock;
    for (;;) {
        if (CachedFile *file = cache.Find(path); file != nullptr && file->Answers(stamp)) {
            file->lastUse = ++cache.clock;
            return request.From(*file->index, &file->tableNames);
        }
        const std::shared_ptr<PendingLoad> load = cache.FindPending(path);
        if (!load)
            break;
        cache.loaded.wait(lock, [&] { return load->finished; });
        // A load that began after this read did read the file after it was
        // asked for, so its answer is current for this read.
        if (load->started > arrival && load->index)
            return request.From(*load->index);
    }
    auto load = std::make_shared<PendingLoad>();
    load->path = path;
    load->started = ++cache.clock;
    cache.pending.push_back(load);
    std::shared_ptr<const profile::ProfileIndex> known;
    if (const CachedFile *file = cache.Find(path))
        known = file->index;
    lock.unlock();

    LoadCompletion completion(cache, std::move(load));
    const std::shared_ptr<const profile::ProfileIndex> index =
        LoadFile(cache, path, std::move(known), completion);
    return index ? request.From(*index) : request.WithoutFile();
}

// The UTF-8 form of the file argument. A host reads one file again and
// again, so each thread keeps its last argument and the conversion, and
// converts only a new one; nothing is allocated once the buffers have grown.
struct ConvertedPath {
    std::u16string file;
    std::string path;
    bool valid = false;

    // False for an argument that names no file (see Utf8Path).
    bool Convert(const PelmorChar *argument) {
        std::size_t cch = 0;
        if (argument != nullptr) {
            while (argument[cch] != 0)
                ++cch;
        }
        const auto *units = reinterpret_cast<const char16_t *>(argument);
        if (cch == 0 || file.size() != cch ||
            std::memcmp(file.data(), units, cch * sizeof *units) != 0) {
            file.assign(cch != 0 ? units : u"", cch);
            valid = Utf8Path(argument, path);
        }
        return valid;
    }
};

std::uint32_t ReadFromFile(const ReadRequest &request, const PelmorChar *file) {
    thread_local ConvertedPath converted;
    const bool named = converted.Convert(file);
    const std::string &path = converted.path;
    struct stat status {};
    if (!named || posix::sys::Stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        if (!path.empty())
            ForgetCachedProfile(path);
        return request.WithoutFile();
    }
    return ReadThroughCache(TheCache(), path, StampOf(status), request);
}

} // namespace

bool Utf8Path(const PelmorChar *path, std::string &out) {
    out.clear();
    if (path == nullptr || path[0] == 0)
        return false;
    std::size_t cch = 0;
    while (path[cch] != 0)
        ++cch;
    // Every read converts its path: a reused string stays off the allocator.
    // A lone surrogate has no UTF-8 form, so it names no file.
    return profile::Encode(profile::Encoding::Utf8, path, cch, out, profile::EncodePolicy::Fail);
}

namespace testing {

void CoarsenProfileStamps(std::int64_t tickNanoseconds) {
    g_stampTick.store(tickNanoseconds);
}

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

namespace {

thread_local bool t_lastReadOutOfMemory = false;

// Nothing may escape to the host: without the memory to read the file,
// nothing could be read.
std::uint32_t ReadOrNothing(const ReadRequest &request, const PelmorChar *file) {
    t_lastReadOutOfMemory = false;
    try {
        return ReadFromFile(request, file);
    } catch (...) {
        t_lastReadOutOfMemory = true;
        if (request.tableName != nullptr)
            (*request.tableName)[0] = 0;
        request.destination[0] = 0;
        return 0;
    }
}

} // namespace

bool posix::LastReadRanOutOfMemory() {
    return t_lastReadOutOfMemory;
}

std::uint32_t ReadProfileString(const PelmorChar *section, const PelmorChar *key,
                                const PelmorChar *defaultValue, PelmorChar *destination,
                                std::uint32_t cchDestination, const PelmorChar *file) {
    if (destination == nullptr || cchDestination == 0)
        return 0;
    return ReadOrNothing({section, key, defaultValue, destination, cchDestination}, file);
}

// Both reads are answered from one index, which one stat proved current.
std::uint32_t ReadTableEntry(EntryKind kind, PelmorChar (&tableName)[PELMOR_MAX_PATH],
                             const PelmorChar *key, PelmorChar *destination,
                             std::uint32_t cchDestination, const PelmorChar *file) {
    if (destination == nullptr || cchDestination == 0)
        return 0;
    return ReadOrNothing({nullptr, key, nullptr, destination, cchDestination, kind, &tableName},
                         file);
}

} // namespace pelmor::platform
