// A resource file in a fresh temporary directory, removed with the fixture.
#ifndef PELMOR_TESTS_RESOURCE_FILE_H
#define PELMOR_TESTS_RESOURCE_FILE_H

#include "support/temp_dir.h"
#include "support/text.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace pelmor::test {

class ResourceDir {
  public:
    ResourceDir() = default;
    ResourceDir(const ResourceDir &) = delete;
    ResourceDir &operator=(const ResourceDir &) = delete;

    // Writes bytes exactly as given to name; returns the file's path as UTF-16.
    Text Write(const std::string &name, const std::string &bytes) const {
        const std::filesystem::path path = dir_.path() / name;
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        return PathText(path);
    }

    std::string Read(const std::string &name) const {
        std::ifstream in(dir_.path() / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    Text PathOf(const std::string &name) const { return PathText(dir_.path() / name); }
    const std::filesystem::path &path() const { return dir_.path(); }

  private:
    static Text PathText(const std::filesystem::path &path) { return T(path.u8string()); }
    TempDir dir_;
};

} // namespace pelmor::test

#endif // PELMOR_TESTS_RESOURCE_FILE_H
