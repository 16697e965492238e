#include "utf8_path.h"
#include "profile/codec.h"

#include <cstddef>

namespace pelmor::platform {

bool Utf8Path(const PelmorChar *path, std::string &out) {
    out.clear();
    if (path == nullptr || path[0] == 0)
        return false;
    std::size_t cch = 0;
    while (path[cch] != 0)
        ++cch;
    // Every read converts its path: a reused string stays off the allocator.
    // A lone surrogate has no UTF-8 form, so it names no file.
    return profile::Encode(profile::Encoding::Utf8, path, cch, out, profile::EncodePolicy::Fail);
}

} // namespace pelmor::platform
