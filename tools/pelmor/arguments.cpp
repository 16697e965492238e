#include "arguments.h"

#include <algorithm>
#include <array>

namespace pelmor::tool {

namespace {

// Every option that takes a value; which command accepts which is decided by
// the command table.
constexpr std::array<const char *, 5> kValueOptions = {"res", "base", "table", "reference",
                                                       "format"};

bool TakesValue(const std::string &name) {
    return std::find(kValueOptions.begin(), kValueOptions.end(), name) != kValueOptions.end();
}

} // namespace

std::string ParseArguments(int argc, char **argv, Arguments &out) {
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (optionsEnded || word.size() < 2 || word[0] != '-') {
            if (out.command.empty())
                out.command = word;
            else
                out.operands.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
        } else if (word == "--help" || word == "-h") {
            out.help = true;
        } else if (word == "--version") {
            out.version = true;
        } else if (word.compare(0, 2, "--") == 0) {
            const std::size_t equals = word.find('=');
            const std::string name =
                word.substr(2, equals == std::string::npos ? equals : equals - 2);
            if (!TakesValue(name))
                return "unknown option '" + word + "'";
            if (out.Has(name))
                return "option '--" + name + "' given twice";
            if (equals != std::string::npos) {
                out.values[name] = word.substr(equals + 1);
            } else if (i + 1 < argc) {
                out.values[name] = argv[++i];
            } else {
                return "option '--" + name + "' needs a value";
            }
        } else {
            return "unknown option '" + word + "'";
        }
    }
    return {};
}

} // namespace pelmor::tool
