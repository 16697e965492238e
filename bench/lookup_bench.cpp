// What a host pays per lookup and per write, beside the honest floor (what
// the operating system charges for checking or replacing the file), beside
// two INI libraries a Linux user might pick instead, and on the files and
// directories where a cache or a writer could fall off a cliff. Every lookup
// takes its key at random from the whole table; scripts/bench.sh runs each
// benchmark several times and prints the medians as ratios.
#include "pelmor.h"
#include "profile_cache.h"
#include "support/text.h"

// Debian's build of SimpleIni is the ICU one.
#define SI_CONVERT_ICU
#include <SimpleIni.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <ini.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

using pelmor::test::P;
using pelmor::test::T;
using pelmor::test::Text;
namespace fs = std::filesystem;

// The scratch directory of the run, removed when the run ends.
struct Scratch {
    fs::path root;
    Scratch() {
        root = fs::temp_directory_path() / ("pelmor-bench-" + std::to_string(getpid()));
        fs::create_directories(root);
    }
    ~Scratch() {
        std::error_code error;
        fs::remove_all(root, error);
    }
};

const fs::path &ScratchDirectory() {
    static Scratch scratch;
    return scratch.root;
}

// Stamps a file long ago, as a file that was not just written is; its
// change time, which no call can set, becomes old enough by itself.
void StampLongAgo(const std::string &path) {
    const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

std::string EntryKey(long i) {
    return "TEXT_" + std::to_string(i);
}

const char *const kHeader = "; benchmark resource file\n[INFO]\nMAIN_STRING_TABLE=TEXTS\n"
                            "MAIN_BITMAP_TABLE=BITMAPS\nMAIN_ICON_TABLE=ICONS\n"
                            "MAIN_FILE_TABLE=FILES\n\n[TEXTS]\n";

void WriteResources(const std::string &path, long entries) {
    std::ofstream out(path, std::ios::binary);
    out << kHeader;
    for (long i = 0; i < entries; ++i)
        out << EntryKey(i) << "=The text of entry number " << i << ", with a %s placeholder\n";
}

// A resource file of the given number of text entries in directory (the
// scratch directory unless given), made once.
const std::string &ResourceFile(long entries, const std::string &kind = "plain") {
    static std::map<std::string, std::string> files;
    const std::string name = kind + "-" + std::to_string(entries) + ".ini";
    auto found = files.find(name);
    if (found != files.end())
        return found->second;
    const fs::path directory = ScratchDirectory() / kind;
    fs::create_directories(directory);
    const std::string path = (directory / name).string();
    WriteResources(path, entries);
    StampLongAgo(path);
    return files.emplace(name, path).first->second;
}

// Keys drawn at random (a fixed seed, so every contender gets the same
// sequence) from the whole table.
std::vector<std::string> RandomKeys(long entries) {
    std::mt19937 random(12345); // NOLINT(cert-msc32-c,cert-msc51-cpp): the same keys for all
    std::uniform_int_distribution<long> pick(0, entries - 1);
    std::vector<std::string> keys(4096);
    for (std::string &key : keys)
        key = EntryKey(pick(random));
    return keys;
}

std::vector<Text> WideKeys(const std::vector<std::string> &keys) {
    std::vector<Text> wide;
    wide.reserve(keys.size());
    for (const std::string &key : keys)
        wide.push_back(T(key));
    return wide;
}

// Runs operation once per iteration; a failed one ends the benchmark.
template <typename Operation>
void Loop(benchmark::State &state, Operation &operation, const char *failure) {
    for (auto _ : state) {
        if (!operation()) {
            state.SkipWithError(failure);
            break;
        }
    }
}

// The floor of a fresh lookup with no table name: the two reads, of the
// index and of the entry, each check the file once.
class TwoStats {
  public:
    explicit TwoStats(std::string file) : file_(std::move(file)) {}
    bool operator()() const {
        struct stat info {};
        return stat(file_.c_str(), &info) == 0 && stat(file_.c_str(), &info) == 0;
    }

  private:
    std::string file_;
};

// Lookups with no table name, each of a key drawn at random. The first
// lookup, which reads the file, is made at once, so the timed ones find it
// cached.
class Lookups {
  public:
    Lookups(const std::string &file, long entries)
        : path_(T(file)), keys_(WideKeys(RandomKeys(entries))) {
        resources_.SetResFilePath(P(path_));
        resources_.ReleaseString(resources_.LoadStringW(nullptr, P(keys_[0])));
    }
    bool operator()() {
        PelmorChar *text = resources_.LoadStringW(nullptr, P(keys_[next_++ % keys_.size()]));
        if (text == nullptr)
            return false;
        resources_.ReleaseString(text);
        return true;
    }

  private:
    Text path_;
    std::vector<Text> keys_;
    CPelmor resources_;
    std::size_t next_ = 0;
};

void BM_TwoStatCalls(benchmark::State &state) {
    TwoStats twoStats(ResourceFile(state.range(0)));
    Loop(state, twoStats, "stat failed");
}

void LoadStringLoop(benchmark::State &state, const std::string &file, long entries) {
    Lookups lookups(file, entries);
    Loop(state, lookups, "lookup failed");
}

void BM_PelmorLoadString(benchmark::State &state) {
    LoadStringLoop(state, ResourceFile(state.range(0)), state.range(0));
}

// A file whose modification time lies a day ahead, as an unpacked archive
// or a clock set right again leaves it.
void BM_PelmorLoadStringFutureStamp(benchmark::State &state) {
    const std::string &path = ResourceFile(state.range(0), "future");
    const timespec ahead{time(nullptr) + 86400, 0};
    const timespec times[2] = {ahead, ahead};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    LoadStringLoop(state, path, state.range(0));
}

struct InihSearch {
    std::string table;
    const char *key;
    std::string value;
};

int InihHandler(void *user, const char *section, const char *name, const char *value) {
    auto *search = static_cast<InihSearch *>(user);
    if (search->table.empty() && strcasecmp(section, "INFO") == 0 &&
        strcasecmp(name, "MAIN_STRING_TABLE") == 0)
        search->table = value;
    else if (!search->table.empty() && strcasecmp(section, search->table.c_str()) == 0 &&
             strcasecmp(name, search->key) == 0)
        search->value = value;
    return 1;
}

// inih has no cache: a host using it to stay fresh parses the file per lookup.
void BM_InihParsePerLookup(benchmark::State &state) {
    const std::string &path = ResourceFile(state.range(0));
    const std::vector<std::string> keys = RandomKeys(state.range(0));
    std::size_t next = 0;
    for (auto _ : state) {
        InihSearch search{std::string(), keys[next++ % keys.size()].c_str(), std::string()};
        ini_parse(path.c_str(), InihHandler, &search);
        if (search.value.empty()) {
            state.SkipWithError("lookup failed");
            break;
        }
        benchmark::DoNotOptimize(search.value.data());
    }
}

bool SimpleIniLookup(CSimpleIniA &ini, const std::string &key) {
    const char *table = ini.GetValue("INFO", "MAIN_STRING_TABLE");
    const char *value = table != nullptr ? ini.GetValue(table, key.c_str()) : nullptr;
    benchmark::DoNotOptimize(value);
    return value != nullptr;
}

// SimpleIni loaded once: fast, but it never sees a change of the file.
void BM_SimpleIniLoadedOnce(benchmark::State &state) {
    const std::string &path = ResourceFile(state.range(0));
    const std::vector<std::string> keys = RandomKeys(state.range(0));
    CSimpleIniA ini;
    ini.LoadFile(path.c_str());
    std::size_t next = 0;
    for (auto _ : state) {
        if (!SimpleIniLookup(ini, keys[next++ % keys.size()])) {
            state.SkipWithError("lookup failed");
            break;
        }
    }
}

// SimpleIni as a host would use it to stay fresh: one stat per lookup, and
// a reload when the file's stamp moved (it does not here).
void BM_SimpleIniStatPerLookup(benchmark::State &state) {
    const std::string &path = ResourceFile(state.range(0));
    const std::vector<std::string> keys = RandomKeys(state.range(0));
    CSimpleIniA ini;
    ini.LoadFile(path.c_str());
    struct stat loaded {};
    stat(path.c_str(), &loaded);
    std::size_t next = 0;
    for (auto _ : state) {
        struct stat now {};
        stat(path.c_str(), &now);
        if (now.st_mtim.tv_nsec != loaded.st_mtim.tv_nsec ||
            now.st_mtim.tv_sec != loaded.st_mtim.tv_sec || now.st_size != loaded.st_size ||
            now.st_ino != loaded.st_ino) {
            ini.Reset();
            ini.LoadFile(path.c_str());
            loaded = now;
        }
        if (!SimpleIniLookup(ini, keys[next++ % keys.size()])) {
            state.SkipWithError("lookup failed");
            break;
        }
    }
}

// SaveString of a new value for a key drawn at random, with the table name
// or without.
class Saves {
  public:
    Saves(const std::string &file, long entries, bool giveTable)
        : path_(T(file)), table_(T("TEXTS")), keys_(WideKeys(RandomKeys(entries))),
          giveTable_(giveTable) {
        resources_.SetResFilePath(P(path_));
        // A host reads its file before it writes to it. Without that read,
        // the first write walks and parses a file the cache does not hold,
        // and a run of the largest files makes only two or three writes.
        resources_.ReleaseString(resources_.LoadStringW(nullptr, P(keys_[0])));
    }
    bool operator()() {
        Text value = T("A changed text, number " + std::to_string(serial_));
        Text &key = keys_[static_cast<std::size_t>(serial_++) % keys_.size()];
        return resources_.SaveString(giveTable_ ? P(table_) : nullptr, P(key), P(value)) != 0;
    }

  private:
    // Counted across every run, so that every write changes the file: a
    // write of the value already there changes nothing.
    static inline long serial_ = 0;
    Text path_;
    Text table_;
    std::vector<Text> keys_;
    bool giveTable_;
    CPelmor resources_;
};

// The floor of any atomic, durable replacement of a file of the same size:
// write a new file, flush it, rename it over the old one, flush the
// directory.
class AtomicReplacement {
  public:
    AtomicReplacement(long entries, const char *directoryName) {
        std::ifstream in(ResourceFile(entries), std::ios::binary);
        bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        directory_ = ScratchDirectory() / directoryName;
        fs::create_directories(directory_);
        path_ = (directory_ / "floor.ini").string();
        temporary_ = path_ + ".tmp";
    }
    bool operator()() const {
        const int fd = open(temporary_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        const bool written =
            write(fd, bytes_.data(), bytes_.size()) == static_cast<ssize_t>(bytes_.size()) &&
            fsync(fd) == 0;
        close(fd);
        if (!written || rename(temporary_.c_str(), path_.c_str()) != 0)
            return false;
        const int dir = open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        fsync(dir);
        close(dir);
        return true;
    }

  private:
    std::string bytes_;
    fs::path directory_;
    std::string path_, temporary_;
};

void SaveStringLoop(benchmark::State &state, const std::string &file, bool giveTable) {
    Saves saves(file, state.range(0), giveTable);
    Loop(state, saves, "write failed");
}

// Files of their own, so that no lookup benchmark times a file just written,
// whose stamp is too recent to trust.
void BM_PelmorSaveString(benchmark::State &state) {
    SaveStringLoop(state, ResourceFile(state.range(0), "written"), true);
}

void BM_PelmorSaveStringNoTable(benchmark::State &state) {
    SaveStringLoop(state, ResourceFile(state.range(0), "written"), false);
}

// A file of two names is written in place, behind its journal, as a group
// member's write of a shared file is.
const std::string &InPlaceFile(long entries) {
    const std::string &path = ResourceFile(entries, "in-place");
    std::error_code exists;
    fs::create_hard_link(path, path + ".second", exists);
    return path;
}

void BM_PelmorSaveStringInPlace(benchmark::State &state) {
    SaveStringLoop(state, InPlaceFile(state.range(0)), true);
}

// A write in place and the next read, which reads the file whole again.
void BM_PelmorSaveStringInPlaceThenLoad(benchmark::State &state) {
    const std::string &path = InPlaceFile(state.range(0));
    Saves saves(path, state.range(0), true);
    CPelmor reader;
    Text file = T(path), table = T("TEXTS"), key = T(EntryKey(0));
    reader.SetResFilePath(P(file));
    for (auto _ : state) {
        PelmorChar *text = nullptr;
        if (!saves() || (text = reader.LoadStringW(P(table), P(key))) == nullptr) {
            state.SkipWithError("write or read failed");
            break;
        }
        reader.ReleaseString(text);
    }
}

void BM_AtomicReplaceFloor(benchmark::State &state) {
    const AtomicReplacement floor(state.range(0), "floor");
    Loop(state, floor, "replacement failed");
}

// ---- Paired measurements ----
//
// A stat or a flush takes as long as the machine's load at that moment, and
// the load drifts over seconds on a shared machine, so two benchmarks run
// apart can differ by more than what they measure. A paired benchmark runs
// both sides alternately, in rounds short against that drift, and reports
// the ratio of their times as the counter "ratio": each side meets the same
// moments of load.

using Clock = std::chrono::steady_clock;

template <typename Measured, typename Floor>
void Paired(benchmark::State &state, Measured &measured, Floor &floor, int roundLength) {
    Clock::duration measuredTime{}, floorTime{};
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        bool ok = true;
        for (int i = 0; i < roundLength && ok; ++i)
            ok = measured();
        const Clock::time_point middle = Clock::now();
        for (int i = 0; i < roundLength && ok; ++i)
            ok = floor();
        const Clock::time_point end = Clock::now();
        if (!ok) {
            state.SkipWithError("an operation failed");
            break;
        }
        measuredTime += middle - start;
        floorTime += end - middle;
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    if (floorTime.count() > 0)
        state.counters["ratio"] = std::chrono::duration<double>(measuredTime).count() /
                                  std::chrono::duration<double>(floorTime).count();
}

// A lookup with no table name, against two stat calls of the same file.
void BM_PairedLoadStringOverTwoStats(benchmark::State &state) {
    const std::string &file = ResourceFile(state.range(0));
    Lookups lookups(file, state.range(0));
    const TwoStats twoStats(file);
    Paired(state, lookups, twoStats, 256);
}

// The same lookups with the file kept with its watch (range 1 is 1), and with
// watches off (0), so checked with a stat at every lookup, as on a network or
// FUSE file system. Each side has a file of its own, kept afresh.
void BM_PairedLoadStringOverTwoStatsByWatch(benchmark::State &state) {
    const bool watched = state.range(1) != 0;
    const std::string &file = ResourceFile(state.range(0), watched ? "watched" : "unwatched");
    if (watched && pelmor::platform::posix::WatchProfileFile(file) == nullptr) {
        state.SkipWithError("no watch to be had for the scratch directory");
        return;
    }
    pelmor::platform::testing::WatchProfileFiles(watched);
    pelmor::platform::ForgetCachedProfile(file);
    Lookups lookups(file, state.range(0));
    pelmor::platform::testing::WatchProfileFiles(true);
    const TwoStats twoStats(file);
    Paired(state, lookups, twoStats, 256);
}

// A host that falls back from one language's file to another's: lookups
// that take turns between two large files (range 0 and range 1 entries),
// against two stat calls of the first. Each switch that found the other file
// dropped from the cache would parse it again.
class AlternatingLookups {
  public:
    AlternatingLookups(long firstEntries, long secondEntries)
        : first_(ResourceFile(firstEntries, "alternating-first"), firstEntries),
          second_(ResourceFile(secondEntries, "alternating-second"), secondEntries) {}
    bool operator()() { return (turn_ = !turn_) ? first_() : second_(); }

  private:
    Lookups first_;
    Lookups second_;
    bool turn_ = false;
};

void BM_PairedAlternatingFilesOverTwoStats(benchmark::State &state) {
    AlternatingLookups lookups(state.range(0), state.range(1));
    const TwoStats twoStats(ResourceFile(state.range(0), "alternating-first"));
    Paired(state, lookups, twoStats, 256);
}

// Lookups from several threads at once, each thread with its own CPelmor
// and the same file, against two stat calls of that file from as many
// threads. A round times threads lookups (or stat pairs) per thread, from
// the moment all threads are ready to the moment the last one is done; the
// per-thread throughput at threads threads over that at one thread is the
// scaling of each side, and "ratio" is Pelmor's scaling over the stats'.
// The four kinds of round take turns, so that each meets the same load.
class ThreadRounds {
  public:
    explicit ThreadRounds(std::size_t threads) : threads_(threads) {}

    // Runs operationPerThread(t) on each of threads threads; returns the
    // seconds from the common start to the last one's end.
    template <typename MakeOperation>
    double Round(std::size_t threads, const MakeOperation &makeOperation) const {
        std::atomic<std::size_t> ready{0};
        std::atomic<bool> go{false};
        std::atomic<bool> ok{true};
        std::vector<Clock::time_point> ends(threads);
        Clock::time_point start;
        std::vector<std::thread> workers;
        for (std::size_t t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                auto operation = makeOperation(t);
                ready.fetch_add(1);
                while (!go.load(std::memory_order_acquire)) {
                }
                for (int i = 0; i < kPerThread; ++i) {
                    if (!operation()) {
                        ok = false;
                        break;
                    }
                }
                ends[t] = Clock::now();
            });
        }
        while (ready.load() < threads) {
        }
        start = Clock::now();
        go.store(true, std::memory_order_release);
        for (std::thread &worker : workers)
            worker.join();
        Clock::time_point last = start;
        for (const Clock::time_point &end : ends)
            last = std::max(last, end);
        return ok ? std::chrono::duration<double>(last - start).count() : -1;
    }

    std::size_t threads() const { return threads_; }
    static constexpr int kPerThread = 4000;

  private:
    std::size_t threads_;
};

void BM_PairedThreadScalingOverTwoStats(benchmark::State &state) {
    const auto threads = static_cast<std::size_t>(state.range(0));
    const long entries = state.range(1);
    const std::string &file = ResourceFile(entries, "threads");
    const ThreadRounds rounds(threads);
    const auto lookups = [&](std::size_t) { return Lookups(file, entries); };
    const auto stats = [&](std::size_t) { return TwoStats(file); };
    double lookupsAlone = 0, lookupsTogether = 0, statsAlone = 0, statsTogether = 0;
    for (auto _ : state) {
        const double times[4] = {rounds.Round(1, lookups), rounds.Round(1, stats),
                                 rounds.Round(threads, lookups), rounds.Round(threads, stats)};
        if (*std::min_element(std::begin(times), std::end(times)) <= 0) {
            state.SkipWithError("an operation failed");
            break;
        }
        lookupsAlone += times[0];
        statsAlone += times[1];
        lookupsTogether += times[2];
        statsTogether += times[3];
        state.SetIterationTime(times[0] + times[1] + times[2] + times[3]);
    }
    if (lookupsTogether > 0 && statsTogether > 0) {
        const double lookupScaling = lookupsAlone / lookupsTogether;
        const double statScaling = statsAlone / statsTogether;
        state.counters["pelmor_scaling"] = lookupScaling;
        state.counters["stat_scaling"] = statScaling;
        state.counters["ratio"] = lookupScaling / statScaling;
    }
}

// The lookups right after this process's SaveString, against steady ones
// of the same file: each round writes a value (untimed), times the first
// lookup after it and the 63 after that, then 64 lookups of a file written
// long ago. "first_ratio" and "next_ratio" are the first and the next ones
// over a steady lookup. One round in three times two stat calls of the
// written file instead of the first lookup ("first_two_stats_ratio", the
// kernel's first look at a file just renamed into place), and one in three
// the first lookup of the file written long ago ("first_unwritten_ratio":
// what the write costs the next lookup of any file, whose memory the write's
// traffic and its flush's sleep left cold).
void BM_PairedLookupsAfterWriteOverSteady(benchmark::State &state) {
    const long entries = state.range(0);
    const std::string &file = ResourceFile(entries, "after-write");
    Saves saves(file, entries, true);
    Lookups afterWrite(file, entries);
    const TwoStats twoStats(file);
    Lookups steady(ResourceFile(entries), entries);
    constexpr int kNext = 63;
    Clock::duration first{}, firstStats{}, firstUnwritten{}, next{}, still{};
    long round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const bool saved = saves();
        state.ResumeTiming();
        const long kind = round++ % 3;
        const Clock::time_point start = Clock::now();
        bool ok = saved && (kind == 0 ? afterWrite() : kind == 1 ? twoStats() : steady());
        const Clock::time_point afterFirst = Clock::now();
        for (int i = 0; i < kNext && ok; ++i)
            ok = afterWrite();
        const Clock::time_point afterNext = Clock::now();
        for (int i = 0; i < kNext + 1 && ok; ++i)
            ok = steady();
        const Clock::time_point end = Clock::now();
        if (!ok) {
            state.SkipWithError("a write or a lookup failed");
            break;
        }
        (kind == 0 ? first : kind == 1 ? firstStats : firstUnwritten) += afterFirst - start;
        next += afterNext - afterFirst;
        still += end - afterNext;
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    const double rounds = static_cast<double>(state.iterations());
    const double steadyEach = std::chrono::duration<double>(still).count() / rounds / (kNext + 1);
    if (steadyEach > 0 && rounds >= 3) {
        const double third = rounds / 3;
        const auto share = [&](Clock::duration time) {
            return std::chrono::duration<double>(time).count() / third / steadyEach;
        };
        state.counters["first_ratio"] = share(first);
        state.counters["first_two_stats_ratio"] = share(firstStats);
        state.counters["first_unwritten_ratio"] = share(firstUnwritten);
        state.counters["next_ratio"] =
            std::chrono::duration<double>(next).count() / rounds / kNext / steadyEach;
    }
}

// SaveString with a table name (range 1 is 1) or without, against the floor.
void BM_PairedSaveStringOverFloor(benchmark::State &state) {
    Saves saves(ResourceFile(state.range(0), "paired-written"), state.range(0),
                state.range(1) != 0);
    const AtomicReplacement floor(state.range(0), "paired-floor");
    Paired(state, saves, floor, 1);
}

// SaveString of a file written in place (it has two names), against the
// floor of a replacement of the same size.
void BM_PairedSaveStringInPlaceOverFloor(benchmark::State &state) {
    Saves saves(InPlaceFile(state.range(0)), state.range(0), true);
    const AtomicReplacement floor(state.range(0), "paired-in-place-floor");
    Paired(state, saves, floor, 1);
}

// The same write beside 20,000 unrelated files, and in a directory of its own.
void BM_SaveStringCrowdedDirectory(benchmark::State &state) {
    const std::string &path = ResourceFile(state.range(0), "crowded");
    static bool filled = false;
    if (!filled) {
        const fs::path directory = fs::path(path).parent_path();
        for (int i = 0; i < 20000; ++i)
            std::ofstream(directory / ("unrelated-" + std::to_string(i) + ".txt")) << i;
        filled = true;
    }
    SaveStringLoop(state, path, true);
}

void BM_SaveStringEmptyDirectory(benchmark::State &state) {
    SaveStringLoop(state, ResourceFile(state.range(0), "alone"), true);
}

// FNV-1a over the (lower-case ASCII) units of a name: the hash that the
// reader once used, against which the crafted file is built.
std::uint32_t Fnv1a(const std::string &text, std::uint32_t hash = 2166136261u) {
    for (const char unit : text)
        hash = (hash ^ static_cast<unsigned char>(unit)) * 16777619u;
    return hash;
}

// 65,536 keys of 64 characters whose FNV-1a hashes are all equal: sixteen
// pairs of colliding four-character blocks, each pair found by a birthday
// search from the state that the blocks before it leave. Any choice of one
// block from each pair gives the same hash.
std::vector<std::string> CraftedKeys() {
    const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::vector<std::pair<std::string, std::string>> pairs;
    std::uint32_t state = 2166136261u;
    for (int stage = 0; stage < 16; ++stage) {
        std::unordered_map<std::uint32_t, std::string> seen;
        for (std::uint32_t n = 0;; ++n) {
            std::string block(4, 'a');
            for (int i = 0, rest = static_cast<int>(n); i < 4; ++i, rest /= 36)
                block[static_cast<std::size_t>(i)] = alphabet[rest % 36];
            const std::uint32_t next = Fnv1a(block, state);
            auto [it, inserted] = seen.emplace(next, block);
            if (!inserted && it->second != block) {
                pairs.emplace_back(it->second, block);
                state = next;
                break;
            }
        }
    }
    std::vector<std::string> keys;
    for (std::uint32_t choice = 0; choice < (1u << 16); ++choice) {
        std::string key;
        for (int stage = 0; stage < 16; ++stage)
            key += (choice >> stage & 1) != 0 ? pairs[stage].second : pairs[stage].first;
        keys.push_back(key);
    }
    return keys;
}

// As many keys of the same length, drawn at random.
std::vector<std::string> RandomLongKeys() {
    const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::mt19937 random(54321); // NOLINT(cert-msc32-c,cert-msc51-cpp): the same file every run
    std::vector<std::string> keys(1u << 16, std::string(64, 'a'));
    for (std::string &key : keys) {
        for (char &unit : key)
            unit = alphabet[random() % 36];
    }
    return keys;
}

struct KeyedFile {
    std::string path;
    std::vector<std::string> keys;
};

const KeyedFile &KeyFile(bool crafted) {
    static std::map<bool, KeyedFile> files;
    auto found = files.find(crafted);
    if (found != files.end())
        return found->second;
    KeyedFile file;
    file.keys = crafted ? CraftedKeys() : RandomLongKeys();
    const fs::path directory = ScratchDirectory() / "keys";
    fs::create_directories(directory);
    file.path = (directory / (crafted ? "crafted.ini" : "random.ini")).string();
    std::ofstream out(file.path, std::ios::binary);
    out << kHeader;
    for (std::size_t i = 0; i < file.keys.size(); ++i)
        out << file.keys[i] << "=The text of entry number " << i + 100000 << "\n";
    return files.emplace(crafted, std::move(file)).first->second;
}

// The first lookup of a file whose 65,536 keys all share one FNV-1a hash,
// beside one of random keys of the same size: each lookup reads and parses
// the file afresh.
void FirstLookupLoop(benchmark::State &state, bool crafted) {
    const KeyedFile &file = KeyFile(crafted);
    std::uint32_t first = Fnv1a(file.keys[0]);
    std::size_t sharing = 0;
    for (const std::string &key : file.keys)
        sharing += Fnv1a(key) == first ? 1 : 0;
    state.counters["keys_sharing_one_fnv1a_hash"] = static_cast<double>(sharing);
    state.counters["file_bytes"] = static_cast<double>(fs::file_size(file.path));
    Text path = T(file.path);
    Text table = T("TEXTS");
    std::vector<Text> keys = WideKeys(file.keys);
    std::mt19937 random(777); // NOLINT(cert-msc32-c,cert-msc51-cpp): the same keys every run
    CPelmor resources;
    resources.SetResFilePath(P(path));
    for (auto _ : state) {
        state.PauseTiming();
        pelmor::platform::ForgetCachedProfile(file.path);
        Text &key = keys[random() % keys.size()];
        state.ResumeTiming();
        PelmorChar *text = resources.LoadStringW(P(table), P(key));
        if (text == nullptr) {
            state.SkipWithError("lookup failed");
            break;
        }
        resources.ReleaseString(text);
    }
}

void BM_FirstLookupCraftedKeys(benchmark::State &state) {
    FirstLookupLoop(state, true);
}

void BM_FirstLookupRandomKeys(benchmark::State &state) {
    FirstLookupLoop(state, false);
}

// What a program pays to have a file's bytes in memory: one read of the
// whole file into a buffer of its size. With fresh set the buffer is new
// each time, as for a program that reads the file once, and the kernel
// faults in (and zeroes) its pages during the read; otherwise the one buffer
// is used again, its pages already there, which is the floor of the copy
// alone.
class WholeFileRead {
  public:
    WholeFileRead(std::string path, bool fresh) : path_(std::move(path)), fresh_(fresh) {}
    WholeFileRead(const WholeFileRead &) = delete;
    WholeFileRead &operator=(const WholeFileRead &) = delete;
    ~WholeFileRead() { std::free(kept_); }

    bool operator()() {
        const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        if (fd < 0 || fstat(fd, &info) != 0) {
            if (fd >= 0)
                close(fd);
            return false;
        }
        const auto size = static_cast<std::size_t>(info.st_size) + 1;
        char *buffer = fresh_ ? static_cast<char *>(std::malloc(size)) : Kept(size);
        std::size_t done = 0;
        for (ssize_t got = 1; buffer != nullptr && done < size && got > 0; done += got)
            got = std::max<ssize_t>(read(fd, buffer + done, size - done), 0);
        benchmark::DoNotOptimize(buffer);
        if (fresh_)
            std::free(buffer);
        close(fd);
        return done + 1 == size;
    }

  private:
    char *Kept(std::size_t size) {
        if (size > keptSize_) {
            std::free(kept_);
            kept_ = static_cast<char *>(std::malloc(size));
            keptSize_ = kept_ != nullptr ? size : 0;
            if (kept_ != nullptr)
                std::memset(kept_, 1, size);
        }
        return kept_;
    }

    std::string path_;
    bool fresh_;
    char *kept_ = nullptr;
    std::size_t keptSize_ = 0;
};

// The first lookup of a large file that the cache does not hold (a read and
// a parse of it), against reading the file into a buffer, fresh and reused
// (WholeFileRead), taking turns. The file is in the kernel's page cache, as
// a file just read or written is. "ratio" is over the reused buffer, the
// stricter floor; "ratio_fresh_buffer" over the fresh one.
void BM_PairedColdFirstLookupOverRead(benchmark::State &state) {
    const std::string &file = ResourceFile(state.range(0), "cold");
    Text path = T(file);
    std::vector<Text> keys = WideKeys(RandomKeys(state.range(0)));
    std::size_t next = 0;
    CPelmor resources;
    resources.SetResFilePath(P(path));
    WholeFileRead fresh(file, true), reused(file, false);
    Clock::duration lookupTime{}, freshTime{}, reusedTime{};
    for (auto _ : state) {
        pelmor::platform::ForgetCachedProfile(file);
        const Clock::time_point start = Clock::now();
        PelmorChar *text = resources.LoadStringW(nullptr, P(keys[next++ % keys.size()]));
        const Clock::time_point looked = Clock::now();
        const bool freshRead = fresh();
        const Clock::time_point freshDone = Clock::now();
        const bool reusedRead = reused();
        const Clock::time_point end = Clock::now();
        resources.ReleaseString(text);
        if (text == nullptr || !freshRead || !reusedRead) {
            state.SkipWithError("a lookup or a read failed");
            break;
        }
        lookupTime += looked - start;
        freshTime += freshDone - looked;
        reusedTime += end - freshDone;
        state.SetIterationTime(std::chrono::duration<double>(looked - start).count());
    }
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    if (freshTime.count() > 0 && reusedTime.count() > 0) {
        state.counters["ratio"] = seconds(lookupTime) / seconds(reusedTime);
        state.counters["ratio_fresh_buffer"] = seconds(lookupTime) / seconds(freshTime);
        state.counters["read_ms"] =
            1e3 * seconds(reusedTime) / static_cast<double>(state.iterations());
        state.counters["fresh_read_ms"] =
            1e3 * seconds(freshTime) / static_cast<double>(state.iterations());
    }
    state.counters["file_bytes"] = static_cast<double>(fs::file_size(file));
}

// Resident memory of the process, in bytes.
double ResidentBytes() {
    double pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// The highest resident memory of the process while it runs, sampled by a
// thread of its own every 200 µs from construction until Stop.
class PeakSampler {
  public:
    explicit PeakSampler(double start) : peak_(start), sampler_([this] { Sample(); }) {}
    PeakSampler(const PeakSampler &) = delete;
    PeakSampler &operator=(const PeakSampler &) = delete;
    ~PeakSampler() { Stop(); }

    double Stop() {
        sampling_ = false;
        if (sampler_.joinable())
            sampler_.join();
        return peak_;
    }

  private:
    void Sample() {
        while (sampling_) {
            const double now = ResidentBytes();
            if (now > peak_)
                peak_ = now;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    std::atomic<bool> sampling_{true};
    std::atomic<double> peak_;
    std::thread sampler_;
};

// Sixteen threads ask for an entry of one file that is not cached, all at
// once; the figure is the peak of resident memory above what the process
// held before, per byte of the file.
void BM_SixteenThreadsMissAtOnce(benchmark::State &state) {
    const std::string &file = ResourceFile(state.range(0), "crowd");
    Text path = T(file);
    std::vector<Text> keys = WideKeys(RandomKeys(state.range(0)));
    double peakRatio = 0;
    for (auto _ : state) {
        state.PauseTiming();
        pelmor::platform::ForgetCachedProfile(file);
        malloc_trim(0);
        const double before = ResidentBytes();
        PeakSampler peak(before);
        std::mutex mutex;
        std::condition_variable start;
        bool go = false;
        std::vector<std::thread> readers;
        for (std::size_t t = 0; t < 16; ++t) {
            readers.emplace_back([&, t] {
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    start.wait(lock, [&] { return go; });
                }
                CPelmor resources;
                resources.SetResFilePath(P(path));
                resources.ReleaseString(resources.LoadStringW(nullptr, P(keys[t])));
            });
        }
        state.ResumeTiming();
        {
            std::lock_guard<std::mutex> lock(mutex);
            go = true;
        }
        start.notify_all();
        for (std::thread &reader : readers)
            reader.join();
        state.PauseTiming();
        peakRatio = (peak.Stop() - before) / static_cast<double>(fs::file_size(file));
        state.ResumeTiming();
    }
    state.counters["peak_per_file_byte"] = peakRatio;
}

// What the read cache holds for a file, per byte of the file: after the
// first read, and after a write into it.
void BM_CacheMemoryPerFileSize(benchmark::State &state) {
    const std::string &file = ResourceFile(state.range(0), "memory");
    Text path = T(file);
    Text table = T("TEXTS");
    std::vector<Text> keys = WideKeys(RandomKeys(state.range(0)));
    double read = 0, written = 0;
    long serial = 0;
    for (auto _ : state) {
        pelmor::platform::ForgetCachedProfile(file);
        CPelmor resources;
        resources.SetResFilePath(P(path));
        resources.ReleaseString(resources.LoadStringW(nullptr, P(keys[0])));
        read = static_cast<double>(pelmor::platform::testing::CachedProfileBytes(file)) /
               static_cast<double>(fs::file_size(file));
        Text value = T("A longer text than the one before, number " + std::to_string(serial++));
        resources.SaveString(P(table), P(keys[1]), P(value));
        resources.ReleaseString(resources.LoadStringW(nullptr, P(keys[1])));
        written = static_cast<double>(pelmor::platform::testing::CachedProfileBytes(file)) /
                  static_cast<double>(fs::file_size(file));
    }
    state.counters["cache_per_file_byte"] = read;
    state.counters["cache_per_file_byte_after_write"] = written;
}

// Resident memory of the process after 40 changes of one large file, each
// followed by a lookup, per byte of the file: the memory a host sees, which
// counts what the allocator keeps of freed buffers as well as the cache.
// Range 1 is 1 for changes made by this process's SaveString, 0 for changes
// made by another program (a new file renamed over it), which the next
// lookups read again. Settled is after the last lookup; peak is the highest
// seen meanwhile. Both are above what the process held before the first read.
void BM_SettledMemoryAfterChanges(benchmark::State &state) {
    const bool saved = state.range(1) != 0;
    const std::string &file =
        ResourceFile(state.range(0), saved ? "settled-saved" : "settled-outside");
    Text path = T(file);
    Text table = T("TEXTS");
    std::vector<Text> keys = WideKeys(RandomKeys(state.range(0)));
    std::string bytes;
    if (!saved) {
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string temporary = file + ".new";
    double settled = 0, peakRatio = 0;
    for (auto _ : state) {
        pelmor::platform::ForgetCachedProfile(file);
        malloc_trim(0);
        const double before = ResidentBytes();
        PeakSampler peak(before);
        bool ok = true;
        {
            CPelmor resources;
            resources.SetResFilePath(P(path));
            resources.ReleaseString(resources.LoadStringW(nullptr, P(keys[0])));
            for (long change = 0; change < 40 && ok; ++change) {
                const std::string serial = std::to_string(100000 + change);
                if (saved) {
                    Text value = T("A changed text, number " + serial);
                    ok = resources.SaveString(P(table), P(keys[1]), P(value)) != 0;
                } else {
                    // The same length each time, as an edit of one value may be.
                    bytes.replace(bytes.size() - 1 - serial.size(), serial.size(), serial);
                    std::ofstream(temporary, std::ios::binary | std::ios::trunc) << bytes;
                    ok = std::rename(temporary.c_str(), file.c_str()) == 0;
                }
                PelmorChar *text = resources.LoadStringW(nullptr, P(keys[2]));
                ok = ok && text != nullptr;
                resources.ReleaseString(text);
            }
        }
        const double highest = peak.Stop();
        if (!ok) {
            state.SkipWithError("a change or a lookup failed");
            break;
        }
        const auto size = static_cast<double>(fs::file_size(file));
        settled = (ResidentBytes() - before) / size;
        peakRatio = (highest - before) / size;
    }
    state.counters["settled_per_file_byte"] = settled;
    state.counters["peak_per_file_byte"] = peakRatio;
}

void Sizes(benchmark::internal::Benchmark *bench) {
    bench->Arg(100)->Arg(10000)->Arg(100000);
}

void LargeSizes(benchmark::internal::Benchmark *bench) {
    bench->Arg(100)->Arg(10000)->Arg(100000)->Arg(1000000);
}

void Writes(benchmark::internal::Benchmark *bench) {
    bench->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_TwoStatCalls)->Apply(LargeSizes);
BENCHMARK(BM_PelmorLoadString)->Apply(LargeSizes);
BENCHMARK(BM_PelmorLoadStringFutureStamp)->Arg(100000);
BENCHMARK(BM_InihParsePerLookup)->Apply(Sizes);
BENCHMARK(BM_SimpleIniLoadedOnce)->Apply(Sizes);
BENCHMARK(BM_SimpleIniStatPerLookup)->Apply(Sizes);
BENCHMARK(BM_AtomicReplaceFloor)->Apply(Sizes)->Apply(Writes);
BENCHMARK(BM_PelmorSaveString)->Apply(Sizes)->Apply(Writes);
BENCHMARK(BM_PelmorSaveStringNoTable)->Apply(Sizes)->Apply(Writes);
BENCHMARK(BM_PelmorSaveStringInPlace)->Apply(Sizes)->Apply(Writes);
BENCHMARK(BM_PelmorSaveStringInPlaceThenLoad)->Apply(Sizes)->Apply(Writes);
BENCHMARK(BM_SaveStringEmptyDirectory)->Arg(10000)->Apply(Writes);
BENCHMARK(BM_SaveStringCrowdedDirectory)->Arg(10000)->Apply(Writes);
BENCHMARK(BM_PairedLoadStringOverTwoStats)->Apply(LargeSizes)->UseManualTime();
BENCHMARK(BM_PairedLoadStringOverTwoStatsByWatch)
    ->ArgsProduct({{100, 100000}, {1, 0}})
    ->UseManualTime();
BENCHMARK(BM_PairedLookupsAfterWriteOverSteady)->Arg(100000)->UseManualTime()->Iterations(300);
BENCHMARK(BM_PairedThreadScalingOverTwoStats)
    ->ArgsProduct({{2, 4, 8, 16}, {100000}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// 550,000 and 1,100,000 entries are about 36 MB and 71 MB: above the size
// at which the C library maps each allocation afresh.
BENCHMARK(BM_PairedSaveStringOverFloor)
    ->ArgsProduct({{100, 10000, 100000, 550000, 1100000}, {1, 0}})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
// About 6.5 MB and 36 MB.
BENCHMARK(BM_PairedSaveStringInPlaceOverFloor)
    ->Arg(100000)
    ->Arg(550000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
// Two files of about 36 MB each, and one of about 65 MB beside a small one:
// each pair is beyond the cache's bound on bytes.
BENCHMARK(BM_PairedAlternatingFilesOverTwoStats)
    ->Args({550000, 550000})
    ->Args({1000000, 100})
    ->UseManualTime();
BENCHMARK(BM_FirstLookupRandomKeys)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PairedColdFirstLookupOverRead)
    ->Arg(100000)
    ->Arg(1100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstLookupCraftedKeys)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SixteenThreadsMissAtOnce)
    ->Arg(500000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_CacheMemoryPerFileSize)->Apply(Sizes)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettledMemoryAfterChanges)
    ->ArgsProduct({{100000, 500000}, {1, 0}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
