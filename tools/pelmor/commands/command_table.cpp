// The command table with each command's help; the commands themselves are in
// entries.cpp (lookups, writes, list), check.cpp, merge.cpp and init.cpp.
#include "commands/command_table.h"

#include "check/messages.h"
#include "commands/commands.h"
#include "commands/output.h"

#include "pelmor.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

namespace pelmor::tool {

namespace {

// The help line of each option, for the commands that take it; an option
// that means otherwise in one command names that command.
struct OptionHelp {
    // The name stands without its dashes and must match an entry of Command::options exactly. A
    // name that matches none prints nowhere and raises no error.
    const char *option;
    // Compared with Command::name by content. Every row that matches is printed, so a null row
    // beside a named one for the same option would print both; "format" therefore has one row for
    // list, one for check and none with null.
    const char *command; // null: every command that takes the option
    // Printed as it stands, so the text carries its own two-space indent, its continuation lines
    // indented to column 20 and its final line break.
    const char *help;
};
// The order of these rows is the order on every help page, whatever order a command lists its
// options in: check names "reference" before "base", yet its page shows --base first. An option
// that a command takes but that has no row here would still be accepted by Dispatch and be absent
// from the help.
const OptionHelp kOptionHelp[] = {
    {"res", nullptr, "  --res FILE        the resource file (required)\n"},
    {"table", nullptr, "  --table NAME      read section NAME instead of the one [INFO] names\n"},
    {"base", nullptr,
     "  --base DIR        the base directory; the entry is appended to it as it\n"
     "                    is, so give the trailing separator (skin/)\n"},
    {"reference", nullptr, "  --reference REF   the reference file that the translation follows\n"},
    {"dry-run", nullptr, "  --dry-run         list what would be added, and change nothing\n"},
    {"plain", nullptr, "  --plain           a plain INI file, without [INFO] and tables\n"},
    {"encoding", nullptr,
     "  --encoding NAME   utf-8 or utf-16le; by default utf-16le on Windows, utf-8\n"
     "                    elsewhere\n"},
    {"codepage", nullptr,
     "  --codepage N      read files without BOM that are not UTF-8 in Windows code\n"
     "                    page N (874, 932, 936, 949, 950, 1250-1258) as Windows\n"
     "                    of that locale does, not in 1252\n"},
    {"format", "list",
     "  --format FORMAT   text (the default) or json: one object with the file and\n"
     "                    its tables, each with its entries (key, value, line,\n"
     "                    shadowed)\n"},
    {"format", "check",
     "  --format FORMAT   text (the default), json, sarif (SARIF 2.1.0), or html (one\n"
     "                    self-contained page: each finding with the reference's\n"
     "                    text beside the translation's); in json, sarif and\n"
     "                    html, bytes of a file name that are not UTF-8 become\n"
     "                    U+FFFD\n"},
    {"placeholders", nullptr,
     "  --placeholders LIST\n"
     "                    the placeholder styles the texts use, comma-separated:\n"
     "                    printf, formatmessage, brace (default: each text\n"
     "                    in the dialect that its reference shows)\n"},
    {"target", nullptr,
     "  --target SYSTEM   linux or windows: the system whose profile service reads\n"
     "                    the files; with windows, what Windows reads otherwise\n"
     "                    than Linux is an error (default: windows in pelmor.exe,\n"
     "                    linux elsewhere)\n"},
    {"werror", nullptr, "  --werror          warnings fail the check too (exit 1)\n"},
    {"disable", nullptr, "  --disable ID      turn the check ID off (repeatable)\n"},
    {"enable", nullptr, "  --enable ID       turn the check ID back on (repeatable)\n"},
    {"severity", nullptr,
     "  --severity ID=LEVEL\n"
     "                    report the check ID as error, warning or note, or turn\n"
     "                    it off (repeatable)\n"},
    {"config", nullptr,
     "  --config FILE     read the check's settings from FILE rather than from the\n"
     "                    .pelmor-check.ini found from each file's folder upward\n"},
    {"no-config", nullptr, "  --no-config       read no settings file\n"},
    {"statistics", nullptr,
     "  --statistics      print per file the translated, untranslated (empty),\n"
     "                    unchanged, missing and extra entries against the\n"
     "                    reference, on stderr\n"},
};

// What exit status 1 means, and an example, per command.
struct CommandUse {
    // Must equal a Command::name. A command without a row here gets a help page that ends before
    // the exit status and the example.
    const char *name;
    // Completes the line for status 1 only; the wording for 0 and 2 is shared by all commands and
    // stands in PrintCommandHelp. For init the line reads "1  FILE exists already".
    const char *problem;
    // Passed to Print as an argument, never as the format, so the %s in the example of set comes
    // out literally.
    const char *example;
};
// Holds one row for each row of Commands(), joined to it by name alone. Nothing checks at compile
// time that the two agree, so a new command needs its row here as well.
const CommandUse kUses[] = {
    {"text", "not found", "pelmor text GREETING --res examples/resources/de.ini"},
    {"bitmap", "not found",
     "pelmor bitmap LOGO --res examples/resources/en.ini --base examples/resources/skin/"},
    {"icon", "not found",
     "pelmor icon APP --res examples/resources/en.ini --base examples/resources/skin/"},
    {"file", "not found",
     "pelmor file HELP --res examples/resources/en.ini --base examples/resources/skin/"},
    {"set", "refused for its content", "pelmor set GREETING \"Hi, %s!\" --res my.ini"},
    {"unset", "not found", "pelmor unset GREETING --res my.ini"},
    {"list", "a table that [INFO] names is missing",
     "pelmor list TEXTS --res examples/resources/en.ini"},
    {"check", "an error was found (or a warning, with --werror)",
     "pelmor check de.ini --reference en.ini --base skin/ --werror --format sarif > pelmor.sarif"},
    {"merge", "keys are missing (--dry-run)",
     "pelmor merge examples/resources/de.ini --reference examples/resources/en.ini --dry-run"},
    {"init", "FILE exists already", "pelmor init my.ini"},
};

} // namespace

// Both the help and the dispatch work from this table: Dispatch finds a row by name, rejects
// options that the row does not list, checks the operand count against its two limits and then
// calls its run member. A new command thus needs a row here, a row in kUses, and one in
// kOptionHelp for each option that has none yet.
const std::vector<Command> &Commands() {
    // Built on the first call and kept until the program ends, so pointers into it, such as those
    // FindCommand returns, stay valid. The initializers go by position: after the option names
    // come the least and the greatest operand count, so 1, 1 asks for exactly one, 0, 1 makes the
    // operand of list optional, and SIZE_MAX leaves check without a limit. "help" is in no option
    // list because Dispatch answers --help before it checks the options. Row order is the order in
    // the tool's help.
    static const std::vector<Command> commands = {
        {"text",
         "KEY --res FILE [--table NAME] [--codepage N]",
         "print a text",
         "Prints the text KEY of the text table (the section that [INFO] names under\n"
         "MAIN_STRING_TABLE), read through the library, as one line of UTF-8.\n"
         "A miss names the key, the table and the file on stderr and exits 1.\n",
         {"res", "table", "codepage"},
         1,
         1,
         RunText},
        {"bitmap",
         "KEY --res FILE [--base DIR] [--table NAME] [--codepage N]",
         "print a bitmap's path, joined to the base directory",
         "Prints the bitmap entry KEY of the bitmap table (MAIN_BITMAP_TABLE),\n"
         "appended to the base directory, as the library returns it.\n",
         {"res", "base", "table", "codepage"},
         1,
         1,
         RunBitmap},
        {"icon",
         "KEY --res FILE [--base DIR] [--table NAME] [--codepage N]",
         "print an icon's path, joined to the base directory",
         "Prints the icon entry KEY of the icon table (MAIN_ICON_TABLE), appended\n"
         "to the base directory, as the library returns it.\n",
         {"res", "base", "table", "codepage"},
         1,
         1,
         RunIcon},
        {"file",
         "KEY --res FILE [--base DIR] [--table NAME] [--codepage N]",
         "print a file's path, joined to the base directory",
         "Prints the file entry KEY of the file table (MAIN_FILE_TABLE), appended\n"
         "to the base directory, as the library returns it.\n",
         {"res", "base", "table", "codepage"},
         1,
         1,
         RunFile},
        {"set",
         "KEY VALUE --res FILE [--table NAME] [--codepage N]",
         "write a text",
         "Writes VALUE as the text KEY of the text table through the library,\n"
         "adding or replacing the entry. Refused, with the reason: a key holding\n"
         "'=' or a line break or beginning with '[' or ';', a value holding a line\n"
         "break or a character that the file's encoding cannot hold (named); on\n"
         "Windows also one that the file's encoding, as its profile service writes\n"
         "it, cannot hold (it would store '?'), which a file in UTF-16LE with BOM\n"
         "always can. A value that begins with '-' follows '--'.\n",
         {"res", "table", "codepage"},
         2,
         2,
         RunSet},
        {"unset",
         "KEY --res FILE [--table NAME] [--codepage N]",
         "delete an entry",
         "Deletes the entry KEY from the text table (or from --table NAME).\n"
         "A key that is not there exits 1.\n",
         {"res", "table", "codepage"},
         1,
         1,
         RunUnset},
        {"list",
         "[TABLE] --res FILE [--format text|json] [--codepage N]",
         "list the tables and their entries",
         "Without TABLE: each section that [INFO] names, in file order, headed by\n"
         "the index keys that name it, and its entries as KEY=VALUE; in a plain INI\n"
         "file, which has no [INFO], every section. With TABLE: the entries of that\n"
         "section only (any section). Entries show as they stand in the file: a key\n"
         "written twice shows twice, and the entry that lookups do not read (a later\n"
         "one of its key, or one in a later section of the same name) is marked as\n"
         "'; shadowed: KEY=VALUE'. A table that [INFO] names but that does not exist\n"
         "is reported on stderr and exits 1.\n",
         {"res", "format", "codepage"},
         0,
         1,
         RunList},
        {"check",
         "FILE... [--reference REF] [--base DIR] [--format text|json|sarif|html] [--werror]\n"
         "                    [--placeholders LIST] [--disable ID]... [--enable ID]...\n"
         "                    [--severity ID=LEVEL]... [--statistics] [--codepage N]\n"
         "                    [--target linux|windows] [--config FILE | --no-config]",
         "check resource files, as a translator does",
         "Checks each FILE ('-': standard input): the index section, empty, duplicate\n"
         "and over-long entries, the file's encoding (its bytes judged in the code page\n"
         "it is read in) and line ends; against --reference REF also missing and extra\n"
         "keys, unchanged texts, and what a translation must keep: placeholders\n"
         "(printf %s and %1$s by argument and type, FormatMessage %1!d!, {0} and\n"
         "{name}), '&' accelerators, leading and trailing blanks, end punctuation,\n"
         "escapes, brackets, quotes that pair up, numbers, URLs and e-mail addresses,\n"
         "and markup tags; and a word written twice; with --base DIR the files that\n"
         "the file entries name. The tables that REF's [INFO] names are compared by\n"
         "kind, every other section of REF by name, as texts; a REF without [INFO] (a\n"
         "plain INI file) has each section compared with the section of the same name,\n"
         "and says so in a note. A file is judged as the profile services of Linux and\n"
         "Windows read it: what Windows reads otherwise is a warning, and an error with\n"
         "--target windows.\n"
         "Messages: file:line:column: severity: message [check-id], then a summary per\n"
         "file. A comment '; pelmor: ignore CHECK-ID' on the line before an entry\n"
         "silences that check for that entry. A file that cannot be read is reported,\n"
         "and the others are still checked.\n"
         "Settings: the first .pelmor-check.ini in a file's folder or one above it\n"
         "(or --config FILE) sets severities in [severity] (key-missing=warning), and\n"
         "in [check] placeholders, codepage, target and reference (relative to the\n"
         "settings file), code pages by file pattern in [codepages] (ru*.ini=1251);\n"
         "the command line wins over it. Without either, a legacy file is read in the\n"
         "code page that LanguageCodePage= in its [LangOptions] declares, if any.\n",
         {"reference", "base", "format", "werror", "disable", "enable", "severity", "statistics",
          "placeholders", "codepage", "target", "config", "no-config"},
         1,
         SIZE_MAX,
         RunCheck},
        {"merge",
         "TRANSLATION --reference REF [--dry-run] [--codepage N]",
         "add the keys of the reference that a translation lacks",
         "Adds to TRANSLATION every key of the reference REF that it lacks, with the\n"
         "reference's text, after the key that precedes it in the reference, so that\n"
         "check reports it as not translated yet. A key that opens a group in REF\n"
         "(below a blank line or comment) goes above the next key of its group, below\n"
         "the translation's own blank line and comment; a group that the translation\n"
         "lacks comes with those of REF. The index section is copied when the\n"
         "translation has none; a section of REF besides its tables (any section,\n"
         "when REF has no [INFO]) goes into the section of the same name, added at the\n"
         "end when missing. Every other byte of the translation stays as it is, in\n"
         "its encoding and with its line ends; new lines take the line end that most\n"
         "of its lines have. A text that the encoding cannot hold is refused, naming\n"
         "its key and the character, and nothing is written. A missing TRANSLATION is\n"
         "created: UTF-16LE with BOM when REF is UTF-16, else UTF-8.\n",
         {"reference", "dry-run", "codepage"},
         1,
         1,
         RunMerge},
        {"init",
         "FILE [--plain] [--encoding utf-8|utf-16le]",
         "write a new resource file",
         "Writes a new resource file FILE with the index section [INFO] naming the\n"
         "four tables [TEXTS], [BITMAPS], [ICONS] and [FILES], and the tables, empty;\n"
         "set then writes into it. With --plain, a plain INI file with no section,\n"
         "into which set --table NAME writes. A FILE that exists (on Windows also a\n"
         "device name, NUL or CON) is left alone (exit 1). utf-16le writes a BOM and\n"
         "CRLF line ends, as Windows tools do: the default on Windows, whose profile\n"
         "service writes any other file in the ANSI code page; UTF-8 elsewhere.\n",
         {"plain", "encoding"},
         1,
         1,
         RunInit},
    };
    // Returns the table itself, not a copy, and const, so that no caller can add a row and thereby
    // move the others under a held pointer.
    return commands;
}

namespace {

// Adjacent literals join into one string: the bitmap example is split in two, and its first half
// ends in a space rather than a line break, so that --base stays on the same command line.
const char kExamples[] = "Examples:\n"
                         "  pelmor text GREETING --res examples/resources/de.ini\n"
                         "  pelmor bitmap LOGO --res examples/resources/en.ini "
                         "--base examples/resources/skin/\n"
                         "  pelmor check examples/resources/de.ini "
                         "--reference examples/resources/en.ini\n";

} // namespace

// Dispatch comes here for --help without a command and for "pelmor help" alone. "pelmor help
// check" goes to PrintCommandHelp instead, and a bare "pelmor" is a usage error.
void PrintToolHelp() {
    // The version is the same constant that --version prints, so the two cannot disagree.
    Print("pelmor %s: reads, writes and checks resource files.\n\n"
          "Usage: pelmor COMMAND ARGUMENTS [OPTIONS]\n\nCommands:\n",
          PELMOR_VERSION_STRING);
    // Names are padded to eight columns; the longest now, bitmap, has six. A name of more than
    // eight would not be cut but would push its summary out of line.
    for (const Command &command : Commands())
        Print("  %-8s %s\n", command.name, command.summary);
    // The examples go in through %s, so that a percent sign added to them later would not be taken
    // as a conversion.
    Print("\nRun 'pelmor COMMAND --help' for a command's options and an example.\n"
          "'pelmor --version' prints the version. Output is UTF-8.\n\n%s",
          kExamples);
}

namespace {

// The list is read from Rules(), so a rule added there shows up in the help with no change here.
// The severity is the one in the rule's own row: Dispatch answers --help without running the
// check, so a --severity on the same command line does not alter it.
void PrintChecks() {
    // Opens with a line break because it follows the last option's help, which ends its own line.
    Print("\nChecks (ID, severity, what it finds):\n");
    // The second column is seven wide, which the word "warning" fills exactly. An ID of more than
    // 22 characters would shift the rest of its line.
    for (const Rule &rule : Rules())
        Print("  %-22s %-7s %s\n", rule.id, SeverityName(rule.severity), rule.summary);
}

} // namespace

// Builds the page by joining three tables on the command's name: its own row, then the matching
// rows of kOptionHelp, then its row of kUses. Dispatch calls it for "pelmor merge --help" and
// "pelmor help merge" alike and returns success after it.
void PrintCommandHelp(const Command &command) {
    // Each details text ends in a line break, so the one before "Options:" leaves a blank line;
    // details without it would run on without that gap. "Usage: pelmor check " is 20 characters
    // long, which is why the continuation lines in the synopsis of check are indented by 20.
    Print("Usage: pelmor %s %s\n\n%s\nOptions:\n", command.name, command.synopsis, command.details);
    // Walks the help rows rather than command.options, which gives the options the same order on
    // every page.
    for (const OptionHelp &option : kOptionHelp) {
        // Null is tested first, since a std::string must not be made from a null pointer. The
        // string makes the comparison one of characters; two plain char pointers would be compared
        // by address.
        const bool ours = option.command == nullptr || std::string(option.command) == command.name;
        // Both tests are needed. The "res" row has a null command and so counts as ours even for
        // init, but init lists only "plain" and "encoding", so the search keeps --res off its
        // page.
        if (ours && std::find(command.options.begin(), command.options.end(), option.option) !=
                        command.options.end())
            Print("%s", option.help);
    }
    // A std::string, so that each == below compares characters and not addresses.
    const std::string name = command.name;
    // The rules concern this command alone; they stand between its options and its exit status.
    if (name == "check")
        PrintChecks();
    // Runs to the end without a break, which prints one block because each name occurs once in
    // kUses.
    for (const CommandUse &use : kUses) {
        if (name == use.name)
            Print("\nExit status:\n  0  done\n  1  %s\n"
                  "  2  trouble: bad usage, or a read or a write that the system refused\n"
                  "\nExample:\n  %s\n",
                  use.problem, use.example);
    }
}

// The match is exact and regardless of nothing: "Check" and "che" both give null, which Dispatch
// reports as an unknown command. "help" has no row either, so Dispatch tests for that word itself.
// The pointer belongs to the static table and must not be freed.
const Command *FindCommand(const std::string &name) {
    // The loop variable has to be a reference: the address returned below would otherwise be that
    // of a copy that ends with the loop.
    for (const Command &command : Commands()) {
        if (name == command.name)
            return &command;
    }
    // Callers test for this before they use the result; Dispatch does so for the command as well
    // as for the operand of help.
    return nullptr;
}

} // namespace pelmor::tool
