// The tool's system services on Windows: the wide-character functions, so
// that paths and words outside the ANSI code page come through whole.
#include "system.h"
#include "utf.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <bcrypt.h>
#include <shellapi.h>

#include <algorithm>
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

bool ReadToEnd(HANDLE file, profile::Bytes &bytes, std::string &error, const std::string &name) {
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
        bytes.Append(std::string_view(buffer, got));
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

namespace {

// One standard stream as the tool writes it: straight to the console with
// WriteConsoleW, else as bytes with WriteFile. The C runtime's streams are
// left out, as they would hand a console one byte at a time and, after a
// failure, leave no trace of the system's reason.
class StandardStream {
  public:
    void Open(DWORD which, bool holdOutput) {
        handle_ = GetStdHandle(which);
        DWORD mode = 0;
        // A device such as NUL is a character file too, but no console.
        console_ = handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE &&
                   GetFileType(handle_) == FILE_TYPE_CHAR && GetConsoleMode(handle_, &mode) != 0;
        hold_ = holdOutput && !console_;
    }

    bool console() const { return console_; }
    bool readerGone() const { return readerGone_; }
    DWORD failure() const { return failure_; }

    void Write(std::string_view text) {
        if (failure_ != 0 || readerGone_)
            return; // the rest would fail the same way
        if (console_) {
            WriteToConsole(text);
            return;
        }
        held_.append(text);
        if (!hold_ || held_.size() >= kHeldBytes)
            Flush();
    }

    void Flush() {
        std::size_t done = 0;
        while (done < held_.size() && failure_ == 0 && !readerGone_) {
            DWORD put = 0;
            const DWORD chunk =
                static_cast<DWORD>(std::min<std::size_t>(held_.size() - done, 1u << 20));
            if (!WriteFile(handle_, held_.data() + done, chunk, &put, nullptr) || put == 0)
                Failed(GetLastError());
            done += put;
        }
        held_.clear();
    }

  private:
    static constexpr std::size_t kHeldBytes = 64 * 1024;

    void Failed(DWORD code) {
        // The reader of a pipe went away early (`| more` quit): no failure.
        if (code == ERROR_NO_DATA || code == ERROR_BROKEN_PIPE)
            readerGone_ = true;
        else
            failure_ = code != 0 ? code : ERROR_WRITE_FAULT;
    }

    // A UTF-8 sequence that a write cuts in two waits for its end in partial_,
    // so that the console shows the character, not two replacements.
    void WriteToConsole(std::string_view text) {
        std::string bytes = partial_;
        bytes.append(text);
        const std::size_t whole = WholeSequences(bytes);
        partial_ = bytes.substr(whole);
        if (whole == 0)
            return;
        const int cch =
            MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(whole), nullptr, 0);
        std::wstring wide(static_cast<std::size_t>(cch), L'\0');
        (void)MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(whole), wide.data(),
                                  cch);
        std::size_t done = 0;
        while (done < wide.size()) {
            DWORD put = 0;
            std::size_t chunk = std::min<std::size_t>(wide.size() - done, 8192);
            // A surrogate pair stays within one call.
            if (done + chunk < wide.size() && IS_HIGH_SURROGATE(wide[done + chunk - 1]))
                --chunk;
            if (!WriteConsoleW(handle_, wide.data() + done, static_cast<DWORD>(chunk), &put,
                               nullptr) ||
                put == 0) {
                Failed(GetLastError());
                return;
            }
            done += put;
        }
    }

    // The length of bytes without a UTF-8 sequence cut at its end.
    static std::size_t WholeSequences(const std::string &bytes) {
        const std::size_t size = bytes.size();
        for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
            const auto byte = static_cast<unsigned char>(bytes[size - back]);
            if ((byte & 0xC0) == 0x80)
                continue; // a continuation byte: look further back
            const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
            return length > back ? size - back : size;
        }
        return size;
    }

    HANDLE handle_ = INVALID_HANDLE_VALUE;
    bool console_ = false;
    bool hold_ = false;
    bool readerGone_ = false;
    DWORD failure_ = 0;
    std::string held_;
    std::string partial_;
};

// The tool's two output streams, for the one thread that writes them.
StandardStream &Standard(Stream stream) {
    static StandardStream output;
    static StandardStream error;
    return stream == Stream::Output ? output : error;
}

} // namespace

// The Windows heap hands a large block to the system's own mapping, and
// back, by itself.
void PrepareMemory() {}

void PrepareOutput() {
    // Bytes as they are, for the reading of "-" too.
    (void)_setmode(_fileno(stdin), _O_BINARY);
    Standard(Stream::Output).Open(STD_OUTPUT_HANDLE, true);
    Standard(Stream::Error).Open(STD_ERROR_HANDLE, false);
}

bool OutputIsTerminal() {
    return Standard(Stream::Output).console();
}

void Write(Stream stream, std::string_view text) {
    Standard(stream).Write(text);
}

bool OutputClosed() {
    return Standard(Stream::Output).readerGone();
}

bool FinishOutput(std::string &error, bool &readerGone) {
    StandardStream &output = Standard(Stream::Output);
    output.Flush();
    readerGone = output.readerGone();
    if (output.failure() == 0)
        return true;
    error = "cannot write the output: " + Reason(output.failure());
    return false;
}

bool ReadAsLibraryReads(const PelmorChar * /*file*/, profile::Bytes & /*bytes*/,
                        const std::function<bool(std::string_view, bool)> & /*enough*/) {
    // GetPrivateProfileStringW reads the file its own way.
    return false;
}

bool ReadWholeFile(const std::string &path, profile::Bytes &bytes, std::string &error) {
    bytes = profile::Bytes();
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
    // Room for the whole file and the read that finds its end.
    bytes.Reserve(std::size_t{information.nFileSizeLow} + 1);
    return ReadToEnd(file.get(), bytes, error, path);
}

namespace {

// Whether the last part of path is a name that Windows keeps for a device in
// every directory: CON, PRN, AUX, NUL, COM1-9 and LPT1-9 (also with the
// superscript digits), with any extension and trailing dots or blanks, and
// CONIN$ and CONOUT$. Writing "NUL.ini" writes to no file at all.
bool IsDeviceName(const std::string &path) {
    const std::size_t slash = path.find_last_of("/\\:");
    std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    name = name.substr(0, name.find('.'));
    while (!name.empty() && (name.back() == ' ' || name.back() == '.'))
        name.pop_back();
    for (char &c : name)
        c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    if (name == "CON" || name == "PRN" || name == "AUX" || name == "NUL" || name == "CONIN$" ||
        name == "CONOUT$")
        return true;
    if (name.size() < 4 || (name.compare(0, 3, "COM") != 0 && name.compare(0, 3, "LPT") != 0))
        return false;
    const std::string digit = name.substr(3);
    // ¹, ² and ³ in UTF-8 count as digits too.
    return (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') || digit == "\xC2\xB9" ||
           digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

} // namespace

bool PathExists(const std::string &path) {
    return IsDeviceName(path) || GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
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

// Whether the file at path still holds expected (null: that there is still
// no file to read), compared a block at a time, so that a large file is not
// held once more.
bool StillHolds(const std::string &path, const std::string_view *expected) {
    if (expected == nullptr) {
        profile::Bytes none;
        std::string ignored;
        return !ReadWholeFile(path, none, ignored);
    }
    const Handle file(CreateFileW(Wide(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE || GetFileType(file.get()) != FILE_TYPE_DISK)
        return false;
    char block[65536];
    for (std::size_t at = 0;;) {
        DWORD got = 0;
        if (!ReadFile(file.get(), block, sizeof block, &got, nullptr))
            return false;
        if (got == 0)
            return at == expected->size();
        if (got > expected->size() - at || std::memcmp(block, expected->data() + at, got) != 0)
            return false;
        at += got;
    }
}

// Replaces the file with bytes when it still holds expected (null: there
// was no file), keeping what ReplaceFileW keeps.
bool ReplaceWholeFile(const std::string &path, const std::string_view *expected,
                      const std::string &bytes, std::string &error) {
    // Windows has no lock that its profile service honours, so the check
    // that nobody changed the file meanwhile is as close to the write as
    // it can be.
    const bool exists = expected != nullptr;
    if (!StillHolds(path, expected)) {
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

} // namespace

bool RewriteFile(const std::string &path, const RewriteFunction &rewrite, std::string &error) {
    profile::Bytes current;
    std::string ignored;
    const bool exists = ReadWholeFile(path, current, ignored);
    const std::string_view view = current.view();
    std::string bytes;
    std::string reason;
    switch (rewrite(exists ? &view : nullptr, bytes, reason)) {
    case Rewrite::Unchanged:
        return true;
    case Rewrite::Refused:
        error = "cannot write " + path + ": " + reason;
        return false;
    case Rewrite::Changed:
        break;
    }
    return ReplaceWholeFile(path, exists ? &view : nullptr, bytes, error);
}

bool CreateNewFile(const std::string &path, const std::string &bytes, std::string &error) {
    if (IsDeviceName(path)) {
        error = "cannot create " + path +
                ": the name of a device, which exists in every "
                "directory, not a file";
        return false;
    }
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

// The kernel library's service keeps no journal to wait for.
bool LastReadWaitedOutJournal() {
    return false;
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

profile::Encoding DefaultNewFileEncoding() {
    return profile::Encoding::Utf16Le;
}

const char *DefaultTarget() {
    return "windows";
}

namespace {

// Where text holds a character that the service, writing in codePage,
// would not store as it is (the length of text when none): one outside the
// code page, which it replaces by '?' or a look-alike, or, in a file of
// UTF-8 text, any character beyond ASCII, whose code-page bytes would
// stand amid the UTF-8.
std::size_t FirstUnstorable(const std::u16string &text, UINT codePage, bool utf8Text,
                            std::size_t &cch) {
    for (std::size_t at = 0; at < text.size(); at += cch) {
        cch = IS_HIGH_SURROGATE(text[at]) && at + 1 < text.size() && IS_LOW_SURROGATE(text[at + 1])
                  ? 2
                  : 1;
        if (text[at] < 0x80)
            continue;
        if (utf8Text)
            return at;
        char bytes[16];
        BOOL replaced = FALSE;
        const int length = WideCharToMultiByte(
            codePage, WC_NO_BEST_FIT_CHARS, reinterpret_cast<const wchar_t *>(text.data() + at),
            static_cast<int>(cch), bytes, sizeof bytes, nullptr, &replaced);
        if (length == 0 || replaced)
            return at;
    }
    return text.size();
}

std::string CodePoint(const std::u16string &text, std::size_t at, std::size_t cch) {
    const char32_t value = cch == 2 ? 0x10000 + ((char32_t(text[at]) - 0xD800) << 10) +
                                          (char32_t(text[at + 1]) - 0xDC00)
                                    : char32_t(text[at]);
    char number[16];
    (void)std::snprintf(number, sizeof number, "U+%04X", static_cast<unsigned>(value));
    return "'" + ToUtf8(text.substr(at, cch)) + "' (" + number + ")";
}

} // namespace

bool ServiceReadsUtf8AsCodePage(const std::string &bytes) {
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    const profile::Encoding encoding = profile::DetectEncoding(data, bytes.size());
    // The service sees no UTF-8 BOM, and without a BOM it reads and writes
    // the code page, whatever the file holds.
    return GetACP() != CP_UTF8 && (encoding == profile::Encoding::Utf8Bom ||
                                   (encoding == profile::Encoding::Utf8 &&
                                    std::any_of(bytes.begin(), bytes.end(),
                                                [](char byte) { return (byte & 0x80) != 0; })));
}

std::string ServiceCannotStore(const std::string &bytes, const std::u16string *section,
                               const std::u16string &key, const std::u16string &value) {
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    const profile::Encoding encoding = profile::DetectEncoding(data, bytes.size());
    const UINT codePage = GetACP();
    // A UTF-16 file takes every character; so does every file where the
    // ANSI code page is UTF-8.
    if (encoding == profile::Encoding::Utf16Le || encoding == profile::Encoding::Utf16Be ||
        codePage == CP_UTF8)
        return {};
    const bool utf8Text = ServiceReadsUtf8AsCodePage(bytes);
    const std::pair<const char *, const std::u16string *> parts[] = {
        {"the table name", section}, {"the key", &key}, {"the text", &value}};
    for (const auto &[what, text] : parts) {
        std::size_t cch = 1;
        const std::size_t at =
            text == nullptr ? 0 : FirstUnstorable(*text, codePage, utf8Text, cch);
        if (text == nullptr || at == text->size())
            continue;
        const std::string page = "code page " + std::to_string(codePage);
        const std::string why =
            utf8Text ? "would write in " + page + " amid the UTF-8 of this file"
                     : "would store as '?' or a look-alike: it writes this file, which has no "
                       "UTF-16 BOM, in " +
                           page;
        return ToUtf8(key) + ": " + what + " holds " + CodePoint(*text, at, cch) +
               ", which the Windows profile service " + why +
               ". Save the file as UTF-16LE with BOM, which holds every character";
    }
    return {};
}

std::string ServicePath(const std::string &path) {
    // A name with a directory in it is found from the current directory.
    return path.find_first_of("/\\") == std::string::npos ? ".\\" + path : path;
}

} // namespace pelmor::tool
