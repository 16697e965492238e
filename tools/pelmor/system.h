// What the tool takes from the operating system besides the profile service:
// its command line, standard output, and whole files read and written. One
// file per system implements it (system_posix.cpp, system_win32.cpp); paths
// are UTF-8 on every system.
#ifndef PELMOR_TOOL_SYSTEM_H
#define PELMOR_TOOL_SYSTEM_H

#include "pelmor.h"
#include "profile/buffer.h"
#include "profile/codec.h"
#include "profile/index.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmor::tool {

// The largest file the tool reads: far above any resource file, and low
// enough that a device or a runaway file cannot exhaust memory.
constexpr std::size_t kMaxFileSize = std::size_t(256) << 20;

// The key of the tool's tables of names, drawn from the system's random
// source; a file cannot foresee it, so it cannot be crafted to collide.
profile::HashKey DrawHashKey();

// The words of the command line after the program's name, as UTF-8.
std::vector<std::string> CommandLineWords(int argc, char **argv);

// Sets the standard streams up for Write, and a reader that goes away early
// (`| head`) up to end the tool quietly, as git does: on POSIX the signal of
// a write to a closed pipe is ignored, so the write fails with EPIPE instead
// of killing the tool; on Windows it tells which streams are consoles.
void PrepareOutput();
bool OutputIsTerminal();

// Sets the allocator up for a tool that holds a few large blocks at a time
// (a file's bytes, its tables, a new content): each such block is given back
// to the system when freed, so that the next one does not come on top.
void PrepareMemory();

enum class Stream { Output, Error };
// Writes UTF-8 text to standard output or standard error, with LF line ends
// on both. On a Windows console the text goes through WriteConsoleW, which
// shows every character (the console's code page would show each byte of a
// UTF-8 sequence as a character of its own); redirected, it is the bytes as
// given. Standard error is written at once, standard output may be held
// until FinishOutput. A write that fails is kept for FinishOutput to tell.
void Write(Stream stream, std::string_view text);

// Whether the reader of standard output has gone away, so that writing more
// is wasted: loops that print much stop there.
bool OutputClosed();
// Flushes standard output. Returns false, with the system's reason for the
// first write that failed in error; a reader that went away early is no
// failure, and sets readerGone.
bool FinishOutput(std::string &error, bool &readerGone);

// Reads the whole content of a regular file, or of standard input for "-",
// into the file services' own buffer, which a document keeps as it is, so
// that a large file is not held twice while it is read. A directory, FIFO,
// socket or device is refused without blocking, and so is a file over
// kMaxFileSize. On failure error says why, with the system's reason:
// "cannot read PATH: REASON".
bool ReadWholeFile(const std::string &path, profile::Bytes &bytes, std::string &error);

// Reads the file that the library's lookups of file (a path as the library
// takes it) read, as they read it, into bytes, part by part until enough,
// given the bytes read so far and whether they are all of the file, returns
// true: the content a lookup of the library answers from. False where the
// tool cannot read it alike (on Windows, whose own service reads it), or
// where the library would find no file or would answer from what is not the
// file's content alone; its lookups then tell.
bool ReadAsLibraryReads(const PelmorChar *file, profile::Bytes &bytes,
                        const std::function<bool(std::string_view read, bool whole)> &enough);

// Whether path names an existing file system object (of any type); on
// Windows a device name (NUL, CON, COM1.ini...) names one everywhere.
bool PathExists(const std::string &path);

// Whether two paths name the same file.
bool SameFile(const std::string &a, const std::string &b);

// What a rewrite of a file makes of its content: new bytes, nothing to
// write, or a refusal whose reason it gives.
enum class Rewrite { Changed, Unchanged, Refused };

// Given the file's content (null: there is no file), fills bytes with its new
// content and says what to do; on a refusal, reason says why.
using RewriteFunction = std::function<Rewrite(const std::string_view *current, std::string &bytes,
                                              std::string &reason)>;

// Reads the file at path and writes back what rewrite makes of it, so that a
// reader sees the old content or the new one, never a part. On POSIX the
// read and the write are made under the lock of every writer of the file, so
// no other writer can change it in between; rewrite may then be called more
// than once (the file was replaced meanwhile), and its last answer is the
// one that counts. A missing file is created; one that exists keeps its
// owner, permissions and attributes. On failure the file is unchanged and
// error says why: "cannot write PATH: REASON".
bool RewriteFile(const std::string &path, const RewriteFunction &rewrite, std::string &error);

// Creates the file at path with bytes; fails, with the reason in error, when
// something of that name exists already. On Windows that includes the names
// of devices (NUL, CON, COM1.ini...), which exist in every directory.
bool CreateNewFile(const std::string &path, const std::string &bytes, std::string &error);

// The system's reason why the last profile write of this thread failed, for
// a service that answers only 0. On POSIX the service keeps the reason that
// the failing write met, which no later call changes; on Windows it is the
// thread's last error, so it is read before any other call.
std::string LastWriteReason();

// Whether the last profile read of this thread found nothing for want of
// memory rather than because the file holds nothing.
bool LastReadRanOutOfMemory();

// Whether the last profile read of this thread gave up on the file's journal
// (a write in place under way, or left by a writer) within the wait, rather
// than finding nothing; always false where the service has no journal.
bool LastReadWaitedOutJournal();

// Fills page with Windows code page number as the system's own conversion
// reads it: glibc's iconv on POSIX, the kernel's MultiByteToWideChar on
// Windows. False, with the reason in error, when the system has no such
// code page.
bool LoadCodePage(unsigned number, profile::CodePage &page, std::string &error);

// The code page in which the profile service reads a legacy file (one
// without BOM that is not UTF-8): Windows-1252 for the engine of POSIX, the
// ANSI code page on Windows.
unsigned ServiceCodePage();
// The encoding of a file that init makes unless told: on Windows UTF-16LE
// with BOM, the one encoding in which the profile service stores every
// character (it writes any other file in the ANSI code page); UTF-8 elsewhere.
profile::Encoding DefaultNewFileEncoding();

// The platform whose profile service check judges a file for unless told
// (--target): "windows" in the Windows tool, "linux" elsewhere.
const char *DefaultTarget();

// Whether the system's profile service reads the UTF-8 text of a file that
// holds bytes as code page text: on Windows, where it sees no UTF-8 BOM and
// reads a file without BOM in the ANSI code page, for a file beyond ASCII
// (unless that code page is UTF-8); never on POSIX.
bool ServiceReadsUtf8AsCodePage(const std::string &bytes);

// Why the system's profile service would not store key and value (and the
// section, when the command line names it) as given, in a file that holds
// bytes: on Windows, a character that the file's encoding, as that service
// writes it, cannot hold, which it would replace by '?'. The reason names
// the key and the character; empty when the service stores them whole, as
// the POSIX one always does (the library's write rules refuse there).
std::string ServiceCannotStore(const std::string &bytes, const std::u16string *section,
                               const std::u16string &key, const std::u16string &value);

// The path as the profile service is to be given it. On Windows that is the
// full path: the service looks a name without a directory up in the Windows
// directory, not in the current one.
std::string ServicePath(const std::string &path);

} // namespace pelmor::tool

#endif // PELMOR_TOOL_SYSTEM_H
