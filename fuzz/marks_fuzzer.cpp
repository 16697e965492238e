// The marks scanner on arbitrary text: two texts from one input (split at
// the first "\x1E\x1E"), read as UTF-16 units, scanned in the placeholder
// styles the first byte picks and compared both ways by every check of
// their marks. None may crash, read out of bounds or take more than a few
// passes over the text.
#include "check/marks.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using namespace pelmor::tool;

std::u16string Units(std::string_view bytes) {
    std::u16string units;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                       static_cast<unsigned char>(bytes[i + 1]) << 8);
    return units;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0)
        return 0;
    const PlaceholderStyles styles{(data[0] & 1) != 0, (data[0] & 2) != 0, (data[0] & 4) != 0};
    const std::string_view rest(reinterpret_cast<const char *>(data) + 1, size - 1);
    const std::size_t split = rest.find("\x1E\x1E");
    const TextMarks here = FindMarks(Units(rest.substr(0, split)), styles);
    const TextMarks there = FindMarks(
        split == std::string_view::npos ? std::u16string() : Units(rest.substr(split + 2)), styles);
    using Describe = std::string (*)(const TextMarks &, const TextMarks &);
    for (const Describe describe :
         {DescribePlaceholderDifference, DescribeLeadingDifference, DescribeBracketDifference,
          DescribeQuoteDifference, DescribeNumberDifference, DescribeLinkDifference,
          DescribeTagDifference, DescribeRepeatedWord}) {
        (void)describe(here, there);
        (void)describe(there, here);
    }
    return 0;
}
