#!/usr/bin/env bash
# Checks the DLL that Visual C++ hosts link: it is made for the given machine
# (X86, X64 or ARM64); its export table holds exactly the ten members of
# CPelmor under their decorated names (__thiscall on x86, the 64-bit names
# elsewhere) with the ordinals 1 to 10, and so does its import library; it
# has a load configuration with Control Flow Guard; it imports only the
# eleven functions of kernel32.dll that the library forwards to or checks a
# write with; its version record
# carries the given version as file and product version, and the given
# copyright line of the licence.
# Usage: check_dll.sh LLVM_READOBJ LLVM_NM MACHINE PELMOR_DLL PELMOR_LIB VERSION COPYRIGHT
set -euo pipefail
readobj=$1 nm=$2 machine=$3 dll=$4 lib=$5 version=$6 copyright=$7
status=0
fail() { echo "FAIL: $*"; status=1; }

case $machine in
  X86) machine_name=IMAGE_FILE_MACHINE_I386 ;;
  X64) machine_name=IMAGE_FILE_MACHINE_AMD64 ;;
  ARM64) machine_name=IMAGE_FILE_MACHINE_ARM64 ;;
  *)
    echo "unknown machine $machine (X86, X64 or ARM64)"
    exit 2
    ;;
esac
found_machine=$("$readobj" --file-headers "$dll" | awk '/^  Machine:/ { print $2; exit }')
[ "$found_machine" = "$machine_name" ] || fail "the DLL is made for $found_machine, not $machine_name"

if [ "$machine" = X86 ]; then
  expected_exports='??0CPelmor@@QAE@XZ
??4CPelmor@@QAEAAV0@ABV0@@Z
?LoadBitmapW@CPelmor@@QAEPA_WPA_W0@Z
?LoadFileRes@CPelmor@@QAEPA_WPA_W0@Z
?LoadIconW@CPelmor@@QAEPA_WPA_W0@Z
?LoadStringW@CPelmor@@QAEPA_WPA_W0@Z
?ReleaseString@CPelmor@@QAEXPA_W@Z
?SaveString@CPelmor@@QAEHPA_W00@Z
?SetResFilePath@CPelmor@@QAEHPA_W@Z
?SetResRelativePath@CPelmor@@QAEHPA_W@Z'
else
  expected_exports='??0CPelmor@@QEAA@XZ
??4CPelmor@@QEAAAEAV0@AEBV0@@Z
?LoadBitmapW@CPelmor@@QEAAPEA_WPEA_W0@Z
?LoadFileRes@CPelmor@@QEAAPEA_WPEA_W0@Z
?LoadIconW@CPelmor@@QEAAPEA_WPEA_W0@Z
?LoadStringW@CPelmor@@QEAAPEA_WPEA_W0@Z
?ReleaseString@CPelmor@@QEAAXPEA_W@Z
?SaveString@CPelmor@@QEAAHPEA_W00@Z
?SetResFilePath@CPelmor@@QEAAHPEA_W@Z
?SetResRelativePath@CPelmor@@QEAAHPEA_W@Z'
fi

# Every entry of the export address table with its ordinal, name and
# address, unnamed or empty ones included: the ten members, numbered 1 to
# 10 as Visual C++'s linker numbers them, and no other entry (lld-link 14
# leaves an empty entry 0 that platform/win32/ordinals_from_one.py removes).
export_entries=$("$readobj" --coff-exports "$dll" | awk '
  /^Export \{/ { ordinal = ""; name = ""; rva = "" }
  /^  Ordinal:/ { ordinal = $2 }
  /^  Name:/ { sub(/^  Name: ?/, ""); name = $0 }
  /^  RVA:/ { rva = $2 }
  /^\}/ { print ordinal " " (name == "" ? "(unnamed " rva ")" : name) }')
exports=$(cut -d' ' -f2- <<<"$export_entries" | LC_ALL=C sort)
if [ "$exports" != "$expected_exports" ]; then
  fail "exports differ from the ten members of CPelmor:"
  diff <(printf '%s\n' "$expected_exports") <(printf '%s\n' "$exports") || true
fi
ordinals=$(cut -d' ' -f1 <<<"$export_entries" | sort -n | tr '\n' ' ')
[ "$ordinals" = "1 2 3 4 5 6 7 8 9 10 " ] || fail "export ordinals are $ordinals, not 1 to 10"

# The import library: one import of each member, under the same names.
lib_members=$("$nm" "$lib" | awk '$2 == "T" && $3 ~ /^__imp_/ { sub(/^__imp_/, "", $3); print $3 }' |
  LC_ALL=C sort)
if [ "$lib_members" != "$expected_exports" ]; then
  fail "the import library's members differ from the ten members of CPelmor:"
  diff <(printf '%s\n' "$expected_exports") <(printf '%s\n' "$lib_members") || true
fi

imports=$("$readobj" --coff-imports "$dll" | awk '
  /^  Name:/ { dll = tolower($2) }
  /^  Symbol:/ { print dll " " $2 }' | LC_ALL=C sort)
expected_imports='kernel32.dll CloseHandle
kernel32.dll CreateFileW
kernel32.dll GetPrivateProfileStringW
kernel32.dll GetWindowsDirectoryW
kernel32.dll LocalAlloc
kernel32.dll LocalFree
kernel32.dll LocalReAlloc
kernel32.dll MultiByteToWideChar
kernel32.dll ReadFile
kernel32.dll WideCharToMultiByte
kernel32.dll WritePrivateProfileStringW'
if [ "$imports" != "$expected_imports" ]; then
  fail "imports differ from the eleven kernel32.dll functions:"
  diff <(printf '%s\n' "$expected_imports") <(printf '%s\n' "$imports") || true
fi
if "$readobj" --coff-imports "$dll" | grep -q 'DelayImport'; then
  fail "the DLL has delay-load imports"
fi

# The load configuration, with Control Flow Guard (nocrt/load_config.cpp and
# /GUARD:CF): a directory of the documented size for the machine, the
# guard's flags (instrumented, with a function table), a check pointer (and
# on x64 a dispatch pointer) for Windows to fill, every export among the
# valid call targets (a host may call one through GetProcAddress), and the
# DLL marked as guarded; on x86 no exception handler outside the safe list
# (none at all).
load_config=$("$readobj" --file-headers --coff-exports --coff-load-config "$dll")
field() { awk -v name="$1" '$1 == name ":" { print $2; exit }' <<<"$load_config"; }
if [ "$machine" = X86 ]; then load_config_size=0x78; else load_config_size=0xC0; fi
[ "$(field Size)" = "$load_config_size" ] || fail "load configuration of size '$(field Size)', not $load_config_size"
[ "$(field GuardFlags)" = 0x500 ] || fail "guard flags are '$(field GuardFlags)', not 0x500 (instrumented, with a function table)"
case $(field GuardCFCheckFunction) in
  '' | 0x0) fail "no pointer for Windows's Control Flow Guard check" ;;
esac
# x64 code calls through the dispatch pointer; x86 and ARM64 code checks.
if [ "$machine" = X64 ]; then
  case $(field GuardCFCheckDispatch) in
    '' | 0x0) fail "no pointer for Windows's Control Flow Guard dispatch" ;;
  esac
fi
grep -q 'IMAGE_DLL_CHARACTERISTICS_GUARD_CF' <<<"$load_config" || fail "the DLL is not marked as guarded (GUARD_CF)"
if [ "$machine" = X86 ] && ! grep -q 'IMAGE_DLL_CHARACTERISTICS_NO_SEH' <<<"$load_config"; then
  [ "$(field SEHandlerTable)" != 0x0 ] || fail "exception handlers but no safe list"
fi
image_base=$(field ImageBase)
guard_targets=$(awk '/^GuardFidTable \[/ { inside = 1; next } inside && /^\]/ { inside = 0 } inside { print $1 }' <<<"$load_config")
while read -r rva; do
  target=$(printf '0x%X' $((image_base + rva)))
  grep -qx "$target" <<<"$guard_targets" || fail "the export at $rva is no valid call target of the guard"
done < <(awk '/^  RVA:/ && $2 != "0x0" { print $2 }' <<<"$load_config")

"$(dirname "$0")/check_version.sh" "$readobj" "$dll" "$version" "$copyright" || status=1

[ $status -eq 0 ] && echo "$dll ($machine): the ten members exported (and in $lib), eleven kernel32 imports, guarded, version $version"
exit $status
