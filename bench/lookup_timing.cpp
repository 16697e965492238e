// A plain timing loop for one LoadStringW with no table name, on resource
// files of 100, 10,000 and 100,000 entries. Unlike lookup_bench.cpp it needs
// no benchmark library, so the same program runs natively and as a Windows
// program, which shows side by side what a host pays on each.
//
// Usage: pelmor_lookup_timing DIRECTORY   (the files are made there)
#include "pelmor.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

std::basic_string<PelmorChar> Wide(const std::string &text) {
    return std::basic_string<PelmorChar>(text.begin(), text.end()); // ASCII only
}

double NanosecondsPerLookup(const std::string &path, long entries) {
    std::basic_string<PelmorChar> file = Wide(path);
    std::basic_string<PelmorChar> key = Wide("TEXT_" + std::to_string(entries / 2));
    CPelmor resources;
    resources.SetResFilePath(&file[0]);
    // Warm up, and past the moment when a just-written file is read afresh.
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(200))
        resources.ReleaseString(resources.LoadStringW(nullptr, &key[0]));
    long rounds = 0;
    const auto begin = std::chrono::steady_clock::now();
    auto now = begin;
    while (now - begin < std::chrono::seconds(1)) {
        for (int i = 0; i < 100; ++i) {
            PelmorChar *text = resources.LoadStringW(nullptr, &key[0]);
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
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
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
        const double ns = NanosecondsPerLookup(path, entries);
        if (ns < 0) {
            std::fprintf(stderr, "lookup failed in %s\n", path.c_str());
            return 1;
        }
        std::printf("LoadStringW, %6ld entries: %10.0f ns\n", entries, ns);
        std::remove(path.c_str());
    }
    return 0;
}
