// The translator's check of resource files: a file read into sections and
// entries with their positions, and the checks that produce messages on it.
#ifndef PELMOR_TOOL_CHECK_H
#define PELMOR_TOOL_CHECK_H

#include "profile/lines.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelmor::tool {

enum class Severity { Warning, Error };

struct Message {
    std::uint32_t line = 0;
    std::size_t column = 0;
    Severity severity = Severity::Error;
    const char *id = "";
    std::string text;
};

struct Entry {
    std::u16string key;
    std::u16string value; // As the library reads it: trimmed, without enclosing quotes.
    std::uint32_t line = 0;
    std::size_t valueColumn = 0;
};

struct Section {
    std::u16string name;
    std::uint32_t line = 0;
    std::vector<Entry> entries; // In file order, duplicates included.

    // The first entry with this key (keys match regardless of ASCII case).
    const Entry *Find(const std::u16string &key) const;
};

// One resource file as the line scanner sees it.
struct Document {
    std::string path; // As given, for messages.
    std::vector<unsigned char> bytes;
    profile::Encoding encoding = profile::Encoding::Utf8;
    std::vector<profile::Line> lines;
    std::vector<Section> sections; // In file order, duplicates included.

    // The first section with this name, which is the one lookups read.
    const Section *Find(const std::u16string &name) const;
    // Column (from 1, in code units) of a byte offset within a line.
    std::size_t Column(const profile::Line &line, std::size_t offset) const;
};

// Reads and scans a file; false when it cannot be read.
bool LoadDocument(const std::string &path, Document &document);

struct CheckOptions {
    const Document *reference = nullptr; // Null: no comparison.
    std::optional<std::string> base;     // Joined to file entries as the library joins.
};

// Every check on one file, its messages in line order.
std::vector<Message> CheckDocument(const Document &document, const CheckOptions &options);

// Placeholders and accelerators of a text, for the comparison with the reference.
struct TextMarks {
    std::vector<std::string> inOrder;      // printf conversions without a position: order matters
    std::vector<std::string> anyOrder;     // %1$s, %1, {0} and %%: sorted, order does not matter
    std::vector<std::string> all;          // every placeholder in text order, for messages
    std::vector<std::string> accelerators; // "&F" for each single '&' before a character
};
TextMarks FindMarks(const std::u16string &text);

} // namespace pelmor::tool

#endif // PELMOR_TOOL_CHECK_H
