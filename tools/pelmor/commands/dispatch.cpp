// The dispatch: parses the command line, answers --help and --version, and
// runs the command it names with its options checked against the table.
#include "commands/dispatch.h"

#include "arguments.h"
#include "commands/command_table.h"
#include "commands/output.h"
#include "system.h"

#include "pelmor.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace pelmor::tool {

namespace {

// message: none when the caller has printed it.
int Usage(const std::string &message, const char *command) {
    if (!message.empty())
        PrintFailure(message);
    PrintError("Run 'pelmor %s--help' for usage.\n",
               command != nullptr ? (std::string(command) + " ").c_str() : "");
    return kExitUsage;
}

int Dispatch(const std::vector<std::string> &words) {
    Arguments arguments;
    const std::string error = ParseArguments(words, arguments);
    const Command *command = arguments.command.empty() ? nullptr : FindCommand(arguments.command);
    if (!error.empty())
        return Usage(error, command != nullptr ? command->name : nullptr);
    if (arguments.version) {
        Print("pelmor %s\n", PELMOR_VERSION_STRING);
        return kExitOk;
    }
    if (arguments.command.empty() || arguments.command == "help") {
        if (!arguments.operands.empty() && FindCommand(arguments.operands[0]) != nullptr) {
            PrintCommandHelp(*FindCommand(arguments.operands[0]));
            return kExitOk;
        }
        if (!arguments.help && arguments.command.empty())
            return Usage("no command given", nullptr);
        PrintToolHelp();
        return kExitOk;
    }
    if (command == nullptr)
        return Usage("unknown command '" + arguments.command + "'", nullptr);
    if (arguments.help) {
        PrintCommandHelp(*command);
        return kExitOk;
    }
    for (const std::string &option : arguments.OptionNames()) {
        if (std::find(command->options.begin(), command->options.end(), option) ==
            command->options.end())
            return Usage(std::string(command->name) + " takes no option '--" + option + "'",
                         command->name);
    }
    if (arguments.operands.size() < command->minOperands ||
        arguments.operands.size() > command->maxOperands) {
        // The synopsis, from the table, keeps its own line breaks.
        PrintError("pelmor: usage: pelmor %s %s\n", command->name, command->synopsis);
        return Usage(std::string(), command->name);
    }
    return command->run(arguments);
}

} // namespace

int Main(int argc, char **argv) {
    PrepareOutput();
    PrepareMemory();
    int result = kExitUsage;
    // The tool holds whole files in memory; one larger than the process may
    // take ends the command with that reason, not with an uncaught exception.
    try {
        result = Dispatch(CommandLineWords(argc, argv));
    } catch (const std::bad_alloc &) {
        PrintFailure("out of memory: the file needs more memory than this process may take");
    } catch (const std::length_error &) {
        PrintFailure("out of memory: the file needs more memory than this process may take");
    } catch (const ReadHeldByJournal &held) {
        PrintFailure(held.file + ": not read: its journal (" + held.file +
                     ".pelmor-journal beside it), of a write in place, is one this user may not "
                     "read or is still being written; try again, or ask who writes the file");
    }
    std::string error;
    bool readerGone = false;
    if (!FinishOutput(error, readerGone)) {
        PrintFailure(error);
        return kExitUsage;
    }
    // The reader took what it wanted (`| head -1`): a quiet, successful end.
    return readerGone ? kExitOk : result;
}

} // namespace pelmor::tool
