// Whole-file reads and writes and directory listings for the tests of the
// POSIX services, with their temporary directory.
#ifndef PELMOR_TESTS_FILES_H
#define PELMOR_TESTS_FILES_H

#include "support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pelmor::test {

// Runs body in a child process and returns its exit status, or 128 plus the
// signal that ended it.
inline int InChild(const std::function<int()> &body) {
    const pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

inline bool Exists(const std::string &path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

inline std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Whether this process runs under valgrind, which runs one thread at a time
// and many times slower: tests of many writers against a bounded wait are
// no test of memory there.
inline bool UnderValgrind() {
    return ReadFile("/proc/self/maps").find("vgpreload") != std::string::npos;
}

inline void WriteFile(const std::string &path, const std::string &content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// The names in directory.
inline std::vector<std::string> ListDir(const std::string &directory) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(directory, error))
        names.push_back(entry.path().filename().string());
    return names;
}

} // namespace pelmor::test

#endif // PELMOR_TESTS_FILES_H
