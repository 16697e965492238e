// What the pelmor tool asks of the POSIX file services beside the calls of
// platform.h: the tool's one door into them, so that it depends on none of
// their own headers. Each is what the library itself does: a rewrite under
// the writers' lock, the reasons its services keep, the key it hashes names
// under, and the read of a whole file.
#ifndef PELMOR_POSIX_TOOL_SERVICES_H
#define PELMOR_POSIX_TOOL_SERVICES_H

#include "function_ref.h"
#include "hash_key.h"
#include "platform.h"
#include "profile/buffer.h"
#include "profile/edit.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace pelmor::platform::posix {

// Runs edit on the content of the file at path (current is null when there
// is none) under the writers' lock, and puts what it makes in the file, as
// every write of the library does: links followed as the kernel follows
// them, owner, group, mode and attributes kept, a crash leaving the old
// content or the new. False when the file was left as it was, with errno
// set unless edit refused.
bool RewriteUnderLock(
    const std::string &path,
    FunctionRef<profile::EditResult(const std::string_view *current, profile::Change &change)>
        edit);

// The errno of this thread's last WriteProfileString or WriteTableEntry,
// taken where that write failed, so that no later call can change it, as
// Windows keeps a thread's last error; 0 after a success, and after a write
// that the edit refused, for which the system has no reason.
int LastWriteError();

// Whether this thread's last profile read found nothing because the memory to
// read and parse the file was not there, rather than because the file holds
// nothing: the service answers 0 either way, as Windows does.
bool LastReadRanOutOfMemory();

// Whether this thread's last profile read found nothing because it gave up,
// after the bounded wait, on a journal beside the file that this user may
// not read or that a writer was still writing: the service answers 0 then
// too, though the file may hold what was asked for.
bool LastReadWaitedOutJournal();

// Reads the file named file as a lookup of the library reads it (its journal
// and stamps obeyed), into bytes, part by part until enough, given the bytes
// read so far and whether they are all of the file, returns true. False when
// such a lookup would find no file, where its content would come from an
// in-place write's journal, and where the file changed while it was read;
// the library's own lookup then tells.
bool ReadAsLookupReads(const PelmorChar *file, profile::Bytes &bytes,
                       FunctionRef<bool(std::string_view read, bool whole)> enough);

// A file opened to be read whole: without waiting for a FIFO's writer, and
// closed on exec and when this goes. Get() is -1, with errno set, when the
// open failed, and for a default one.
class InputFile {
  public:
    InputFile() = default;
    explicit InputFile(const std::string &path);
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;
    ~InputFile();
    int Get() const { return fd_; }

  private:
    int fd_ = -1;
};

// Reads fd from where it stands to its end into content, with room first for
// sizeHint bytes, not zeroed. False with errno set when a read fails, or with
// EFBIG when content would pass maxBytes.
bool ReadInputToEnd(int fd, std::size_t sizeHint, profile::Bytes &content, std::size_t maxBytes);

} // namespace pelmor::platform::posix

#endif // PELMOR_POSIX_TOOL_SERVICES_H
