// The init command: a new resource file with the index section naming the
// four tables, and the tables, empty; or a plain INI file, empty but for the
// encoding's BOM.
#include "check/tables.h"
#include "commands/commands.h"
#include "commands/output.h"
#include "profile/codec.h"
#include "system.h"

#include <string>

namespace pelmor::tool {

namespace {

// The bytes of a new file in encoding: UTF-16LE with a BOM and CRLF line
// ends, as Windows tools write it, or UTF-8 with LF. A plain file holds no
// line: its BOM alone tells the profile service what to write.
std::string NewFileContent(profile::Encoding encoding, bool plain) {
    std::u16string text;
    if (!plain) {
        text = u"[INFO]\n";
        for (const Kind &kind : kKinds)
            text += kind.tableKey + u"=" + kind.table + u"\n";
        for (const Kind &kind : kKinds)
            text += u"\n[" + kind.table + u"]\n";
    }
    std::string out;
    profile::BomBytes(encoding, out);
    if (encoding == profile::Encoding::Utf16Le) {
        std::u16string windows;
        for (const char16_t c : text)
            windows += c == u'\n' ? std::u16string(u"\r\n") : std::u16string(1, c);
        text = windows;
    }
    profile::Encode(encoding, text.data(), text.size(), out);
    return out;
}

} // namespace

int RunInit(const Arguments &arguments) {
    profile::Encoding encoding = DefaultNewFileEncoding();
    if (arguments.Has("encoding")) {
        const std::string &name = arguments.Value("encoding");
        if (name != "utf-8" && name != "utf-16le") {
            PrintFailure("init: --encoding is utf-8 or utf-16le, not '" + name + "'");
            return kExitUsage;
        }
        encoding = name == "utf-8" ? profile::Encoding::Utf8 : profile::Encoding::Utf16Le;
    }
    const std::string &path = arguments.operands[0];
    std::string error;
    if (!CreateNewFile(path, NewFileContent(encoding, arguments.Has("plain")), error)) {
        PrintFailure(error);
        return PathExists(path) ? kExitProblem : kExitUsage;
    }
    return kExitOk;
}

} // namespace pelmor::tool
