// The program: everything else is pelmor_tool_core, which the tests link too.
#include "commands/dispatch.h"

int main(int argc, char **argv) {
    return pelmor::tool::Main(argc, argv);
}
