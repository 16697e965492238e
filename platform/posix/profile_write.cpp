// The profile write: the edit of profile/edit.cpp applied to the file by the
// safe replacement of file_replace.cpp.
#include "file_replace.h"
#include "platform.h"
#include "profile/edit.h"
#include "profile_internal.h"

#include <algorithm>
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
    // When set, section is not given: the entry tableKey of indexSection in
    // the content being edited names it.
    const char16_t *indexSection = nullptr;
    const char16_t *tableKey = nullptr;
    const std::string *path = nullptr; // as the reader's cache names the file
    // The reader's parse of the content edited, when it held one.
    std::shared_ptr<const profile::ProfileIndex> edited = nullptr;
};

// The table that the index of current names, under the same rule as a read's
// (platform.h): a name that would fill a path buffer is no name. The
// reader's parse of current, where the request holds it, finds it without
// a walk over the lines.
bool ResolveTable(const std::string_view *current, const Request &request, std::u16string &table) {
    const bool found =
        request.edited ? request.edited->ReadValue(request.indexSection, request.tableKey, table)
                       : current != nullptr && profile::ReadEntry(*current, request.indexSection,
                                                                  request.tableKey, table);
    if (!found)
        return false;
    // A read into a path buffer would place at most this much of it.
    const std::size_t placed = std::min<std::size_t>(table.size(), PELMOR_MAX_PATH - 1);
    return IsWholeTableName(static_cast<std::uint32_t>(placed), PELMOR_MAX_PATH);
}

profile::EditResult EditRequest(const std::string_view *current, profile::Change &change,
                                void *context) {
    auto *request = static_cast<Request *>(context);
    // Only a new value is placed from the parse: other edits walk the lines.
    request->edited.reset();
    if (current != nullptr && request->key != nullptr && request->value != nullptr)
        request->edited = CachedProfileOf(*request->path, *current);
    std::u16string table;
    if (request->indexSection != nullptr && !ResolveTable(current, *request, table)) {
        change = profile::Change();
        change.refusal = profile::WriteRefusal::NoSection;
        return profile::EditResult::Refused;
    }
    const char16_t *section = request->indexSection != nullptr ? table.c_str() : request->section;
    return profile::EditContent(current != nullptr ? *current : std::string_view(),
                                current != nullptr, section, request->key, request->value, change,
                                request->edited.get());
}

// Writes request to file: the edit, then what the reader keeps of it.
int Write(Request request, const PelmorChar *file) {
    // Nothing may escape to the host: a failed allocation is a failed write,
    // and it happens before the file is replaced.
    try {
        std::string path;
        if (!Utf8Path(file, path))
            return 0;
        request.path = &path;
        posix::Written written;
        const bool done = posix::EditFile(path, &EditRequest, &request, &written);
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
        return 0;
    }
}

} // namespace

int WriteProfileString(const PelmorChar *section, const PelmorChar *key, const PelmorChar *value,
                       const PelmorChar *file) {
    if (section == nullptr || file == nullptr)
        return 0;
    return Write({section, key, value}, file);
}

int WriteTableEntry(const PelmorChar *indexSection, const PelmorChar *tableKey,
                    const PelmorChar *key, const PelmorChar *value, const PelmorChar *file) {
    if (indexSection == nullptr || tableKey == nullptr || key == nullptr || file == nullptr)
        return 0;
    Request request{nullptr, key, value};
    request.indexSection = indexSection;
    request.tableKey = tableKey;
    return Write(request, file);
}

} // namespace pelmor::platform
