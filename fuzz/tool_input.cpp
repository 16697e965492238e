// The in-process run of the tool for its fuzz targets.
#include "tool_input.h"

#include "commands/dispatch.h"

namespace pelmor::fuzz {

int RunTool(std::vector<std::string> args) {
    args.insert(args.begin(), "pelmor");
    std::vector<char *> argv;
    argv.reserve(args.size() + 1);
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    return tool::Main(static_cast<int>(args.size()), argv.data());
}

} // namespace pelmor::fuzz
