// Reading profile files on POSIX systems, with the answers of the Windows
// service. Parsed files are kept in a small process-wide cache, as the
// Windows service keeps its own; every read checks the file with one stat
// first, so no caller can tell that a cache exists.
#include "platform.h"
#include "profile/index.h"
#include "profile_internal.h"
#include "syscalls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace pelmor::platform {
namespace {

// Bounds of the cache: a few resource files are what a process reads.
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

// A file stamped this close to the moment it was read may change again
// within the same tick of the file system's clock, and a stat would not
// tell; such a file is read again at every call until its stamp is clearly
// older. The kernel stamps files from a clock that lags by up to a tick
// (at most 10 ms); a file system that keeps whole seconds (or FAT's two)
// needs more.
bool ClearlyOlder(const Stamp &stamp, const timespec &readAt) {
    const bool wholeSeconds = stamp.modified.tv_nsec == 0 && stamp.changed.tv_nsec == 0;
    const std::int64_t margin = wholeSeconds ? 3000000000 : 20000000;
    const std::int64_t newest = Nanoseconds(stamp.modified) > Nanoseconds(stamp.changed)
                                    ? Nanoseconds(stamp.modified)
                                    : Nanoseconds(stamp.changed);
    return newest + margin < Nanoseconds(readAt);
}

struct CachedFile {
    std::string path;
    Stamp stamp;
    bool trusted = false; // the stamp alone proves the content unchanged
    std::shared_ptr<const profile::ProfileIndex> index;
    std::uint64_t lastUse = 0;
};

struct Cache {
    std::mutex mutex;
    std::vector<CachedFile> files;
    std::uint64_t clock = 0;

    CachedFile *Find(const std::string &path) {
        for (CachedFile &file : files) {
            if (file.path == path)
                return &file;
        }
        return nullptr;
    }

    void Forget(const std::string &path) {
        for (auto it = files.begin(); it != files.end(); ++it) {
            if (it->path == path) {
                files.erase(it);
                return;
            }
        }
    }

    // Keeps file, making room by dropping the least recently used ones.
    void Keep(CachedFile file) {
        Forget(file.path);
        if (file.index->MemoryUse() > kMaxCachedBytes)
            return;
        for (;;) {
            std::size_t bytes = file.index->MemoryUse();
            for (const CachedFile &each : files)
                bytes += each.index->MemoryUse();
            if (files.size() < kMaxCachedFiles && bytes <= kMaxCachedBytes)
                break;
            auto oldest = files.begin();
            for (auto it = files.begin(); it != files.end(); ++it) {
                if (it->lastUse < oldest->lastUse)
                    oldest = it;
            }
            files.erase(oldest);
        }
        files.push_back(std::move(file));
    }
};

// The cache lives as long as the process, like the service it stands for;
// it is never destroyed, so a read from a static destructor still works.
Cache &TheCache() {
    static Cache *cache = new Cache;
    return *cache;
}

enum class Load { Ok, Missing };

// Reads the whole regular file at path. The stamp is taken before and after
// reading, and a file that changed meanwhile is read again.
Load ReadWholeFile(const std::string &path, std::string &bytes, Stamp &stamp, timespec &readAt) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        clock_gettime(CLOCK_REALTIME, &readAt);
        // Non-blocking, so that a FIFO put in the file's place cannot hang
        // the read; only regular files are read.
        const int fd = posix::sys::Open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            return Load::Missing;
        struct stat before {};
        if (posix::sys::Fstat(fd, &before) != 0 || !S_ISREG(before.st_mode) ||
            static_cast<std::uint64_t>(before.st_size) >= UINT32_MAX) {
            posix::sys::Close(fd);
            return Load::Missing;
        }
        // One byte more than the size, so that the end shows without the
        // buffer growing (the cache keeps it as it is); only a file that grew
        // meanwhile needs more.
        bytes.assign(static_cast<std::size_t>(before.st_size) + 1, '\0');
        std::size_t done = 0;
        bool failed = false;
        for (;;) {
            if (done == bytes.size())
                bytes.resize(done + 4096 > UINT32_MAX ? done : done + 4096);
            if (done == bytes.size())
                break;
            const ssize_t got = posix::sys::Read(fd, &bytes[done], bytes.size() - done);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                failed = true;
                break;
            }
            if (got == 0)
                break;
            done += static_cast<std::size_t>(got);
        }
        bytes.resize(done);
        if (bytes.capacity() > done + done / 8 + 64)
            bytes.shrink_to_fit();
        struct stat after {};
        const bool statted = posix::sys::Fstat(fd, &after) == 0;
        posix::sys::Close(fd);
        if (failed || !statted)
            return Load::Missing;
        stamp = StampOf(after);
        if (StampOf(before) == stamp && static_cast<std::size_t>(after.st_size) == done)
            return Load::Ok;
    }
    // A file that keeps changing under the reader: answer from what was read;
    // its stamp is recent, so the next read looks again.
    return Load::Ok;
}

// Answers a read from the cache, or returns false when the cached version of
// the file is not known to be current. Called with the cache locked.
bool AnswerFromCache(Cache &cache, const std::string &path, const Stamp &stamp,
                     const PelmorChar *section, const PelmorChar *key,
                     const PelmorChar *defaultValue, PelmorChar *destination,
                     std::uint32_t cchDestination, std::uint32_t &count) {
    CachedFile *file = cache.Find(path);
    if (file == nullptr || !file->trusted || !(file->stamp == stamp))
        return false;
    file->lastUse = ++cache.clock;
    count = file->index->Read(section, key, defaultValue, destination, cchDestination);
    return true;
}

} // namespace

bool Utf8Path(const PelmorChar *path, std::string &out) {
    out.clear();
    if (path == nullptr || path[0] == 0)
        return false;
    // Sized once for the worst case, three bytes a unit, then trimmed: every
    // read converts its path, so this stays off the allocator.
    std::size_t cch = 0;
    while (path[cch] != 0)
        ++cch;
    out.resize(3 * cch);
    std::size_t at = 0;
    auto put = [&](char32_t byte) { out[at++] = static_cast<char>(byte); };
    for (std::size_t i = 0; i < cch; ++i) {
        char32_t code = static_cast<char16_t>(path[i]);
        if (code < 0x80) {
            put(code);
            continue;
        }
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < cch && path[i + 1] >= 0xDC00 &&
            path[i + 1] <= 0xDFFF) {
            code =
                0x10000 + ((code - 0xD800) << 10) + (static_cast<char16_t>(path[i + 1]) - 0xDC00u);
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            out.clear();
            return false;
        }
        if (code < 0x800) {
            put(0xC0 | code >> 6);
            put(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            put(0xE0 | code >> 12);
            put(0x80 | (code >> 6 & 0x3F));
            put(0x80 | (code & 0x3F));
        } else {
            put(0xF0 | code >> 18);
            put(0x80 | (code >> 12 & 0x3F));
            put(0x80 | (code >> 6 & 0x3F));
            put(0x80 | (code & 0x3F));
        }
    }
    out.resize(at);
    return true;
}

namespace testing {

void CoarsenProfileStamps(std::int64_t tickNanoseconds) {
    g_stampTick.store(tickNanoseconds);
}

} // namespace testing

void ForgetCachedProfile(const std::string &path) {
    Cache &cache = TheCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.Forget(path);
}

std::uint32_t ReadProfileString(const PelmorChar *section, const PelmorChar *key,
                                const PelmorChar *defaultValue, PelmorChar *destination,
                                std::uint32_t cchDestination, const PelmorChar *file) {
    if (destination == nullptr || cchDestination == 0)
        return 0;
    // One buffer per thread, so that converting the path allocates nothing
    // after the first read.
    thread_local std::string path;
    struct stat status {};
    if (!Utf8Path(file, path) || posix::sys::Stat(path.c_str(), &status) != 0 ||
        !S_ISREG(status.st_mode)) {
        if (!path.empty())
            ForgetCachedProfile(path);
        return profile::ReadWithoutFile(section, key, defaultValue, destination, cchDestination);
    }
    Cache &cache = TheCache();
    std::uint32_t count = 0;
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        if (AnswerFromCache(cache, path, StampOf(status), section, key, defaultValue, destination,
                            cchDestination, count))
            return count;
    }

    // Read the file outside the lock, so that other threads' reads of files
    // already cached go on meanwhile.
    CachedFile fresh;
    std::string bytes;
    timespec readAt{};
    if (ReadWholeFile(path, bytes, fresh.stamp, readAt) != Load::Ok)
        return profile::ReadWithoutFile(section, key, defaultValue, destination, cchDestination);
    fresh.path = path;
    fresh.trusted = ClearlyOlder(fresh.stamp, readAt);
    // Equal bytes keep the parsed index: a file that was only touched, or
    // read again because its stamp was too recent, costs no parse. The
    // comparison runs outside the lock.
    std::shared_ptr<const profile::ProfileIndex> known;
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        if (const CachedFile *cached = cache.Find(path))
            known = cached->index;
    }
    if (known && known->bytes() == bytes)
        fresh.index = std::move(known);
    if (!fresh.index)
        fresh.index = std::make_shared<const profile::ProfileIndex>(std::move(bytes));
    const std::shared_ptr<const profile::ProfileIndex> index = fresh.index;
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        fresh.lastUse = ++cache.clock;
        cache.Keep(std::move(fresh));
    }
    return index->Read(section, key, defaultValue, destination, cchDestination);
}

} // namespace pelmor::platform
