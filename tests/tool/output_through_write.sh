#!/usr/bin/env bash
# Every output of the tool goes through Write (Print, PrintError, PrintFailure). On
# Windows that writes a console with WriteConsoleW and holds the first
# failure's reason; a C runtime stream used beside it would show UTF-8 as
# one replacement per byte and put its lines out of order with the rest.
# Usage: output_through_write.sh TOOL_SOURCE_DIR
set -euo pipefail
cd "$1"
pattern='\b(std::)?(printf|fprintf|puts|fputs|putchar|fputc|fwrite|perror)[[:space:]]*\(|std::(cout|cerr|clog)\b'
# The POSIX Write itself is the one place that writes a stream; the spill
# file of check's messages is a temporary file, no output.
if found=$(grep -nE "$pattern" -r --include="*.cpp" --include="*.h" . | grep -v -e '^\./system_posix\.cpp:' -e '^\./spill_file\.cpp:'); then
  echo "write through Print, PrintError or PrintFailure (commands/output.h), not a C runtime stream:"
  echo "$found"
  exit 1
fi
