// The process-wide cache of parsed profile files, as the Windows service
// keeps its own: what the reader answers from and fills, and what the writer
// plans its edit from and tells of a write. Every read checks the file first,
// with one look at its watch (file_watch.h) where it has one and else with
// one stat, so no caller can tell that a cache exists; a fork leaves the cache
// usable in the child.
#ifndef PELMOR_POSIX_PROFILE_CACHE_H
#define PELMOR_POSIX_PROFILE_CACHE_H

#include "file_times.h"
#include "file_watch.h"
#include "hash_key.h"
#include "profile/buffer.h"
#include "profile/index.h"
#include "write_types.h"

#include <pthread.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelmor::platform::posix {

// Bounds of the cache: a few resource files are what a process reads. The
// two used last stay whatever their sizes (Cache::Keep).
constexpr std::size_t kMaxCachedFiles = 16;

// What identifies one version of a file: a rename over it changes the
// inode, an edit changes the times, and the size catches most of the rest.
struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
};

Stamp StampOf(const struct stat &status);
bool operator==(const Stamp &a, const Stamp &b);
std::int64_t Nanoseconds(const timespec &time);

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

std::int64_t TrustedUntil(const Stamp &stamp, const timespec &readAt);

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

// The table names read from one parse. Readers answer from it at once from
// many threads, with no lock: a memo, once placed in a slot, never changes
// until the parse is dropped, and a slot is taken by one compare-exchange.
class TableNameMemos {
  public:
    TableNameMemos() = default;
    TableNameMemos(const TableNameMemos &) = delete;
    TableNameMemos &operator=(const TableNameMemos &) = delete;
    ~TableNameMemos();

    // The memo of exactly these arguments, or null.
    const TableNameMemo *Find(std::u16string_view indexSection, std::u16string_view tableKey,
                              std::uint32_t cchTableName) const;
    // Keeps memo unless every slot is taken (another thread may have kept
    // the same one meanwhile, which costs a slot, not an answer).
    void Add(std::unique_ptr<TableNameMemo> memo);

  private:
    std::atomic<const TableNameMemo *> slots_[kMaxTableNameMemos] = {};
};

struct CachedFile {
    std::string path;
    Stamp stamp;
    // Until when the stamp alone proves the content unchanged (nanoseconds
    // of CLOCK_REALTIME), or one of the two constants above.
    std::int64_t trustedUntil = kNotTrusted;
    std::shared_ptr<const profile::ProfileIndex> index;
    // The cache's clock when it was last used. Readers that share the
    // files' lock move it, so it is atomic; only its order matters.
    std::shared_ptr<std::atomic<std::uint64_t>> lastUse =
        std::make_shared<std::atomic<std::uint64_t>>(0);
    // Of index; filled by whichever reader reads a table name first.
    std::shared_ptr<TableNameMemos> tableNames = std::make_shared<TableNameMemos>();
    // What tells that the file is unchanged without a stat; null where only a
    // stat can (see FileWatch::Start). It goes with the entry.
    std::shared_ptr<FileWatch> watch;
    // Whether a child of fork dropped the watch it inherited, so that its next
    // read there makes one of its own.
    bool watchDroppedInFork = false;

    std::uint64_t LastUse() const { return lastUse->load(std::memory_order_relaxed); }
    // Whether the stamp of the file now proves this content current.
    bool Answers(const Stamp &current) const;
};

// The lock on the cached files: shared by the readers that answer from
// them, so that threads reading at once do not wait for one another, and
// taken alone to change them. A thread waiting to change them goes before
// readers that come after it, so that a steady stream of lookups from other
// threads cannot hold a new parse off for ever.
//
// Each reader counts itself in a slot of its own thread's, so that readers on
// many processors write no memory in common: one count for all, as a
// reader-writer lock keeps, makes every lookup pass the count's cache line
// from processor to processor, which costs more than a watched lookup. A
// writer raises its flag, then waits until every slot is empty; a reader that
// meets the flag steps back and waits on the writer's mutex.
class FilesLock {
  public:
    FilesLock() = default;
    FilesLock(const FilesLock &) = delete;
    FilesLock &operator=(const FilesLock &) = delete;
    void lock();
    void unlock();
    void lock_shared();
    void unlock_shared();
    // Makes the lock anew, unlocked, in a child process; see AfterFork.
    void Initialise();

  private:
    static constexpr std::size_t kSlots = 64;
    struct alignas(128) Slot {
        std::atomic<std::uint32_t> readers{0};
    };
    static std::size_t ThisThreadsSlot();

    Slot slots_[kSlots];
    alignas(128) std::atomic<bool> writing_{false};
    std::mutex writers_;
};

// A read of a whole file under way. Other readers of the same file wait for
// it rather than read and parse the file themselves.
struct PendingLoad {
    std::string path;
    std::uint64_t started = 0;
    bool finished = false;
    std::shared_ptr<const profile::ProfileIndex> index; // null when it failed
};

// The files change only with both mutex and filesLock held (in that
// order), so either of them lets a thread read them: a reader that finds its
// file current takes filesLock shared, and everything else takes mutex.
struct Cache {
    // First, since its slots are aligned to whole cache lines.
    FilesLock filesLock;
    std::atomic<std::uint64_t> clock{0};
    // What the tests count: whole files read, and files parsed.
    std::atomic<unsigned long> fileReads{0};
    std::atomic<unsigned long> parses{0};
    // The key of the names' hash, chosen once per process.
    profile::HashKey key;
    std::vector<CachedFile> files;
    std::vector<std::shared_ptr<PendingLoad>> pending;
    // The file systems probed for change times that a stat keeps apart
    // from the next change (see WrittenStampHolds), and the answers.
    std::vector<std::pair<dev_t, bool>> probedFileSystems;
    std::mutex mutex;
    // Signalled whenever a pending load finishes.
    std::condition_variable loaded;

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

    // Marks file used now. The file used last is marked already, so the
    // readers of one file, the common case, write nothing shared.
    void Touch(const CachedFile &file) {
        const std::uint64_t now = clock.load(std::memory_order_relaxed);
        if (file.LastUse() != now)
            file.lastUse->store(++clock, std::memory_order_relaxed);
    }

    // Removes what is kept of path; the caller holds mutex and destroys what
    // it returns outside the lock.
    std::shared_ptr<const profile::ProfileIndex> Forget(const std::string &path);

    // Keeps file, the one used last, and the one used before it, whatever
    // their sizes: a host that falls back from one language's file to
    // another's takes turns between two, and must not parse one of them
    // again at every switch. The bounds apply to the others, dropped least
    // recently used first. What is dropped goes to dropped, to be freed
    // outside the lock. The caller holds mutex.
    void Keep(CachedFile file, std::vector<std::shared_ptr<const profile::ProfileIndex>> &dropped);

    // A child process has only the thread that forked: the loads of the
    // others will never finish there, and their waits never end. Its files'
    // watches share the parent's queues, so it drops them, and the next read
    // of each file makes its own.
    void AfterFork();

  private:
    std::shared_ptr<const profile::ProfileIndex> ForgetLocked(const std::string &path);
};

// The one cache of the process, made when the library is loaded.
Cache &TheCache();

// A watch of the file at path, started before its content is read or its
// stamp taken; null where it has none (or the tests turned watches off).
std::shared_ptr<FileWatch> WatchProfileFile(const std::string &path);

// The cache keeps a file's bytes as they are given it: room that a buffer
// kept for growth would count against the cache's bound, and for a small
// file (a writer keeps room for its edit) would double its cost.
void DropGrowthRoom(profile::Bytes &bytes);

} // namespace pelmor::platform::posix

namespace pelmor::platform {

// Drops what the reader keeps of the file at path (the UTF-8 form, exactly as
// Utf8Path gives it), so the next read parses the file again. The reader
// calls it for a path that names no regular file, the writer after a failed
// write and for the file's other name (the one the kernel reached through
// links), and RememberWrittenProfile when it has no memory for the new
// parse. Reads stay correct without it, since every read checks the file,
// but the memory of content that is gone is freed at once.
void ForgetCachedProfile(const std::string &path);

// The reader's parse of the file at path (as ForgetCachedProfile names it)
// when it holds one of exactly content, else null. A writer that read
// content under its lock plans its edit from it, and remembers the write
// through it.
std::shared_ptr<const profile::ProfileIndex> CachedProfileOf(const std::string &path,
                                                             std::string_view content);

// Tells the reader that this process has just written the file at path (as
// ForgetCachedProfile names it), so that it keeps the written bytes parsed
// and the next read costs a stat rather than a read and a parse of the file.
// written.status is the file's, taken once the write is complete: after the
// rename, which moves the change time, and after the last write of an
// in-place one. A renamed file's stamp is trusted at once where the file
// system keeps a change after a stat apart from it and written.sealedStatus
// shows that nobody wrote to the file between the rename and that stat; any
// other stays too recent to trust for a tick. edited, when given, is the parse of the content the
// write edited (from CachedProfileOf): a write of one value then moves its offsets rather than
// parse the file again; when the caller's is the only reference left to it, its tables move to the
// new one. Takes written.bytes. Never throws; without the memory to keep them, the old content is
// forgotten.
void RememberWrittenProfile(const std::string &path, posix::Written &written,
                            const std::shared_ptr<const profile::ProfileIndex> &edited);

namespace testing {

// Makes the cache's bound on the bytes it keeps beyond the two files used
// last the given number of bytes, so that small files show what it keeps;
// 0 restores the usual bound.
void BoundCachedProfileBytes(std::size_t bytes);

// Whether the reader watches the files it keeps for changes (the default) or
// checks each with a stat at every read; the entries kept so far keep theirs.
void WatchProfileFiles(bool on);

// How many descriptors the reader's watches hold: one for each file kept
// with a watch, and this thread's set that asks them.
std::size_t ProfileWatchDescriptors();

// How many times the reader has read a whole file, and how many times it has
// parsed one (a file read again with unchanged bytes is not parsed again),
// over the whole process.
unsigned long ProfileFileReads();
unsigned long ProfileParses();

// The bytes that the reader's cache holds for the file at path (the UTF-8
// form), its content included; 0 when it holds nothing of it.
std::size_t CachedProfileBytes(const std::string &path);

} // namespace testing

} // namespace pelmor::platform

#endif // PELMOR_POSIX_PROFILE_CACHE_H
