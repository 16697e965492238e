// How long `pelmor check --reference` takes on a large translation, as a
// ratio to `pelmor list` on the same file: list reads every entry once, which
// is the floor of any check that looks at every entry. Both run as the built
// program, side by side and alternating, on files of random keys.
//
//   check_bench [--keys N] [--repetitions R]      (defaults 200000 and 5)
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#ifndef PELMOR_TOOL
#error "the build defines PELMOR_TOOL as the path of the pelmor program"
#endif

namespace {

namespace fs = std::filesystem;

std::string RandomKey(std::mt19937_64 &random, std::size_t index) {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ_";
    std::string key;
    const std::size_t length = 8 + random() % 16;
    for (std::size_t i = 0; i < length; ++i)
        key += kLetters[random() % (sizeof kLetters - 1)];
    return key + "_" + std::to_string(index); // unique
}

// A reference and its translation of keys texts each, the translation's
// keys in another order, with every thousandth key left out.
void WriteFiles(const fs::path &dir, std::size_t keys) {
    // The same files in every run, so that runs compare.
    std::mt19937_64 random(20261218); // NOLINT(cert-msc32-c,cert-msc51-cpp)
    std::vector<std::string> names;
    for (std::size_t i = 0; i < keys; ++i)
        names.push_back(RandomKey(random, i));
    const std::string index = "[INFO]\nMAIN_STRING_TABLE=TEXTS\nMAIN_BITMAP_TABLE=BITMAPS\n"
                              "MAIN_ICON_TABLE=ICONS\nMAIN_FILE_TABLE=FILES\n[BITMAPS]\n[ICONS]\n"
                              "[FILES]\n[TEXTS]\n";
    std::ofstream reference(dir / "reference.ini", std::ios::binary);
    reference << index;
    for (const std::string &name : names)
        reference << name << "=Found %d files in %s: done.\n";
    std::shuffle(names.begin(), names.end(), random);
    std::ofstream translation(dir / "translation.ini", std::ios::binary);
    translation << index;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i % 1000 != 999)
            translation << names[i] << "=%d Dateien in %s gefunden: fertig.\n";
    }
}

// Runs the tool with its output thrown away; the wall time in seconds.
double TimeRun(const std::vector<std::string> &args) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        if (std::freopen("/dev/null", "w", stdout) == nullptr ||
            std::freopen("/dev/null", "w", stderr) == nullptr)
            _exit(126);
        std::vector<char *> argv{const_cast<char *>(PELMOR_TOOL)};
        for (const std::string &arg : args)
            argv.push_back(const_cast<char *>(arg.c_str()));
        argv.push_back(nullptr);
        execv(PELMOR_TOOL, argv.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) > 1) {
        (void)std::fprintf(stderr, "check_bench: pelmor %s failed\n", args[0].c_str());
        return -1;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
    std::size_t keys = 200000;
    int repetitions = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--keys")
            keys = std::strtoul(argv[i + 1], nullptr, 10);
        else if (option == "--repetitions")
            repetitions = std::max(1, static_cast<int>(std::strtol(argv[i + 1], nullptr, 10)));
    }
    const fs::path dir =
        fs::temp_directory_path() / ("pelmor-check-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    WriteFiles(dir, keys);
    const std::string translation = (dir / "translation.ini").string();
    const std::string reference = (dir / "reference.ini").string();

    std::vector<double> list;
    std::vector<double> check;
    for (int r = 0; r < repetitions; ++r) {
        list.push_back(TimeRun({"list", "--res", translation}));
        check.push_back(TimeRun({"check", translation, "--reference", reference}));
    }
    fs::remove_all(dir);
    if (std::min(*std::min_element(list.begin(), list.end()),
                 *std::min_element(check.begin(), check.end())) < 0)
        return 1;
    const double listMedian = Median(list);
    const double checkMedian = Median(check);
    std::printf("keys %zu, repetitions %d (medians of wall time)\n", keys, repetitions);
    std::printf("list --res TRANSLATION                 %8.3f s\n", listMedian);
    std::printf("check TRANSLATION --reference REFERENCE %8.3f s\n", checkMedian);
    std::printf("check / list                           %8.2f\n", checkMedian / listMedian);
    return 0;
}
