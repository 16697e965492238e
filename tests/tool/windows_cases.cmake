# The pelmor tool as a Windows program (run under Wine off Windows), on the
# example set: the lookups and the check, a write through the Windows
# service, a path with spaces and a base directory with backslashes.
# Arguments: -DTOOL=pelmor.exe -DEMULATOR=wine-or-empty -DEXAMPLES=dir -DWORK=dir
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/with space")
file(COPY "${EXAMPLES}/en.ini" "${EXAMPLES}/de.ini" DESTINATION "${WORK}/with space")
file(COPY "${EXAMPLES}/de.ini" DESTINATION "${WORK}")

set(failures 0)
# expect(EXIT STDOUT ARGS...): runs the tool in WORK and compares its exit
# code and its whole standard output; STDOUT "*TEXT" only asks for TEXT in it.
function(expect exit_code stdout)
  execute_process(COMMAND ${EMULATOR} "${TOOL}" ${ARGN}
                  WORKING_DIRECTORY "${WORK}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(matches TRUE)
  if(stdout MATCHES "^\\*")
    string(SUBSTRING "${stdout}" 1 -1 wanted)
    string(FIND "${out}" "${wanted}" at)
    if(at EQUAL -1)
      set(matches FALSE)
    endif()
  elseif(NOT out STREQUAL stdout)
    set(matches FALSE)
  endif()
  if(NOT result STREQUAL exit_code OR NOT matches)
    message(SEND_ERROR "pelmor ${ARGN}\n  exit ${result} (wanted ${exit_code})\n"
                       "  stdout [${out}]\n  wanted [${stdout}]\n  stderr [${err}]")
  endif()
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
