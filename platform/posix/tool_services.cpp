#include "tool_services.h"
#include "descriptor.h"
#include "file_replace.h"
#include "syscalls.h"

#include <fcntl.h>

namespace pelmor::platform::posix {

bool RewriteUnderLock(
    const std::string &path,
    FunctionRef<profile::EditResult(const std::string_view *current, profile::Change &change)>
        edit) {
    return EditFile(path, edit, nullptr);
}

InputFile::InputFile(const std::string &path)
    : fd_(sys::Open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {}

InputFile::~InputFile() {
    if (fd_ >= 0)
        sys::Close(fd_);
}

bool ReadInputToEnd(int fd, std::size_t sizeHint, profile::Bytes &content, std::size_t maxBytes) {
    return ReadToEnd(fd, sizeHint, content, maxBytes);
}

} // namespace pelmor::platform::posix
