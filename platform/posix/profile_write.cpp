// The profile write: the edit of profile/edit.cpp applied to the file by the
// safe replacement of file_replace.cpp.
#include "file_replace.h"
#include "platform.h"
#include "profile/edit.h"
#include "profile_cache.h"
#include "tool_services.h"
#include "utf8_path.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace pelmor::platform {
namespace {

struct Request {
    const char16_t *section;
    const char16_t *key;
    const char16_t *value;
    // When set, section is not given: the index of the content being edited
    // names the table of kind.
    bool byIndex = false;
    EntryKind kind = EntryKind::Text;
    const std::string *path = nullptr; // as the reader's cache names the file
    bool refused = false;              // the edit refused the request: no system reason
    // The reader's parse of the content edited, when it held one.
    std::shared_ptr<const profile::ProfileIndex> edited = nullptr;
};

// The reason of this thread's last failed write, kept per thread as
// Windows keeps its last error: a later call cannot change it.
thread_local int t_lastWriteError = 0;

// The table that the index of current names for the request's kind, under
// the rule of every read (ResolveTable). The reader's parse of current, where
// the request holds it, finds it without a walk over the lines.
bool ResolveEditedTable(const std::string_view *current, const Request &request,
                        char16_t (&table)[PELMOR_MAX_PATH]) {
    const auto read = [current, &request](const char16_t *section, const char16_t *key,
                                          char16_t *name, std::uint32_t cchName) {
        std::u16string value;
        const bool found = request.edited ? request.edited->ReadValue(section, key, value)
                                          : current != nullptr &&
                                                profile::ReadEntry(*current, section, key, value);
        if (!found) {
            name[0] = 0;
            return std::uint32_t{0};
        }
        return PlaceValue(value.data(), value.size(), name, cchName);
    };
    return pelmor::ResolveTable(request.kind, read, table) == TableName::Whole;
}

profile::EditResult EditRequest(const std::string_view *current, profile::Change &change,
                                Request *request) {
    // Only a new value is placed from the parse: other edits walk the lines.
    request->edited.reset();
    if (current != nullptr && request->key != nullptr && request->value != nullptr)
        request->edited = CachedProfileOf(*request->path, *current);
    char16_t table[PELMOR_MAX_PATH] = {};
    if (request->byIndex && !ResolveEditedTable(current, *request, table)) {
        change = profile::Change();
        change.refusal = profile::WriteRefusal::NoSection;
        request->refused = true;
        return profile::EditResult::Refused;
    }
    const char16_t *section = request->byIndex ? table : request->section;
    const profile::EditResult result =
        profile::EditContent(current != nullptr ? *current : std::string_view(), current != nullptr,
                             section, request->key, request->value, change, request->edited.get());
    request->refused = result == profile::EditResult::Refused;
    return result;
}

// Writes request to file: the edit, then what the reader keeps of it.
int WriteRequest(Request request, const PelmorChar *file) {
    // Nothing may escape to the host: a failed allocation is a failed write,
    // and it happens before the file is replaced.
    try {
        std::string path;
        if (!Utf8Path(file, path)) {
            t_lastWriteError = ENOENT;
            return 0;
        }
        request.path = &path;
        posix::Written written;
        const posix::Status status = posix::EditFile(
            path,
            [&request](const std::string_view *current, profile::Change &change) {
                return EditRequest(current, change, &request);
            },
            &written);
        const bool done = status.ok();
        t_lastWriteError = done || request.refused ? 0 : status.error();
        // The reader keeps what was written, so the next read costs a stat.
        // The file may be known under its other name too, whose old parse
        // goes now rather than at its next read.
        // A write that changed nothing leaves the cache as it is.
        if (done && written.known)
            RememberWrittenProfile(path, written, request.edited);
        else if (!done)
            ForgetCachedProfile(path);
        if (written.path != path && !written.path.empty())
            ForgetCachedProfile(written.path);
        return done ? 1 : 0;
    } catch (...) {
        t_lastWriteError = ENOMEM;
        return 0;
    }
}

} // namespace

int WriteProfileString(const PelmorChar *section, const PelmorChar *key, const PelmorChar *value,
                       const PelmorChar *file) {
    if (section == nullptr || file == nullptr) {
        t_lastWriteError = EINVAL;
        return 0;
    }
    return WriteRequest({section, key, value}, file);
}

int WriteTableEntry(EntryKind kind, const PelmorChar *key, const PelmorChar *value,
                    const PelmorChar *file) {
    if (key == nullptr || file == nullptr) {
        t_lastWriteError = EINVAL;
        return 0;
    }
    Request request{nullptr, key, value};
    request.byIndex = true;
    request.kind = kind;
    return WriteRequest(request, file);
}

int posix::LastWriteError() {
    return t_lastWriteError;
}

} // namespace pelmor::platform
