/*
 * Finds one text while its file is still being read. Unless a table is given, index_ first looks
 * for the entry that names it; then text_ looks for the key in that table. Each call of operator()
 * gets the bytes read so far and returns true once the search is settled, and Answer places the
 * text out of those bytes.
 */
#include "commands/text_scan.h"

#include "profile/entry_kinds.h"

#include <cstdint>
#include <utility>

namespace pelmor::tool {

TextScan::TextScan(std::optional<Text> table, Text key)
    : table_(std::move(table)), key_(std::move(key)), indexSection_(kIndexSection),
      tableKey_(Wide(InfoOf(EntryKind::Text).tableKey)),
      index_(indexSection_.c_str(), tableKey_.c_str()) {
    if (table_)
        StartText();
}

bool TextScan::operator()(std::string_view read, bool whole) {
    if (!table_) {
        if (!index_.Feed(read, whole))
            return false;
        PelmorChar name[PELMOR_MAX_PATH] = {};
        const auto placeName = [this, read](const PelmorChar *, const PelmorChar *,
                                            PelmorChar *destination, std::uint32_t cch) {
            return index_.Place(read, nullptr, AsUnits(destination), cch);
        };
        // Without a whole table name the search is over too: text_ stays empty, so Answer gives
        // nothing.
        if (ResolveTable(EntryKind::Text, placeName, name) != TableName::Whole) {
            answered_ = true;
            return true;
        }
        table_.emplace(name);
        StartText();
    }
    answered_ = text_->Feed(read, whole);
    return answered_;
}

std::optional<Text> TextScan::Answer(std::string_view read) const {
    if (!answered_ || !text_)
        return std::nullopt;
    Text block(kPathBufferUnits, 0);
    std::uint32_t count = text_->Place(read, nullptr, AsUnits(block.data()), kPathBufferUnits);
    // A full block may hold a cut text, so the value is placed again in a larger one.
    if (count == kPathBufferUnits - 1) {
        block.assign(kMaxTextLength + 1, 0);
        count = text_->Place(read, nullptr, AsUnits(block.data()), kMaxTextLength + 1);
    }
    if (count == 0)
        return std::nullopt;
    block.resize(count);
    return block;
}

// The strings are members so that the pointers given to the scan stay valid as long as it does.
void TextScan::StartText() {
    tableUnits_.assign(table_->begin(), table_->end());
    keyUnits_.assign(key_.begin(), key_.end());
    text_.emplace(tableUnits_.c_str(), keyUnits_.c_str());
}

} // namespace pelmor::tool
