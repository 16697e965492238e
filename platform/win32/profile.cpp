// Profile files on Windows: the kernel library's own service, unchanged. The
// arguments and results of platform.h are those of these two functions.
#include "kernel32.h"
#include "platform.h"

namespace pelmor::platform {

std::uint32_t ReadProfileString(const PelmorChar *section, const PelmorChar *key,
                                const PelmorChar *defaultValue, PelmorChar *destination,
                                std::uint32_t cchDestination, const PelmorChar *file) {
    return static_cast<std::uint32_t>(
        GetPrivateProfileStringW(section, key, defaultValue, destination, cchDestination, file));
}

int WriteProfileString(const PelmorChar *section, const PelmorChar *key, const PelmorChar *value,
                       const PelmorChar *file) {
    return WritePrivateProfileStringW(section, key, value, file);
}

} // namespace pelmor::platform
