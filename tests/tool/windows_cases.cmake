# The pelmor tool as a Windows program (run under Wine off Windows), on the
# example set: the lookups and the check, a write through the Windows
# service, a path with spaces and a base directory with backslashes.
# Then what the Windows service does otherwise: init, set, check and the
# console, with fixtures of FIXTURES.
# Arguments: -DTOOL=pelmor.exe -DEMULATOR=wine-or-empty -DEXAMPLES=dir -DFIXTURES=dir -DWORK=dir
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/with space" "${WORK}/sub")
file(COPY "${EXAMPLES}/en.ini" "${EXAMPLES}/de.ini" DESTINATION "${WORK}/with space")
file(COPY "${EXAMPLES}/de.ini" DESTINATION "${WORK}")
file(COPY "${FIXTURES}/windows-reading/utf8.ini" DESTINATION "${WORK}")

set(failures 0)
# matches(TEXT WANTED VAR): VAR is whether TEXT is WANTED, or with WANTED
# "*PART" holds PART.
function(matches text wanted var)
  if(wanted MATCHES "^\\*")
    string(SUBSTRING "${wanted}" 1 -1 part)
    string(FIND "${text}" "${part}" at)
    if(at EQUAL -1)
      set(${var} FALSE PARENT_SCOPE)
    else()
      set(${var} TRUE PARENT_SCOPE)
    endif()
  elseif(text STREQUAL wanted)
    set(${var} TRUE PARENT_SCOPE)
  else()
    set(${var} FALSE PARENT_SCOPE)
  endif()
endfunction()
# expect2(EXIT STDOUT STDERR ARGS...): runs the tool in WORK and compares its
# exit code and its whole standard output and error; either "*TEXT" only asks
# for TEXT in it.
function(expect2 exit_code stdout stderr)
  execute_process(COMMAND ${EMULATOR} "${TOOL}" ${ARGN}
                  WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE result
                  OUTPUT_FILE "${WORK}/../stdout" ERROR_FILE "${WORK}/../stderr")
  file(READ "${WORK}/../stdout" out)
  file(READ "${WORK}/../stderr" err)
  matches("${out}" "${stdout}" out_matches)
  matches("${err}" "${stderr}" err_matches)
  # Both streams end lines with LF alone, as on every system. file(READ)
  # drops the CR of a CRLF, so the bytes are looked at in hex.
  foreach(stream stdout stderr)
    file(READ "${WORK}/../${stream}" bytes HEX)
    string(REGEX MATCH "^(..)*0d" carriage_return "${bytes}")
    if(carriage_return)
      set(err_matches FALSE)
      string(APPEND err "\n  (a CR in ${stream})")
    endif()
  endforeach()
  if(NOT result STREQUAL exit_code OR NOT out_matches OR NOT err_matches)
    message(SEND_ERROR "pelmor ${ARGN}\n  exit ${result} (wanted ${exit_code})\n"
                       "  stdout [${out}]\n  wanted [${stdout}]\n"
                       "  stderr [${err}]\n  wanted [${stderr}]")
  endif()
endfunction()
# expect(EXIT STDOUT ARGS...): the same, whatever standard error holds.
function(expect exit_code stdout)
  expect2("${exit_code}" "${stdout}" "*" ${ARGN})
endfunction()

set(de "with space/de.ini")
set(en "with space/en.ini")
expect(0 "Hallo, %s!\n" text GREETING --res "${de}")
expect(0 "Pelmor example\n" text TITLE --res "${en}")
# A name without a directory is the file in the current directory, not in
# the Windows directory where the service would look for it.
expect(0 "Hallo, %s!\n" text GREETING --res de.ini)
expect(0 "Über {0}, Version {1}\n" text ABOUT --res "${de}")
expect(1 "" text MENU_SAVE --res "${de}")
expect(0 "skin/logo.bmp\n" bitmap LOGO --res "${en}" --base skin/)
expect(0 "C:\\Program Files\\Pelmor\\skin\\logo.bmp\n"
       bitmap LOGO --res "${de}" --base "C:\\Program Files\\Pelmor\\skin\\")
expect(0 "LOGO=logo.bmp\n" list BILDER --res "${de}")
expect(0 "*[TEXTS] ; MAIN_STRING_TABLE\nTITLE=Pelmor example\n" list --res "${en}")

# A write goes through the Windows service and keeps the file UTF-16LE.
expect(0 "" set GREETING "Grüß dich, %s!" --res "${de}")
expect(0 "Grüß dich, %s!\n" text GREETING --res "${de}")
file(READ "${WORK}/${de}" head LIMIT 2 HEX)
if(NOT head STREQUAL "fffe")
  message(SEND_ERROR "de.ini lost its UTF-16LE BOM after set: ${head}")
endif()
expect(0 "" unset TITLE --res "${en}")
expect(1 "" text TITLE --res "${en}")

# Legacy files in another code page than the service's, through --codepage:
# the kernel's conversion reads them, and a write refuses what 1251 lacks.
set(codepages "${CMAKE_CURRENT_LIST_DIR}/fixtures/codepages")
file(COPY "${codepages}/ru.ini" "${codepages}/ja.ini" "${codepages}/en.ini" DESTINATION "${WORK}")
expect(0 "&Далее >\n" text NEXT --res ru.ini --codepage 1251)
expect(0 "*ja.ini: 0 errors" check ja.ini --reference en.ini --codepage 932)
expect(0 "" set NEW "Новый файл" --res ru.ini --codepage 1251)
expect(0 "Новый файл\n" text NEW --res ru.ini --codepage 1251)
expect(1 "" set NEW "a → b" --res ru.ini --codepage 1251)
expect(0 "Новый файл\n" text NEW --res ru.ini --codepage 1251)

# The check finds the deliberate gap of the example set.
expect(1 "*de.ini:9:1: error: "
       check "${EXAMPLES}/de.ini" --reference "${EXAMPLES}/en.ini" --base "${EXAMPLES}/skin/")
expect(0 "*en.ini: 0 errors, 0 warnings\n" check "${EXAMPLES}/en.ini" --base "${EXAMPLES}/skin/")

# A new file from init takes the README's first write; merge finds the gap.
expect(0 "" init "with space/my.ini")
expect(0 "" set GREETING "Hi, %s!" --res "with space/my.ini")
expect(0 "Hi, %s!\n" text GREETING --res "with space/my.ini")
expect(1 "*would add text MENU_SAVE to [TEXTE]"
       merge "${EXAMPLES}/de.ini" --reference "${EXAMPLES}/en.ini" --dry-run)
# The merge itself replaces the file that a bare name gives, in the current
# directory, and the gap is then an untranslated text.
expect(0 "*added text MENU_SAVE to [TEXTE]" merge de.ini --reference "${EXAMPLES}/en.ini")
expect(0 "&Save\n" text MENU_SAVE --res de.ini)

# init makes UTF-16LE with BOM, the one file in which the Windows service
# stores every character; set writes such a text into it whole.
set(greeting "Grüße — Привет")
expect(0 "" init new.ini)
file(READ "${WORK}/new.ini" head LIMIT 2 HEX)
if(NOT head STREQUAL "fffe")
  message(SEND_ERROR "init made no UTF-16LE file with BOM: ${head}")
endif()
expect(0 "" set "GRÜSSE" "${greeting}" --res new.ini)
expect(0 "${greeting}\n" text "GRÜSSE" --res new.ini)

# In a file without a UTF-16 BOM the service writes the ANSI code page (1252
# under Wine) and would store '?' for Cyrillic: set refuses, naming the key
# and the character, and leaves the file as it was; what 1252 holds goes in.
expect(0 "" init ansi.ini --encoding utf-8)
file(READ "${WORK}/ansi.ini" before HEX)
expect2(1 "" "*pelmor: refused: GRÜSSE: the text holds 'П' (U+041F), which the Windows profile service would store as '?'"
        set "GRÜSSE" "${greeting}" --res ansi.ini)
expect2(1 "" "*refused: КЛЮЧ: the key holds 'К' (U+041A)"
        set "КЛЮЧ" "plain" --res ansi.ini)
expect2(1 "" "*refused: K: the table name holds 'Т' (U+0422)"
        set K plain --table "Т" --res ansi.ini)
file(READ "${WORK}/ansi.ini" after HEX)
if(NOT before STREQUAL after)
  message(SEND_ERROR "a refused set changed ansi.ini")
endif()
expect(0 "" set "GRÜSSE" "Grüße —" --res ansi.ini)
expect(0 "Grüße —\n" text "GRÜSSE" --res ansi.ini)
# A file of UTF-8 text takes nothing beyond ASCII: its 1252 byte would
# stand amid the UTF-8.
expect2(1 "" "*refused: TITLE: the text holds 'é' (U+00E9), which the Windows profile service would write in code page"
        set TITLE "Café" --res utf8.ini)

# A UTF-8 file without BOM: Windows reads SCHLÜSSEL otherwise, so a lookup
# finds nothing, and the check of pelmor.exe says so as an error.
expect2(1 "" "*no text SCHLÜSSEL in [TEXTE] of utf8.ini; Windows reads this UTF-8 file in its ANSI code page"
        text "SCHLÜSSEL" --res utf8.ini)
expect(1 "*utf8.ini:10:1: error: key SCHLÜSSEL: Windows reads it as" check utf8.ini)
expect(0 "*utf8.ini:10:1: warning: key SCHLÜSSEL:" check utf8.ini --target linux)

# Device names, which exist in every directory, are refused as on Linux.
foreach(device NUL nul.ini CON Com1.txt lpt9 "AUX .ini" sub/prn.ini)
  expect2(1 "" "pelmor: cannot create ${device}: the name of a device, which exists in every directory, not a file\n"
          init "${device}")
endforeach()
expect(0 "" init COM0.ini)

# Redirected, standard output and error are UTF-8 with LF line ends.
expect2(1 "" "pelmor: no text NÖPE in [TEXTS] of new.ini\n" text "NÖPE" --res new.ini)

# A failed output names the system's reason, which the write itself gave.
execute_process(COMMAND ${EMULATOR} "${TOOL}" text "GRÜSSE" --res new.ini
                WORKING_DIRECTORY "${WORK}" OUTPUT_FILE /dev/full
                RESULT_VARIABLE result ERROR_VARIABLE err)
if(NOT result EQUAL 2 OR NOT err MATCHES "^pelmor: cannot write the output: [^\n]+\n$"
   OR err MATCHES "Success")
  message(SEND_ERROR "output to a full disk: exit ${result}, stderr [${err}]")
endif()
find_program(SH sh)
if(SH)
  file(WRITE "${WORK}/read-only.txt" "")
  execute_process(COMMAND "${SH}" -c "exec \"$@\" 1<read-only.txt" sh ${EMULATOR} "${TOOL}"
                          list --res new.ini
                  WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE result ERROR_VARIABLE err)
  if(NOT result EQUAL 2 OR NOT err MATCHES "^pelmor: cannot write the output: [^\n]+\n$"
     OR err MATCHES "Success")
    message(SEND_ERROR "output to a handle open for reading: exit ${result}, stderr [${err}]")
  endif()
endif()

# On a console (a terminal, under Wine) the text shows whole, on standard
# output and standard error, not as one replacement character per byte.
find_program(SCRIPT script)
if(SCRIPT)
  # Without a terminal to open (no /dev/pts) there is no console to test.
  execute_process(COMMAND "${SCRIPT}" -qec true /dev/null RESULT_VARIABLE no_terminal
                  OUTPUT_QUIET ERROR_QUIET)
endif()
if(SCRIPT AND EMULATOR AND no_terminal EQUAL 0)
  string(REPLACE ";" " " emulator "${EMULATOR}")
  execute_process(COMMAND "${SCRIPT}" -qec
                          "${emulator} '${TOOL}' text GRÜSSE --res new.ini; ${emulator} '${TOOL}' text NÖPE --res new.ini"
                          /dev/null
                  WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE result OUTPUT_VARIABLE shown)
  # Wine's console moves the cursor between the characters it draws.
  string(ASCII 27 escape)
  string(REGEX REPLACE "${escape}\\[[0-9;?]*[A-Za-z]" "" shown "${shown}")
  string(FIND "${shown}" "${greeting}" at_text)
  string(FIND "${shown}" "no text NÖPE" at_error)
  if(at_text EQUAL -1 OR at_error EQUAL -1)
    message(SEND_ERROR "the console shows [${shown}], not [${greeting}] and [no text NÖPE]")
  endif()
endif()
