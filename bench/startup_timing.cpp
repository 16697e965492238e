// A host's start-up: construct the object, set the resource file, look up
// each of its 2,000 texts once and release it, timed in the process from the
// constructor to the last release. The same source is the Linux host, which
// links the library, and the Windows host of pelmor.dll, the DLL for Visual
// C++ hosts, which it loads by LoadLibraryW and the decorated names (GCC
// cannot link that DLL's C++ ABI); loading the DLL is timed apart, since the
// Linux host's library is loaded before main. Every run is a new process, so
// no cache of an earlier start-up helps.
//
// Usage: pelmor_startup_timing make DIRECTORY      writes DIRECTORY/startup.ini
//        pelmor_startup_timing run FILE            (Linux)
//        pelmor_startup_timing run FILE PELMOR_DLL (Windows)
// A run prints "startup_us N" (and on Windows "dll_load_us N").
#if defined(_WIN32)
#include "visual_cpp_dll.h"
#else
#include "pelmor.h"

#include <new>
#endif

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTexts = 2000;

#if defined(_WIN32)
using Char = wchar_t;
#else
using Char = PelmorChar;
#endif
using Text = std::basic_string<Char>;

Text Wide(const std::string &ascii) {
    return Text(ascii.begin(), ascii.end());
}

double MicrosecondsSince(Clock::time_point begin) {
    return std::chrono::duration<double, std::micro>(Clock::now() - begin).count();
}

// A resource file as a host ships it, stamped an hour back so that no
// service takes it for one just written.
int Make(const std::string &directory) {
    const std::string path = directory + "/startup.ini";
    std::ofstream out(path, std::ios::binary);
    out << "[INFO]\r\nMAIN_STRING_TABLE=TEXTS\r\n[TEXTS]\r\n";
    for (int i = 0; i < kTexts; ++i)
        out << "TEXT_" << i << "=The text of entry number " << i << "\r\n";
    out.close();
    if (!out) {
        static_cast<void>(std::fprintf(stderr, "cannot write %s\n", path.c_str()));
        return 1;
    }
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() -
                                               std::chrono::hours(1));
    return 0;
}

// The host's part: from the constructor to the last release. Returns the
// microseconds taken, or a negative value when a text is missing.
template <typename Host> double StartUp(Host &resources, Text &file, std::vector<Text> &keys) {
    const auto begin = Clock::now();
    resources.Construct();
    resources.SetResFilePath(file.data());
    for (Text &key : keys) {
        Char *text = resources.LoadStringW(nullptr, key.data());
        if (text == nullptr)
            return -1;
        resources.ReleaseString(text);
    }
    return MicrosecondsSince(begin);
}

#if !defined(_WIN32)
// The linked library, with the DLL host's members, on storage of its own so
// that the constructor runs inside the timed part.
class LinkedPelmor {
  public:
    void Construct() { object_ = new (storage_) CPelmor(); }
    int SetResFilePath(PelmorChar *path) { return object_->SetResFilePath(path); }
    PelmorChar *LoadStringW(PelmorChar *table, PelmorChar *key) {
        return object_->LoadStringW(table, key);
    }
    void ReleaseString(PelmorChar *block) { object_->ReleaseString(block); }

  private:
    alignas(CPelmor) unsigned char storage_[sizeof(CPelmor)] = {};
    CPelmor *object_ = nullptr;
};
#endif

int Run(int argc, char **argv) {
    Text file = Wide(argv[2]);
    std::vector<Text> keys;
    keys.reserve(kTexts);
    for (int i = 0; i < kTexts; ++i)
        keys.push_back(Wide("TEXT_" + std::to_string(i)));
#if defined(_WIN32)
    if (argc != 4)
        return 2;
    const Text dllPath = Wide(argv[3]);
    const auto loadBegin = Clock::now();
    pelmor_bench::VisualCppPelmor resources;
    if (!resources.Load(dllPath.c_str())) {
        static_cast<void>(std::fprintf(stderr, "cannot load %s or its members (error %lu)\n",
                                       argv[3], GetLastError()));
        return 1;
    }
    const double loadUs = MicrosecondsSince(loadBegin);
#else
    if (argc != 3)
        return 2;
    LinkedPelmor resources;
#endif
    const double us = StartUp(resources, file, keys);
    if (us < 0) {
        static_cast<void>(std::fprintf(stderr, "a text is missing in %s\n", argv[2]));
        return 1;
    }
    std::printf("startup_us %.1f\n", us);
#if defined(_WIN32)
    std::printf("dll_load_us %.1f\n", loadUs);
#endif
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 3 && std::strcmp(argv[1], "make") == 0)
        return Make(argv[2]);
    if (argc >= 3 && std::strcmp(argv[1], "run") == 0) {
        const int status = Run(argc, argv);
        if (status != 2)
            return status;
    }
    static_cast<void>(
        std::fprintf(stderr, "usage: %s make DIRECTORY | run FILE [PELMOR_DLL]\n", argv[0]));
    return 2;
}
