// Reading profile files on Linux (POSIX but for linux.h), with the answers of the Windows
// service, through the cache of profile_cache.h. Readers that miss the same
// file at once share one read and parse of it.
#include "companions.h"
#include "descriptor.h"
#include "mapped_blocks.h"
#include "platform.h"
#include "profile/index.h"
#include "profile_cache.h"
#include "profile_visit.h"
#include "read_check.h"
#include "syscalls.h"
#include "tool_services.h"
#include "utf8_path.h"
#include "wait_limit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelmor::platform {
namespace {

using posix::Cache;
using posix::CachedFile;
using posix::PendingLoad;
using posix::Stamp;
using posix::TableNameMemo;

// Reads fd from where it stands to its end into bytes, sized for a file of
// size bytes. False when a read fails.
bool ReadToEndForCache(int fd, std::size_t size, profile::Bytes &bytes) {
    // One byte more than the size, so that the end shows without the buffer
    // growing (the cache keeps it as it is); only a file that grew meanwhile
    // needs more.
    bytes.Clear();
    if (!posix::ReadToEnd(fd, size + 1, bytes, UINT32_MAX - 1))
        return false;
    posix::DropGrowthRoom(bytes);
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
        stamp = posix::StampOf(before);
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
    stamp = posix::StampOf(after);
    const bool same =
        posix::StampOf(before) == stamp && static_cast<std::size_t>(after.st_size) == bytes.size();
    return same ? Attempt::Whole : Attempt::Changed;
}

// Whether this thread's last read gave up on a journal that it could not
// obey within the wait; the tool tells that rather than a missing entry.
thread_local bool t_lastReadWaitedOutJournal = false;

// Reads the whole regular file at path. The stamp is taken before and after
// reading, and a file that changed meanwhile is read again; so is one beside
// a journal this user may not read, for a bounded time. fromJournal tells
// that the content came from a journal. False when there is no content to
// answer from: no regular file, or one that may be half-written.
bool ReadFileContent(const std::string &path, profile::Bytes &bytes, Stamp &stamp, timespec &readAt,
                     bool &fromJournal) {
    const std::int64_t deadline =
        posix::MonotonicMilliseconds() + static_cast<std::int64_t>(posix::WaitLimitMilliseconds());
    Attempt last = Attempt::Changed;
    for (int attempt = 1;; ++attempt) {
        posix::sys::ClockGettime(CLOCK_REALTIME, &readAt);
        last = ReadOnce(path, bytes, stamp);
        fromJournal = last == Attempt::Journal;
        if (last == Attempt::Whole || last == Attempt::Journal)
            return true;
        if (last == Attempt::Missing)
            return false;
        const bool waiting = last == Attempt::Busy || last == Attempt::Writing;
        if (attempt >= 4 && (!waiting || posix::MonotonicMilliseconds() >= deadline))
            break;
        if (last == Attempt::Busy) {
            const timespec pause = {0, 2000000};
            posix::sys::Nanosleep(&pause);
        }
    }
    t_lastReadWaitedOutJournal = last == Attempt::Busy || last == Attempt::Writing;
    // A file that keeps changing under the reader: answer from what was read,
    // whole as far as its stamps tell; its stamp is recent, so the next read
    // looks again. What may be half-written is no answer.
    return last == Attempt::Changed;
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
    // When set, the index itself is handed to it (VisitCurrentProfile).
    const posix::FunctionRef<void(const profile::ProfileIndex &)> *visit = nullptr;

    // memo, when given, holds the table names already read from index.
    std::uint32_t From(const profile::ProfileIndex &index,
                       posix::TableNameMemos *memo = nullptr) const {
        if (visit != nullptr) {
            (*visit)(index);
            return 1;
        }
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
                                       posix::TableNameMemos *memo, const PelmorChar *indexSection,
                                       const PelmorChar *tableKey, PelmorChar *name,
                                       std::uint32_t cchName) {
        const std::u16string_view section = AsView(indexSection);
        const std::u16string_view key = AsView(tableKey);
        if (memo != nullptr) {
            if (const TableNameMemo *known = memo->Find(section, key, cchName)) {
                std::copy(known->placed.begin(), known->placed.end(), name);
                name[known->placed.size()] = 0;
                return static_cast<std::uint32_t>(known->placed.size());
            }
        }
        const std::uint32_t count = index.Read(indexSection, tableKey, nullptr, name, cchName);
        if (memo != nullptr) {
            memo->Add(std::make_unique<TableNameMemo>(TableNameMemo{
                std::u16string(section), std::u16string(key), cchName, {name, count}}));
        }
        return count;
    }

    static std::u16string_view AsView(const PelmorChar *text) {
        const auto *units = reinterpret_cast<const char16_t *>(text);
        return units != nullptr ? std::u16string_view(units) : std::u16string_view();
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
    // Watched before it is read, so that any change from then on is queued.
    fresh.watch = posix::WatchProfileFile(path);
    if (!ReadFileContent(path, bytes, fresh.stamp, readAt, fromJournal))
        return nullptr;
    fresh.path = path;
    // A journal's content holds only as long as the journal, which no stamp
    // of the file shows, nor its watch: it is read again at every call.
    fresh.trustedUntil =
        fromJournal ? posix::kNotTrusted : posix::TrustedUntil(fresh.stamp, readAt);
    if (fresh.watch && !fromJournal)
        fresh.watch->ConfirmFromStart();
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
    dropped.reserve(posix::kMaxCachedFiles + 1);
    std::lock_guard<std::mutex> lock(cache.mutex);
    fresh.lastUse->store(++cache.clock, std::memory_order_relaxed);
    cache.Keep(std::move(fresh), dropped);
    completion.Load().index = index;
    completion.Finish();
    return index;
}

// The watch a read asked before its stat, and what it answered: a stat that
// then shows the cached file current confirms the watch, and the reads after
// it need no stat.
struct AskedWatch {
    std::shared_ptr<posix::FileWatch> watch;
    std::uint64_t since = 1;

    void ConfirmIfOf(const CachedFile &file) const {
        if (watch && file.watch == watch)
            watch->Confirm(since);
    }
};

// Answers a read from the cache when the watch of the cached file proves it
// unchanged, with the files' lock shared. False when it could not; asked
// then holds the watch to confirm after the stat, if the file has one.
bool ReadFromWatched(Cache &cache, const std::string &path, const ReadRequest &request,
                     AskedWatch &asked, bool &droppedInFork, std::uint32_t &count) {
    std::shared_lock<posix::FilesLock> shared(cache.filesLock);
    const CachedFile *file = cache.Find(path);
    droppedInFork = file != nullptr && file->watchDroppedInFork;
    if (file == nullptr || !file->watch)
        return false;
    if (!file->watch->Quiet(asked.since)) {
        asked.watch = file->watch;
        return false;
    }
    cache.Touch(*file);
    count = request.From(*file->index, file->tableNames.get());
    return true;
}

// Gives the file at path the watch that a child of fork started before its
// stat gave stamp, in place of the one it dropped, when that stat shows the
// file kept current. Once only: a watch that cannot be had is not tried again.
void WatchAgainAfterFork(Cache &cache, const std::string &path, const Stamp &stamp,
                         std::shared_ptr<posix::FileWatch> watch) {
    std::lock_guard<std::mutex> lock(cache.mutex);
    std::lock_guard<posix::FilesLock> exclusive(cache.filesLock);
    CachedFile *file = cache.Find(path);
    if (file == nullptr || file->watch || !file->watchDroppedInFork)
        return;
    file->watchDroppedInFork = false;
    if (watch && file->Answers(stamp)) {
        watch->ConfirmFromStart();
        file->watch = std::move(watch);
    }
}

// Answers a read from the cache when the stamp proves the cached file
// current, with the files' lock shared: threads reading at once write
// nothing shared but the lock itself. False when it could not.
bool ReadFromCurrent(Cache &cache, const std::string &path, const Stamp &stamp,
                     const ReadRequest &request, const AskedWatch &asked, std::uint32_t &count) {
    std::shared_lock<posix::FilesLock> shared(cache.filesLock);
    const CachedFile *file = cache.Find(path);
    if (file == nullptr || !file->Answers(stamp))
        return false;
    asked.ConfirmIfOf(*file);
    cache.Touch(*file);
    count = request.From(*file->index, file->tableNames.get());
    return true;
}

// Answers a read of the file at path, whose stat gave stamp: from the cache
// when the stamp proves it current, else from the load of another reader
// that began after this read, else by loading the file.
std::uint32_t ReadThroughCache(Cache &cache, const std::string &path, const Stamp &stamp,
                               const ReadRequest &request, const AskedWatch &asked = {}) {
    std::uint32_t count = 0;
    if (ReadFromCurrent(cache, path, stamp, request, asked, count))
        return count;
    std::unique_lock<std::mutex> lock(cache.mutex);
    const std::uint64_t arrival = ++cache.clock;
    for (;;) {
        if (CachedFile *file = cache.Find(path); file != nullptr && file->Answers(stamp)) {
            asked.ConfirmIfOf(*file);
            cache.Touch(*file);
            return request.From(*file->index, file->tableNames.get());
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
    // The watch of an entry that the new one pushed out of the cache.
    posix::FileWatch::CloseReleased();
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
    Cache &cache = posix::TheCache();
    AskedWatch asked;
    bool droppedInFork = false;
    std::uint32_t count = 0;
    if (named && ReadFromWatched(cache, path, request, asked, droppedInFork, count))
        return count;
    std::shared_ptr<posix::FileWatch> again =
        droppedInFork ? posix::WatchProfileFile(path) : nullptr;
    struct stat status {};
    if (!named || posix::sys::Stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        if (!path.empty())
            ForgetCachedProfile(path);
        return request.WithoutFile();
    }
    const Stamp stamp = posix::StampOf(status);
    if (droppedInFork)
        WatchAgainAfterFork(cache, path, stamp, std::move(again));
    count = ReadThroughCache(cache, path, stamp, request, asked);
    // The watch asked may have gone with its entry meanwhile, and this read
    // hold it last.
    if (asked.watch && asked.watch.use_count() == 1) {
        asked.watch.reset();
        posix::FileWatch::CloseReleased();
    }
    return count;
}

thread_local bool t_lastReadOutOfMemory = false;

// Nothing may escape to the host: without the memory to read the file,
// nothing could be read.
std::uint32_t ReadOrNothing(const ReadRequest &request, const PelmorChar *file) {
    t_lastReadOutOfMemory = false;
    t_lastReadWaitedOutJournal = false;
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

bool posix::VisitCurrentProfile(const std::string &path, const struct stat &status,
                                FunctionRef<void(const profile::ProfileIndex &)> visit) {
    PelmorChar none[1] = {};
    ReadRequest request{nullptr, nullptr, nullptr, none, 1};
    request.visit = &visit;
    return ReadThroughCache(posix::TheCache(), path, posix::StampOf(status), request) != 0;
}

namespace {

// Reads fd into bytes, reserved for size bytes and one more, part by part
// until enough says so or the file ends. False when a read fails.
bool ReadParts(int fd, std::size_t size, profile::Bytes &bytes,
               posix::FunctionRef<bool(std::string_view read, bool whole)> enough) {
    constexpr std::size_t kFirstPart = 64u << 10, kLargestPart = 1u << 20;
    bytes.Clear();
    bytes.Reserve(size + 1);
    for (;;) {
        const std::size_t done = bytes.size();
        if (done == bytes.capacity()) {
            // Only a file that grew while it was read needs more room.
            if (done >= UINT32_MAX - 1)
                return false;
            bytes.Reserve(done + std::max<std::size_t>(done / 2, 4096));
        }
        const std::size_t part =
            std::min(std::clamp(done, kFirstPart, kLargestPart), bytes.capacity() - done);
        const ssize_t got = posix::sys::Read(fd, bytes.data() + done, part);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        bytes.SetSize(done + static_cast<std::size_t>(got));
        if (enough(bytes.view(), got == 0) || got == 0)
            return true;
    }
}

} // namespace

bool posix::ReadAsLookupReads(const PelmorChar *file, profile::Bytes &bytes,
                              FunctionRef<bool(std::string_view read, bool whole)> enough) {
    std::string path;
    if (!Utf8Path(file, path))
        return false;
    // As ReadOnce reads for the cache, but without a second attempt: where
    // this read cannot stand for the library's, the library's lookup tells.
    const posix::Descriptor opened(
        posix::sys::Open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat before {};
    if (opened.Get() < 0 || posix::sys::Fstat(opened.Get(), &before) != 0 ||
        !S_ISREG(before.st_mode) || static_cast<std::uint64_t>(before.st_size) >= UINT32_MAX)
        return false;
    std::string journaled;
    posix::ReadCheck check;
    if (check.Before(opened.Get(), path, before, journaled) != posix::ReadSource::File)
        return false;
    // The lookup's own blocks, which a large file fills with few faults.
    bytes = profile::Bytes(posix::MappedBlocks());
    struct stat after {};
    if (!ReadParts(opened.Get(), static_cast<std::size_t>(before.st_size), bytes, enough) ||
        posix::sys::Fstat(opened.Get(), &after) != 0 ||
        check.After(after) != posix::ReadSource::File)
        return false;
    // The first bytes are those of one version of the file only where its
    // stamp held while they were read.
    return posix::StampOf(before) == posix::StampOf(after) && before.st_size == after.st_size;
}

bool posix::LastReadRanOutOfMemory() {
    return t_lastReadOutOfMemory;
}

bool posix::LastReadWaitedOutJournal() {
    return t_lastReadWaitedOutJournal;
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
