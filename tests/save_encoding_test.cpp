// SaveString never stores a text altered: a character that the file's
// encoding lacks is refused, the file left byte for byte, and what the file
// can hold is stored and reads back. The same table runs against the
// platform's own services.
//
// A legacy file (no BOM, not valid UTF-8) is written in Windows-1252 on Linux
// and in the ANSI code page on Windows, which is 1252 where these tests run.
// An ASCII file and a missing one are ANSI files on Windows, but UTF-8 ones on
// Linux, which then stores any text (the README's Platform differences).
#include "pelmor.h"
#include "support/resource_file.h"
#include "support/text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace pelmor {
namespace {

using test::P;
using test::T;
using test::Text;
using test::U8;

#if defined(_WIN32)
constexpr bool kPosix = false;
#else
constexpr bool kPosix = true;
#endif

enum class Saved { Everywhere, Nowhere, OnLinuxOnly };

const std::string kIndex = "[INFO]\r\nMAIN_STRING_TABLE=TEXTS\r\n[TEXTS]\r\n";
const std::string kLegacy = kIndex + "TITLE=caf\xE9\r\n";
const std::string kAscii = kIndex + "TITLE=cafe\r\n";
const std::string kUtf16 = "\xFF\xFE" + test::Utf16Bytes(kIndex + "TITLE=caf\xC3\xA9\r\n");
const std::string kNoFile = "(no file)";

struct Case {
    const char *label;
    const std::string &file; // kNoFile: the file does not exist
    const char *table;       // UTF-8; null: the index's
    const char *key;
    const char *value;
    Saved saved;
    const char *storedAs; // bytes the file then holds, when checked
};

const char *const kCyrillic = "\xD0\x96\xD0\xB0\xD1\x80";             // Жар
const char *const kCjk = "\xE4\xB8\xAD";                              // 中
const char *const kCyrillicName = "\xD0\x9A\xD0\x9B\xD0\xAE\xD0\xA7"; // КЛЮЧ
const char *const kEte = "\xC3\xA9t\xC3\xA9";                         // été

const Case kCases[] = {
    {"Cyrillic value into a legacy file", kLegacy, nullptr, "TITLE", kCyrillic, Saved::Nowhere,
     nullptr},
    {"CJK value as a new entry of a legacy file", kLegacy, "TEXTS", "NEW", kCjk, Saved::Nowhere,
     nullptr},
    // Best fit would store a plain A.
    {"A with macron into a legacy file", kLegacy, nullptr, "TITLE", "\xC4\x80", Saved::Nowhere,
     nullptr},
    {"lone surrogate into a legacy file", kLegacy, nullptr, "TITLE", "a\xED\xA0\x80",
     Saved::Nowhere, nullptr},
    {"Cyrillic key name into a legacy file", kLegacy, nullptr, kCyrillicName, "v", Saved::Nowhere,
     nullptr},
    {"Cyrillic table name into a legacy file", kLegacy, kCyrillicName, "K", "v", Saved::Nowhere,
     nullptr},
    {"accented value into a legacy file", kLegacy, nullptr, "TITLE", kEte, Saved::Everywhere,
     "TITLE=\xE9t\xE9\r\n"},
    {"euro sign into a legacy file", kLegacy, "TEXTS", "PRICE", "5 \xE2\x82\xAC", Saved::Everywhere,
     "PRICE=5 \x80\r\n"},
    {"Cyrillic and CJK value into a UTF-16 file", kUtf16, nullptr, "TITLE", "\xD0\x96 \xE4\xB8\xAD",
     Saved::Everywhere, nullptr},
    {"Cyrillic names into a UTF-16 file", kUtf16, kCyrillicName, kCyrillicName, kCjk,
     Saved::Everywhere, nullptr},
    {"accented value into a missing file", kNoFile, "TEXTS", "K", kEte, Saved::Everywhere, nullptr},
    {"Cyrillic value into an ASCII file", kAscii, nullptr, "TITLE", kCyrillic, Saved::OnLinuxOnly,
     nullptr},
    {"Cyrillic value into a missing file", kNoFile, "TEXTS", "K", kCyrillic, Saved::OnLinuxOnly,
     nullptr},
};

unsigned AnsiCodePage() {
#if defined(_WIN32)
    return GetACP();
#else
    return 1252;
#endif
}

std::string Load(CPelmor &object, const char *table, const char *key) {
    Text tableText = table != nullptr ? T(table) : Text();
    Text keyText = T(key);
    PelmorChar *text = object.LoadStringW(table != nullptr ? P(tableText) : nullptr, P(keyText));
    std::string loaded = U8(text);
    object.ReleaseString(text);
    return loaded;
}

void Check(const Case &c, const test::ResourceDir &dir, const std::string &name) {
    SCOPED_TRACE(c.label);
    const bool exists = &c.file != &kNoFile;
    Text path = exists ? dir.Write(name, c.file) : dir.PathOf(name);
    CPelmor object;
    ASSERT_EQ(1, object.SetResFilePath(P(path)));
    Text table = c.table != nullptr ? T(c.table) : Text();
    Text key = T(c.key);
    Text value = T(c.value);
    const int result = object.SaveString(c.table != nullptr ? P(table) : nullptr, P(key), P(value));
    const bool saved = c.saved == Saved::Everywhere || (c.saved == Saved::OnLinuxOnly && kPosix);
    if (!saved) {
        EXPECT_EQ(0, result);
        EXPECT_EQ(exists, std::filesystem::exists(dir.path() / name));
        if (exists) {
            EXPECT_EQ(c.file, dir.Read(name)) << "a refused save changed the file";
        }
        return;
    }
    EXPECT_NE(0, result);
    EXPECT_EQ(c.value, Load(object, c.table, c.key));
    if (c.storedAs != nullptr) {
        EXPECT_NE(std::string::npos, dir.Read(name).find(c.storedAs)) << dir.Read(name);
    }
}

TEST(SaveEncoding, TextsTheFileCannotHoldAreRefused) {
    if (AnsiCodePage() != 1252)
        GTEST_SKIP() << "the cases assume the ANSI code page 1252, not " << AnsiCodePage();
    const test::ResourceDir dir;
    int serial = 0;
    for (const Case &c : kCases)
        Check(c, dir, "res" + std::to_string(++serial) + ".ini");
}

#if defined(_WIN32)
// The service takes a file name without a folder for a file of the Windows
// folder, so that file's BOM decides, not that of one in the current folder.
TEST(SaveEncoding, BareFileNameIsTheWindowsFolderFile) {
    if (AnsiCodePage() != 1252)
        GTEST_SKIP() << "the case assumes the ANSI code page 1252, not " << AnsiCodePage();
    wchar_t folder[MAX_PATH];
    const UINT units = GetWindowsDirectoryW(folder, MAX_PATH);
    ASSERT_TRUE(units != 0 && units < MAX_PATH);
    const std::wstring name = L"pelmor-save-" + std::to_wstring(GetCurrentProcessId()) + L".ini";
    const std::filesystem::path path = std::filesystem::path(folder) / name;
    if (!(std::ofstream(path, std::ios::binary) << kUtf16))
        GTEST_SKIP() << "the Windows folder takes no new file";
    Text file(name.begin(), name.end());
    CPelmor object;
    EXPECT_EQ(1, object.SetResFilePath(P(file)));
    Text key = T("TITLE");
    Text value = T(kCyrillic);
    EXPECT_NE(0, object.SaveString(nullptr, P(key), P(value)));
    EXPECT_EQ(kCyrillic, Load(object, nullptr, "TITLE"));
    std::filesystem::remove(path);
}
#endif

} // namespace
} // namespace pelmor
