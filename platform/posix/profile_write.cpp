// The profile write: the edit of profile/edit.cpp applied to the file by the
// safe replacement of file_replace.cpp.
#include "file_replace.h"
#include "platform.h"
#include "profile/edit.h"
#include "profile_internal.h"

#include <string>
#include <utility>

namespace pelmor::platform {
namespace {

struct Request {
    const char16_t *section;
    const char16_t *key;
    const char16_t *value;
};

profile::EditResult EditRequest(const std::string *current, profile::Change &change,
                                void *context) {
    const auto *request = static_cast<const Request *>(context);
    return profile::EditProfile(current, request->section, request->key, request->value, change);
}

} // namespace

int WriteProfileString(const PelmorChar *section, const PelmorChar *key, const PelmorChar *value,
                       const PelmorChar *file) {
    if (section == nullptr || file == nullptr)
        return 0;
    // Nothing may escape to the host: a failed allocation is a failed write,
    // and it happens before the file is replaced.
    try {
        std::string path;
        if (!Utf8Path(file, path))
            return 0;
        Request request{section, key, value};
        posix::Written written;
        const bool done = posix::EditFile(path, &EditRequest, &request, &written);
        // The reader keeps what was written, so the next read costs a stat.
        // The file may be known under its other name too, whose old parse
        // goes now rather than at its next read.
        // A write that changed nothing leaves the cache as it is.
        if (done && written.known)
            RememberWrittenProfile(path, std::move(written.bytes), written.status);
        else if (!done)
            ForgetCachedProfile(path);
        if (written.path != path && !written.path.empty())
            ForgetCachedProfile(written.path);
        return done ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

} // namespace pelmor::platform
