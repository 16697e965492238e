// A host of the DLL built for Visual C++ programs, written the way such a
// program meets it at run time: LoadLibraryW, the ten members found by their
// decorated names, every call made as Visual C++ calls a member on storage
// that the host provides (1,044 bytes on x86, 1,048 on x64). No header of the
// library is used, so the layout and the calling convention are checked as
// the host sees them, not as the library declares them.
//
// Usage: pelmor_abi_host PELMOR_DLL
// Exits 0 when every check passed, 1 when one failed or the DLL is missing.
#include "visual_cpp_abi.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

using pelmor_abi::Call;
using pelmor_abi::kObjectBytes;
using pelmor_abi::Member;

using Construct = Member<void *>;
using Assign = Member<void *, const void *>;
using SetPath = Member<int, wchar_t *>;
using Lookup = Member<wchar_t *, wchar_t *, wchar_t *>;
using Save = Member<int, wchar_t *, wchar_t *, wchar_t *>;
using Release = Member<void, wchar_t *>;

constexpr std::size_t kRelativePathOffset = 520;
constexpr std::size_t kSlotOffset = 1040;
constexpr unsigned char kGuard = 0xCD;

int g_failures = 0;

void Check(bool ok, const char *what) {
    std::printf("%s: %s\n", ok ? "ok  " : "FAIL", what);
    if (!ok)
        ++g_failures;
}

// Storage for one object with guard bytes behind it, so a member that
// writes past the bytes the host provides shows.
struct Storage {
    alignas(8) unsigned char bytes[kObjectBytes + 64];
    Storage() { std::memset(bytes, kGuard, sizeof bytes); }
    void *Object() { return bytes; }
    wchar_t *FilePath() { return reinterpret_cast<wchar_t *>(bytes); }
    wchar_t *RelativePath() { return reinterpret_cast<wchar_t *>(bytes + kRelativePathOffset); }
    wchar_t *Slot() {
        wchar_t *slot;
        std::memcpy(&slot, bytes + kSlotOffset, sizeof slot);
        return slot;
    }
    bool GuardIntact() const {
        for (std::size_t i = kObjectBytes; i < sizeof bytes; ++i) {
            if (bytes[i] != kGuard)
                return false;
        }
        return true;
    }
    bool AllZero() const {
        for (std::size_t i = 0; i < kObjectBytes; ++i) {
            if (bytes[i] != 0)
                return false;
        }
        return true;
    }
};

// The ten members, called as a Visual C++ host calls them.
struct Members {
    Construct construct_;
    Assign assign_;
    SetPath setResFilePath_;
    SetPath setResRelativePath_;
    Lookup loadString_;
    Save saveString_;
    Release releaseString_;
    Lookup loadBitmap_;
    Lookup loadIcon_;
    Lookup loadFileRes_;

    void *construct(void *self) const { return Call(construct_, self); }
    void *assign(void *self, const void *source) const { return Call(assign_, self, source); }
    int setResFilePath(void *self, wchar_t *path) const {
        return Call(setResFilePath_, self, path);
    }
    int setResRelativePath(void *self, wchar_t *path) const {
        return Call(setResRelativePath_, self, path);
    }
    wchar_t *loadString(void *self, wchar_t *table, wchar_t *key) const {
        return Call(loadString_, self, table, key);
    }
    int saveString(void *self, wchar_t *table, wchar_t *key, wchar_t *value) const {
        return Call(saveString_, self, table, key, value);
    }
    void releaseString(void *self, wchar_t *block) const { Call(releaseString_, self, block); }
    wchar_t *loadBitmap(void *self, wchar_t *table, wchar_t *key) const {
        return Call(loadBitmap_, self, table, key);
    }
    wchar_t *loadIcon(void *self, wchar_t *table, wchar_t *key) const {
        return Call(loadIcon_, self, table, key);
    }
    wchar_t *loadFileRes(void *self, wchar_t *table, wchar_t *key) const {
        return Call(loadFileRes_, self, table, key);
    }
};

template <typename Function> bool Resolve(HMODULE dll, const char *name, Function &function) {
    function = reinterpret_cast<Function>(reinterpret_cast<void *>(GetProcAddress(dll, name)));
    Check(function != nullptr, name);
    return function != nullptr;
}

bool ResolveAll(HMODULE dll, Members &m) {
    const pelmor_abi::ExportNames &name = pelmor_abi::kExportNames;
    bool ok = true;
    ok &= Resolve(dll, name.construct, m.construct_);
    ok &= Resolve(dll, name.assign, m.assign_);
    ok &= Resolve(dll, name.setResFilePath, m.setResFilePath_);
    ok &= Resolve(dll, name.setResRelativePath, m.setResRelativePath_);
    ok &= Resolve(dll, name.loadString, m.loadString_);
    ok &= Resolve(dll, name.saveString, m.saveString_);
    ok &= Resolve(dll, name.releaseString, m.releaseString_);
    ok &= Resolve(dll, name.loadBitmap, m.loadBitmap_);
    ok &= Resolve(dll, name.loadIcon, m.loadIcon_);
    ok &= Resolve(dll, name.loadFileRes, m.loadFileRes_);
    return ok;
}

// Busy blocks of the process heap, which local memory comes from: released
// blocks must leave the count where it was.
long BusyHeapBlocks() {
    HANDLE heap = GetProcessHeap();
    PROCESS_HEAP_ENTRY entry;
    entry.lpData = nullptr;
    long busy = 0;
    HeapLock(heap);
    while (HeapWalk(heap, &entry)) {
        if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0)
            ++busy;
    }
    HeapUnlock(heap);
    return busy;
}

bool WriteUtf16File(const std::wstring &path, const std::wstring &text) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const std::wstring content = L"\xFEFF" + text;
    DWORD written = 0;
    const DWORD bytes = static_cast<DWORD>(content.size()) * DWORD{sizeof(wchar_t)};
    const BOOL ok = WriteFile(file, content.data(), bytes, &written, nullptr);
    CloseHandle(file);
    return ok && written == bytes;
}

bool Equals(const wchar_t *actual, const std::wstring &expected) {
    return actual != nullptr && expected == actual;
}

bool WriteBytes(const std::wstring &path, const std::string &bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const DWORD size = static_cast<DWORD>(bytes.size());
    const BOOL ok = WriteFile(file, bytes.data(), size, &written, nullptr);
    CloseHandle(file);
    return ok && written == size;
}

std::string ReadBytes(const std::wstring &path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "(no file)";
    std::string bytes;
    char chunk[4096];
    DWORD read = 0;
    while (ReadFile(file, chunk, sizeof chunk, &read, nullptr) && read != 0)
        bytes.append(chunk, read);
    CloseHandle(file);
    return bytes;
}

DWORD WINAPI DoNothing(LPVOID /*parameter*/) {
    return 0;
}

// The DLL's entry point, found through its PE header: in the build without a
// C runtime it is DllMain itself, so it can be asked each notification.
void CheckEntryPoint(HMODULE dll) {
    using EntryPoint = BOOL(WINAPI *)(HINSTANCE, DWORD, LPVOID);
    const auto *base = reinterpret_cast<const unsigned char *>(dll);
    const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    const DWORD rva = nt->OptionalHeader.AddressOfEntryPoint;
    Check(rva != 0, "the DLL has an entry point");
    if (rva == 0)
        return;
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the PE header gives the entry as data
    const auto entry = reinterpret_cast<EntryPoint>(reinterpret_cast<UINT_PTR>(base + rva));
    const struct {
        DWORD reason;
        const char *name;
    } reasons[] = {{DLL_PROCESS_ATTACH, "DllMain answers TRUE to process attach"},
                   {DLL_THREAD_ATTACH, "DllMain answers TRUE to thread attach"},
                   {DLL_THREAD_DETACH, "DllMain answers TRUE to thread detach"},
                   {DLL_PROCESS_DETACH, "DllMain answers TRUE to process detach"}};
    for (const auto &r : reasons)
        Check(entry(dll, r.reason, nullptr) == TRUE, r.name);
}

void RunScenario(const Members &m, const std::wstring &resourceFile) {
    Storage resources;
    Check(m.construct(resources.Object()) == resources.Object(),
          "the constructor returns the object");
    Check(resources.AllZero(), "a new object is all zero bytes");

    std::wstring path = resourceFile;
    std::wstring base = L"C:\\app\\skin\\";
    Check(m.setResFilePath(resources.Object(), path.data()) == 1, "SetResFilePath returns 1");
    Check(Equals(resources.FilePath(), path), "the file path is the first field");
    Check(m.setResRelativePath(resources.Object(), base.data()) == 1,
          "SetResRelativePath returns 1");
    Check(Equals(resources.RelativePath(), base), "the base directory is the second field");
    std::wstring tooLong(300, L'x');
    Check(m.setResRelativePath(resources.Object(), tooLong.data()) == 0,
          "a base directory of 300 characters is refused");

    std::wstring title = L"TITLE";
    std::wstring longKey = L"LONG";
    std::wstring logo = L"LOGO";
    std::wstring app = L"APP";
    std::wstring help = L"HELP";
    std::wstring files = L"FILES";
    std::wstring missing = L"MISSING";
    std::wstring greetingKey = L"GREETING";
    std::wstring greeting = L"Gr\x00FC\x00DF dich, Welt";
    wchar_t *shortText = m.loadString(resources.Object(), nullptr, title.data());
    Check(Equals(shortText, L"Pelmor \x00E9t\x00E9 \x4E2D"), "a short text is read");
    Check(shortText != nullptr && LocalSize(shortText) == 520,
          "its block is a local block of 520 bytes");
    Check(resources.Slot() == shortText, "the slot names the latest result");

    // A busy heap: blocks of the result's size with holes between them, so
    // the result block lands between two taken ones and cannot grow in place.
    HLOCAL neighbours[64];
    for (HLOCAL &block : neighbours)
        block = LocalAlloc(LMEM_FIXED, 520);
    for (std::size_t i = 0; i < 64; i += 2)
        LocalFree(neighbours[i]);
    wchar_t *longText = m.loadString(resources.Object(), nullptr, longKey.data());
    for (std::size_t i = 1; i < 64; i += 2)
        LocalFree(neighbours[i]);
    Check(longText != nullptr && std::wcslen(longText) == 300, "a text of 300 characters is read");
    Check(Equals(longText, std::wstring(299, L'L') + L"!"), "through the grown block, whole");
    Check(longText != nullptr && LocalSize(longText) == 1040, "the grown block has 1,040 bytes");

    wchar_t *bitmap = m.loadBitmap(resources.Object(), nullptr, logo.data());
    Check(Equals(bitmap, L"C:\\app\\skin\\bitmaps\\logo.bmp"), "a bitmap path is joined");
    wchar_t *icon = m.loadIcon(resources.Object(), nullptr, app.data());
    Check(Equals(icon, L"C:\\app\\skin\\app.ico"), "an icon path is joined");
    wchar_t *file = m.loadFileRes(resources.Object(), files.data(), help.data());
    Check(Equals(file, L"C:\\app\\skin\\help\\index.html"), "a file path from a named table");
    Check(m.loadBitmap(resources.Object(), nullptr, missing.data()) == nullptr,
          "a missing entry is null");
    Check(resources.Slot() == file, "a failed lookup leaves the slot alone");

    Check(m.saveString(resources.Object(), nullptr, greetingKey.data(), greeting.data()) != 0,
          "SaveString writes a text");
    wchar_t *saved = m.loadString(resources.Object(), nullptr, greetingKey.data());
    Check(Equals(saved, greeting), "the saved text reads back");

    Storage copy;
    m.construct(copy.Object());
    Check(m.assign(copy.Object(), resources.Object()) == copy.Object(),
          "operator= returns the object assigned to");
    Check(std::memcmp(copy.bytes, resources.bytes, kObjectBytes) == 0,
          "operator= copies all the object's bytes");

    m.releaseString(resources.Object(), shortText);
    m.releaseString(resources.Object(), longText);
    m.releaseString(resources.Object(), bitmap);
    m.releaseString(copy.Object(), icon); // any object may release a block
    m.releaseString(resources.Object(), file);
    Check(resources.Slot() == saved, "releasing other blocks by address keeps the slot");
    m.releaseString(resources.Object(), nullptr);
    Check(resources.Slot() == nullptr, "releasing through the slot forgets the block");
    m.releaseString(resources.Object(), nullptr); // nothing left: does nothing

    // Many rounds of lookups, each block released by address or through the
    // slot, leave the heap as it was. (The kernel keeps the file it read in
    // a cache of its own, so the count starts after the reads above.)
    const long busyBefore = BusyHeapBlocks();
    for (int round = 0; round < 50; ++round) {
        m.releaseString(resources.Object(),
                        m.loadString(resources.Object(), nullptr, longKey.data()));
        m.releaseString(resources.Object(),
                        m.loadString(resources.Object(), nullptr, title.data()));
        m.loadBitmap(resources.Object(), nullptr, logo.data());
        m.releaseString(resources.Object(), nullptr);
    }
    Check(BusyHeapBlocks() == busyBefore, "every block went back to the heap");

    Check(resources.GuardIntact() && copy.GuardIntact(), "nothing is written past the object");
}

// A file without a BOM is written in the ANSI code page: a text with a
// character outside it is refused and the file kept byte for byte, while a
// text within it is stored, and the same Cyrillic text goes into a UTF-16
// file. The texts are chosen for code page 1252.
void CheckSavesByEncoding(const Members &m, const std::wstring &directory) {
    if (GetACP() != 1252) {
        std::printf("skip: the saves by encoding assume the ANSI code page 1252, not %u\n",
                    GetACP());
        return;
    }
    const std::string index = "[INFO]\r\nMAIN_STRING_TABLE=TEXTS\r\n[TEXTS]\r\n";
    const std::string ansi = index + "TITLE=caf\xE9\r\n";
    const std::wstring ansiFile = directory + L"\\ansi.ini";
    const std::wstring wideFile = directory + L"\\wide.ini";
    if (!WriteBytes(ansiFile, ansi) ||
        !WriteUtf16File(wideFile, L"[INFO]\r\nMAIN_STRING_TABLE=TEXTS\r\n[TEXTS]\r\n")) {
        Check(false, "the files for the saves by encoding are written");
        return;
    }
    std::wstring title = L"TITLE";
    std::wstring cyrillic = L"\x0416\x0430\x0440";
    std::wstring accented = L"\x00E9t\x00E9";
    Storage ansiObject;
    m.construct(ansiObject.Object());
    std::wstring path = ansiFile;
    m.setResFilePath(ansiObject.Object(), path.data());
    Check(m.saveString(ansiObject.Object(), nullptr, title.data(), cyrillic.data()) == 0,
          "a Cyrillic text is refused in an ANSI file");
    Check(ReadBytes(ansiFile) == ansi, "the refused save leaves the file byte for byte");
    Check(m.saveString(ansiObject.Object(), nullptr, title.data(), accented.data()) != 0,
          "a text within the code page is saved in an ANSI file");
    wchar_t *saved = m.loadString(ansiObject.Object(), nullptr, title.data());
    Check(Equals(saved, accented), "and reads back");
    m.releaseString(ansiObject.Object(), saved);

    Storage wideObject;
    m.construct(wideObject.Object());
    path = wideFile;
    m.setResFilePath(wideObject.Object(), path.data());
    Check(m.saveString(wideObject.Object(), nullptr, title.data(), cyrillic.data()) != 0,
          "a Cyrillic text is saved in a UTF-16 file");
    saved = m.loadString(wideObject.Object(), nullptr, title.data());
    Check(Equals(saved, cyrillic), "and reads back");
    m.releaseString(wideObject.Object(), saved);
    DeleteFileW(ansiFile.c_str());
    DeleteFileW(wideFile.c_str());
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pelmor_abi_host PELMOR_DLL\n");
        return 2;
    }
    wchar_t dllPath[MAX_PATH];
    if (MultiByteToWideChar(CP_ACP, 0, argv[1], -1, dllPath, MAX_PATH) == 0)
        return 2;
    if (GetFileAttributesW(dllPath) == INVALID_FILE_ATTRIBUTES) {
        std::printf("FAIL: %s does not exist (build the windows-msvc preset first)\n", argv[1]);
        return 1;
    }

    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring directory =
        std::wstring(temp) + L"pelmor-abi-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(directory.c_str(), nullptr);
    const std::wstring resourceFile = directory + L"\\resources.ini";
    const std::wstring content = L"[INFO]\r\n"
                                 L"MAIN_STRING_TABLE=TEXTS\r\n"
                                 L"MAIN_BITMAP_TABLE=BITMAPS\r\n"
                                 L"MAIN_ICON_TABLE=ICONS\r\n"
                                 L"MAIN_FILE_TABLE=FILES\r\n"
                                 L"[TEXTS]\r\n"
                                 L"TITLE=Pelmor \x00E9t\x00E9 \x4E2D\r\n"
                                 L"LONG=" +
                                 std::wstring(299, L'L') +
                                 L"!\r\n"
                                 L"[BITMAPS]\r\n"
                                 L"LOGO=bitmaps\\logo.bmp\r\n"
                                 L"[ICONS]\r\n"
                                 L"APP=app.ico\r\n"
                                 L"[FILES]\r\n"
                                 L"HELP=help\\index.html\r\n";
    if (!WriteUtf16File(resourceFile, content)) {
        std::fprintf(stderr, "cannot write %ls\n", resourceFile.c_str());
        return 1;
    }

    // A successful load is DllMain answering TRUE to the process attach.
    HMODULE dll = LoadLibraryW(dllPath);
    Check(dll != nullptr, "LoadLibraryW loads the DLL");
    Members members;
    if (dll != nullptr && ResolveAll(dll, members)) {
        RunScenario(members, resourceFile);
        CheckSavesByEncoding(members, directory);
        CheckEntryPoint(dll);
        // A thread's start and end reach DllMain as well.
        HANDLE thread = CreateThread(nullptr, 0, DoNothing, nullptr, 0, nullptr);
        Check(thread != nullptr && WaitForSingleObject(thread, 10000) == WAIT_OBJECT_0,
              "a thread starts and ends with the DLL loaded");
        if (thread != nullptr)
            CloseHandle(thread);
    }
    if (dll != nullptr)
        Check(FreeLibrary(dll) != 0, "FreeLibrary unloads the DLL");

    DeleteFileW(resourceFile.c_str());
    RemoveDirectoryW(directory.c_str());
    std::printf("%s\n", g_failures == 0 ? "all checks passed" : "some checks FAILED");
    return g_failures == 0 ? 0 : 1;
}
