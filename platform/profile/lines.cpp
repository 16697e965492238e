#include "profile/lines.h"

#include <cstring>

namespace pelmor::profile {

LineScanner::LineScanner(const unsigned char *bytes, std::size_t cb)
    : bytes_(bytes), cb_(cb), encoding_(DetectEncoding(bytes, cb)) {
    pos_ = BomLength(encoding_);
    unitLength_ = UnitLength(encoding_);
}

LineScanner::LineScanner(const unsigned char *bytes, Encoding encoding, std::size_t offset,
                         std::uint32_t number, std::size_t limit)
    : bytes_(bytes), cb_(limit), pos_(offset), unitLength_(UnitLength(encoding)),
      number_(number - 1), encoding_(encoding) {}

std::size_t LineScanner::Step(std::size_t offset) const {
    // Offsets step by whole units; only a final odd byte of UTF-16 is shorter.
    return cb_ - offset < unitLength_ ? cb_ - offset : unitLength_;
}

namespace {

bool IsBlank(unsigned c) {
    return c == ' ' || c == '\t';
}

} // namespace

std::size_t LineScanner::NextByte(unsigned char c, std::size_t &next) const {
    if (next == static_cast<std::size_t>(-1) || next < pos_) {
        const void *found = std::memchr(bytes_ + pos_, c, cb_ - pos_);
        next = found != nullptr
                   ? static_cast<std::size_t>(static_cast<const unsigned char *>(found) - bytes_)
                   : cb_;
    }
    return next;
}

void LineScanner::Trim(std::size_t &begin, std::size_t &end) const {
    // In one-byte units a blank is a byte of its own, found from either end.
    if (unitLength_ == 1) {
        while (begin < end && IsBlank(bytes_[begin]))
            ++begin;
        while (end > begin && IsBlank(bytes_[end - 1]))
            --end;
        return;
    }
    // Walking forward keeps to unit boundaries, which matter for a final odd
    // byte of UTF-16.
    while (begin < end && IsBlank(UnitAt(begin)))
        begin += Step(begin);
    std::size_t solidEnd = begin;
    for (std::size_t at = begin; at < end; at += Step(at)) {
        if (!IsBlank(UnitAt(at)))
            solidEnd = at + Step(at);
    }
    end = solidEnd;
}

// The landmarks of a line that tell its kind, as offsets; cb_ for none.
struct LineScanner::Landmarks {
    std::size_t firstSolid;
    std::size_t lastSolidEnd;
    std::size_t firstEquals;
    std::size_t lastBracket;
};

std::size_t LineScanner::FindLandmarksInBytes(Landmarks &marks) {
    // In a file of one-byte units every landmark is one byte, so the C
    // library's searches find them; the writer walks the whole file at every
    // write. A byte of 0x80 or more is solid and nothing else, as UnitAt
    // makes it.
    const std::size_t lf = NextByte('\n', nextLf_);
    const std::size_t cr = NextByte('\r', nextCr_);
    const std::size_t stop = cr < lf ? cr : lf;
    std::size_t solid = pos_;
    while (solid < stop && IsBlank(bytes_[solid]))
        ++solid;
    if (solid == stop)
        return stop;
    marks.firstSolid = solid;
    marks.lastSolidEnd = stop;
    while (IsBlank(bytes_[marks.lastSolidEnd - 1]))
        --marks.lastSolidEnd;
    if (const void *equals = std::memchr(bytes_ + solid, '=', stop - solid))
        marks.firstEquals =
            static_cast<std::size_t>(static_cast<const unsigned char *>(equals) - bytes_);
    // Only a line that starts with '[' asks for its last ']'.
    for (std::size_t at = stop; bytes_[solid] == '[' && at > solid + 1;) {
        if (bytes_[--at] == ']') {
            marks.lastBracket = at;
            break;
        }
    }
    return stop;
}

std::size_t LineScanner::FindLandmarksInUnits(std::size_t offset, Landmarks &marks) const {
    for (; offset < cb_; offset += Step(offset)) {
        const unsigned c = UnitAt(offset);
        if (c == '\r' || c == '\n')
            break;
        if (!IsBlank(c)) {
            if (marks.firstSolid == cb_)
                marks.firstSolid = offset;
            marks.lastSolidEnd = offset + Step(offset);
        }
        if (c == '=' && marks.firstEquals == cb_)
            marks.firstEquals = offset;
        if (c == ']')
            marks.lastBracket = offset;
    }
    return offset;
}

void LineScanner::SetLineEnd(Line &line, std::size_t offset) const {
    line.contentEnd = offset;
    if (offset >= cb_) {
        line.end = LineEnd::None;
        line.next = cb_;
    } else if (UnitAt(offset) == '\n') {
        line.end = LineEnd::Lf;
        line.next = offset + Step(offset);
    } else {
        const std::size_t after = offset + Step(offset);
        const bool crlf = after < cb_ && UnitAt(after) == '\n';
        line.end = crlf ? LineEnd::CrLf : LineEnd::Cr;
        line.next = crlf ? after + Step(after) : after;
    }
}

void LineScanner::SetEntry(Line &line, const Landmarks &marks) const {
    line.kind = LineKind::Entry;
    line.equals = marks.firstEquals;
    line.nameBegin = marks.firstSolid;
    line.nameEnd = marks.firstEquals;
    Trim(line.nameBegin, line.nameEnd);
    line.rawValueBegin = marks.firstEquals + Step(marks.firstEquals);
    line.rawValueEnd =
        marks.lastSolidEnd > line.rawValueBegin ? marks.lastSolidEnd : line.rawValueBegin;
    while (line.rawValueBegin < line.rawValueEnd && IsBlank(UnitAt(line.rawValueBegin)))
        line.rawValueBegin += Step(line.rawValueBegin);
    line.valueBegin = line.rawValueBegin;
    line.valueEnd = line.rawValueEnd;
    // A final odd byte is never a quote, so whole units suffice here.
    if (line.rawValueEnd - line.rawValueBegin >= 2 * unitLength_) {
        const unsigned open = UnitAt(line.rawValueBegin);
        const unsigned close = UnitAt(line.rawValueEnd - unitLength_);
        if ((open == '"' || open == '\'') && open == close) {
            line.valueBegin += unitLength_;
            line.valueEnd -= unitLength_;
        }
    }
}

void LineScanner::SetKind(Line &line, const Landmarks &marks) const {
    if (marks.firstSolid == cb_) {
        line.kind = LineKind::Blank;
        return;
    }
    const unsigned first = UnitAt(marks.firstSolid);
    if (first == ';') {
        line.kind = LineKind::Comment;
    } else if (first == '[' && marks.lastBracket != cb_ && marks.lastBracket > marks.firstSolid) {
        line.kind = LineKind::Section;
        line.nameBegin = marks.firstSolid + Step(marks.firstSolid);
        line.nameEnd = marks.lastBracket;
        Trim(line.nameBegin, line.nameEnd);
    } else if (marks.firstEquals != cb_) {
        SetEntry(line, marks);
    } else {
        line.kind = LineKind::Other;
    }
}

bool LineScanner::Next(Line &line) {
    if (pos_ >= cb_)
        return false;
    line = Line();
    line.number = ++number_;
    line.begin = pos_;
    // One pass finds the line end and the landmarks that tell the kind.
    Landmarks marks{cb_, pos_, cb_, cb_};
    std::size_t offset = pos_;
    if (unitLength_ == 1)
        offset = FindLandmarksInBytes(marks);
    offset = FindLandmarksInUnits(offset, marks);
    SetLineEnd(line, offset);
    pos_ = line.next;
    SetKind(line, marks);
    return true;
}

} // namespace pelmor::profile
