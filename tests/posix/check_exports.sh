#!/bin/sh
# Fails when the shared library exports anything of its own beyond the
# members of CPelmor, the C interface and the functions pelmor.hpp calls.
# Usage: check_exports.sh LIBRARY
set -eu
lib=$1
symbols=$(nm -D --defined-only "$lib" | awk '{print $3}' | grep -v -E '^(_init|_fini|_edata|_end|__bss_start)$' || true)
interfaces='^(_ZN7CPelmor|pelmor_|_ZN6pelmor8categoryEv$|_ZN6pelmor6detail)'
unexpected=$(printf '%s\n' "$symbols" | grep -v -E "$interfaces" | grep -v '^$' || true)
count=$(printf '%s\n' "$symbols" | grep -c -E '^_ZN7CPelmor' || true)
c_names=$(printf '%s\n' "$symbols" | grep -E '^pelmor_' | sort | tr '\n' ' ')
if [ -n "$unexpected" ]; then
  echo "unexpected exports in $lib:"; printf '%s\n' "$unexpected"; exit 1
fi
if [ "$count" -ne 11 ]; then # the constructor has a complete and a base form
  echo "expected the 11 symbols of CPelmor's ten members in $lib, found $count:"
  printf '%s\n' "$symbols"; exit 1
fi
expected_c='pelmor_bitmap pelmor_close pelmor_file pelmor_free pelmor_icon pelmor_open pelmor_save pelmor_strerror pelmor_text '
if [ "$c_names" != "$expected_c" ]; then
  echo "the C interface of $lib is '$c_names', expected '$expected_c'"; exit 1
fi
soname=$(readelf -d "$lib" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')
if [ "$soname" != "libpelmor.so.4" ]; then
  echo "SONAME is '$soname', expected libpelmor.so.4"; exit 1
fi
echo "exports of $lib: the members of CPelmor, the C interface, pelmor.hpp's calls; SONAME $soname"
