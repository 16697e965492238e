// The tool's system services on POSIX systems.
#include "system.h"

#include "tool_services.h"

#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace pelmor::tool {

namespace {

std::string Reason(int error) {
    // The tool runs one thread, so strerror's static buffer is safe here.
    return std::strerror(error); // NOLINT(concurrency-mt-unsafe)
}

const char *TypeName(mode_t mode) {
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    return "not a regular file";
}

} // namespace

// The engine's own key source, so that the tool's tables are keyed as the
// library's are.
profile::HashKey DrawHashKey() {
    return platform::DrawHashKey();
}

std::vector<std::string> CommandLineWords(int argc, char **argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void PrepareOutput() {
    (void)signal(SIGPIPE, SIG_IGN);
}

bool OutputIsTerminal() {
    return isatty(STDOUT_FILENO) != 0;
}

// glibc raises its threshold for mapping a block of its own to the size of
// any mapped block freed: the blocks of a file read and dropped then come
// from the heap, whose freed room stays resident. A fixed threshold keeps
// every large block mapped.
void PrepareMemory() {
#if defined(__GLIBC__)
    // Called once, before the tool starts any thread.
    (void)mallopt(M_MMAP_THRESHOLD, 256 * 1024); // NOLINT(concurrency-mt-unsafe)
#endif
}

void Write(Stream stream, std::string_view text) {
    (void)std::fwrite(text.data(), 1, text.size(), stream == Stream::Output ? stdout : stderr);
}

// A pipe or socket whose reader is gone reports an error to poll; asked
// directly, since the errno of the write that failed may be long gone.
bool OutputClosed() {
    if (std::ferror(stdout) == 0)
        return false;
    pollfd output{STDOUT_FILENO, POLLOUT, 0};
    return poll(&output, 1, 0) == 1 && (output.revents & (POLLERR | POLLHUP)) != 0;
}

bool FinishOutput(std::string &error, bool &readerGone) {
    errno = 0;
    readerGone = false;
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0)
        return true;
    const int reason = errno;
    if (reason == EPIPE || OutputClosed()) {
        readerGone = true;
        return true;
    }
    error = "cannot write the output: " + Reason(reason != 0 ? reason : EIO);
    return false;
}

bool ReadAsLibraryReads(const PelmorChar *file, profile::Bytes &bytes,
                        const std::function<bool(std::string_view read, bool whole)> &enough) {
    return platform::posix::ReadAsLookupReads(file, bytes, enough);
}

bool ReadWholeFile(const std::string &path, profile::Bytes &bytes, std::string &error) {
    const bool standardInput = path == "-";
    const std::string name = standardInput ? "standard input" : path;
    // Without O_NONBLOCK, opening a FIFO would wait for a writer.
    // Standard input stays open; a file opened here is closed on every way out.
    const platform::posix::InputFile opened =
        standardInput ? platform::posix::InputFile() : platform::posix::InputFile(path);
    const int fd = standardInput ? STDIN_FILENO : opened.Get();
    struct stat status {};
    if (fd < 0 || fstat(fd, &status) != 0) {
        error = "cannot read " + name + ": " + Reason(errno);
        return false;
    }
    if (!standardInput && !S_ISREG(status.st_mode)) {
        error = "cannot read " + name + ": " + TypeName(status.st_mode) + ", not a file";
        return false;
    }
    if (static_cast<std::size_t>(status.st_size) > kMaxFileSize) {
        error = "cannot read " + name + ": larger than 256 MiB, which no resource file is";
        return false;
    }
    // Standard input may be a pipe or a terminal, where reads should block.
    if (standardInput) {
        const int flags = fcntl(fd, F_GETFL);
        if (flags >= 0 && (flags & O_NONBLOCK) != 0)
            (void)fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    // The file services' own read: one loop, and no zero-fill of the room.
    // A byte of room more than the file holds lets the read that finds its
    // end go there, rather than into room grown for it.
    bytes = profile::Bytes();
    if (!platform::posix::ReadInputToEnd(fd, static_cast<std::size_t>(status.st_size) + 1, bytes,
                                         kMaxFileSize)) {
        error = "cannot read " + name + ": " +
                (errno == EFBIG ? std::string("larger than 256 MiB, which no resource file is")
                                : Reason(errno));
        return false;
    }
    return true;
}

bool PathExists(const std::string &path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

bool SameFile(const std::string &a, const std::string &b) {
    struct stat first {};
    struct stat second {};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

namespace {

// A rewrite as the file services take it: the whole content replaced.
struct Rewriting {
    const RewriteFunction *rewrite;
    std::string reason;
    bool refused = false;
};

profile::EditResult RewriteContent(const std::string_view *current, profile::Change &change,
                                   void *context) {
    auto &rewriting = *static_cast<Rewriting *>(context);
    std::string bytes;
    Rewrite result = Rewrite::Refused;
    // Nothing thrown may cross the file services, which hold the lock.
    try {
        rewriting.reason.clear();
        result = (*rewriting.rewrite)(current, bytes, rewriting.reason);
    } catch (const std::bad_alloc &) {
        rewriting.reason = Reason(ENOMEM);
    }
    rewriting.refused = result == Rewrite::Refused;
    if (result != Rewrite::Changed)
        return result == Rewrite::Unchanged ? profile::EditResult::Unchanged
                                            : profile::EditResult::Refused;
    change.begin = 0;
    change.end = current == nullptr ? 0 : current->size();
    change.text = std::move(bytes);
    return profile::EditResult::Changed;
}

// The library's own write: the same lock as every other writer, the kernel's
// link rules, owner, group, mode and attributes kept, the new content
// flushed and the directory too.
bool RewriteWith(const char *verb, const std::string &path, const RewriteFunction &rewrite,
                 std::string &error) {
    Rewriting rewriting{&rewrite, std::string(), false};
    if (platform::posix::RewriteUnderLock(
            path, [&rewriting](const std::string_view *current, profile::Change &change) {
                return RewriteContent(current, change, &rewriting);
            }))
        return true;
    const std::string what = std::string("cannot ") + verb + " " + path + ": ";
    if (rewriting.refused)
        error = what + rewriting.reason;
    else if (errno == EWOULDBLOCK)
        error = what + "another writer holds its lock";
    else
        error = what + Reason(errno);
    return false;
}

} // namespace

bool RewriteFile(const std::string &path, const RewriteFunction &rewrite, std::string &error) {
    return RewriteWith("write", path, rewrite, error);
}

// A new file is made as every write is, so that no reader sees it half
// written and a crash leaves it whole or absent.
bool CreateNewFile(const std::string &path, const std::string &bytes, std::string &error) {
    const auto create = [&bytes](const std::string_view *current, std::string &out,
                                 std::string &reason) {
        if (current != nullptr) {
            reason = Reason(EEXIST);
            return Rewrite::Refused;
        }
        out = bytes;
        return Rewrite::Changed;
    };
    return RewriteWith("create", path, create, error);
}

std::string LastWriteReason() {
    const int error = platform::posix::LastWriteError();
    return error != 0 ? Reason(error) : "the service gave no reason";
}

bool LastReadRanOutOfMemory() {
    return platform::posix::LastReadRanOutOfMemory();
}

bool LastReadWaitedOutJournal() {
    return platform::posix::LastReadWaitedOutJournal();
}

namespace {

// One conversion of glibc's iconv from a code page to UTF-16LE.
class Converter {
  public:
    explicit Converter(const char *from) : cd_(iconv_open("UTF-16LE", from)) {}
    ~Converter() {
        if (ok())
            (void)iconv_close(cd_);
    }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;
    // iconv_open fails with (iconv_t)-1; compared as a number, not made one.
    bool ok() const { return reinterpret_cast<std::intptr_t>(cd_) != -1; }

    // The one character of bytes [0, cb), or kUndefined; incomplete tells
    // that they begin a longer character (a lead byte).
    char16_t Convert(const unsigned char *bytes, std::size_t cb, bool &incomplete) {
        (void)iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        unsigned char in[2] = {bytes[0], cb > 1 ? bytes[1] : static_cast<unsigned char>(0)};
        unsigned char out[8] = {};
        char *from = reinterpret_cast<char *>(in);
        char *to = reinterpret_cast<char *>(out);
        std::size_t left = cb;
        std::size_t room = sizeof out;
        const std::size_t done = iconv(cd_, &from, &left, &to, &room);
        incomplete = done == static_cast<std::size_t>(-1) && errno == EINVAL;
        if (done == static_cast<std::size_t>(-1))
            return profile::CodePage::kUndefined;
        // CP1255 and CP1258 hold a letter back for a combining mark that
        // may follow; Windows converts each byte alone, so the letter is
        // flushed out here.
        (void)iconv(cd_, nullptr, nullptr, &to, &room);
        if (sizeof out - room != 2)
            return profile::CodePage::kUndefined;
        return static_cast<char16_t>(out[0] | out[1] << 8);
    }

  private:
    iconv_t cd_;
};

} // namespace

// glibc names the Windows code pages CP<number> (CP932 is Windows-31J, with
// Microsoft's mappings of 0x5C and the NEC and IBM extensions).
bool LoadCodePage(unsigned number, profile::CodePage &page, std::string &error) {
    const std::string name = "CP" + std::to_string(number);
    Converter converter(name.c_str());
    if (!converter.ok()) {
        error = "the system has no conversion of code page " + std::to_string(number) + " (" +
                name + ": " + Reason(errno) + ")";
        return false;
    }
    for (unsigned lead = 0; lead < 256; ++lead) {
        unsigned char pair[2] = {static_cast<unsigned char>(lead), 0};
        bool incomplete = false;
        const char16_t alone = converter.Convert(pair, 1, incomplete);
        if (!incomplete) {
            page.SetByte(pair[0], alone);
            continue;
        }
        for (unsigned trail = 0; trail < 256; ++trail) {
            pair[1] = static_cast<unsigned char>(trail);
            page.SetPair(pair[0], pair[1], converter.Convert(pair, 2, incomplete));
        }
    }
    return true;
}

unsigned ServiceCodePage() {
    return 1252;
}

profile::Encoding DefaultNewFileEncoding() {
    return profile::Encoding::Utf8;
}

const char *DefaultTarget() {
    return "linux";
}

bool ServiceReadsUtf8AsCodePage(const std::string & /*bytes*/) {
    return false;
}

std::string ServiceCannotStore(const std::string & /*bytes*/, const std::u16string * /*section*/,
                               const std::u16string & /*key*/, const std::u16string & /*value*/) {
    return {};
}

std::string ServicePath(const std::string &path) {
    return path;
}

} // namespace pelmor::tool
