// The library's profile services called with UTF-8 names, for the tests of
// the POSIX writer, its lock and its companion files.
#ifndef PELMOR_TESTS_PROFILE_CALLS_H
#define PELMOR_TESTS_PROFILE_CALLS_H

#include "platform.h"
#include "profile_cache.h"
#include "support/text.h"

#include <string>

namespace pelmor::test {

// A write through the library's writer: 1 done, 0 not.
inline int Write(const std::string &section, const std::string &key, const std::string &value,
                 const std::string &path) {
    const Text s = T(section), k = T(key), v = T(value), f = T(path);
    return platform::WriteProfileString(s.c_str(), k.c_str(), v.c_str(), f.c_str());
}

// The value through the library's own reader, or fallback; its cache is
// dropped first unless cached, so that the file itself is read.
inline std::string Read(const std::string &section, const std::string &key, const std::string &path,
                        const std::string &fallback = std::string(), bool cached = false) {
    if (!cached)
        platform::ForgetCachedProfile(path);
    const Text s = T(section), k = T(key), f = T(path), d = T(fallback);
    PelmorChar out[4096] = {};
    platform::ReadProfileString(s.c_str(), k.c_str(), d.c_str(), out, 4096, f.c_str());
    return U8(Text(out));
}

} // namespace pelmor::test

#endif // PELMOR_TESTS_PROFILE_CALLS_H
