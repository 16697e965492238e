// A plain timing loop for one LoadStringW with no table name and a key drawn
// at random, on resource files of 100, 10,000 and 100,000 entries. Unlike
// lookup_bench.cpp it needs no benchmark library, so the same program runs
// natively and as a Windows program, which shows side by side what a host
// pays on each. Each file is stamped an hour back once written, so that no
// service takes it for one just written and reads it afresh at every call.
//
// Usage: pelmor_lookup_timing DIRECTORY   (the files are made there)
#include "pelmor.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

std::basic_string<PelmorChar> Wide(const std::string &text) {
    return std::basic_string<PelmorChar>(text.begin(), text.end()); // ASCII only
}

double NanosecondsPerLookup(const std::string &path, long entries) {
    std::basic_string<PelmorChar> file = Wide(path);
    std::vector<std::basic_string<PelmorChar>> keys;
    std::mt19937 random(12345); // NOLINT(cert-msc32-c,cert-msc51-cpp): the same keys every run
    keys.reserve(1024);
    for (int i = 0; i < 1024; ++i)
        keys.push_back(Wide("TEXT_" + std::to_string(static_cast<long>(random() % entries))));
    CPelmor resources;
    resources.SetResFilePath(file.data());
    // Warm up: the first lookups read the file.
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(200))
        resources.ReleaseString(resources.LoadStringW(nullptr, keys[0].data()));
    long rounds = 0;
    const auto begin = std::chrono::steady_clock::now();
    auto now = begin;
    while (now - begin < std::chrono::seconds(1)) {
        for (int i = 0; i < 100; ++i) {
            PelmorChar *text = resources.LoadStringW(
                nullptr, keys[static_cast<std::size_t>(rounds + i) % 1024].data());
            if (text == nullptr)
                return -1;
            resources.ReleaseString(text);
        }
        rounds += 100;
        now = std::chrono::steady_clock::now();
    }
    return std::chrono::duration<double, std::nano>(now - begin).count() /
           static_cast<double>(rounds);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        static_cast<void>(std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]));
        return 2;
    }
    for (const long entries : {100L, 10000L, 100000L}) {
        const std::string path =
            std::string(argv[1]) + "/timing-" + std::to_string(entries) + ".ini";
        std::ofstream out(path, std::ios::binary);
        out << "[INFO]\r\nMAIN_STRING_TABLE=TEXTS\r\n[TEXTS]\r\n";
        for (long i = 0; i < entries; ++i)
            out << "TEXT_" << i << "=The text of entry number " << i << "\r\n";
        out.close();
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() -
                                                   std::chrono::hours(1));
        const double ns = NanosecondsPerLookup(path, entries);
        if (ns < 0) {
            static_cast<void>(std::fprintf(stderr, "lookup failed in %s\n", path.c_str()));
            return 1;
        }
        std::printf("LoadStringW, random keys, %6ld entries: %10.0f ns\n", entries, ns);
        static_cast<void>(std::remove(path.c_str()));
    }
    return 0;
}
