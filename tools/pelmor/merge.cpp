// The merge and init commands. merge keeps a translation in step with its
// reference: each key of the reference that the translation lacks is added
// with the reference's text, after the key that precedes it in the reference,
// so the translation keeps the reference's order; every byte already in the
// translation stays as it is, in its encoding and with its line ends. init
// writes a new file with the index section and its four tables.
#include "check.h"
#include "commands.h"
#include "system.h"
#include "utf.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelmor::tool {

namespace {

// Text to insert at byte offsets of the translation; several insertions at
// one offset keep the order in which they were added.
using Insertions = std::multimap<std::size_t, std::string>;

// What the merge adds, for the report and --dry-run.
struct Addition {
    std::string what; // "text MENU_SAVE to [TEXTE]"
    std::uint32_t referenceLine;
};

class Merger {
  public:
    Merger(const Document &translation, const Document &reference)
        : mine_(translation), theirs_(reference) {}

    // The translation's new bytes and what was added.
    std::string Run(std::vector<Addition> &additions) {
        LineEndOf(mine_.lines.empty() ? theirs_ : mine_);
        const Section *index = mine_.Find(kIndexSection);
        const Section *theirIndex = theirs_.Find(kIndexSection);
        if (index == nullptr && theirIndex != nullptr)
            CopyIndex(*theirIndex, additions);
        for (const Kind &kind : kKinds)
            MergeKind(kind, index, additions);
        return Apply();
    }

    // What the merge could not do, for standard error.
    const std::vector<std::string> &warnings() const { return warnings_; }

  private:
    // The line end that the translation's new lines get (the reference's,
    // for an empty translation), as every write of the profile service
    // chooses it, in the translation's encoding.
    void LineEndOf(const Document &document) {
        profile::LineEndTally tally;
        for (const profile::Line &line : document.lines)
            tally.Add(line.end);
        const profile::LineEnd end = tally.Dominant();
        lineEnd_ = Encoded(end == profile::LineEnd::CrLf ? u"\r\n"
                           : end == profile::LineEnd::Cr ? u"\r"
                                                         : u"\n");
    }

    std::string Encoded(const std::u16string &text) const {
        std::string out;
        profile::Encode(mine_.encoding, text.data(), text.size(), out);
        return out;
    }

    // An entry of the reference as its line has it: key, '=', the value with
    // its quotes.
    std::string EntryLine(const Entry &entry) const {
        const profile::Line &line = theirs_.lines[entry.line - 1];
        std::u16string text;
        profile::DecodeName(theirs_.encoding, theirs_.data(), line.nameBegin, line.nameEnd, text);
        text += u'=';
        profile::DecodeName(theirs_.encoding, theirs_.data(), line.rawValueBegin, line.rawValueEnd,
                            text);
        return Encoded(text) + lineEnd_;
    }

    // Where text after a line of the translation goes: after its line end,
    // or after a line end added to a last line that has none.
    void InsertAfter(std::uint32_t lineNumber, std::string text) {
        const profile::Line &line = mine_.lines[lineNumber - 1];
        if (line.end == profile::LineEnd::None)
            text = lineEnd_ + text;
        insertions_.emplace(line.next, std::move(text));
    }

    void Append(const std::string &text) {
        const bool endsOpen =
            !mine_.lines.empty() && mine_.lines.back().end == profile::LineEnd::None;
        insertions_.emplace(mine_.bytes.size(), (endsOpen ? lineEnd_ : std::string()) + text);
    }

    std::string Header(const std::u16string &name) const {
        return Encoded(u"[" + name + u"]") + lineEnd_;
    }

    // A translation without an index section gets the reference's, first.
    void CopyIndex(const Section &index, std::vector<Addition> &additions) {
        std::string text = Header(index.name);
        for (const Entry &entry : index.entries)
            text += EntryLine(entry);
        const std::size_t start = std::min(profile::BomLength(mine_.encoding), mine_.bytes.size());
        if (mine_.bytes.size() > start)
            text += lineEnd_; // a blank line before what the file holds
        insertions_.emplace(start, std::move(text));
        indexCopied_ = true;
        additions.push_back({"the index section [" + ToUtf8(index.name) + "]", index.line});
    }

    // The translation's table of kind: the one its index names, or the
    // reference's name when the index is the reference's or lacks the key.
    void MergeKind(const Kind &kind, const Section *index, std::vector<Addition> &additions) {
        const Section *theirs = TableOf(theirs_, kind);
        if (theirs == nullptr)
            return;
        const Entry *named = index != nullptr ? index->Find(kind.tableKey) : nullptr;
        std::u16string name = theirs->name;
        std::u16string resolved;
        const TableName own = TableNameOf(mine_, kind, resolved);
        if (own == TableName::Whole) {
            name = resolved;
        } else if (own == TableName::FillsBuffer) {
            // A table the library never reads, and a second key would not
            // be read either: the first one is.
            warnings_.push_back("warning: " + mine_.path + ": " + ToUtf8(kind.tableKey) +
                                " names a table of " + std::to_string(named->value.size()) +
                                " characters, which the library does not take from the index; "
                                "its " +
                                kind.word + " entries are not merged");
            return;
        } else if (index != nullptr && !indexCopied_) {
            const Entry *their = theirs_.Find(kIndexSection)->Find(kind.tableKey);
            InsertAfter(index->entries.empty() ? index->line : index->entries.back().line,
                        EntryLine(*their));
            additions.push_back({"the index key " + ToUtf8(kind.tableKey), their->line});
        }
        const Section *mine = mine_.Find(name);
        if (mine == nullptr) {
            std::string text = Header(name);
            for (const Entry &entry : theirs->entries) {
                if (theirs->IsRead(entry))
                    text += EntryLine(entry);
            }
            Append(lineEnd_ + text);
            const std::size_t count = theirs->entries.size();
            additions.push_back({"the table [" + ToUtf8(name) + "] with " + std::to_string(count) +
                                     (count == 1 ? " entry" : " entries"),
                                 theirs->line});
            return;
        }
        MergeTable(kind, *mine, *theirs, additions);
    }

    // Each missing key goes after the translation's entry of the nearest key
    // before it in the reference, or after the header when none is there.
    void MergeTable(const Kind &kind, const Section &mine, const Section &theirs,
                    std::vector<Addition> &additions) {
        std::uint32_t anchor = mine.line;
        for (const Entry &entry : theirs.entries) {
            if (!theirs.IsRead(entry))
                continue;
            if (const Entry *present = mine.Find(entry.key)) {
                anchor = present->line;
                continue;
            }
            InsertAfter(anchor, EntryLine(entry));
            additions.push_back({std::string(kind.word) + " " + ToUtf8(entry.key) + " to [" +
                                     ToUtf8(mine.name) + "]",
                                 entry.line});
        }
    }

    std::string Apply() const {
        std::string out;
        std::size_t done = 0;
        for (const auto &[offset, text] : insertions_) {
            out.append(mine_.bytes, done, offset - done);
            out += text;
            done = offset;
        }
        out.append(mine_.bytes, done);
        return out;
    }

    const Document &mine_;
    const Document &theirs_;
    std::string lineEnd_;
    Insertions insertions_;
    std::vector<std::string> warnings_;
    bool indexCopied_ = false;
};

// A new translation of a reference: UTF-16LE with BOM when the reference is
// UTF-16, as Windows tools write it, else UTF-8; the merge fills it.
void StartNewFile(const Document &reference, Document &translation) {
    const bool utf16 = reference.encoding == profile::Encoding::Utf16Le ||
                       reference.encoding == profile::Encoding::Utf16Be;
    translation.bytes.clear();
    if (utf16)
        profile::BomBytes(profile::Encoding::Utf16Le, translation.bytes);
    ParseDocument(translation);
    if (utf16)
        translation.encoding = profile::Encoding::Utf16Le;
}

std::string NewFileContent(profile::Encoding encoding) {
    std::u16string text = u"[INFO]\n";
    for (const Kind &kind : kKinds)
        text += kind.tableKey + u"=" + kind.table + u"\n";
    for (const Kind &kind : kKinds)
        text += u"\n[" + kind.table + u"]\n";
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

// The merge of one version of the translation (a new one when there is
// none): its new bytes, what it adds and what it warns of.
struct Merged {
    std::string bytes;
    std::vector<Addition> additions;
    std::vector<std::string> warnings;
};

void MergeInto(const Document &reference, Document &translation, Merged &merged) {
    merged.additions.clear();
    Merger merger(translation, reference);
    merged.bytes = merger.Run(merged.additions);
    merged.warnings = merger.warnings();
}

// The merge made again, under the writers' lock, from the content that the
// write replaces: no other writer can change it in between.
Rewrite MergeCurrent(const std::string_view *current, const std::string &path,
                     const Document &reference, Merged &merged, std::string &reason) {
    if (current != nullptr && current->size() > kMaxFileSize) {
        reason = "larger than 256 MiB, which no resource file is";
        return Rewrite::Refused;
    }
    Document translation;
    if (current != nullptr) {
        translation.bytes.assign(*current);
        ParseDocument(translation);
    } else {
        StartNewFile(reference, translation);
    }
    translation.path = path;
    MergeInto(reference, translation, merged);
    return merged.additions.empty() && current != nullptr ? Rewrite::Unchanged : Rewrite::Changed;
}

void Report(const std::string &path, const std::string &referencePath, const Merged &merged,
            bool dryRun) {
    for (const std::string &warning : merged.warnings)
        Fail(warning);
    for (const Addition &addition : merged.additions)
        std::printf("%s: %s %s (%s:%u)\n", path.c_str(), dryRun ? "would add" : "added",
                    addition.what.c_str(), referencePath.c_str(), addition.referenceLine);
}

} // namespace

int RunMerge(const Arguments &arguments) {
    if (!arguments.Has("reference")) {
        Fail("merge: --reference REF is required");
        return kExitUsage;
    }
    Document reference;
    Document translation;
    std::string error;
    if (!LoadDocument(arguments.Value("reference"), reference, error)) {
        Fail(error);
        return kExitUsage;
    }
    const std::string &path = arguments.operands[0];
    if (path == "-") {
        Fail("merge: the translation is written back, so it must be a file, not '-'");
        return kExitUsage;
    }
    // Read first without the lock: a file that cannot be read is reported as
    // every command reports it, and a dry run or a translation that lacks
    // nothing writes nothing.
    const bool exists = PathExists(path);
    if (exists && !LoadDocument(path, translation, error)) {
        Fail(error);
        return kExitUsage;
    }
    if (!exists)
        StartNewFile(reference, translation);
    translation.path = path;
    Merged merged;
    MergeInto(reference, translation, merged);
    const bool dryRun = arguments.Has("dry-run");
    if (dryRun || (exists && merged.additions.empty())) {
        Report(path, reference.path, merged, dryRun);
        return dryRun && !merged.additions.empty() ? kExitProblem : kExitOk;
    }
    const auto rewrite = [&](const std::string_view *current, std::string &bytes,
                             std::string &reason) {
        const Rewrite result = MergeCurrent(current, path, reference, merged, reason);
        bytes = std::move(merged.bytes);
        return result;
    };
    if (!RewriteFile(path, rewrite, error)) {
        Fail(error);
        return kExitUsage;
    }
    Report(path, reference.path, merged, false);
    return kExitOk;
}

int RunInit(const Arguments &arguments) {
    const std::string encodingName =
        arguments.Has("encoding") ? arguments.Value("encoding") : "utf-8";
    if (encodingName != "utf-8" && encodingName != "utf-16le") {
        Fail("init: --encoding is utf-8 or utf-16le, not '" + encodingName + "'");
        return kExitUsage;
    }
    const std::string &path = arguments.operands[0];
    std::string error;
    if (!CreateNewFile(path,
                       NewFileContent(encodingName == "utf-8" ? profile::Encoding::Utf8
                                                              : profile::Encoding::Utf16Le),
                       error)) {
        Fail(error);
        return PathExists(path) ? kExitProblem : kExitUsage;
    }
    return kExitOk;
}

} // namespace pelmor::tool
