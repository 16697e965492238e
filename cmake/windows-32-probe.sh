#!/usr/bin/env bash
# Tells whether this machine runs 32-bit Windows programs under Wine: exits 0
# when it does, 1 when it does not, and says why on standard output. Some
# kernels run no 32-bit programs at all, and Wine's 32-bit loader, itself a
# 32-bit program, is the first that fails there ("Exec format error").
# PELMOR_WINDOWS_32=on or off gives the answer instead, so that either path
# can be tried on any machine; PELMOR_WINE32_LOADER names the loader where it
# is not Debian's.
set -uo pipefail
case ${PELMOR_WINDOWS_32:-} in
  on)
    echo "32-bit Windows programs are taken to run (PELMOR_WINDOWS_32=on)"
    exit 0
    ;;
  off)
    echo "32-bit Windows programs are taken not to run (PELMOR_WINDOWS_32=off)"
    exit 1
    ;;
  '') ;;
  *)
    echo "PELMOR_WINDOWS_32 is '$PELMOR_WINDOWS_32': give on, off, or leave it unset to probe"
    exit 2
    ;;
esac

loader=${PELMOR_WINE32_LOADER:-/usr/lib/wine/wine}
if [ ! -e "$loader" ]; then
  echo "32-bit Windows programs do not run: Wine's 32-bit loader $loader is not installed"
  exit 1
fi
if ! output=$("$loader" --version 2>&1); then
  echo "32-bit Windows programs do not run: $loader --version failed: $output"
  exit 1
fi
echo "32-bit Windows programs run ($loader: $output)"
