// The command line of the tool: a command word, its operands and options.
#ifndef PELMOR_TOOL_ARGUMENTS_H
#define PELMOR_TOOL_ARGUMENTS_H

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace pelmor::tool {

struct Arguments {
    std::string command;                       // Empty when none was given.
    std::vector<std::string> operands;         // In the order given.
    std::map<std::string, std::string> values; // Option name (without "--") to its value.
    // The options that may be given more than once (--disable, --enable), in
    // the order given, since a later one overrides an earlier one.
    std::vector<std::pair<std::string, std::string>> repeated;
    std::vector<std::string> flags; // Options without a value (--werror), without "--".
    bool help = false;
    bool version = false;

    bool Has(const std::string &option) const;
    const std::string &Value(const std::string &option) const { return values.at(option); }
    // Every option given, by name, for the command's check of what it takes.
    std::vector<std::string> OptionNames() const;
};

// Splits the words of the command line: the first word that is not an option
// is the command, the words after it are operands. Options may stand
// anywhere, as "--name VALUE" or "--name=VALUE"; "--" ends them, and "-"
// alone is an operand (standard input). Returns an empty string on success,
// otherwise the reason the line was refused.
std::string ParseArguments(const std::vector<std::string> &words, Arguments &out);

} // namespace pelmor::tool

#endif // PELMOR_TOOL_ARGUMENTS_H
