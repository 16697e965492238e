// The library's side of pelmor.hpp: names and values converted, the entry
// services of entries.h called, and their outcome turned into an errc.
#include "pelmor.hpp"

#include "entries.h"

#include <new>
#include <string>
#include <string_view>
#include <system_error>

namespace pelmor {
namespace {

class Category final : public std::error_category {
  public:
    const char *name() const noexcept override { return "pelmor"; }
    std::string message(int value) const override {
        switch (static_cast<errc>(value)) {
        case errc::no_file:
            return "no resource file at the path";
        case errc::unreadable:
            return "the resource file cannot be read";
        case errc::no_table:
            return "no such table: the index names none of that kind, or the file lacks it";
        case errc::no_key:
            return "the table holds no such key";
        case errc::empty_value:
            return "the entry is empty";
        case errc::invalid_argument:
            return "a name or value that the file format cannot hold";
        case errc::unrepresentable:
            return "a value that the file's encoding cannot hold";
        case errc::io_error:
            return "the system refused to read or write the file";
        }
        return "unknown pelmor error";
    }
};

// A name or value as the services take it: terminated, so it may hold no
// NUL of its own, which would end it early.
bool Terminated(std::u16string_view text, std::u16string &out) {
    if (text.find(u'\0') != std::u16string_view::npos)
        return false;
    out.assign(text);
    return true;
}

// Sets ec and reason for a failed outcome; std::bad_alloc for no memory.
void Report(const platform::EntryResult &result, const std::filesystem::path &file,
            std::u16string_view key, std::error_code &ec, std::string *reason) {
    if (result.outcome == platform::EntryOutcome::Done)
        return;
    if (result.outcome == platform::EntryOutcome::OutOfMemory)
        throw std::bad_alloc();
    ec = make_error_code(static_cast<errc>(result.outcome));
    if (reason == nullptr)
        return;
    *reason = file.u8string() + ": " + detail::utf8_of(key);
    if (result.systemError == 0)
        return;
#ifdef _WIN32
    // On Windows the services report the system's own error codes.
    *reason += ": " + std::system_category().message(result.systemError);
#else
    *reason += ": " + std::generic_category().message(result.systemError);
#endif
}

pelmor::EntryKind KindOf(detail::kind entry) {
    switch (entry) {
    case detail::kind::bitmap:
        return pelmor::EntryKind::Bitmap;
    case detail::kind::icon:
        return pelmor::EntryKind::Icon;
    case detail::kind::file:
        return pelmor::EntryKind::File;
    case detail::kind::text:
        break;
    }
    return pelmor::EntryKind::Text;
}

// The entry of kind, whole, or empty with ec set.
std::u16string ReadEntry(const std::filesystem::path &file, pelmor::EntryKind kind,
                         std::u16string_view table, std::u16string_view key, std::error_code &ec,
                         std::string *reason) {
    ec.clear();
    std::u16string tableName;
    std::u16string keyName;
    if (!Terminated(table, tableName) || !Terminated(key, keyName)) {
        ec = make_error_code(errc::invalid_argument);
        return {};
    }
    std::u16string value;
    const platform::EntryResult result = platform::ReadWholeEntry(
        file, kind, table.empty() ? nullptr : tableName.c_str(), keyName.c_str(), value);
    Report(result, file, key, ec, reason);
    return value;
}

} // namespace

const std::error_category &category() noexcept {
    static const Category instance;
    return instance;
}

namespace detail {

std::u16string read_text(const std::filesystem::path &file, std::u16string_view table,
                         std::u16string_view key, std::error_code &ec, std::string *reason) {
    return ReadEntry(file, pelmor::EntryKind::Text, table, key, ec, reason);
}

std::filesystem::path read_file_entry(const std::filesystem::path &file,
                                      const std::filesystem::path &base, kind entry,
                                      std::u16string_view table, std::u16string_view key,
                                      std::error_code &ec, std::string *reason) {
    const std::u16string value = ReadEntry(file, KindOf(entry), table, key, ec, reason);
    if (ec)
        return {};
    // The entry's UTF-8 form names the file on every system (a plain string
    // would be read in the ANSI code page on Windows).
    return base / std::filesystem::u8path(utf8_of(value));
}

void save_text(const std::filesystem::path &file, std::u16string_view table,
               std::u16string_view key, std::u16string_view value, std::error_code &ec,
               std::string *reason) {
    ec.clear();
    std::u16string tableName;
    std::u16string keyName;
    std::u16string text;
    if (!Terminated(table, tableName) || !Terminated(key, keyName) || !Terminated(value, text)) {
        ec = make_error_code(errc::invalid_argument);
        return;
    }
    const platform::EntryResult result = platform::SaveWholeEntry(
        file, table.empty() ? nullptr : tableName.c_str(), keyName.c_str(), text.c_str());
    Report(result, file, key, ec, reason);
}

std::u16string utf16_of(std::string_view utf8, std::error_code &ec) {
    std::u16string units;
    if (!platform::Utf16OfUtf8(utf8, units))
        ec = make_error_code(errc::invalid_argument);
    return units;
}

std::string utf8_of(std::u16string_view utf16) {
    return platform::Utf8OfUtf16(utf16);
}

} // namespace detail
} // namespace pelmor
