// The text that `pelmor text` asks for, found by scans of the file as it is
// read rather than by the library's index of the whole file.
#ifndef PELMOR_TOOL_COMMANDS_TEXT_SCAN_H
#define PELMOR_TOOL_COMMANDS_TEXT_SCAN_H

#include "pelmor.h"
#include "profile/index.h"
#include "utf.h"

#include <optional>
#include <string>
#include <string_view>

namespace pelmor::tool {

// What LoadStringW gives for key, found by scans of the file as it is read
// (profile::EntryScan) rather than by the library's index of the whole
// file: the table that --table or the index section names, read into a
// block of one path buffer and again into one of two where it fills the
// first, and nothing for a missing or empty entry. The reader stops once
// the scans are answered.
class TextScan {
  public:
    TextScan(std::optional<Text> table, Text key);
    TextScan(const TextScan &) = delete;
    TextScan &operator=(const TextScan &) = delete;

    // The file's first bytes, as ReadAsLibraryReads gives them: true once
    // the answer is known.
    bool operator()(std::string_view read, bool whole);

    // The text, from the bytes of the last call; nothing where LoadStringW
    // returns null, or where the scan was not answered.
    std::optional<Text> Answer(std::string_view read) const;

  private:
    static std::u16string Wide(const char *ascii) {
        return std::u16string(ascii, ascii + std::char_traits<char>::length(ascii));
    }
    static char16_t *AsUnits(PelmorChar *units) { return reinterpret_cast<char16_t *>(units); }
    void StartText();

    std::optional<Text> table_;
    Text key_;
    std::u16string indexSection_, tableKey_, tableUnits_, keyUnits_;
    profile::EntryScan index_;
    std::optional<profile::EntryScan> text_;
    bool answered_ = false;
};

} // namespace pelmor::tool

#endif // PELMOR_TOOL_COMMANDS_TEXT_SCAN_H
