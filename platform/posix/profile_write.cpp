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

posix::EditOutcome EditCallback(const std::string *current, posix::Splice &splice, void *context) {
    const auto *request = static_cast<const Request *>(context);
    profile::Change change;
    switch (profile::EditProfile(current, request->section, request->key, request->value, change)) {
    case profile::EditResult::Changed:
        splice.begin = change.begin;
        splice.end = change.end;
        splice.text = std::move(change.text);
        return posix::EditOutcome::kReplace;
    case profile::EditResult::Unchanged:
        return posix::EditOutcome::kUnchanged;
    case profile::EditResult::Refused:
        break;
    }
    return posix::EditOutcome::kRefuse;
}

} // namespace

int WriteProfileString(const PelmorChar *section, const PelmorChar *key, const PelmorChar *value,
                       const PelmorChar *file) {
    if (section == nullptr || file == nullptr)
        return 0;
    // Nothing may escape to the host: a failed allocation is a failed write,
    // and it happens before the file is replaced.
    try {
        std::string path, replaced;
        if (!Utf8Path(file, path))
            return 0;
        Request request{section, key, value};
        const bool done = posix::EditFile(path, &EditCallback, &request, &replaced);
        // The reader would see the new file anyway; dropping the old parse
        // frees its memory now. It may be known under either name.
        ForgetCachedProfile(path);
        if (replaced != path && !replaced.empty())
            ForgetCachedProfile(replaced);
        return done ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

} // namespace pelmor::platform
