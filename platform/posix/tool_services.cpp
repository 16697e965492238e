/*
 * Forwards the tool's rewrites and whole-file reads to the library's own EditFile and ReadToEnd,
 * turning a Status into a bool and errno.
 */
#include "tool_services.h"
#include "descriptor.h"
#include "file_replace.h"
#include "syscalls.h"

#include <cerrno>

#include <fcntl.h>

namespace pelmor::platform::posix {

bool RewriteUnderLock(
    const std::string &path,
    FunctionRef<profile::EditResult(const std::string_view *current, profile::Change &change)>
        edit) {
    // The tool reads the reason where the C library keeps it.
    const Status status = EditFile(path, edit, nullptr);
    // Set after EditFile has returned, so that no call inside it can overwrite the reason.
    if (!status.ok())
        errno = status.error();
    return status.ok();
}

InputFile::InputFile(const std::string &path)
    : fd_(sys::Open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {}

InputFile::~InputFile() {
    // A failed open leaves -1, with nothing to close.
    if (fd_ >= 0)
        sys::Close(fd_);
}

bool ReadInputToEnd(int fd, std::size_t sizeHint, profile::Bytes &content, std::size_t maxBytes) {
    return ReadToEnd(fd, sizeHint, content, maxBytes);
}

} // namespace pelmor::platform::posix
