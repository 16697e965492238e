// First, the peak resident memory of check, check --reference, merge
// --dry-run and merge on files of a few shapes (short lines, long values,
// many sections), as a ratio to the size of the files they read and to the
// translation's: the process's own high mark (ru_maxrss of the child), not a
// count of ours.
//
// Then how long `pelmor check --reference` takes on a large translation, as a
// ratio to `pelmor list` on the same file: list reads every entry once, which
// is the floor of any check that looks at every entry. Both run as the built
// program, side by side and alternating, on files of random keys whose texts
// hold what the check compares: placeholders, an accelerator, numbers,
// brackets, quotes, a tag, a URL and an e-mail address.
//
// Then check --reference on the same texts in a plain INI file, without an
// index, which is compared section by section, against the file with one;
// and check on a legacy file read in its own code page, against the same
// file read in another, where the check tries every one-byte code page.
//
// Last, check --reference and merge --dry-run on a file whose names collide
// in the standard library's unkeyed string hash, against a file of random
// names of the same size and shape: a table keyed per process costs the same
// on both, an unkeyed one walks every colliding name on each lookup.
//
// Last, the worst cases: translations of 256 KiB and 1 MiB crafted against
// each scan of the check (numbers, a URL, mail, braces, placeholders, tags,
// accelerators, brace names, printf's %n and %d, leading line breaks, a long
// key in a small section, a long UTF-16 line, ignore comments), each timed
// against an ordinary translation of its size with the same reference, and
// their peak memory against the bytes read.
//
//   check_bench [--keys N] [--repetitions R] [--crafted-keys M] [--memory-mb S]
//               [--timeout SECONDS] [--only worst-cases|CASE] [--tool PATH]
//   (defaults 100000, 5, 65536, 120 and 60; --memory-mb 0 leaves the memory
//   out; --tool measures another build of pelmor, an older one to compare)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <utility>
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

// Texts of a reference and their correct translations, taken in turn.
const char *const kTexts[][2] = {
    {"Found %d files in %s: done.", "%d Dateien in %s gefunden: fertig."},
    {"Copied 1,250 files (%s) to [%s].", "1.250 Dateien (%s) nach [%s] kopiert."},
    {"&Save \"%s\" as...", "\xE2\x80\x9E%s\xE2\x80\x9C speichern &unter..."},
    {"See <b>https://example.com/help</b> or write to help@example.com.",
     "Siehe <b>https://example.com/help</b> oder schreiben Sie an help@example.com."},
};

const char kIndexHeader[] = "[INFO]\nMAIN_STRING_TABLE=TEXTS\nMAIN_BITMAP_TABLE=BITMAPS\n"
                            "MAIN_ICON_TABLE=ICONS\nMAIN_FILE_TABLE=FILES\n[BITMAPS]\n[ICONS]\n"
                            "[FILES]\n[TEXTS]\n";

// A reference and its translation of keys texts each, the translation's
// keys in another order, with every thousandth key left out: in
// dir/prefixreference.ini and dir/prefixtranslation.ini, each after index
// (the header of the section of texts). With sectionPerKey, each key is a
// section of its own instead, which holds one TEXT.
void WriteFiles(const fs::path &dir, std::size_t keys, const std::string &prefix = "",
                const std::string &index = kIndexHeader, bool sectionPerKey = false) {
    const auto key = [sectionPerKey](const std::string &name) {
        return sectionPerKey ? "[" + name + "]\nTEXT" : name;
    };
    // The same files in every run, so that runs compare.
    std::mt19937_64 random(20261218); // NOLINT(cert-msc32-c,cert-msc51-cpp)
    std::vector<std::pair<std::string, const char *const *>> entries;
    for (std::size_t i = 0; i < keys; ++i)
        entries.emplace_back(RandomKey(random, i), kTexts[i % std::size(kTexts)]);
    std::ofstream reference(dir / (prefix + "reference.ini"), std::ios::binary);
    reference << index;
    for (const auto &[name, texts] : entries)
        reference << key(name) << "=" << texts[0] << "\n";
    std::shuffle(entries.begin(), entries.end(), random);
    std::ofstream translation(dir / (prefix + "translation.ini"), std::ios::binary);
    translation << index;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i % 1000 != 999)
            translation << key(entries[i].first) << "=" << entries[i].second[1] << "\n";
    }
}

// libstdc++'s hash of a string on 64-bit systems (MurmurHash2-64A with a
// fixed seed), over the UTF-16 units of a name: with its seed known, the last
// eight bytes of a name can be solved for any hash the name is to have.
constexpr std::uint64_t kMul = (std::uint64_t{0xc6a4a793} << 32) + 0x5bd1e995;
constexpr std::uint64_t kSeed = 0xc70f6907;

std::uint64_t ShiftMix(std::uint64_t v) {
    return v ^ (v >> 47); // its own inverse, as 2 * 47 >= 64
}

std::uint64_t Inverse(std::uint64_t odd) {
    std::uint64_t x = odd; // Newton's iteration doubles the bits right each step
    for (int i = 0; i < 6; ++i)
        x *= 2 - odd * x;
    return x;
}

std::uint64_t Block(const std::u16string &units, std::size_t at) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < 4; ++i)
        word |= std::uint64_t{units[at + i]} << (16 * i);
    return word;
}

// A name of 16 units, of which the last four are solved so that the state
// before the hash's final mix is target: every such name has the same hash.
// Empty when the solved units are not all ideographs, which have no case and
// are no line end, '=' or surrogate.
std::u16string CollidingName(const std::u16string &prefix, std::uint64_t target) {
    std::uint64_t hash = kSeed ^ (32 * kMul);
    for (std::size_t at = 0; at < 12; at += 4) {
        hash ^= ShiftMix(Block(prefix, at) * kMul) * kMul;
        hash *= kMul;
    }
    const std::uint64_t inverse = Inverse(kMul);
    const std::uint64_t data = (target * inverse) ^ hash;
    const std::uint64_t word = ShiftMix(data * inverse) * inverse;
    std::u16string name = prefix;
    for (int i = 0; i < 4; ++i) {
        const auto unit = static_cast<char16_t>(word >> (16 * i));
        if (unit < 0x4E00 || unit > 0x9FFF)
            return {};
        name += unit;
    }
    return name;
}

std::string Utf8(const std::u16string &units) {
    std::string out;
    for (const char16_t unit : units) {
        if (unit < 0x80) {
            out += static_cast<char>(unit);
        } else { // only ideographs beyond ASCII here: three bytes each
            out += static_cast<char>(0xE0 | (unit >> 12));
            out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (unit & 0x3F));
        }
    }
    return out;
}

// count names of the same shape: 12 ASCII units and 4 ideographs. Crafted,
// they all hash alike in the standard library's hash; else the ideographs
// are random.
std::vector<std::u16string> ShapedNames(std::size_t count, bool crafted) {
    std::mt19937_64 random(20261219); // NOLINT(cert-msc32-c,cert-msc51-cpp)
    std::vector<std::u16string> names;
    for (std::size_t i = 0; names.size() < count; ++i) {
        std::string digits = std::to_string(i);
        std::u16string prefix = u"K";
        prefix.append(11 - digits.size(), u'0');
        prefix.append(digits.begin(), digits.end());
        std::u16string name;
        if (crafted) {
            name = CollidingName(prefix, 0x5EED);
        } else {
            name = prefix;
            for (int u = 0; u < 4; ++u)
                name += static_cast<char16_t>(0x4E00 + random() % (0x9FFF - 0x4E00 + 1));
        }
        if (!name.empty())
            names.push_back(name);
    }
    return names;
}

// A reference of names and a translation of the same names, every thousandth
// left out, in prefix.reference.ini and prefix.translation.ini.
void WriteShapedFiles(const fs::path &prefix, const std::vector<std::u16string> &names) {
    const std::string index = "[INFO]\nMAIN_STRING_TABLE=TEXTS\n[TEXTS]\n";
    std::ofstream reference(prefix.string() + ".reference.ini", std::ios::binary);
    std::ofstream translation(prefix.string() + ".translation.ini", std::ios::binary);
    reference << index;
    translation << index;
    for (std::size_t i = 0; i < names.size(); ++i) {
        reference << Utf8(names[i]) << "=Found %d files in %s: done.\n";
        if (i % 1000 != 999)
            translation << Utf8(names[i]) << "=%d Dateien in %s gefunden: fertig.\n";
    }
}

// The program measured: the build's, or another given by --tool (an older
// build, to compare against).
const char *toolPath = PELMOR_TOOL;

// In a child: runs the tool with args, or exits 127.
[[noreturn]] void ExecTool(const std::vector<std::string> &args) {
    std::vector<char *> argv{const_cast<char *>(toolPath)};
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    execv(toolPath, argv.data());
    _exit(127);
}

// Runs the tool with its output thrown away; the wall time in seconds.
double TimeRun(const std::vector<std::string> &args) {
    // What is printed so far, flushed here, or the child's freopen prints it again.
    (void)std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        if (std::freopen("/dev/null", "w", stdout) == nullptr ||
            std::freopen("/dev/null", "w", stderr) == nullptr)
            _exit(126);
        ExecTool(args);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) > 1) {
        (void)std::fprintf(stderr, "check_bench: pelmor %s failed\n", args[0].c_str());
        return -1;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs the tool with its output thrown away; its peak resident memory in
// bytes, or 0 when it failed.
std::uint64_t PeakOfRun(const std::vector<std::string> &args) {
    (void)std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        if (std::freopen("/dev/null", "w", stdout) == nullptr ||
            std::freopen("/dev/null", "w", stderr) == nullptr)
            _exit(126);
        ExecTool(args);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) > 1) {
        (void)std::fprintf(stderr, "check_bench: pelmor %s failed\n", args[0].c_str());
        return 0;
    }
    return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024; // kilobytes on Linux
}

double Median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// check --reference and merge --dry-run on crafted names against random ones.
int CraftedAgainstRandom(std::size_t keys, int repetitions) {
    const fs::path dir =
        fs::temp_directory_path() / ("pelmor-crafted-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::vector<std::u16string> crafted = ShapedNames(keys, true);
    WriteShapedFiles(dir / "crafted", crafted);
    WriteShapedFiles(dir / "random", ShapedNames(keys, false));
    // The crafting follows libstdc++; another library's hash is not hit.
    const std::hash<std::u16string> standardHash;
    const std::size_t colliding = static_cast<std::size_t>(
        std::count_if(crafted.begin(), crafted.end(), [&](const std::u16string &name) {
            return standardHash(name) == standardHash(crafted.front());
        }));
    std::vector<double> times[4];
    for (int r = 0; r < repetitions; ++r) {
        int column = 0;
        for (const char *kind : {"crafted", "random"}) {
            const std::string translation = (dir / kind).string() + ".translation.ini";
            const std::string reference = (dir / kind).string() + ".reference.ini";
            times[column++].push_back(TimeRun({"check", translation, "--reference", reference}));
            times[column++].push_back(
                TimeRun({"merge", translation, "--reference", reference, "--dry-run"}));
        }
    }
    fs::remove_all(dir);
    for (const std::vector<double> &column : times) {
        if (*std::min_element(column.begin(), column.end()) < 0)
            return 1;
    }
    std::printf("\nkeys %zu, %zu of them with one standard string hash, against random keys\n",
                keys, colliding);
    const char *const commands[] = {"check --reference", "merge --dry-run"};
    for (int c = 0; c < 2; ++c) {
        const double craftedMedian = Median(times[c]);
        const double randomMedian = Median(times[c + 2]);
        std::printf("%-18s crafted %8.3f s, random %8.3f s, crafted / random %6.2f\n", commands[c],
                    craftedMedian, randomMedian, craftedMedian / randomMedian);
    }
    return 0;
}

// A reference of about size bytes in one shape, written line by line (this
// process stays small, and a child's peak counts what it had before exec),
// and its translation without every thousandth group of lines.
struct Shape {
    const char *name;
    const char *description;
    // The lines of group i.
    std::string (*group)(std::size_t i);
};

std::string ShortLine(std::size_t i) {
    return "k" + std::to_string(i) + "=v\n";
}

std::string LongValue(std::size_t i) {
    return "K" + std::to_string(i) + "=" + std::string(4000, 'v') + " %s\n";
}

std::string SmallSection(std::size_t i) {
    return "[S" + std::to_string(i) + "]\nk=v\n";
}

const Shape kShapes[] = {
    {"short lines", "k1=v", ShortLine},
    {"long values", "K1=(4,000 bytes)", LongValue},
    {"many sections", "[S1] k=v", SmallSection},
};

void WriteShape(const Shape &shape, std::size_t size, const fs::path &reference,
                const fs::path &translation) {
    const std::string index = "[INFO]\nMAIN_STRING_TABLE=TEXTS\n[TEXTS]\n";
    std::ofstream ref(reference, std::ios::binary);
    std::ofstream mine(translation, std::ios::binary);
    ref << index;
    mine << index;
    std::size_t written = index.size();
    for (std::size_t i = 0; written < size; ++i) {
        const std::string lines = shape.group(i);
        ref << lines;
        if (i % 1000 != 999)
            mine << lines;
        written += lines.size();
    }
}

int PeakMemory(std::size_t megabytes) {
    const fs::path dir =
        fs::temp_directory_path() / ("pelmor-memory-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string reference = (dir / "reference.ini").string();
    const std::string translation = (dir / "translation.ini").string();
    const std::string copy = (dir / "copy.ini").string();
    const std::uint64_t floor = PeakOfRun({"--version"});
    std::printf("peak resident memory against the bytes read (the translation, and the "
                "reference where it is read), %zu MB references; the tool alone: %.1f MB\n",
                megabytes, static_cast<double>(floor) / 1e6);
    int failed = 0;
    for (const Shape &shape : kShapes) {
        WriteShape(shape, megabytes * 1000000, reference, translation);
        const double mine = static_cast<double>(fs::file_size(translation));
        const double both = mine + static_cast<double>(fs::file_size(reference));
        struct Run {
            const char *what;
            std::vector<std::string> args;
            double read; // the bytes of the files it reads
        };
        const std::vector<Run> runs = {
            {"check", {"check", translation}, mine},
            {"check --reference", {"check", translation, "--reference", reference}, both},
            {"merge --dry-run",
             {"merge", translation, "--reference", reference, "--dry-run"},
             both},
            {"merge", {"merge", copy, "--reference", reference}, both},
        };
        for (const auto &[what, args, read] : runs) {
            fs::copy_file(translation, copy, fs::copy_options::overwrite_existing);
            const std::uint64_t peak = PeakOfRun(args);
            failed += peak == 0 ? 1 : 0;
            std::printf("%-14s (%-16s) %-18s %8.1f MB, %5.2f x the bytes read, %5.2f x the "
                        "translation\n",
                        shape.name, shape.description, what, static_cast<double>(peak) / 1e6,
                        static_cast<double>(peak) / read, static_cast<double>(peak) / mine);
        }
    }
    fs::remove_all(dir);
    return failed == 0 ? 0 : 1;
}

// check --reference on a plain INI file of keys texts in one section, and on
// one of keys sections of one text each, against the same texts in the
// index's table, alternating.
int PlainAgainstIndexed(std::size_t keys, int repetitions) {
    const fs::path dir =
        fs::temp_directory_path() / ("pelmor-plain-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    WriteFiles(dir, keys, "indexed-");
    WriteFiles(dir, keys, "plain-", "[Messages]\n");
    WriteFiles(dir, keys, "sections-", "", true);
    std::vector<double> times[3];
    for (int r = 0; r < repetitions; ++r) {
        int column = 0;
        for (const char *kind : {"indexed-", "plain-", "sections-"}) {
            times[column++].push_back(
                TimeRun({"check", (dir / (std::string(kind) + "translation.ini")).string(),
                         "--reference", (dir / (std::string(kind) + "reference.ini")).string()}));
        }
    }
    fs::remove_all(dir);
    for (const std::vector<double> &column : times) {
        if (*std::min_element(column.begin(), column.end()) < 0)
            return 1;
    }
    const double indexed = Median(times[0]);
    const double plain = Median(times[1]);
    const double sections = Median(times[2]);
    std::printf("\nkeys %zu, check --reference without an index against one with\n", keys);
    std::printf("with [INFO]            %8.3f s\n", indexed);
    std::printf("plain INI, one section %8.3f s, / with [INFO] %6.2f\n", plain, plain / indexed);
    std::printf("plain INI, %zu sections %8.3f s, / with [INFO] %6.2f\n", keys, sections,
                sections / indexed);
    return 0;
}

// check on a Russian translation in Windows-1251 read in its own code page,
// where its texts read well and no other reading is tried, against the same
// file read as Windows-1252, where its texts read oddly and every one-byte
// code page is tried, alternating; and the peak memory of the two.
int WrongCodePageAgainstRight(std::size_t keys, int repetitions) {
    const fs::path dir =
        fs::temp_directory_path() / ("pelmor-codepage-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // "Установка завершена. Нажмите «Готово», чтобы выйти." in Windows-1251.
    const std::string text = "\xD3\xF1\xF2\xE0\xED\xEE\xE2\xEA\xE0 \xE7\xE0\xE2\xE5\xF0\xF8\xE5\xED"
                             "\xE0. \xCD\xE0\xE6\xEC\xE8\xF2\xE5 \xAB\xC3\xEE\xF2\xEE\xE2\xEE\xBB, "
                             "\xF7\xF2\xEE\xE1\xFB \xE2\xFB\xE9\xF2\xE8.";
    const std::string file = (dir / "ru.ini").string();
    {
        std::ofstream out(file, std::ios::binary);
        out << "[Messages]\n";
        for (std::size_t i = 0; i < keys; ++i)
            out << "K" << i << "=" << text << "\n";
    }
    std::vector<double> right, wrong;
    for (int r = 0; r < repetitions; ++r) {
        right.push_back(TimeRun({"check", file, "--codepage", "1251"}));
        wrong.push_back(TimeRun({"check", file}));
    }
    const std::uint64_t peakRight = PeakOfRun({"check", file, "--codepage", "1251"});
    const std::uint64_t peak = PeakOfRun({"check", file});
    fs::remove_all(dir);
    if (std::min(*std::min_element(right.begin(), right.end()),
                 *std::min_element(wrong.begin(), wrong.end())) < 0 ||
        peak == 0 || peakRight == 0)
        return 1;
    std::printf("\nkeys %zu, check of a Windows-1251 file in its code page and as 1252\n", keys);
    std::printf("--codepage 1251           %8.3f s\n", Median(right));
    std::printf("as 1252, every reading    %8.3f s, / in its code page %6.2f\n", Median(wrong),
                Median(wrong) / Median(right));
    std::printf("peak memory               %8.1f MB as 1252, %.1f MB in its code page\n",
                static_cast<double>(peak) / 1e6, static_cast<double>(peakRight) / 1e6);
    return 0;
}

// The worst cases: translations crafted so that a scan that reads a unit
// more than a bounded number of times shows, each timed against an
// ordinary translation of the same size with the same reference.
const char kTextsOnly[] = "[INFO]\nMAIN_STRING_TABLE=TEXTS\n[TEXTS]\n";
const char kProse[] = "Die Datei wurde gespeichert. ";

// One entry A of about size bytes: prefix, then unit again and again.
std::string OneValue(std::size_t size, const std::string &prefix, const std::string &unit) {
    std::string file = kTextsOnly + std::string("A=") + prefix;
    while (file.size() + unit.size() < size)
        file += unit;
    return file + "\n";
}

// The keys K0... of a reference of about size / 20 keys, each with a text.
std::string ManyKeys(std::size_t size) {
    std::string file = kTextsOnly;
    for (std::size_t i = 0; i < size / 20; ++i)
        file += "K" + std::to_string(i) + "=Saved " + std::to_string(i) + "\n";
    return file;
}

// A translation of the keys of ManyKeys(size), filled up to size.
std::string ManyKeysTranslated(std::size_t size) {
    std::string file = kTextsOnly;
    for (std::size_t i = 0; file.size() < size; ++i)
        file += "K" + std::to_string(i) + "=Gespeichert " + std::to_string(i) + "\n";
    return file;
}

std::string Utf16(const std::string &ascii) {
    std::string out = "\xFF\xFE";
    for (const char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

void WriteAll(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

struct WorstCase {
    const char *name;
    const char *crafted;
    // The crafted translation, an ordinary one of the same size, and their
    // reference.
    void (*write)(std::size_t size, std::string &crafted, std::string &ordinary,
                  std::string &reference);
    const char *placeholders = nullptr; // check's --placeholders, where not the default
};

const WorstCase kWorstCases[] = {
    {"numbers", "A=0 0 0 ... against A=x 1",
     [](std::size_t size, std::string &crafted, std::string &ordinary, std::string &reference) {
         crafted = OneValue(size, "", "0 ");
         ordinary = OneValue(size, "", kProse);
         reference = OneValue(0, "x 1", "");
     }},
    {"url", "A=http://a)))...",
     [](std::size_t size, std::string &crafted, std::string &ordinary, std::string &reference) {
         crafted = OneValue(size, "http://a", ")");
         ordinary = OneValue(size, "http://a ", kProse);
         reference = OneValue(0, "http://a", "");
     }},
    {"mail", "A=a@a@a@...",
     [](std::size_t size, std::string &crafted, std::string &ordinary, std::string &reference) {
         crafted = OneValue(size, "", "a@");
         ordinary = OneValue(size, "a@b.org ", kProse);
         reference = OneValue(0, "a@b.org", "");
     }},
    {"braces", "A={a{a{a...",
     [](std::size_t size, std::string &crafted, std::string &ordinary, std::string &reference) {
         crafted = OneValue(size, "", "{a");
         ordinary = OneValue(size, "{a} ", kProse);
         reference = OneValue(0, "{a}", "");
     }},
    {"tags", "A=<zz><zz>...",
     [](std::size_t size, std::string &crafted, std::string &ordinary, std::string &reference) {
         crafted = OneValue(size, "", "<zz>");
         ordinary = OneValue(size, "<b>x</b> ", kProse);
         reference = OneValue(0, "<b>x</b>", "");
     }},
    {"percents", "A=%1!d!%1x%s%%... against A=%1x%2",
     [](std::size_t size, std::string &crafted, std::string &ordinary, std::string &reference) {
         crafted = OneValue(size, "", "%1!d!%1x%s%%");
         ordinary = OneValue(size, "%1 x %2 ", kProse);
         reference = OneValue(0, "%1x%2", "");
     }},
    {"accelerators", "A=&a&a&a... against A=&a",
     [](std::size_t size, std::string &crafted, std::string &ordinary, std::string &reference) {
         crafted = OneValue(size, "", "&a");
         ordinary = OneValue(size, "&Speichern ", kProse);
         reference = OneValue(0, "&Save", "");
     }},
    {"brace names", "A={a}{b}{c}... against A={a}",
     [](std::size_t size, std::string &crafted, std::string &ordinary, std::string &reference) {
         // Each name another, as a set keeps each name once.
         crafted = kTextsOnly + std::string("A=");
         for (std::size_t i = 0; crafted.size() < size; ++i)
             crafted += "{" + std::to_string(i) + "}";
         crafted += "\n";
         ordinary = OneValue(size, "{0} ", kProse);
         reference = OneValue(0, "{0}", "");
     }},
    {"%n list", "A=%n%n%n... against A=%d",
     [](std::size_t size, std::string &crafted, std::string &ordinary, std::string &reference) {
         crafted = OneValue(size, "", "%n");
         ordinary = OneValue(size, "%d ", kProse);
         reference = OneValue(0, "%d", "");
     },
     "printf"}, // without FormatMessage, whose %n is a line break
    {"%d list", "A=%d%d%d... against A=%s",
     [](std::size_t size, std::string &crafted, std::string &ordinary, std::string &reference) {
         crafted = OneValue(size, "", "%d");
         ordinary = OneValue(size, "%s ", kProse);
         reference = OneValue(0, "%s", "");
     }},
    {"leading breaks", "A=\\n\\n\\n...x against A=x",
     [](std::size_t size, std::string &crafted, std::string &ordinary, std::string &reference) {
         crafted = OneValue(size, "", "\\n");
         crafted.insert(crafted.size() - 1, "x");
         ordinary = OneValue(size, "\\n", kProse);
         reference = OneValue(0, "x", "");
     }},
    {"long key", "one key of it all, size/20 reference keys",
     [](std::size_t size, std::string &crafted, std::string &ordinary, std::string &reference) {
         crafted = kTextsOnly + std::string(size, 'K') + "=v\n";
         ordinary = ManyKeysTranslated(size);
         reference = ManyKeys(size);
     }},
    {"UTF-16 line", "one UTF-16 value of it all",
     [](std::size_t size, std::string &crafted, std::string &ordinary, std::string &reference) {
         crafted = Utf16(OneValue(size / 2, "", "x"));
         ordinary = Utf16(ManyKeysTranslated(size / 2));
         reference = ManyKeys(size);
     }},
    {"ignore comments", "'; pelmor: ignore a b c ...' before A",
     [](std::size_t size, std::string &crafted, std::string &ordinary, std::string &reference) {
         crafted = kTextsOnly + std::string("; pelmor: ignore");
         for (std::size_t i = 0; crafted.size() < size; ++i)
             crafted += " " + std::to_string(i); // each id another
         crafted += "\nA=v\n";
         ordinary = OneValue(size, "", kProse);
         reference = OneValue(0, "v", "");
     }},
};

struct Measured {
    double seconds = -1; // -1: the run failed
    std::uint64_t peak = 0;
    bool timedOut = false;
};

// Runs the tool with its output thrown away, stopped after timeout seconds:
// its wall time and peak resident memory.
Measured Measure(const std::vector<std::string> &args, unsigned timeout) {
    (void)std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        if (std::freopen("/dev/null", "w", stdout) == nullptr ||
            std::freopen("/dev/null", "w", stderr) == nullptr)
            _exit(126);
        alarm(timeout); // outlives the exec, and its signal ends the tool
        ExecTool(args);
    }
    int status = 0;
    rusage usage{};
    Measured measured;
    if (wait4(child, &status, 0, &usage) != child)
        return measured;
    measured.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    measured.peak = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
    measured.timedOut = WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM;
    if (!measured.timedOut && (!WIFEXITED(status) || WEXITSTATUS(status) > 1)) {
        (void)std::fprintf(stderr, "check_bench: pelmor %s failed\n", args[0].c_str());
        measured.seconds = -1;
    }
    return measured;
}

// The median time of repetitions runs and the highest peak.
Measured MedianOf(const std::vector<std::string> &args, int repetitions, unsigned timeout) {
    std::vector<double> times;
    Measured result;
    for (int r = 0; r < repetitions; ++r) {
        const Measured run = Measure(args, timeout);
        if (run.seconds < 0 || run.timedOut)
            return run; // a run that stalls once is not run again
        times.push_back(run.seconds);
        result.peak = std::max(result.peak, run.peak);
    }
    result.seconds = Median(times);
    return result;
}

std::string Shown(const Measured &measured) {
    char out[32];
    (void)std::snprintf(out, sizeof out, measured.timedOut ? "> %.0f s" : "%.3f s",
                        measured.seconds);
    return out;
}

// The files of one worst case, as they are written.
struct WorstCaseFiles {
    std::string crafted, ordinary, reference;
    // The peak of check and of merge --dry-run on a file of one short text:
    // the tool's own, with the tables that a check loads whatever it reads.
    std::uint64_t floor[2];
};

// check and merge --dry-run on one worst case of size bytes: false when a
// run failed.
bool CompareWorstCase(const WorstCase &shape, std::size_t size, const WorstCaseFiles &files,
                      int repetitions, unsigned timeout) {
    std::string bytes[3];
    shape.write(size, bytes[0], bytes[1], bytes[2]);
    WriteAll(files.crafted, bytes[0]);
    WriteAll(files.ordinary, bytes[1]);
    WriteAll(files.reference, bytes[2]);
    const double read = static_cast<double>(bytes[0].size() + bytes[2].size());
    bool ran = true;
    for (const bool merging : {false, true}) {
        const auto args = [&](const std::string &translation) {
            if (!merging && shape.placeholders != nullptr)
                return std::vector<std::string>{"check",          translation,
                                                "--reference",    files.reference,
                                                "--placeholders", shape.placeholders};
            if (!merging)
                return std::vector<std::string>{"check", translation, "--reference",
                                                files.reference};
            return std::vector<std::string>{"merge", translation, "--reference", files.reference,
                                            "--dry-run"};
        };
        const std::uint64_t floor = files.floor[merging ? 1 : 0];
        const Measured bad = MedianOf(args(files.crafted), repetitions, timeout);
        const Measured good = MedianOf(args(files.ordinary), repetitions, timeout);
        ran = ran && bad.seconds >= 0 && good.seconds >= 0;
        const double above = static_cast<double>(bad.peak > floor ? bad.peak - floor : 0);
        std::printf("%4zu KiB %-15s %-5s crafted %9s, ordinary %7s, %s%7.2f x; peak "
                    "%6.1f MB (ordinary %5.1f), %5.2f x the bytes read above the tool "
                    "alone\n",
                    size >> 10, shape.name, merging ? "merge" : "check", Shown(bad).c_str(),
                    Shown(good).c_str(), bad.timedOut ? ">" : " ", bad.seconds / good.seconds,
                    static_cast<double>(bad.peak) / 1e6, static_cast<double>(good.peak) / 1e6,
                    above / read);
    }
    return ran;
}

int WorstCases(int repetitions, unsigned timeout, const std::string &only) {
    const fs::path dir =
        fs::temp_directory_path() / ("pelmor-worst-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string small = (dir / "small.ini").string();
    WriteAll(small, OneValue(0, "v", ""));
    const std::uint64_t floors[2] = {
        Measure({"check", small, "--reference", small}, timeout).peak,
        Measure({"merge", small, "--reference", small, "--dry-run"}, timeout).peak};
    const WorstCaseFiles files{(dir / "crafted.ini").string(),
                               (dir / "ordinary.ini").string(),
                               (dir / "reference.ini").string(),
                               {floors[0], floors[1]}};
    std::printf("\nworst cases against an ordinary translation of the same size and reference "
                "(target: time at most 3 x, peak above the tool alone (check %.1f MB, merge "
                "%.1f MB on one short text) at most 4 x the bytes read); a run stops after %u s\n",
                static_cast<double>(floors[0]) / 1e6, static_cast<double>(floors[1]) / 1e6,
                timeout);
    int failed = 0;
    for (const std::size_t size : {std::size_t{256} << 10, std::size_t{1} << 20}) {
        for (const WorstCase &shape : kWorstCases) {
            if (only == "worst-cases" || only == shape.name)
                failed += CompareWorstCase(shape, size, files, repetitions, timeout) ? 0 : 1;
        }
    }
    fs::remove_all(dir);
    return failed == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
    std::size_t keys = 100000;
    int repetitions = 5;
    std::size_t craftedKeys = 65536;
    std::size_t memoryMegabytes = 120;
    unsigned timeout = 60;
    std::string only;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--memory-mb")
            memoryMegabytes = std::strtoul(argv[i + 1], nullptr, 10);
        else if (option == "--keys")
            keys = std::strtoul(argv[i + 1], nullptr, 10);
        else if (option == "--crafted-keys")
            craftedKeys = std::strtoul(argv[i + 1], nullptr, 10);
        else if (option == "--tool")
            toolPath = argv[i + 1];
        else if (option == "--timeout")
            timeout = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
        else if (option == "--only")
            only = argv[i + 1];
        else if (option == "--repetitions")
            repetitions = std::max(1, static_cast<int>(std::strtol(argv[i + 1], nullptr, 10)));
    }
    // The memory first, while this process is small: a child's peak counts
    // what this process held when it forked.
    if (memoryMegabytes != 0 && PeakMemory(memoryMegabytes) != 0)
        return 1;
    // --only worst-cases, or the name of one ("numbers", "long key").
    if (!only.empty())
        return WorstCases(repetitions, timeout, only);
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
    std::printf("\nkeys %zu, repetitions %d (medians of wall time)\n", keys, repetitions);
    std::printf("list --res TRANSLATION                 %8.3f s\n", listMedian);
    std::printf("check TRANSLATION --reference REFERENCE %8.3f s\n", checkMedian);
    std::printf("check / list                           %8.2f\n", checkMedian / listMedian);
    if (PlainAgainstIndexed(keys, repetitions) != 0 ||
        WrongCodePageAgainstRight(keys, repetitions) != 0)
        return 1;
    if (CraftedAgainstRandom(craftedKeys, repetitions) != 0)
        return 1;
    return WorstCases(repetitions, timeout, "worst-cases");
}
