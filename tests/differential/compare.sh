#!/usr/bin/env bash
# Runs the reader program of the native build and that of the Windows build,
# and compares their answers line by line. Every difference must be one that
# known_differences.txt lists (by the start of its label, with the reason),
# and every listed difference must still occur, so the list stays true.
# Usage: compare.sh KNOWN_DIFFERENCES WORK_DIR NATIVE_PROGRAM WINDOWS_COMMAND...
set -euo pipefail
known=$1 work=$2 native=$3
shift 3
if [ ! -x "$native" ]; then
  echo "FAIL: $native does not exist (build the default preset first)"
  exit 1
fi
mkdir -p "$work"
"$native" "$work/native.txt"
"$@" "$work/windows.txt"

awk -F '\t' -v known="$known" '
  BEGIN {
    while ((getline line < known) > 0) {
      if (line ~ /^#/ || line ~ /^[ \t]*$/) continue
      split(line, parts, " [|] ")
      prefixes[++n] = parts[1]; reasons[n] = parts[2]; used[n] = 0
    }
  }
  FNR == NR { native[$1] = $2 "\t" $3; order[++lines] = $1; next }
  { windows[$1] = $2 "\t" $3 }
  END {
    failed = 0
    for (i = 1; i <= lines; ++i) {
      label = order[i]
      if (!(label in windows)) { print "MISSING on Windows: " label; failed = 1; continue }
      if (native[label] == windows[label]) { ++same; continue }
      match_at = 0
      for (k = 1; k <= n; ++k)
        if (index(label, prefixes[k]) == 1) { match_at = k; break }
      if (match_at) { used[match_at] = 1; ++expected; continue }
      failed = 1
      print "UNEXPECTED difference: " label
      print "  Linux:   " native[label]
      print "  Windows: " windows[label]
    }
    for (k = 1; k <= n; ++k) {
      if (used[k]) print "known: " prefixes[k] " -- " reasons[k]
      else { print "STALE entry, no longer differs: " prefixes[k]; failed = 1 }
    }
    printf "%d answers the same, %d known differences\n", same, expected
    exit failed
  }' "$work/native.txt" "$work/windows.txt"
