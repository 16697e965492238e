// What the tool takes from the operating system besides the profile service:
// its command line, standard output, and whole files read and written. One
// file per system implements it (system_posix.cpp, system_win32.cpp); paths
// are UTF-8 on every system.
#ifndef PELMOR_TOOL_SYSTEM_H
#define PELMOR_TOOL_SYSTEM_H

#include "profile/codec.h"
#include "profile/index.h"

#include <cstddef>
#include <string>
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

// Sets standard output up for UTF-8 bytes written as they are, and a reader
// that goes away early (`| head`) up to end the tool quietly, as git does:
// on POSIX the signal of a write to a closed pipe is ignored, so the write
// fails with EPIPE instead of killing the tool.
void PrepareOutput();
bool OutputIsTerminal();
// Whether the reader of standard output has gone away, so that writing more
// is wasted: loops that print much stop there.
bool OutputClosed();
// Flushes standard output. Returns false, with the reason in error, when a
// write failed; a reader that went away early is no failure, and sets
// readerGone.
bool FinishOutput(std::string &error, bool &readerGone);

// Reads the whole content of a regular file, or of standard input for "-".
// A directory, FIFO, socket or device is refused without blocking, and so is
// a file over kMaxFileSize. On failure error says why, with the system's
// reason: "cannot read PATH: REASON".
bool ReadWholeFile(const std::string &path, std::string &bytes, std::string &error);

// Whether path names an existing file system object (of any type).
bool PathExists(const std::string &path);

// Whether two paths name the same file.
bool SameFile(const std::string &a, const std::string &b);

// Creates or replaces the file at path with bytes, so that a reader sees the
// old content or the new one, never a part. expected is the content that
// bytes were made from (null: there was no file); when the file holds
// anything else by the time of the write, another program changed it
// meanwhile, and nothing is written. A file that exists keeps its owner,
// permissions and attributes. On failure the file is unchanged and error
// says why.
bool ReplaceWholeFile(const std::string &path, const std::string *expected,
                      const std::string &bytes, std::string &error);

// Creates the file at path with bytes; fails, with the reason in error, when
// something of that name exists already.
bool CreateNewFile(const std::string &path, const std::string &bytes, std::string &error);

// The system's reason why the last profile write of this thread failed, for
// a service that answers only 0. On POSIX the service keeps the reason that
// the failing write met, which no later call changes; on Windows it is the
// thread's last error, so it is read before any other call.
std::string LastWriteReason();

// Whether the last profile read of this thread found nothing for want of
// memory rather than because the file holds nothing.
bool LastReadRanOutOfMemory();

// Fills page with Windows code page number as the system's own conversion
// reads it: glibc's iconv on POSIX, the kernel's MultiByteToWideChar on
// Windows. False, with the reason in error, when the system has no such
// code page.
bool LoadCodePage(unsigned number, profile::CodePage &page, std::string &error);

// The code page in which the profile service reads a legacy file (one
// without BOM that is not UTF-8): Windows-1252 for the engine of POSIX, the
// ANSI code page on Windows.
unsigned ServiceCodePage();

// The path as the profile service is to be given it. On Windows that is the
// full path: the service looks a name without a directory up in the Windows
// directory, not in the current one.
std::string ServicePath(const std::string &path);

} // namespace pelmor::tool

#endif // PELMOR_TOOL_SYSTEM_H
