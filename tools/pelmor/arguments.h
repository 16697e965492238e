// The command line of the tool: a command word, its operands and options.
#ifndef PELMOR_TOOL_ARGUMENTS_H
#define PELMOR_TOOL_ARGUMENTS_H

#include <map>
#include <string>
#include <vector>

namespace pelmor::tool {

struct Arguments {
    std::string command;                       // Empty when none was given.
    std::vector<std::string> operands;         // In the order given.
    std::map<std::string, std::string> values; // Option name (without "--") to its value.
    bool help = false;
    bool version = false;

    bool Has(const std::string &option) const { return values.count(option) != 0; }
    const std::string &Value(const std::string &option) const { return values.at(option); }
};

// Splits argv: the first word that is not an option is the command, the
// words after it are operands. Options may stand anywhere, as "--name VALUE"
// or "--name=VALUE"; "--" ends them. Returns an empty string on success,
// otherwise the reason the line was refused.
std::string ParseArguments(int argc, char **argv, Arguments &out);

} // namespace pelmor::tool

#endif // PELMOR_TOOL_ARGUMENTS_H
