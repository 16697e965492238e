// What pelmor.dll, the DLL for Visual C++ hosts, adds to the kernel library's
// profile service it forwards to. LoadStringW with no table name makes two
// GetPrivateProfileStringW calls (the index entry, then the text) into a
// LocalAlloc block that the host releases; the floor is the same two calls
// made by the program itself into a buffer of its own, which is also what a
// host would write instead of using the library. A third side adds the
// LocalAlloc and LocalFree of a block of the same size to the floor, to show
// what the block alone costs.
//
// The sides take turns in rounds of a few lookups each, the order rotating
// from one round to the next, so that a change of the machine's load falls
// on all of them alike; the figures are medians of the rounds' times and of
// their ratios. Each file is stamped an hour back once written, so that no
// service takes it for one just written.
//
// Usage: pelmor_dll_overhead PELMOR_DLL DIRECTORY   (the files are made there)
#include "visual_cpp_dll.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLookupsPerRound = 32;
constexpr std::size_t kKeys = 1024;
constexpr DWORD kCch = 260; // the DLL's first block: 520 bytes

std::wstring Wide(const std::string &text) {
    const int cch = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(cch), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), cch);
    wide.resize(static_cast<std::size_t>(cch - 1));
    return wide;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string MakeFile(const std::string &directory, long entries) {
    const std::string path = directory + "/overhead-" + std::to_string(entries) + ".ini";
    std::ofstream out(path, std::ios::binary);
    out << "[INFO]\r\nMAIN_STRING_TABLE=TEXTS\r\n[TEXTS]\r\n";
    for (long i = 0; i < entries; ++i)
        out << "TEXT_" << i << "=The text of entry number " << i << "\r\n";
    out.close();
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() -
                                               std::chrono::hours(1));
    return path;
}

class Sides {
  public:
    Sides(pelmor_bench::VisualCppPelmor &dll, std::wstring file, long entries)
        : dll_(dll), file_(std::move(file)) {
        std::mt19937 random(12345); // NOLINT(cert-msc32-c,cert-msc51-cpp): the same keys every run
        for (std::size_t i = 0; i < kKeys; ++i)
            keys_.push_back(L"TEXT_" + std::to_wstring(static_cast<long>(random() % entries)));
    }

    // The library's lookup: the two reads, the block, its release.
    bool Library(std::size_t first) {
        for (int i = 0; i < kLookupsPerRound; ++i) {
            wchar_t *text = dll_.LoadStringW(nullptr, Key(first, i));
            if (text == nullptr)
                return false;
            dll_.ReleaseString(text);
        }
        return true;
    }

    // The floor: the same two reads into the program's own buffers.
    bool Direct(std::size_t first) {
        for (int i = 0; i < kLookupsPerRound; ++i) {
            wchar_t table[kCch];
            wchar_t text[kCch];
            if (!ReadTable(table) || GetPrivateProfileStringW(table, Key(first, i), nullptr, text,
                                                              kCch, file_.c_str()) == 0)
                return false;
        }
        return true;
    }

    // The floor with a local block of the DLL's size for the text.
    bool DirectWithBlock(std::size_t first) {
        for (int i = 0; i < kLookupsPerRound; ++i) {
            wchar_t table[kCch];
            auto *block = static_cast<wchar_t *>(LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, kCch * 2));
            const bool ok = block != nullptr && ReadTable(table) &&
                            GetPrivateProfileStringW(table, Key(first, i), nullptr, block, kCch,
                                                     file_.c_str()) != 0;
            LocalFree(block);
            if (!ok)
                return false;
        }
        return true;
    }

    // Both ways give the same text: the floor does the library's work.
    bool Agree() {
        wchar_t table[kCch];
        wchar_t text[kCch];
        wchar_t *fromDll = dll_.LoadStringW(nullptr, keys_[0].data());
        const bool same = fromDll != nullptr && ReadTable(table) &&
                          GetPrivateProfileStringW(table, keys_[0].c_str(), nullptr, text, kCch,
                                                   file_.c_str()) != 0 &&
                          std::wstring(text) == fromDll;
        dll_.ReleaseString(fromDll);
        return same;
    }

  private:
    wchar_t *Key(std::size_t first, int i) {
        return keys_[(first + static_cast<std::size_t>(i)) % kKeys].data();
    }
    bool ReadTable(wchar_t (&table)[kCch]) {
        return GetPrivateProfileStringW(L"INFO", L"MAIN_STRING_TABLE", nullptr, table, kCch,
                                        file_.c_str()) != 0;
    }

    pelmor_bench::VisualCppPelmor &dll_;
    std::wstring file_;
    std::vector<std::wstring> keys_;
};

struct Figures {
    std::vector<double> library, direct, withBlock, overDirect, overWithBlock;
};

// Rounds until `seconds` have passed (and at least 36), each side once per
// round with the same keys, in each of the six orders in turn, so that no
// side always follows the same other one.
bool Measure(Sides &sides, double seconds, Figures &figures) {
    using Side = bool (Sides::*)(std::size_t);
    const Side sideOf[3] = {&Sides::Library, &Sides::Direct, &Sides::DirectWithBlock};
    const std::size_t orders[6][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1},
                                      {0, 2, 1}, {2, 1, 0}, {1, 0, 2}};
    const auto begin = Clock::now();
    for (std::size_t round = 0;
         round < 36 || std::chrono::duration<double>(Clock::now() - begin).count() < seconds;
         ++round) {
        const std::size_t first = round * kLookupsPerRound;
        double ns[3] = {};
        for (std::size_t turn = 0; turn < 3; ++turn) {
            const std::size_t side = orders[round % 6][turn];
            const auto start = Clock::now();
            if (!(sides.*sideOf[side])(first))
                return false;
            ns[side] = std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
                       kLookupsPerRound;
        }
        figures.library.push_back(ns[0]);
        figures.direct.push_back(ns[1]);
        figures.withBlock.push_back(ns[2]);
        figures.overDirect.push_back(ns[0] / ns[1]);
        figures.overWithBlock.push_back(ns[0] / ns[2]);
    }
    return true;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        static_cast<void>(std::fprintf(stderr, "usage: %s PELMOR_DLL DIRECTORY\n", argv[0]));
        return 2;
    }
    pelmor_bench::VisualCppPelmor dll;
    if (!dll.Load(Wide(argv[1]).c_str())) {
        static_cast<void>(std::fprintf(stderr, "cannot load %s or its members (error %lu)\n",
                                       argv[1], GetLastError()));
        return 1;
    }
    dll.Construct();
    std::printf("%s, %d lookups per side and round, medians of the rounds:\n",
                sizeof(void *) == 8 ? "x64" : "x86", kLookupsPerRound);
    std::printf("%8s %8s %18s %18s %18s %12s %16s\n", "entries", "rounds", "LoadStringW (us)",
                "2 calls (us)", "+ block (us)", "DLL/2 calls", "DLL/(+ block)");
    for (const long entries : {100L, 10000L}) {
        const std::string path = MakeFile(argv[2], entries);
        std::wstring file = Wide(path);
        dll.SetResFilePath(file.data());
        Sides sides(dll, file, entries);
        if (!sides.Agree()) {
            static_cast<void>(
                std::fprintf(stderr, "the DLL and the service disagree in %s\n", path.c_str()));
            return 1;
        }
        Figures warmUp;
        Figures figures;
        if (!Measure(sides, 0.3, warmUp) || !Measure(sides, 5.0, figures)) {
            static_cast<void>(std::fprintf(stderr, "a lookup failed in %s\n", path.c_str()));
            return 1;
        }
        std::printf("%8ld %8zu %18.1f %18.1f %18.1f %12.3f %16.3f\n", entries,
                    figures.library.size(), Median(figures.library) / 1000,
                    Median(figures.direct) / 1000, Median(figures.withBlock) / 1000,
                    Median(figures.overDirect), Median(figures.overWithBlock));
        static_cast<void>(std::remove(path.c_str()));
    }
    return 0;
}
