// The one temporary directory of the tests: a fresh directory of its own
// under the system's temporary folder, removed with everything in it when the
// object goes. Portable, so the behaviour suite uses it under Wine too.
#ifndef PELMOR_TESTS_TEMP_DIR_H
#define PELMOR_TESTS_TEMP_DIR_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace pelmor::test {

class TempDir {
  public:
    TempDir() {
        std::error_code error;
        const std::filesystem::path base = std::filesystem::temp_directory_path(error);
        // create_directory reports false for a name that exists, so two
        // processes never share a directory, whatever names they draw.
        for (int attempt = 0; attempt < kAttempts && path_.empty(); ++attempt) {
            const std::filesystem::path candidate = base / ("pelmor-test-" + UniqueSuffix());
            if (std::filesystem::create_directory(candidate, error))
                path_ = candidate;
        }
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    ~TempDir() {
        if (path_.empty())
            return;
        std::error_code error;
        if (std::filesystem::remove_all(path_, error) == static_cast<std::uintmax_t>(-1)) {
            // A test may leave folders it made read-only: open them, then retry.
            MakeRemovable();
            std::filesystem::remove_all(path_, error);
        }
    }

    // Empty when no directory could be made.
    const std::filesystem::path &path() const { return path_; }
    std::string operator/(const std::string &name) const { return (path_ / name).string(); }

  private:
    // Enough for any run: a clash needs the same 64 random bits twice.
    static constexpr int kAttempts = 100;

    static std::string UniqueSuffix() {
        static std::atomic<unsigned> serial{0};
        std::random_device device;
        const auto now =
            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        const std::uint64_t bits = (std::uint64_t{device()} << 32U) ^ device() ^ now;
        return std::to_string(bits) + "-" + std::to_string(serial++);
    }

    void MakeRemovable() const {
        using std::filesystem::perms;
        std::error_code error;
        std::filesystem::permissions(path_, perms::owner_all, std::filesystem::perm_options::add,
                                     error);
        for (auto it = std::filesystem::recursive_directory_iterator(path_, error);
             it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            if (it->is_directory(error) && !it->is_symlink(error))
                std::filesystem::permissions(it->path(), perms::owner_all,
                                             std::filesystem::perm_options::add, error);
            if (error)
                break;
        }
    }

    std::filesystem::path path_;
};

} // namespace pelmor::test

#endif // PELMOR_TESTS_TEMP_DIR_H
