// The profile write: the edit of profile_edit.cpp applied to the file by the
// safe replacement of file_replace.cpp.
#include "file_replace.h"
#include "platform.h"
#include "profile_edit.h"

#include "ini_lines.h"

#include <string>

namespace pelmor::platform {
namespace {

struct Request {
    const char16_t *section;
    const char16_t *key;
    const char16_t *value;
};

posix::EditOutcome EditCallback(const std::string *current, std::string &out, void *context) {
    const auto *request = static_cast<const Request *>(context);
    switch (ini::EditProfile(current, request->section, request->key, request->value, out)) {
    case ini::EditResult::Changed:
        return posix::EditOutcome::kReplace;
    case ini::EditResult::Unchanged:
        return posix::EditOutcome::kUnchanged;
    case ini::EditResult::Refused:
        break;
    }
    return posix::EditOutcome::kRefuse;
}

// The path in the UTF-8 that Linux file names conventionally use; a lone
// surrogate names no file.
bool PathBytes(const PelmorChar *file, std::string &path) {
    std::u16string text(file);
    if (text.empty())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF)
            ++i;
        else if (unit >= 0xD800 && unit <= 0xDFFF)
            return false;
    }
    ini::Encode(ini::Encoding::Utf8, text.data(), text.size(), path);
    return true;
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
        if (!PathBytes(file, path))
            return 0;
        Request request{section, key, value};
        return posix::EditFile(path, &EditCallback, &request) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

} // namespace pelmor::platform
