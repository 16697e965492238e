// The tool's commands, each run on its parsed command line; each returns its
// exit code (commands/output.h).
#ifndef PELMOR_TOOL_COMMANDS_COMMANDS_H
#define PELMOR_TOOL_COMMANDS_COMMANDS_H

#include "arguments.h"

namespace pelmor::tool {

// In entries.cpp.
int RunText(const Arguments &arguments);
int RunBitmap(const Arguments &arguments);
int RunIcon(const Arguments &arguments);
int RunFile(const Arguments &arguments);
int RunSet(const Arguments &arguments);
int RunUnset(const Arguments &arguments);
int RunList(const Arguments &arguments);
// In check.cpp, merge.cpp and init.cpp.
int RunCheck(const Arguments &arguments);
int RunMerge(const Arguments &arguments);
int RunInit(const Arguments &arguments);

} // namespace pelmor::tool

#endif // PELMOR_TOOL_COMMANDS_COMMANDS_H
