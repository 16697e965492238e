// A translation and its reference, both from one input, checked as CI
// checks an outside contributor's file: in every output format, with and
// without --statistics, in a code page and a placeholder dialect the
// options byte picks. The check must end, with 0 or 1 for a file it read,
// on any input; the stage's -timeout and -rss_limit_mb hold it to a time
// and a memory besides.
#include "tool_input.h"

#include <cstdlib>

namespace {

using namespace pelmor::fuzz;

const char *const kFormats[] = {"text", "json", "sarif", "text"};
const char *const kCodePages[] = {nullptr, "1250", "1251", "932", "936", "949", "950", "874"};
const char *const kPlaceholders[] = {nullptr, "printf", "formatmessage", "brace"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const ToolInput input = SplitInput(data, size);
    std::vector<std::string> args = {"check", WriteScratch("translation.ini", input.translation),
                                     "--format", kFormats[input.options & 3]};
    if (input.hasReference) {
        args.emplace_back("--reference");
        args.push_back(WriteScratch("reference.ini", input.reference));
    }
    if ((input.options & 4) != 0)
        args.emplace_back("--statistics");
    if (const char *codePage = kCodePages[(input.options >> 3) & 7]) {
        args.emplace_back("--codepage");
        args.emplace_back(codePage);
    }
    if (const char *styles = kPlaceholders[(input.options >> 6) & 3]) {
        args.emplace_back("--placeholders");
        args.emplace_back(styles);
    }
    // 2 is a file the tool cannot read as a resource file, which it says.
    const int exit = RunTool(args);
    if (exit < 0 || exit > 2)
        std::abort();
    return 0;
}
