// The commands that read and write entries: one lookup or write through
// CPelmor each, and where the library answers only null or 0, a second look
// at the file through the platform's profile service to say why.
#include "commands/commands.h"

#include "check/document.h"
#include "codepage.h"
#include "commands/list.h"
#include "commands/output.h"
#include "commands/text_scan.h"
#include "platform.h"
#include "profile/case_fold.h"
#include "profile/edit.h"
#include "profile/entry_kinds.h"
#include "profile/index.h"
#include "profile/lines.h"
#include "profile/write_rules.h"
#include "system.h"
#include "utf.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace pelmor::tool {

namespace {

constexpr std::size_t kMaxPath = kMaxPathLength;
constexpr std::size_t kMaxText = kMaxTextLength;

using Loader = PelmorChar *(CPelmor::*)(PelmorChar *, PelmorChar *);

// A row of the entry kinds' table with the member that looks it up.
struct LookupKind {
    const char *word;     // As in the command and in messages.
    const char *tableKey; // Its key in the index section.
    Loader load;
    bool isFile;
    EntryKind kind;
};

constexpr LookupKind KindOf(EntryKind kind, Loader load) {
    return {InfoOf(kind).command, InfoOf(kind).tableKey, load, InfoOf(kind).isFile, kind};
}

const LookupKind kTextKind = KindOf(EntryKind::Text, &CPelmor::LoadStringW);
const LookupKind kBitmapKind = KindOf(EntryKind::Bitmap, &CPelmor::LoadBitmapW);
const LookupKind kIconKind = KindOf(EntryKind::Icon, &CPelmor::LoadIconW);
const LookupKind kFileKind = KindOf(EntryKind::File, &CPelmor::LoadFileRes);
const LookupKind *const kKinds[] = {&kTextKind, &kBitmapKind, &kIconKind, &kFileKind};
static_assert(sizeof(kKinds) / sizeof(kKinds[0]) == kEntryKindCount, "one row per entry kind");

// ASCII text to UTF-16.
Text AsciiText(const char *text) {
    Text out;
    for (; *text != 0; ++text)
        out.push_back(static_cast<PelmorChar>(*text));
    return out;
}

// Section names match regardless of case, as the profile service matches them.
bool NamesMatch(const Text &a, const Text &b) {
    return profile::SameName(std::u16string(a.begin(), a.end()),
                             std::u16string(b.begin(), b.end()));
}

// The service answers nothing also when it could not read the file for want
// of memory, or gave up on the file's journal within the wait, which is no
// missing key, section or table: that read ends the command with its own
// reason, as any other allocation that fails does.
void ThrowIfReadFailed(const Text &file) {
    if (LastReadRanOutOfMemory())
        throw std::bad_alloc();
    if (LastReadWaitedOutJournal())
        throw ReadHeldByJournal{ToUtf8(file)};
}

// One value as the profile service reads it, or nothing when the key (or its
// section) is missing. The buffer grows until the value fits whole.
std::optional<Text> ReadServiceValue(const Text &section, const Text &key, const Text &file) {
    const Text missing = AsciiText("\x01missing\x01"); // A default that no real value reads as.
    for (std::uint32_t cch = 1024;; cch *= 4) {
        Text buffer(cch, 0);
        const std::uint32_t count = platform::ReadProfileString(
            section.c_str(), key.c_str(), missing.c_str(), buffer.data(), cch, file.c_str());
        ThrowIfReadFailed(file);
        if (count + 1 < cch || cch >= (1u << 24)) {
            buffer.resize(count);
            if (buffer == missing)
                return std::nullopt;
            return buffer;
        }
    }
}

// The names of a section's keys (section not null) or of the file's
// sections (null), in file order.
std::vector<Text> ReadNames(const PelmorChar *section, const Text &file) {
    for (std::uint32_t cch = 4096;; cch *= 4) {
        Text buffer(cch, 0);
        const std::uint32_t count = platform::ReadProfileString(section, nullptr, nullptr,
                                                                buffer.data(), cch, file.c_str());
        ThrowIfReadFailed(file);
        // A list that did not fit comes back cut, with a count of cch - 2.
        if (count + 2 < cch || cch >= (1u << 24)) {
            std::vector<Text> names;
            for (std::size_t start = 0; start < count;) {
                const std::size_t end = buffer.find(PelmorChar(0), start);
                if (end == Text::npos || end > count)
                    break;
                names.push_back(buffer.substr(start, end - start));
                start = end + 1;
            }
            return names;
        }
    }
}

bool HasSection(const Text &section, const Text &file) {
    const std::vector<Text> names = ReadNames(nullptr, file);
    return std::any_of(names.begin(), names.end(),
                       [&](const Text &name) { return NamesMatch(name, section); });
}

// A legacy file read in another code page than the service reads it in
// (--codepage): a text passes between the two as the same bytes, which the
// service reads as its own code page's characters and the file's code page
// as its own. Windows-1252, the engine's, gives every byte a character of its
// own. A Windows whose ANSI code page is another one-byte one carries all
// but the few bytes that its code page leaves undefined; a double-byte one
// cannot carry another code page's bytes, and is refused.
struct CodePageView {
    CodePagePtr file;    // null: texts pass as they are
    CodePagePtr service; // null: Windows-1252

    // text as the service reads the file's bytes of it; false, with the
    // offset of the first character the file's code page lacks, when there
    // is one.
    bool ToService(const Text &text, Text &out, std::size_t &unwritable) const {
        const std::u16string units(text.begin(), text.end());
        if (file == nullptr) {
            out = text;
            return true;
        }
        std::string bytes;
        if (!profile::EncodeCodePage(*file, units.data(), units.size(), bytes,
                                     profile::EncodePolicy::Fail)) {
            unwritable =
                TextEncoding{profile::Encoding::Windows1252, file.get()}.FirstUnwritable(units);
            return false;
        }
        std::u16string read;
        const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
        if (service != nullptr)
            profile::DecodeCodePage(*service, data, 0, bytes.size(), read);
        else
            profile::Decode(profile::Encoding::Windows1252, data, 0, bytes.size(), read);
        out.assign(read.begin(), read.end());
        return true;
    }

    // A text that the service read, as the file's code page reads its bytes.
    Text FromService(const Text &text) const {
        if (file == nullptr)
            return text;
        const std::u16string units(text.begin(), text.end());
        std::string bytes;
        if (service != nullptr)
            profile::EncodeCodePage(*service, units.data(), units.size(), bytes,
                                    profile::EncodePolicy::Replace);
        else
            profile::Encode(profile::Encoding::Windows1252, units.data(), units.size(), bytes);
        std::u16string read;
        profile::DecodeCodePage(*file, reinterpret_cast<const unsigned char *>(bytes.data()), 0,
                                bytes.size(), read);
        return Text(read.begin(), read.end());
    }
};

// What a command works on: the resource file, the base directory and the
// table named on the command line, in the library's form, and the object.
struct Resource {
    std::string fileName; // As given, for messages.
    Text file;
    Text base;
    std::optional<Text> table;
    profile::Bytes content; // The file's content when the command began.
    // Where the content is only the first part of the file, read as the
    // library's lookups read it, as far as a text's scan needed.
    bool partial = false;
    CodePagePtr filePage; // --codepage, for a legacy file read as it stands.
    CodePageView view;
    CPelmor object;
    // The exit code when reading the options failed: trouble, or no (1) for
    // a name that the file's code page cannot hold, which no file holds.
    int failure = kExitUsage;

    PelmorChar *TableArgument() { return table ? table->data() : nullptr; }
    // The content as a string, which the library's edit and the checks
    // take; made when first asked for, since a lookup that finds its entry
    // needs none, and a copy of a large file costs as much as its read.
    const std::string &Bytes() {
        if (!copied_) {
            bytes_.assign(content.view());
            copied_ = true;
        }
        return bytes_;
    }

  private:
    std::string bytes_;
    bool copied_ = false;
};

bool ToText(const std::string &utf8, const char *what, Text &out) {
    if (FromUtf8(utf8, out))
        return true;
    PrintFailure(std::string(what) + " is not valid UTF-8");
    return false;
}

// A word of the command line as the service is to be given it: its UTF-8
// as text, seen through the code-page view. Tells why not, with what that
// means, and returns false.
bool ToServiceText(Resource &resource, const std::string &utf8, const char *what,
                   const std::string &subject, const char *meaning, Text &out) {
    Text text;
    if (!ToText(utf8, what, text))
        return false;
    std::size_t unwritable = 0;
    if (resource.view.ToService(text, out, unwritable))
        return true;
    const TextEncoding file{profile::Encoding::Windows1252, resource.view.file.get()};
    PrintFailure(
        UnwritableReason(subject, std::u16string(text.begin(), text.end()), unwritable, file) +
        meaning);
    resource.failure = kExitProblem;
    return false;
}

// --codepage for a legacy file, in the view between the file's code page
// and the service's. Tells why not and returns false.
bool ReadCodePage(const Arguments &arguments, Resource &resource) {
    CodePagePtr page;
    std::string error;
    if (!CodePageOption(arguments, page, error)) {
        PrintFailure(arguments.command + ": " + error);
        return false;
    }
    resource.filePage = page;
    const unsigned service = ServiceCodePage();
    if (page == nullptr || EncodingOf(resource.Bytes(), page.get()).codePage == nullptr ||
        page->number() == service)
        return true;
    resource.view.file = page;
    if (service == 1252)
        return true;
    auto servicePage = std::make_shared<profile::CodePage>(service);
    if (!LoadCodePage(service, *servicePage, error)) {
        PrintFailure(arguments.command + ": " + error);
        return false;
    }
    for (unsigned byte = 0x80; byte < 0x100; ++byte) {
        if (servicePage->IsLead(static_cast<unsigned char>(byte))) {
            PrintFailure(arguments.command +
                         ": --codepage: this system reads legacy files in code page " +
                         std::to_string(service) +
                         ", whose pairs of bytes cannot carry another code page's text");
            return false;
        }
    }
    resource.view.service = std::move(servicePage);
    return true;
}

// Fills resource from the options and reads the file once, so that a file
// that cannot be read is reported with the system's reason before the
// library, which answers only null or 0, is asked. Tells why not and returns
// false.
using ReadEnough = std::function<bool(std::string_view read, bool whole)>;

bool ReadOptionsAndProbeFile(const Arguments &arguments, Resource &resource,
                             const ReadEnough *scan = nullptr) {
    if (!arguments.Has("res")) {
        PrintFailure(arguments.command + ": --res FILE is required");
        return false;
    }
    resource.fileName = arguments.Value("res");
    if (!ToText(ServicePath(resource.fileName), "the path of the resource file", resource.file))
        return false;
    std::string error;
    // A read as the library's lookups read, which a scan may stop early,
    // serves as the probe too where it reads the file: one read is made.
    resource.partial = scan != nullptr &&
                       ReadAsLibraryReads(resource.file.c_str(), resource.content, *scan) &&
                       resource.content.size() <= kMaxFileSize;
    if (!resource.partial && !ReadWholeFile(resource.fileName, resource.content, error)) {
        const bool missing = !PathExists(resource.fileName);
        PrintFailure(error + (missing && arguments.command == "set"
                                  ? " ('pelmor init " + resource.fileName +
                                        "' makes a new one, 'pelmor init --plain " +
                                        resource.fileName + "' a plain INI file)"
                                  : std::string()));
        return false;
    }
    if (!ReadCodePage(arguments, resource))
        return false;
    if (!resource.object.SetResFilePath(resource.file.data())) {
        PrintFailure("the path of the resource file is longer than " + std::to_string(kMaxPath) +
                     " characters");
        return false;
    }
    if (arguments.Has("base")) {
        if (!ToText(arguments.Value("base"), "the base directory", resource.base))
            return false;
        if (!resource.object.SetResRelativePath(resource.base.data())) {
            PrintFailure("the base directory is longer than " + std::to_string(kMaxPath) +
                         " characters");
            return false;
        }
    }
    if (arguments.Has("table")) {
        resource.table.emplace();
        if (!ToServiceText(resource, arguments.Value("table"), "the table name", "--table",
                           ", so the file holds no such section", *resource.table))
            return false;
        if (resource.table->size() > kMaxPath) {
            PrintFailure("the table name is longer than " + std::to_string(kMaxPath) +
                         " characters");
            return false;
        }
    }
    return true;
}

// The section that a lookup of kind reads: --table, or the one the index
// names, read and resolved as the library reads and resolves it. Tells why
// there is none and returns nothing.
std::optional<Text> ResolvedTable(const Resource &resource, const LookupKind &kind) {
    if (resource.table)
        return resource.table;
    const auto read = [&resource](const PelmorChar *section, const PelmorChar *key,
                                  PelmorChar *destination, std::uint32_t cchDestination) {
        return platform::ReadProfileString(section, key, nullptr, destination, cchDestination,
                                           resource.file.c_str());
    };
    PelmorChar name[PELMOR_MAX_PATH];
    switch (ResolveTable(kind.kind, read, name)) {
    case TableName::Whole:
        return Text(name);
    case TableName::FillsBuffer:
        PrintFailure(
            resource.fileName + ": " + kind.tableKey + " names a table of " +
            std::to_string(kMaxPath) +
            " or more characters, which the library does not take from the index, as it may be "
            "a longer name cut; give --table NAME");
        return std::nullopt;
    case TableName::Missing:
        break;
    }
    ThrowIfReadFailed(resource.file);
    PrintFailure(resource.fileName + ": [INFO] names no " + kind.word + " table (" + kind.tableKey +
                 "); give --table NAME");
    return std::nullopt;
}

// A UTF-16 file without BOM reads as 8-bit text, in which no section is
// found: that, not a missing section, is what to tell.
bool ReportUnreadableEncoding(const Resource &resource) {
    const profile::LineScanner scanner(
        reinterpret_cast<const unsigned char *>(resource.content.data()), resource.content.size());
    if (profile::BomLength(scanner.encoding()) != 0)
        return false;
    const std::optional<const char *> name = Utf16WithoutBom(resource.content.view());
    if (!name)
        return false;
    PrintFailure(
        resource.fileName + ": " + *name +
        " without a BOM: Windows and the library read it as 8-bit text, so nothing in it is "
        "found; save it as UTF-16LE with BOM");
    return true;
}

std::string DescribeTable(const Text &table, const Resource &resource) {
    return "[" + ToUtf8(table) + "] of " + resource.fileName;
}

// The scan of the text that the command line asks for, where one can
// stand for the library's lookup: a text, with no --codepage (whose view
// needs the whole file first), and names that are UTF-8.
// It holds names it points into, so it is made in place.
void ScanForCommand(const Arguments &arguments, const LookupKind &kind,
                    std::optional<TextScan> &scan) {
    Text key;
    std::optional<Text> table;
    if (kind.kind != EntryKind::Text || arguments.Has("codepage") ||
        !FromUtf8(arguments.operands[0], key))
        return;
    if (arguments.Has("table") && !FromUtf8(arguments.Value("table"), table.emplace()))
        return;
    scan.emplace(std::move(table), std::move(key));
}

// The entry of kind for key, as the library's member for kind returns it,
// or nothing where that returns null.
std::optional<Text> LoadEntry(Resource &resource, const LookupKind &kind, Text &key) {
    PelmorChar *result = (resource.object.*kind.load)(resource.TableArgument(), key.data());
    if (result == nullptr)
        return std::nullopt;
    const Text value = result;
    resource.object.ReleaseString(result);
    return value;
}

// What the library's member for kind returns for key, or nothing where that
// returns null: from the scan where it answered, else from the library,
// the whole file read first for what then tells why. False, having told
// why, where that read failed.
bool LookUp(Resource &resource, const LookupKind &kind, Text &key,
            const std::optional<TextScan> &scan, std::optional<Text> &found) {
    if (resource.partial) {
        found = scan->Answer(resource.content.view());
        if (found)
            return true;
        std::string error;
        resource.partial = false;
        if (!ReadWholeFile(resource.fileName, resource.content, error)) {
            PrintFailure(error);
            return false;
        }
    }
    found = LoadEntry(resource, kind, key);
    return true;
}

// Prints what a lookup found, and warns of a text that the library cut.
void PrintFound(const Resource &resource, const LookupKind &kind, const Text &key,
                const Text &value) {
    Print("%s\n", ToUtf8(resource.view.FromService(value)).c_str());
    if (kind.isFile || value.size() != kMaxText)
        return;
    const std::optional<Text> table = ResolvedTable(resource, kind);
    const std::optional<Text> whole =
        table ? ReadServiceValue(*table, key, resource.file) : std::nullopt;
    if (whole && whole->size() > kMaxText)
        PrintFailure("warning: the text has " + std::to_string(whole->size()) +
                     " characters; the library cuts it to its first " + std::to_string(kMaxText));
}

int RunLookup(const Arguments &arguments, const LookupKind &kind) {
    Resource resource;
    Text key;
    // One text of a large file is found without an index of the whole file,
    // and often without reading all of it: the library's lookup reads and
    // indexes all of it, for a later lookup that the tool never makes.
    std::optional<TextScan> scan;
    ScanForCommand(arguments, kind, scan);
    const ReadEnough enough = [&scan](std::string_view read, bool whole) {
        return (*scan)(read, whole);
    };
    if (!ReadOptionsAndProbeFile(arguments, resource, scan ? &enough : nullptr) ||
        !ToServiceText(resource, arguments.operands[0], "the key", arguments.operands[0],
                       ", so the file holds no such key", key))
        return resource.failure;
    std::optional<Text> found;
    if (!LookUp(resource, kind, key, scan, found))
        return kExitTrouble;
    if (found) {
        PrintFound(resource, kind, key, *found);
        return kExitOk;
    }

    // The library answers null alike for every cause; find the one that applies.
    if (ReportUnreadableEncoding(resource))
        return kExitProblem;
    const std::optional<Text> table = ResolvedTable(resource, kind);
    if (!table)
        return kExitProblem;
    const std::string where = DescribeTable(*table, resource);
    if (!HasSection(*table, resource.file)) {
        PrintFailure(
            "no section [" + ToUtf8(*table) + "] in " + resource.fileName +
            (resource.table ? std::string() : std::string(", which ") + kind.tableKey + " names"));
        return kExitProblem;
    }
    const std::optional<Text> value = ReadServiceValue(*table, key, resource.file);
    if (!value) {
        const bool nonAscii =
            std::any_of(key.begin(), key.end(), [](PelmorChar unit) { return unit >= 0x80; });
        PrintFailure("no " + std::string(kind.word) + " " + arguments.operands[0] + " in " + where +
                     (nonAscii && ServiceReadsUtf8AsCodePage(resource.Bytes())
                          ? "; Windows reads this UTF-8 file in its ANSI code page, where a name "
                            "beyond ASCII reads otherwise: save it as UTF-16LE with BOM"
                          : ""));
    } else if (value->empty()) {
        PrintFailure(std::string(kind.word) + " " + arguments.operands[0] + " in " + where +
                     " is empty; the library reads an empty entry as missing");
    } else if (kind.isFile) {
        PrintFailure(std::string(kind.word) + " " + arguments.operands[0] + " in " + where +
                     " has " + std::to_string(value->size()) + " characters, " +
                     std::to_string(resource.base.size() + value->size()) +
                     " joined to the base directory; the library refuses entries of " +
                     std::to_string(kMaxPath) + " or more and joined paths over " +
                     std::to_string(kMaxPath));
    } else {
        PrintFailure("the library could not read " + std::string(kind.word) + " " +
                     arguments.operands[0] + " in " + where);
    }
    return kExitProblem;
}

// Why SaveString wrote nothing: the rule the request breaks, as the library
// judges it before any service; else the rule of the file that the engine's
// edit planner names (the POSIX service writes through it); else the
// system's reason, which the write gave, with bySystem set.
std::string WhySetFailed(Resource &resource, const Text &table, const Text &key, const Text &value,
                         const std::string &writeReason, const std::string &keyName,
                         bool &bySystem) {
    bySystem = false;
    profile::WriteRefusal why = profile::RequestRefusal<PelmorChar>(
        table.c_str(), key.c_str(), value.c_str(), profile::NameRules::AnyService);
    if (why == profile::WriteRefusal::None) {
        const std::u16string section(table.begin(), table.end());
        const std::u16string name(key.begin(), key.end());
        const std::u16string text(value.begin(), value.end());
        profile::Change change;
        if (profile::EditProfile(&resource.Bytes(), section.c_str(), name.c_str(), text.c_str(),
                                 change) == profile::EditResult::Refused)
            why = change.refusal;
    }
    if (why == profile::WriteRefusal::NotInCodePage ||
        why == profile::WriteRefusal::LoneSurrogate) {
        const std::u16string text(value.begin(), value.end());
        const TextEncoding file = EncodingOf(resource.Bytes(), nullptr);
        const std::size_t at = file.FirstUnwritable(text);
        if (at != std::u16string::npos)
            return "error: " + UnwritableReason(keyName, text, at, file) + "; nothing was changed";
    }
    if (why != profile::WriteRefusal::None)
        return std::string("refused: ") + profile::WriteRefusalText(why);
    bySystem = true;
    return "could not write " + resource.fileName + ": " + writeReason;
}

} // namespace

int RunText(const Arguments &arguments) {
    return RunLookup(arguments, kTextKind);
}

int RunBitmap(const Arguments &arguments) {
    return RunLookup(arguments, kBitmapKind);
}

int RunIcon(const Arguments &arguments) {
    return RunLookup(arguments, kIconKind);
}

int RunFile(const Arguments &arguments) {
    return RunLookup(arguments, kFileKind);
}

int RunSet(const Arguments &arguments) {
    Resource resource;
    Text key;
    Text given;
    if (!ReadOptionsAndProbeFile(arguments, resource) ||
        !ToServiceText(resource, arguments.operands[0], "the key", arguments.operands[0],
                       "; nothing was changed", key) ||
        !ToText(arguments.operands[1], "the value", given))
        return resource.failure;
    Text value;
    std::size_t unwritable = 0;
    if (!resource.view.ToService(given, value, unwritable)) {
        const TextEncoding file{profile::Encoding::Windows1252, resource.view.file.get()};
        PrintFailure("error: " +
                     UnwritableReason(arguments.operands[0],
                                      std::u16string(given.begin(), given.end()), unwritable,
                                      file) +
                     "; nothing was changed");
        return kExitProblem;
    }
    // Refused before the write, which would report success having stored
    // something else.
    std::optional<std::u16string> section;
    if (resource.table)
        section.emplace(resource.table->begin(), resource.table->end());
    const std::string cannot = ServiceCannotStore(resource.Bytes(), section ? &*section : nullptr,
                                                  std::u16string(key.begin(), key.end()),
                                                  std::u16string(value.begin(), value.end()));
    if (!cannot.empty()) {
        PrintFailure("refused: " + cannot);
        return kExitProblem;
    }
    if (resource.object.SaveString(resource.TableArgument(), key.data(), value.data())) {
        if (value.size() > kMaxText)
            PrintFailure("warning: stored whole, but the library reads back only the first " +
                         std::to_string(kMaxText) + " of its " + std::to_string(value.size()) +
                         " characters");
        return kExitOk;
    }
    // Taken first: what follows reads the file again.
    const std::string writeReason = LastWriteReason();
    const std::optional<Text> table = ResolvedTable(resource, kTextKind);
    if (!table)
        return kExitProblem;
    bool bySystem = false;
    PrintFailure(
        WhySetFailed(resource, *table, key, value, writeReason, arguments.operands[0], bySystem));
    return bySystem ? kExitTrouble : kExitProblem;
}

int RunUnset(const Arguments &arguments) {
    Resource resource;
    Text key;
    if (!ReadOptionsAndProbeFile(arguments, resource) ||
        !ToServiceText(resource, arguments.operands[0], "the key", arguments.operands[0],
                       ", so the file holds no such key", key))
        return resource.failure;
    const std::optional<Text> table = ResolvedTable(resource, kTextKind);
    if (!table)
        return kExitProblem;
    if (!ReadServiceValue(*table, key, resource.file)) {
        PrintFailure("no entry " + arguments.operands[0] + " in " +
                     DescribeTable(*table, resource));
        return kExitProblem;
    }
    // No value: the profile service deletes the entry.
    if (!platform::WriteProfileString(table->c_str(), key.c_str(), nullptr,
                                      resource.file.c_str())) {
        PrintFailure("could not write " + resource.fileName + ": " + LastWriteReason());
        return kExitTrouble;
    }
    return kExitOk;
}

int RunList(const Arguments &arguments) {
    const std::string format = arguments.Has("format") ? arguments.Value("format") : "text";
    if (format != "text" && format != "json") {
        PrintFailure("list: --format is text or json, not '" + format + "'");
        return kExitUsage;
    }
    Resource resource;
    if (!ReadOptionsAndProbeFile(arguments, resource))
        return resource.failure;
    Document document;
    document.path = resource.fileName;
    document.codePage = resource.filePage;
    // Without --codepage a legacy file reads in the code page that the
    // service reads it in, as the lookups read it.
    if (document.codePage == nullptr && ServiceCodePage() != 1252) {
        auto page = std::make_shared<profile::CodePage>(ServiceCodePage());
        std::string error;
        if (!LoadCodePage(ServiceCodePage(), *page, error)) {
            PrintFailure("list: " + error);
            return kExitTrouble;
        }
        document.codePage = std::move(page);
    }
    document.Borrow(resource.content.view());
    ScanDocument(document);
    ListRequest request;
    request.document = &document;
    request.json = format == "json";
    // Names as the file's code page reads them, which is how the document
    // holds them.
    const auto asInFile = [&resource](const Text &name) {
        const Text read = resource.view.FromService(name);
        return std::u16string(read.begin(), read.end());
    };
    if (!arguments.operands.empty()) {
        Text wanted;
        if (!ToServiceText(resource, arguments.operands[0], "the table name", arguments.operands[0],
                           ", so the file holds no such section", wanted))
            return resource.failure;
        request.table = arguments.operands[0];
        request.tableName = asInFile(wanted);
    } else if (document.Find(kIndexSection)) {
        for (std::size_t k = 0; k < kEntryKindCount; ++k) {
            if (std::optional<Text> table = ResolvedTable(resource, *kKinds[k]))
                request.named[k] = asInFile(*table);
        }
    }
    return ListTables(request);
}

} // namespace pelmor::tool
