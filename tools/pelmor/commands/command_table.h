// The table of the tool's commands with each command's help.
#ifndef PELMOR_TOOL_COMMANDS_COMMAND_TABLE_H
#define PELMOR_TOOL_COMMANDS_COMMAND_TABLE_H

#include "arguments.h"

#include <cstddef>
#include <string>
#include <vector>

namespace pelmor::tool {

struct Command {
    const char *name;
    const char *synopsis; // Operands and options, after "pelmor NAME".
    const char *summary;  // One line for the tool's help.
    const char *details;  // The rest of the command's help: what it does, options, an example.
    std::vector<std::string> options;
    std::size_t minOperands;
    std::size_t maxOperands; // SIZE_MAX: no limit.
    int (*run)(const Arguments &arguments);
};

const std::vector<Command> &Commands();
// The command of this name, or null.
const Command *FindCommand(const std::string &name);

// The tool's help: its commands with a line each, and examples.
void PrintToolHelp();
// A command's help: usage, what it does, its options, exit status, an example.
void PrintCommandHelp(const Command &command);

} // namespace pelmor::tool

#endif // PELMOR_TOOL_COMMANDS_COMMAND_TABLE_H
