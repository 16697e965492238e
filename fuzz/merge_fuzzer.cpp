// A translation and its reference, both from one input, merged as CI
// merges them: a dry run, then the merge itself, then a second dry run on
// the merged file, which must find nothing more to add. The options byte
// picks a code page for files that are not UTF-8.
#include "tool_input.h"

#include <cstdlib>

namespace {

using namespace pelmor::fuzz;

const char *const kCodePages[] = {nullptr, "1250", "1251", "932"};

std::vector<std::string> Merge(const std::string &translation, const std::string &reference,
                               unsigned options, bool dryRun) {
    std::vector<std::string> args = {"merge", translation, "--reference", reference};
    if (dryRun)
        args.emplace_back("--dry-run");
    if (const char *codePage = kCodePages[options & 3]) {
        args.emplace_back("--codepage");
        args.emplace_back(codePage);
    }
    return args;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const ToolInput input = SplitInput(data, size);
    const std::string translation = WriteScratch("translation.ini", input.translation);
    const std::string reference = WriteScratch("reference.ini", input.reference);
    const int dryRun = RunTool(Merge(translation, reference, input.options, true));
    if (dryRun < 0 || dryRun > 2)
        std::abort();
    const int merged = RunTool(Merge(translation, reference, input.options, false));
    if (merged < 0 || merged > 2)
        std::abort();
    // A dry run that finds nothing to add leaves the file as it is.
    if (dryRun == 0 && merged == 0 && ReadScratch(translation) != input.translation)
        std::abort();
    if (merged == 0 && RunTool(Merge(translation, reference, input.options, true)) != 0)
        std::abort();
    return 0;
}
