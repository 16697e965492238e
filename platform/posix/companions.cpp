/*
 * Works out where a companion file lives and what it is called, with small helpers for its
 * checksum, group and timing. CompanionLocation takes the path the kernel reports for an open
 * descriptor, or the caller's path as a fallback, and lets SplitPath cut it in two. CompanionName
 * and AddRandomSuffix then work on bare names, without a directory. No state is kept between
 * calls.
 */
#include "companions.h"
#include "linux.h"
#include "syscalls.h"

#include <cerrno>
#include <ctime>

namespace pelmor::platform::posix {
namespace {

// Companion names are the file's name and a suffix; a longer name is cut to
// this and followed by its hash, so the whole still fits in a name.
constexpr std::size_t kMaxNamePrefix = 200;

} // namespace

void SplitPath(const std::string &path, std::string &directory, std::string &name) {
    const std::size_t slash = path.rfind('/');
    // "a.ini" gives "." and "a.ini", "/a.ini" gives "/" and "a.ini"; "dir/" leaves the name empty,
    // which CompanionLocation refuses.
    if (slash == std::string::npos) {
        directory = ".";
        name = path;
    } else {
        directory = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
}

std::uint64_t Checksum(const char *data, std::size_t size, std::uint64_t hash) {
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= static_cast<unsigned char>(data[i]);
        hash *= 1099511628211ULL;
    }
    return hash;
}

std::string CompanionName(const std::string &name, const char *suffix) {
    if (name.size() <= kMaxNamePrefix)
        return name + suffix;
    static const char kDigits[] = "0123456789abcdef";
    // The hash covers the whole name, so long names that share their first 200 bytes still differ.
    // The result is 200 + 1 + 16 = 217 bytes before the suffix.
    std::uint64_t hash = Checksum(name.data(), name.size());
    std::string out = name.substr(0, kMaxNamePrefix) + "~";
    for (int i = 0; i < 16; ++i, hash >>= 4)
        out += kDigits[hash & 15];
    return out + suffix;
}

bool AddRandomSuffix(std::string &name) {
    static const char kLetters[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    unsigned char random[12];
    if (!KernelRandomBytes(random, sizeof random))
        return false;
    name += '.';
    for (const unsigned char byte : random)
        name += kLetters[byte % 36];
    return true;
}

bool CompanionLocation(int fd, const std::string &path, std::string &directory, std::string &name) {
    std::string where = KernelPath(fd);
    // Only ENOENT permits the fallback to path; an empty answer for another reason fails.
    if (where.empty() && errno != ENOENT)
        return false;
    SplitPath(where.empty() ? path : where, directory, name);
    return !name.empty() && name != "." && name != "..";
}

bool GiveGroup(int fd, gid_t group) {
    return sys::Fchown(fd, static_cast<uid_t>(-1), group) == 0 || errno == EPERM;
}

std::int64_t MonotonicMilliseconds() {
    timespec now{};
    sys::ClockGettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace pelmor::platform::posix
