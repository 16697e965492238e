// The read of one entry by a walk over the lines, for a file read once:
// the same answer as the index's, without building it.
#include "profile/index.h"

#include "profile/stored_text.h"

#include <algorithm>

namespace pelmor::profile {

namespace {

bool HoldsByteBeyondAscii(std::string_view bytes, std::size_t begin, std::size_t end) {
    for (; begin < end; ++begin) {
        if (static_cast<unsigned char>(bytes[begin]) >= 0x80)
            return true;
    }
    return false;
}

} // namespace

bool EntryScan::ScanLines(std::string_view bytes, bool whole) {
    LineScanner scanner(reinterpret_cast<const unsigned char *>(bytes.data()), encoding_, resume_,
                        lineNumber_, bytes.size());
    // Entries before the first section belong to no section a read can name,
    // and a later section of the same name is hidden by the first: the
    // first one's end is the end of the search.
    for (Line line; scanner.Next(line);) {
        // A line that the bytes so far do not end may read otherwise whole.
        if (line.end == LineEnd::None && !whole) {
            resume_ = line.begin;
            lineNumber_ = line.number;
            return false;
        }
        if (line.kind == LineKind::Section) {
            if (inSection_)
                return true;
            inSection_ = IsStoredName(encoding_, bytes, line.nameBegin, line.nameEnd, section_,
                                      &beyondAscii_);
        } else if (inSection_ && line.kind == LineKind::Entry &&
                   IsStoredName(encoding_, bytes, line.nameBegin, line.nameEnd, key_,
                                &beyondAscii_)) {
            found_ = true;
            valueBegin_ = line.valueBegin;
            valueEnd_ = line.valueEnd;
            if (UnitLength(encoding_) == 1 &&
                HoldsByteBeyondAscii(bytes, line.valueBegin, line.valueEnd))
                beyondAscii_ = true;
            return true;
        }
    }
    resume_ = bytes.size();
    return whole;
}

bool EntryScan::Feed(std::string_view bytes, bool whole) {
    // As the index, which reads a file beyond its 32-bit offsets as empty.
    if (bytes.size() >= UINT32_MAX)
        bytes = {};
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    // A BOM tells from the first bytes. Without one, only the whole file
    // tells UTF-8 from Windows-1252, which read ASCII alike: the lines are
    // scanned as UTF-8, and the whole file is looked at only where the
    // answer turned on a byte beyond ASCII. UTF-16 is scanned whole.
    if (!encodingKnown_) {
        if (bytes.size() < 3 && !whole)
            return false;
        encoding_ = DetectEncoding(data, std::min<std::size_t>(bytes.size(), 3));
        if (encoding_ == Encoding::Windows1252)
            encoding_ = Encoding::Utf8;
        resume_ = std::min(BomLength(encoding_), bytes.size());
        encodingKnown_ = true;
    }
    if (UnitLength(encoding_) != 1 && !whole)
        return false;
    if (!ended_)
        ended_ = ScanLines(bytes, whole);
    if (!ended_ || !beyondAscii_ || encoding_ != Encoding::Utf8)
        return ended_;
    if (!whole)
        return false;
    if (DetectEncoding(data, bytes.size()) == Encoding::Utf8)
        return true;
    // Windows-1252 after all: the lines again, from the start.
    EntryScan again(section_, key_);
    again.encoding_ = Encoding::Windows1252;
    again.encodingKnown_ = true;
    again.ended_ = again.ScanLines(bytes, true);
    *this = again;
    return true;
}

std::uint32_t EntryScan::Place(std::string_view bytes, const char16_t *defaultValue,
                               char16_t *destination, std::uint32_t cchDestination) const {
    if (destination == nullptr || cchDestination == 0)
        return 0;
    if (!found_)
        return PlaceDefault(defaultValue, destination, cchDestination);
    return PlaceStoredText(encoding_, bytes, valueBegin_, valueEnd_, destination, cchDestination);
}

std::uint32_t ReadByScan(std::string_view bytes, const char16_t *section, const char16_t *key,
                         const char16_t *defaultValue, char16_t *destination,
                         std::uint32_t cchDestination) {
    if (bytes.size() >= UINT32_MAX)
        bytes = {};
    EntryScan scan(section, key);
    scan.Feed(bytes, true);
    return scan.Place(bytes, defaultValue, destination, cchDestination);
}

} // namespace pelmor::profile
