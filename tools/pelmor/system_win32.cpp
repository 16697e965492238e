// The tool's system services on Windows: the wide-character functions, so
// that paths and words outside the ANSI code page come through whole.
#include "system.h"
#include "utf.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <bcrypt.h>
#include <shellapi.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace pelmor::tool {

namespace {

std::wstring Wide(const std::string &utf8) {
    std::u16string units;
    (void)FromUtf8(utf8, units);
    return std::wstring(units.begin(), units.end());
}

std::string Utf8(const wchar_t *text) {
    return ToUtf8(std::wstring_view(text));
}

// The system's own text for an error code, without its line end.
std::string Reason(DWORD code) {
    wchar_t *text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    std::wstring reason = length != 0 ? std::wstring(text, length) : std::wstring();
    LocalFree(text);
    while (!reason.empty() && (reason.back() == L'\n' || reason.back() == L'\r' ||
                               reason.back() == L' ' || reason.back() == L'.'))
        reason.pop_back();
    return reason.empty() ? "error " + std::to_string(code) : ToUtf8(reason);
}

class Handle {
  public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() {
        if (handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    HANDLE get() const { return handle_; }

  private:
    HANDLE handle_;
};

bool ReadToEnd(HANDLE file, std::string &bytes, std::string &error, const std::string &name) {
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
            const DWORD code = GetLastError();
            if (code == ERROR_BROKEN_PIPE)
                return true; // the end of a pipe
            error = "cannot read " + name + ": " + Reason(code);
            return false;
        }
        if (got == 0)
            return true;
        if (bytes.size() + got > kMaxFileSize) {
            error = "cannot read " + name + ": larger than 256 MiB, which no resource file is";
            return false;
        }
        bytes.append(buffer, got);
    }
}

} // namespace

profile::HashKey DrawHashKey() {
    profile::HashKey key;
    unsigned char bytes[sizeof key.k0 + sizeof key.k1] = {};
    if (BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0) {
        std::memcpy(&key.k0, bytes, sizeof key.k0);
        std::memcpy(&key.k1, bytes + sizeof key.k0, sizeof key.k1);
        return key;
    }
    // Without the random source, the clock and an address still make a key
    // that a file cannot foresee.
    LARGE_INTEGER now{};
    (void)QueryPerformanceCounter(&now);
    key.k0 = static_cast<std::uint64_t>(now.QuadPart);
    key.k1 = reinterpret_cast<std::uintptr_t>(&key) ^ GetCurrentProcessId();
    return key;
}

std::vector<std::string> CommandLineWords(int /*argc*/, char ** /*argv*/) {
    int count = 0;
    wchar_t **words = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> out;
    for (int i = 1; words != nullptr && i < count; ++i)
        out.push_back(Utf8(words[i]));
    LocalFree(words);
    return out;
}

void PrepareOutput() {
    // The same bytes as on every other system: UTF-8 and LF line ends.
    (void)_setmode(_fileno(stdout), _O_BINARY);
    (void)_setmode(_fileno(stdin), _O_BINARY);
    if (OutputIsTerminal())
        SetConsoleOutputCP(CP_UTF8);
}

bool OutputIsTerminal() {
    return _isatty(_fileno(stdout)) != 0;
}

bool OutputClosed() {
    if (std::ferror(stdout) == 0)
        return false;
    const DWORD code = GetLastError();
    return code == ERROR_NO_DATA || code == ERROR_BROKEN_PIPE;
}

bool FinishOutput(std::string &error, bool &readerGone) {
    readerGone = false;
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0)
        return true;
    const DWORD code = GetLastError();
    if (code == ERROR_NO_DATA || code == ERROR_BROKEN_PIPE) {
        readerGone = true; // the reader went away early
        return true;
    }
    error = "cannot write the output: " + Reason(code);
    return false;
}

bool ReadWholeFile(const std::string &path, std::string &bytes, std::string &error) {
    bytes.clear();
    if (path == "-")
        return ReadToEnd(GetStdHandle(STD_INPUT_HANDLE), bytes, error, "standard input");
    const Handle file(CreateFileW(Wide(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        error = "cannot read " + path + ": " + Reason(GetLastError());
        return false;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileType(file.get()) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(file.get(), &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        const bool directory = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        error = "cannot read " + path + ": " + (directory ? "a directory" : "a device") +
                ", not a file";
        return false;
    }
    if (information.nFileSizeHigh != 0 || information.nFileSizeLow > kMaxFileSize) {
        error = "cannot read " + path + ": larger than 256 MiB, which no resource file is";
        return false;
    }
    return ReadToEnd(file.get(), bytes, error, path);
}

bool PathExists(const std::string &path) {
    return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool SameFile(const std::string &a, const std::string &b) {
    auto identify = [](const std::string &path, BY_HANDLE_FILE_INFORMATION &information) {
        const Handle file(CreateFileW(Wide(path).c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        return file.get() != INVALID_HANDLE_VALUE &&
               GetFileInformationByHandle(file.get(), &information);
    };
    BY_HANDLE_FILE_INFORMATION first{};
    BY_HANDLE_FILE_INFORMATION second{};
    return identify(a, first) && identify(b, second) &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh &&
           first.nFileIndexLow == second.nFileIndexLow;
}

namespace {

bool WriteNewFile(const std::wstring &name, const std::string &bytes, DWORD &failure) {
    const Handle file(CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD put = 0;
    const bool written =
        file.get() != INVALID_HANDLE_VALUE &&
        WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) &&
        put == bytes.size() && FlushFileBuffers(file.get());
    failure = written ? 0 : GetLastError();
    if (!written && file.get() != INVALID_HANDLE_VALUE)
        DeleteFileW(name.c_str());
    return written;
}

// The full form of a path: ReplaceFileW takes a name without a directory as
// one of a directory it chooses itself.
std::wstring FullPath(const std::wstring &path) {
    const DWORD cch = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    std::wstring full(cch, L'\0');
    const DWORD length = cch == 0 ? 0 : GetFullPathNameW(path.c_str(), cch, full.data(), nullptr);
    if (length == 0 || length >= cch)
        return path;
    full.resize(length);
    return full;
}

} // namespace

bool ReplaceWholeFile(const std::string &path, const std::string *expected,
                      const std::string &bytes, std::string &error) {
    // Windows has no lock that its profile service honours, so the check
    // that nobody changed the file meanwhile is as close to the write as
    // it can be.
    std::string current;
    std::string ignored;
    const bool exists = ReadWholeFile(path, current, ignored);
    if (exists != (expected != nullptr) || (exists && current != *expected)) {
        error = "cannot write " + path + ": another program changed it meanwhile; run again";
        return false;
    }
    const std::wstring target = FullPath(Wide(path));
    const std::wstring temporary = target + L".pelmor-new";
    DWORD failure = 0;
    if (!WriteNewFile(temporary, bytes, failure)) {
        error = "cannot write " + path + ": " + Reason(failure);
        return false;
    }
    // ReplaceFileW keeps the old file's attributes, security descriptor and
    // streams on the new content; a new file has nothing to keep.
    const bool replaced =
        exists ? ReplaceFileW(target.c_str(), temporary.c_str(), nullptr,
                              REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0
               : MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
    if (!replaced) {
        error = "cannot write " + path + ": " + Reason(GetLastError());
        DeleteFileW(temporary.c_str());
        return false;
    }
    return true;
}

bool CreateNewFile(const std::string &path, const std::string &bytes, std::string &error) {
    const std::wstring target = Wide(path);
    const Handle file(CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        error = "cannot create " + path + ": " + Reason(GetLastError());
        return false;
    }
    DWORD put = 0;
    if (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) ||
        put != bytes.size()) {
        error = "cannot write " + path + ": " + Reason(GetLastError());
        DeleteFileW(target.c_str());
        return false;
    }
    return true;
}

std::string LastWriteReason() {
    return Reason(GetLastError());
}

bool LastReadRanOutOfMemory() {
    const DWORD error = GetLastError();
    return error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY;
}

// The kernel's own conversion, byte by byte and pair by pair. With
// MB_ERR_INVALID_CHARS a byte the code page leaves undefined is refused
// rather than read as the private-use or default character that a plain
// conversion gives it, so that the check can name it.
bool LoadCodePage(unsigned number, profile::CodePage &page, std::string &error) {
    CPINFO info{};
    if (!GetCPInfo(number, &info)) {
        error = "the system has no conversion of code page " + std::to_string(number) + " (" +
                Reason(GetLastError()) + ")";
        return false;
    }
    const auto convert = [number](const char *bytes, int cb) {
        wchar_t units[2] = {};
        const int count = MultiByteToWideChar(number, MB_ERR_INVALID_CHARS, bytes, cb, units, 2);
        return count == 1 ? static_cast<char16_t>(units[0]) : profile::CodePage::kUndefined;
    };
    for (unsigned lead = 0; lead < 256; ++lead) {
        char pair[2] = {static_cast<char>(lead), 0};
        if (!IsDBCSLeadByteEx(number, static_cast<BYTE>(lead))) {
            page.SetByte(static_cast<unsigned char>(lead), convert(pair, 1));
            continue;
        }
        for (unsigned trail = 0; trail < 256; ++trail) {
            pair[1] = static_cast<char>(trail);
            page.SetPair(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail),
                         convert(pair, 2));
        }
    }
    return true;
}

unsigned ServiceCodePage() {
    return GetACP();
}

std::string ServicePath(const std::string &path) {
    // A name with a directory in it is found from the current directory.
    return path.find_first_of("/\\") == std::string::npos ? ".\\" + path : path;
}

} // namespace pelmor::tool
