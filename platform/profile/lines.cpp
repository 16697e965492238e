#include "profile/lines.h"

#include <cstring>

namespace pelmor::profile {

Encoding DetectEncoding(const unsigned char *bytes, std::size_t cb) {
    if (cb >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        return Encoding::Utf8Bom;
    if (cb >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE)
        return Encoding::Utf16Le;
    if (cb >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF)
        return Encoding::Utf16Be;
    return Encoding::Utf8;
}

std::size_t BomLength(Encoding encoding) {
    switch (encoding) {
    case Encoding::Utf8:
        return 0;
    case Encoding::Utf8Bom:
        return 3;
    case Encoding::Utf16Le:
    case Encoding::Utf16Be:
        return 2;
    }
    return 0;
}

std::size_t UnitLength(Encoding encoding) {
    return encoding == Encoding::Utf16Le || encoding == Encoding::Utf16Be ? 2 : 1;
}

bool UnitReader::NextSlow(char16_t &unit) {
    if (pendingLow_ != 0) {
        unit = pendingLow_;
        pendingLow_ = 0;
        return true;
    }
    if (pos_ >= end_)
        return false;
    if (encoding_ == Encoding::Utf16Le || encoding_ == Encoding::Utf16Be) {
        if (end_ - pos_ < 2) {
            unit = bytes_[pos_++];
            return true;
        }
        const unsigned b0 = bytes_[pos_], b1 = bytes_[pos_ + 1];
        pos_ += 2;
        unit = static_cast<char16_t>(encoding_ == Encoding::Utf16Le ? b0 | b1 << 8 : b0 << 8 | b1);
        return true;
    }
    // UTF-8: a sequence counts only when it is complete, shortest and names a
    // scalar value; otherwise its first byte stands for itself.
    const unsigned lead = bytes_[pos_];
    std::size_t extra = 0;
    char32_t code = lead, minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1, code = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2, code = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3, code = lead & 0x07, minimum = 0x10000;
    }
    if (extra != 0 && end_ - pos_ > extra) {
        bool valid = true;
        for (std::size_t k = 1; k <= extra && valid; ++k) {
            const unsigned next = bytes_[pos_ + k];
            valid = (next & 0xC0) == 0x80;
            code = code << 6 | (next & 0x3F);
        }
        if (valid && code >= minimum && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
            pos_ += extra + 1;
            if (code >= 0x10000) {
                code -= 0x10000;
                unit = static_cast<char16_t>(0xD800 + (code >> 10));
                pendingLow_ = static_cast<char16_t>(0xDC00 + (code & 0x3FF));
            } else {
                unit = static_cast<char16_t>(code);
            }
            return true;
        }
    }
    ++pos_;
    unit = static_cast<char16_t>(lead);
    return true;
}

void Decode(Encoding encoding, const unsigned char *bytes, std::size_t begin, std::size_t end,
            std::u16string &out) {
    UnitReader reader(encoding, bytes, begin, end);
    for (char16_t unit; reader.Next(unit);)
        out.push_back(unit);
}

void DecodeName(Encoding encoding, const unsigned char *bytes, std::size_t begin, std::size_t end,
                std::u16string &out) {
    UnitReader reader(encoding, bytes, begin, end);
    for (char16_t unit; reader.Next(unit);) {
        if (unit != 0)
            out.push_back(unit);
    }
}

void Encode(Encoding encoding, const char16_t *text, std::size_t cch, std::string &out) {
    if (encoding == Encoding::Utf16Le || encoding == Encoding::Utf16Be) {
        for (std::size_t i = 0; i < cch; ++i) {
            const auto low = static_cast<char>(text[i] & 0xFF);
            const auto high = static_cast<char>(text[i] >> 8);
            out += encoding == Encoding::Utf16Le ? low : high;
            out += encoding == Encoding::Utf16Le ? high : low;
        }
        return;
    }
    for (std::size_t i = 0; i < cch; ++i) {
        char32_t code = text[i];
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < cch && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = 0xFFFD;
        }
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | code >> 6);
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | code >> 12);
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | code >> 18);
            out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
}

void BomBytes(Encoding encoding, std::string &out) {
    switch (encoding) {
    case Encoding::Utf8:
        break;
    case Encoding::Utf8Bom:
        out += "\xEF\xBB\xBF";
        break;
    case Encoding::Utf16Le:
        out += "\xFF\xFE";
        break;
    case Encoding::Utf16Be:
        out += "\xFE\xFF";
        break;
    }
}

LineScanner::LineScanner(const unsigned char *bytes, std::size_t cb)
    : bytes_(bytes), cb_(cb), encoding_(DetectEncoding(bytes, cb)) {
    pos_ = BomLength(encoding_);
    unit_ = UnitLength(encoding_);
}

unsigned LineScanner::UnitAt(std::size_t offset) const {
    unsigned value = bytes_[offset];
    if (unit_ == 2 && offset + 1 < cb_) {
        const unsigned second = bytes_[offset + 1];
        value = encoding_ == Encoding::Utf16Le ? value | second << 8 : value << 8 | second;
    }
    return value < 0x80 ? value : 0x100;
}

std::size_t LineScanner::Step(std::size_t offset) const {
    // Offsets step by whole units; only a final odd byte of UTF-16 is shorter.
    return cb_ - offset < unit_ ? cb_ - offset : unit_;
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

bool LineScanner::Next(Line &line) {
    if (pos_ >= cb_)
        return false;
    line = Line();
    line.number = ++number_;
    line.begin = pos_;

    // One pass finds the line end and the landmarks that tell the kind.
    std::size_t firstSolid = cb_, lastSolidEnd = pos_, firstEquals = cb_, lastBracket = cb_;
    std::size_t offset = pos_;
    if (unit_ == 1) {
        // In UTF-8 every landmark is one byte, so the C library's searches
        // find them; the writer walks the whole file at every write. A byte
        // of 0x80 or more is solid and nothing else, as UnitAt makes it.
        const std::size_t lf = NextByte('\n', nextLf_);
        const std::size_t cr = NextByte('\r', nextCr_);
        const std::size_t stop = cr < lf ? cr : lf;
        std::size_t solid = pos_;
        while (solid < stop && IsBlank(bytes_[solid]))
            ++solid;
        if (solid < stop) {
            firstSolid = solid;
            lastSolidEnd = stop;
            while (IsBlank(bytes_[lastSolidEnd - 1]))
                --lastSolidEnd;
            if (const void *equals = std::memchr(bytes_ + solid, '=', stop - solid))
                firstEquals =
                    static_cast<std::size_t>(static_cast<const unsigned char *>(equals) - bytes_);
            // Only a line that starts with '[' asks for its last ']'.
            for (std::size_t at = stop; bytes_[solid] == '[' && at > solid + 1;) {
                if (bytes_[--at] == ']') {
                    lastBracket = at;
                    break;
                }
            }
        }
        offset = stop;
    }
    for (; offset < cb_; offset += Step(offset)) {
        const unsigned c = UnitAt(offset);
        if (c == '\r' || c == '\n')
            break;
        if (!IsBlank(c)) {
            if (firstSolid == cb_)
                firstSolid = offset;
            lastSolidEnd = offset + Step(offset);
        }
        if (c == '=' && firstEquals == cb_)
            firstEquals = offset;
        if (c == ']')
            lastBracket = offset;
    }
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
    pos_ = line.next;

    const unsigned first = firstSolid == cb_ ? 0 : UnitAt(firstSolid);
    if (firstSolid == cb_) {
        line.kind = LineKind::Blank;
    } else if (first == ';') {
        line.kind = LineKind::Comment;
    } else if (first == '[' && lastBracket != cb_ && lastBracket > firstSolid) {
        line.kind = LineKind::Section;
        line.nameBegin = firstSolid + Step(firstSolid);
        line.nameEnd = lastBracket;
        Trim(line.nameBegin, line.nameEnd);
    } else if (firstEquals != cb_) {
        line.kind = LineKind::Entry;
        line.equals = firstEquals;
        line.nameBegin = firstSolid;
        line.nameEnd = firstEquals;
        Trim(line.nameBegin, line.nameEnd);
        line.rawValueBegin = firstEquals + Step(firstEquals);
        line.rawValueEnd = lastSolidEnd > line.rawValueBegin ? lastSolidEnd : line.rawValueBegin;
        while (line.rawValueBegin < line.rawValueEnd && IsBlank(UnitAt(line.rawValueBegin)))
            line.rawValueBegin += Step(line.rawValueBegin);
        line.valueBegin = line.rawValueBegin;
        line.valueEnd = line.rawValueEnd;
        // A final odd byte is never a quote, so whole units suffice here.
        if (line.rawValueEnd - line.rawValueBegin >= 2 * unit_) {
            const unsigned open = UnitAt(line.rawValueBegin);
            const unsigned close = UnitAt(line.rawValueEnd - unit_);
            if ((open == '"' || open == '\'') && open == close) {
                line.valueBegin += unit_;
                line.valueEnd -= unit_;
            }
        }
    } else {
        line.kind = LineKind::Other;
    }
    return true;
}

} // namespace pelmor::profile
