// Arbitrary bytes as a profile file: the reader must neither crash nor read
// out of bounds, and its hash-indexed answers must equal those of a plain
// walk over the file's lines.
#include "profile/case_fold.h"
#include "profile/index.h"
#include "profile/lines.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace profile = pelmor::profile;

using pelmor::profile::ProfileIndex;

using pelmor::profile::SameName;

struct Parsed {
    struct Entry {
        std::u16string key, value;
    };
    struct Section {
        std::u16string name;
        std::vector<Entry> entries;
    };
    std::vector<Section> sections;
};

// The file as the rules read it, without any index.
Parsed ParseSlowly(const std::string &bytes) {
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    profile::LineScanner scanner(data, bytes.size());
    Parsed parsed;
    for (profile::Line line; scanner.Next(line);) {
        if (line.kind == profile::LineKind::Section) {
            parsed.sections.emplace_back();
            profile::DecodeName(scanner.encoding(), data, line.nameBegin, line.nameEnd,
                                parsed.sections.back().name);
        } else if (line.kind == profile::LineKind::Entry && !parsed.sections.empty()) {
            Parsed::Entry entry;
            profile::DecodeName(scanner.encoding(), data, line.nameBegin, line.nameEnd, entry.key);
            profile::DecodeName(scanner.encoding(), data, line.valueBegin, line.valueEnd,
                                entry.value);
            parsed.sections.back().entries.push_back(entry);
        }
    }
    return parsed;
}

// What a read of section and key must return, cut to cch - 1.
std::u16string Expected(const Parsed &parsed, const std::u16string &section,
                        const std::u16string &key, std::uint32_t cch) {
    for (const Parsed::Section &each : parsed.sections) {
        if (!SameName(each.name, section))
            continue;
        for (const Parsed::Entry &entry : each.entries) {
            if (SameName(entry.key, key))
                return entry.value.substr(0, cch - 1);
        }
        break; // only the first of equal sections is searched
    }
    return u"<default>";
}

// A buffer of exactly cch units on the heap, so that AddressSanitizer
// catches a write beyond it.
std::uint32_t Read(const ProfileIndex &index, const std::u16string *section,
                   const std::u16string *key, std::uint32_t cch, std::u16string &out) {
    std::unique_ptr<char16_t[]> buffer(new char16_t[cch]);
    const std::uint32_t count =
        index.Read(section ? section->c_str() : nullptr, key ? key->c_str() : nullptr, u"<default>",
                   buffer.get(), cch);
    if (count >= cch || buffer[count] != 0)
        std::abort();
    out.assign(buffer.get(), count);
    return count;
}

// Names as a host would spell them in another case.
std::u16string OtherCase(std::u16string name) {
    for (char16_t &unit : name) {
        if (unit >= 'a' && unit <= 'z')
            unit = static_cast<char16_t>(unit - 0x20);
        else if (unit >= 'A' && unit <= 'Z')
            unit = static_cast<char16_t>(unit + 0x20);
    }
    return name;
}

// Every read of a section's first keys, in either case and at two
// capacities, answers as the plain walk does.
void CheckEntries(const ProfileIndex &index, const Parsed &parsed, const Parsed::Section &section,
                  std::uint32_t small, std::u16string &out) {
    std::size_t keys = 0;
    for (const Parsed::Entry &entry : section.entries) {
        if (++keys > 12)
            break;
        for (const std::u16string &key : {entry.key, OtherCase(entry.key)}) {
            for (const std::uint32_t cch : {small, 260u}) {
                Read(index, &section.name, &key, cch, out);
                const std::u16string expected = Expected(parsed, section.name, key, cch);
                if (out != expected.substr(0, cch - 1))
                    std::abort();
            }
        }
    }
}

// Decoding and encoding back as UTF-16 keeps every unit, and a file without
// a BOM encodes back to its own bytes: it is valid UTF-8, or Windows-1252,
// where every byte has a character.
void CheckCodec(const std::uint8_t *data, std::size_t size) {
    std::u16string units;
    const profile::Encoding encoding = profile::DetectEncoding(data, size);
    profile::Decode(encoding, data, profile::BomLength(encoding), size, units);
    std::string encoded;
    profile::Encode(profile::Encoding::Utf16Le, units.data(), units.size(), encoded);
    std::u16string again;
    profile::Decode(profile::Encoding::Utf16Le,
                    reinterpret_cast<const unsigned char *>(encoded.data()), 0, encoded.size(),
                    again);
    if (again != units)
        std::abort();
    if (profile::BomLength(encoding) != 0)
        return;
    std::string same;
    if (!profile::Encode(encoding, units.data(), units.size(), same, profile::EncodePolicy::Fail) ||
        same != std::string(reinterpret_cast<const char *>(data), size))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    const ProfileIndex index(bytes, pelmor::profile::HashKey{1, 2});
    const Parsed parsed = ParseSlowly(bytes);
    const std::uint32_t small = size == 0 ? 1 : 1 + data[0] % 12;

    std::u16string out;
    Read(index, nullptr, nullptr, small, out);
    Read(index, nullptr, nullptr, 520, out);
    std::size_t sections = 0;
    for (const Parsed::Section &section : parsed.sections) {
        if (++sections > 12)
            break;
        Read(index, &section.name, nullptr, small, out);
        CheckEntries(index, parsed, section, small, out);
    }
    CheckCodec(data, size);
    return 0;
}
