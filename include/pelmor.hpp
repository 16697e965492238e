// pelmor.hpp: the library for C++17 hosts, in the style of std::filesystem.
// A Resources value names a resource file and the base folder of its file
// entries; each lookup returns the whole entry, or says why there is none
// by a std::error_code of pelmor::errc, thrown as std::system_error by the
// form without an error_code argument.
//
//   pelmor::Resources resources("/usr/share/app/en.ini", "/usr/share/app");
//   std::string title = resources.text("TITLE");           // throws on failure
//   std::error_code ec;
//   std::u16string hint = resources.text(u"HINT", ec);     // ec says why not
//   std::filesystem::path logo = resources.bitmap("LOGO"); // base / entry
//
// A value is copied and moved freely: it owns no block, and two copies share
// nothing. Calls on one value, or on several naming one file, may run on
// many threads at once. Names are compared as CPelmor compares them.
#ifndef PELMOR_HPP
#define PELMOR_HPP

#include "pelmor.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

namespace pelmor {

// Why a lookup or a save failed. The values are the C interface's
// PELMOR_E_* codes.
enum class errc {
    no_file = 1,      // no regular file at the path
    unreadable,       // the file is there, but cannot be read
    no_table,         // the index names no table of the kind, or the table is missing
    no_key,           // the table holds no such key
    empty_value,      // the key is there, with an empty value
    invalid_argument, // a name or value the format cannot hold, such as a line break
    unrepresentable,  // a value the file's encoding cannot hold
    io_error,         // a read or write that the system refused
};

// The category "pelmor" of errc.
PELMOR_API const std::error_category &category() noexcept;

inline std::error_code make_error_code(errc value) noexcept {
    return {static_cast<int>(value), category()};
}

} // namespace pelmor

namespace std {
template <> struct is_error_code_enum<pelmor::errc> : true_type {};
} // namespace std

namespace pelmor {

namespace detail {

enum class kind { text, bitmap, icon, file };

// The library's side of Resources. An empty table is the one the index
// names. On failure ec is set and, when reason is given, it receives the
// message of the exception, the system's reason of an io_error included.
// They throw nothing but std::bad_alloc.
PELMOR_API std::u16string read_text(const std::filesystem::path &file, std::u16string_view table,
                                    std::u16string_view key, std::error_code &ec,
                                    std::string *reason);
PELMOR_API std::filesystem::path read_file_entry(const std::filesystem::path &file,
                                                 const std::filesystem::path &base, kind entry,
                                                 std::u16string_view table, std::u16string_view key,
                                                 std::error_code &ec, std::string *reason);
PELMOR_API void save_text(const std::filesystem::path &file, std::u16string_view table,
                          std::u16string_view key, std::u16string_view value, std::error_code &ec,
                          std::string *reason);
// UTF-8 to UTF-16. Bytes that are not UTF-8 set ec to invalid_argument; a
// success leaves ec as it was, so that several conversions share one.
PELMOR_API std::u16string utf16_of(std::string_view utf8, std::error_code &ec);
// UTF-16 to UTF-8, a lone surrogate as U+FFFD.
PELMOR_API std::string utf8_of(std::u16string_view utf16);

} // namespace detail

class Resources {
  public:
    explicit Resources(std::filesystem::path file, std::filesystem::path base = {})
        : file_(std::move(file)), base_(std::move(base)) {}

    const std::filesystem::path &resource_file() const noexcept { return file_; }
    const std::filesystem::path &base_folder() const noexcept { return base_; }

    // A text, whole, in the encoding of the names: UTF-8 or UTF-16.
    std::string text(std::string_view key, std::string_view table = {}) const {
        return Text(key, table, nullptr);
    }
    std::string text(std::string_view key, std::error_code &ec) const { return Text(key, {}, &ec); }
    std::string text(std::string_view key, std::string_view table, std::error_code &ec) const {
        return Text(key, table, &ec);
    }
    std::u16string text(std::u16string_view key, std::u16string_view table = {}) const {
        return Text(key, table, nullptr);
    }
    std::u16string text(std::u16string_view key, std::error_code &ec) const {
        return Text(key, {}, &ec);
    }
    std::u16string text(std::u16string_view key, std::u16string_view table,
                        std::error_code &ec) const {
        return Text(key, table, &ec);
    }

    // File entries, joined to the base folder as std::filesystem::path
    // joins them (an absolute entry stands alone).
    std::filesystem::path bitmap(std::string_view key, std::string_view table = {}) const {
        return Entry(detail::kind::bitmap, key, table, nullptr);
    }
    std::filesystem::path bitmap(std::string_view key, std::error_code &ec) const {
        return Entry(detail::kind::bitmap, key, {}, &ec);
    }
    std::filesystem::path bitmap(std::string_view key, std::string_view table,
                                 std::error_code &ec) const {
        return Entry(detail::kind::bitmap, key, table, &ec);
    }
    std::filesystem::path bitmap(std::u16string_view key, std::u16string_view table = {}) const {
        return Entry(detail::kind::bitmap, key, table, nullptr);
    }
    std::filesystem::path bitmap(std::u16string_view key, std::error_code &ec) const {
        return Entry(detail::kind::bitmap, key, {}, &ec);
    }
    std::filesystem::path bitmap(std::u16string_view key, std::u16string_view table,
                                 std::error_code &ec) const {
        return Entry(detail::kind::bitmap, key, table, &ec);
    }

    std::filesystem::path icon(std::string_view key, std::string_view table = {}) const {
        return Entry(detail::kind::icon, key, table, nullptr);
    }
    std::filesystem::path icon(std::string_view key, std::error_code &ec) const {
        return Entry(detail::kind::icon, key, {}, &ec);
    }
    std::filesystem::path icon(std::string_view key, std::string_view table,
                               std::error_code &ec) const {
        return Entry(detail::kind::icon, key, table, &ec);
    }
    std::filesystem::path icon(std::u16string_view key, std::u16string_view table = {}) const {
        return Entry(detail::kind::icon, key, table, nullptr);
    }
    std::filesystem::path icon(std::u16string_view key, std::error_code &ec) const {
        return Entry(detail::kind::icon, key, {}, &ec);
    }
    std::filesystem::path icon(std::u16string_view key, std::u16string_view table,
                               std::error_code &ec) const {
        return Entry(detail::kind::icon, key, table, &ec);
    }

    std::filesystem::path file(std::string_view key, std::string_view table = {}) const {
        return Entry(detail::kind::file, key, table, nullptr);
    }
    std::filesystem::path file(std::string_view key, std::error_code &ec) const {
        return Entry(detail::kind::file, key, {}, &ec);
    }
    std::filesystem::path file(std::string_view key, std::string_view table,
                               std::error_code &ec) const {
        return Entry(detail::kind::file, key, table, &ec);
    }
    std::filesystem::path file(std::u16string_view key, std::u16string_view table = {}) const {
        return Entry(detail::kind::file, key, table, nullptr);
    }
    std::filesystem::path file(std::u16string_view key, std::error_code &ec) const {
        return Entry(detail::kind::file, key, {}, &ec);
    }
    std::filesystem::path file(std::u16string_view key, std::u16string_view table,
                               std::error_code &ec) const {
        return Entry(detail::kind::file, key, table, &ec);
    }

    // Stores a text, written whole or not at all; the file keeps its
    // encoding, and a value it cannot hold is refused (unrepresentable).
    void save(std::string_view key, std::string_view value, std::string_view table = {}) const {
        Save(key, value, table, nullptr);
    }
    void save(std::string_view key, std::string_view value, std::error_code &ec) const {
        Save(key, value, {}, &ec);
    }
    void save(std::string_view key, std::string_view value, std::string_view table,
              std::error_code &ec) const {
        Save(key, value, table, &ec);
    }
    void save(std::u16string_view key, std::u16string_view value,
              std::u16string_view table = {}) const {
        Save(key, value, table, nullptr);
    }
    void save(std::u16string_view key, std::u16string_view value, std::error_code &ec) const {
        Save(key, value, {}, &ec);
    }
    void save(std::u16string_view key, std::u16string_view value, std::u16string_view table,
              std::error_code &ec) const {
        Save(key, value, table, &ec);
    }

  private:
    // Each call below runs with ec, or, when it is null, throws what ec would
    // have said.
    class Outcome {
      public:
        explicit Outcome(std::error_code *ec) : ec_(ec != nullptr ? *ec : own_), throws_(!ec) {
            ec_.clear();
        }
        std::error_code &code() { return ec_; }
        std::string *reason() { return throws_ ? &reason_ : nullptr; }
        void Finish() const {
            if (throws_ && ec_)
                throw reason_.empty() ? std::system_error(ec_) : std::system_error(ec_, reason_);
        }

      private:
        std::error_code own_;
        std::error_code &ec_;
        bool throws_;
        std::string reason_;
    };

    std::u16string Text(std::u16string_view key, std::u16string_view table,
                        std::error_code *ec) const {
        Outcome outcome(ec);
        std::u16string value =
            detail::read_text(file_, table, key, outcome.code(), outcome.reason());
        outcome.Finish();
        return value;
    }
    std::string Text(std::string_view key, std::string_view table, std::error_code *ec) const {
        Outcome outcome(ec);
        const std::u16string key16 = detail::utf16_of(key, outcome.code());
        const std::u16string table16 = detail::utf16_of(table, outcome.code());
        std::u16string value;
        if (!outcome.code())
            value = detail::read_text(file_, table16, key16, outcome.code(), outcome.reason());
        outcome.Finish();
        return detail::utf8_of(value);
    }
    std::filesystem::path Entry(detail::kind kind, std::u16string_view key,
                                std::u16string_view table, std::error_code *ec) const {
        Outcome outcome(ec);
        std::filesystem::path path = detail::read_file_entry(file_, base_, kind, table, key,
                                                             outcome.code(), outcome.reason());
        outcome.Finish();
        return path;
    }
    std::filesystem::path Entry(detail::kind kind, std::string_view key, std::string_view table,
                                std::error_code *ec) const {
        Outcome outcome(ec);
        const std::u16string key16 = detail::utf16_of(key, outcome.code());
        const std::u16string table16 = detail::utf16_of(table, outcome.code());
        std::filesystem::path path;
        if (!outcome.code())
            path = detail::read_file_entry(file_, base_, kind, table16, key16, outcome.code(),
                                           outcome.reason());
        outcome.Finish();
        return path;
    }
    void Save(std::u16string_view key, std::u16string_view value, std::u16string_view table,
              std::error_code *ec) const {
        Outcome outcome(ec);
        detail::save_text(file_, table, key, value, outcome.code(), outcome.reason());
        outcome.Finish();
    }
    void Save(std::string_view key, std::string_view value, std::string_view table,
              std::error_code *ec) const {
        Outcome outcome(ec);
        const std::u16string key16 = detail::utf16_of(key, outcome.code());
        const std::u16string value16 = detail::utf16_of(value, outcome.code());
        const std::u16string table16 = detail::utf16_of(table, outcome.code());
        if (!outcome.code())
            detail::save_text(file_, table16, key16, value16, outcome.code(), outcome.reason());
        outcome.Finish();
    }

    std::filesystem::path file_;
    std::filesystem::path base_;
};

} // namespace pelmor

#endif // PELMOR_HPP
