// What a host pays per lookup and per write, beside what the operating system
// charges for checking the file, and beside two INI libraries a Linux user
// might pick instead.
#include "pelmor.h"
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

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

namespace {

using pelmor::test::P;
using pelmor::test::T;
using pelmor::test::Text;

// The resource files of the run, one per size, removed when the run ends.
struct ResourceFiles {
    std::map<long, std::string> paths;
    ~ResourceFiles() {
        for (const auto &entry : paths)
            std::remove(entry.second.c_str());
    }
};

// A resource file of the given number of text entries, made once per size.
const std::string &ResourceFile(long entries) {
    static ResourceFiles files;
    auto found = files.paths.find(entries);
    if (found != files.paths.end())
        return found->second;
    const std::string path =
        (std::filesystem::temp_directory_path() /
         ("pelmor-bench-" + std::to_string(getpid()) + "-" + std::to_string(entries) + ".ini"))
            .string();
    std::ofstream out(path, std::ios::binary);
    out << "; benchmark resource file\n[INFO]\nMAIN_STRING_TABLE=TEXTS\nMAIN_BITMAP_TABLE=BITMAPS\n"
           "MAIN_ICON_TABLE=ICONS\nMAIN_FILE_TABLE=FILES\n\n[TEXTS]\n";
    for (long i = 0; i < entries; ++i)
        out << "TEXT_" << i << "=The text of entry number " << i << ", with a %s placeholder\n";
    out.close();
    // Old enough that no timestamp check can take it for freshly written.
    struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
    return files.paths.emplace(entries, path).first->second;
}

std::string MiddleKey(long entries) {
    return "TEXT_" + std::to_string(entries / 2);
}

void BM_TwoStatCalls(benchmark::State &state) {
    const std::string &path = ResourceFile(state.range(0));
    struct stat info {};
    for (auto _ : state) {
        benchmark::DoNotOptimize(stat(path.c_str(), &info));
        benchmark::DoNotOptimize(stat(path.c_str(), &info));
    }
}

void BM_PelmorLoadString(benchmark::State &state) {
    Text path = T(ResourceFile(state.range(0)));
    Text key = T(MiddleKey(state.range(0)));
    CPelmor resources;
    resources.SetResFilePath(P(path));
    for (auto _ : state) {
        PelmorChar *text = resources.LoadStringW(nullptr, P(key));
        if (text == nullptr) {
            state.SkipWithError("lookup failed");
            break;
        }
        resources.ReleaseString(text);
    }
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
    const std::string key = MiddleKey(state.range(0));
    for (auto _ : state) {
        InihSearch search{std::string(), key.c_str(), std::string()};
        ini_parse(path.c_str(), InihHandler, &search);
        if (search.value.empty()) {
            state.SkipWithError("lookup failed");
            break;
        }
        benchmark::DoNotOptimize(search.value.data());
    }
}

// SimpleIni loaded once: fast, but it never sees a change of the file.
void BM_SimpleIniLoadedOnce(benchmark::State &state) {
    const std::string &path = ResourceFile(state.range(0));
    const std::string key = MiddleKey(state.range(0));
    CSimpleIniA ini;
    ini.LoadFile(path.c_str());
    for (auto _ : state) {
        const char *table = ini.GetValue("INFO", "MAIN_STRING_TABLE");
        const char *value = table != nullptr ? ini.GetValue(table, key.c_str()) : nullptr;
        if (value == nullptr) {
            state.SkipWithError("lookup failed");
            break;
        }
        benchmark::DoNotOptimize(value);
    }
}

void BM_PelmorSaveString(benchmark::State &state) {
    Text path = T(ResourceFile(state.range(0)));
    Text table = T("TEXTS");
    Text key = T(MiddleKey(state.range(0)));
    CPelmor resources;
    resources.SetResFilePath(P(path));
    long serial = 0;
    for (auto _ : state) {
        Text value = T("A changed text, number " + std::to_string(serial++));
        if (resources.SaveString(P(table), P(key), P(value)) == 0) {
            state.SkipWithError("write failed");
            break;
        }
    }
}

// The floor of any durable replacement: one file of the same size written
// and flushed.
void BM_WriteAndFlushSameSize(benchmark::State &state) {
    const std::string &source = ResourceFile(state.range(0));
    std::ifstream in(source, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string path = source + ".copy";
    for (auto _ : state) {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        benchmark::DoNotOptimize(write(fd, bytes.data(), bytes.size()));
        fsync(fd);
        close(fd);
    }
    std::remove(path.c_str());
}

// Heap held after the first read of a file, as a multiple of the file's size:
// what the read cache costs.
void BM_CacheMemoryPerFileSize(benchmark::State &state) {
    const std::string &file = ResourceFile(state.range(0));
    Text path = T(file);
    Text key = T(MiddleKey(state.range(0)));
    double ratio = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A copy under a new name, so that no earlier run has cached it. One
        // iteration only: the figure is a size, not a time.
        static int serial = 0;
        const std::string copy = file + ".mem" + std::to_string(serial++);
        std::filesystem::copy_file(file, copy, std::filesystem::copy_options::overwrite_existing);
        Text copyPath = T(copy);
        // Past the window in which a file counts as freshly written and is not kept.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        CPelmor resources;
        resources.SetResFilePath(P(copyPath));
        const struct mallinfo2 before = mallinfo2();
        state.ResumeTiming();
        PelmorChar *text = resources.LoadStringW(nullptr, P(key));
        state.PauseTiming();
        const struct mallinfo2 after = mallinfo2();
        resources.ReleaseString(text);
        // Large blocks come from mmap and are counted apart from the heap.
        const double held = static_cast<double>(after.uordblks + after.hblkhd) -
                            static_cast<double>(before.uordblks + before.hblkhd);
        ratio = held / static_cast<double>(std::filesystem::file_size(copy));
        std::filesystem::remove(copy);
        state.ResumeTiming();
    }
    state.counters["heap_per_file_byte"] = ratio;
}

void Sizes(benchmark::internal::Benchmark *bench) {
    bench->Arg(100)->Arg(10000)->Arg(100000);
}

BENCHMARK(BM_TwoStatCalls)->Apply(Sizes);
BENCHMARK(BM_PelmorLoadString)->Apply(Sizes);
BENCHMARK(BM_InihParsePerLookup)->Apply(Sizes);
BENCHMARK(BM_SimpleIniLoadedOnce)->Apply(Sizes);
BENCHMARK(BM_PelmorSaveString)->Apply(Sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteAndFlushSameSize)->Apply(Sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CacheMemoryPerFileSize)->Apply(Sizes)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
