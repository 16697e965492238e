// The whole tool, below main(): the tests run it in-process too.
#ifndef PELMOR_TOOL_COMMANDS_DISPATCH_H
#define PELMOR_TOOL_COMMANDS_DISPATCH_H

namespace pelmor::tool {

// Runs the command of the command line and returns its exit code.
int Main(int argc, char **argv);

} // namespace pelmor::tool

#endif // PELMOR_TOOL_COMMANDS_DISPATCH_H
