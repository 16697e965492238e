// A resource file in a fresh temporary directory, removed with the fixture.
#ifndef PELMOR_TESTS_RESOURCE_FILE_H
#define PELMOR_TESTS_RESOURCE_FILE_H

#include "support/text.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

namespace pelmor::test {

class ResourceDir {
  public:
    ResourceDir() {
        static std::atomic<unsigned> serial{0};
        const auto stamp = std::to_string(
            std::filesystem::file_time_type::clock::now().time_since_epoch().count());
        dir_ = std::filesystem::temp_directory_path() /
               ("pelmor-test-" + stamp + "-" + std::to_string(serial++));
        std::filesystem::create_directories(dir_);
    }
    ~ResourceDir() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    ResourceDir(const ResourceDir &) = delete;
    ResourceDir &operator=(const ResourceDir &) = delete;

    // Writes bytes exactly as given to name; returns the file's path as UTF-16.
    Text Write(const std::string &name, const std::string &bytes) const {
        const std::filesystem::path path = dir_ / name;
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        return PathText(path);
    }

    std::string Read(const std::string &name) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    Text PathOf(const std::string &name) const { return PathText(dir_ / name); }
    const std::filesystem::path &path() const { return dir_; }

  private:
    static Text PathText(const std::filesystem::path &path) { return T(path.u8string()); }
    std::filesystem::path dir_;
};

} // namespace pelmor::test

#endif // PELMOR_TESTS_RESOURCE_FILE_H
