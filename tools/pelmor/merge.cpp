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
#include <functional>
#include <map>

namespace pelmor::tool {

namespace {

// Text to insert at byte offsets of the translation; several insertions at
// one offset keep the order in which they were added.
using Insertions = std::multimap<std::size_t, std::string>;

// What the merge adds, for the report and --dry-run, told as it is found:
// a translation that lacks every key gets as many, which are not kept.
struct Addition {
    std::string what; // "text MENU_SAVE to [TEXTE]"
    std::uint32_t referenceLine;
};
using Additions = std::function<void(const Addition &)>;

class Merger {
  public:
    Merger(const Document &translation, const Document &reference)
        : mine_(translation), theirs_(reference) {}

    // Finds what to add, and tells each addition.
    void Run(const Additions &additions) {
        LineEndOf(mine_.hasLines ? mine_ : theirs_);
        const std::optional<Section> index = mine_.Find(kIndexSection);
        const std::optional<Section> theirIndex = theirs_.Find(kIndexSection);
        if (!index && theirIndex)
            CopyIndex(*theirIndex, additions);
        for (const Kind &kind : kKinds)
            MergeKind(kind, index, additions);
    }

    // The translation's new bytes.
    std::string Apply() const {
        std::size_t size = mine_.bytes.size();
        for (const auto &insertion : insertions_)
            size += insertion.second.size();
        std::string out;
        out.reserve(size);
        std::size_t done = 0;
        for (const auto &[offset, text] : insertions_) {
            out.append(mine_.bytes, done, offset - done);
            out += text;
            done = offset;
        }
        out.append(mine_.bytes, done);
        return out;
    }

  private:
    // The line end that the translation's new lines get (the reference's,
    // for an empty translation), as every write of the profile service
    // chooses it, in the translation's encoding.
    void LineEndOf(const Document &document) {
        const profile::LineEnd end = document.lineEnds.Dominant();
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
        const profile::Line &line = entry.source;
        std::u16string text;
        profile::DecodeName(theirs_.encoding, theirs_.data(), line.nameBegin, line.nameEnd, text);
        text += u'=';
        profile::DecodeName(theirs_.encoding, theirs_.data(), line.rawValueBegin, line.rawValueEnd,
                            text);
        return Encoded(text) + lineEnd_;
    }

    // Where text after a line of the translation goes: after its line end,
    // or after a line end added to a last line that has none.
    void InsertAfter(const profile::Line &line, std::string text) {
        if (line.end == profile::LineEnd::None)
            text = lineEnd_ + text;
        Insert(line.next, std::move(text));
    }

    void Append(const std::string &text) {
        const bool endsOpen = mine_.hasLines && mine_.lastLineEnd == profile::LineEnd::None;
        Insert(mine_.bytes.size(), (endsOpen ? lineEnd_ : std::string()) + text);
    }

    // Text that goes where the last text went joins it, so that the keys
    // added after one line cost their bytes and no more.
    void Insert(std::size_t offset, std::string text) {
        if (last_ != insertions_.end() && last_->first == offset)
            last_->second += text;
        else
            last_ = insertions_.emplace(offset, std::move(text));
    }

    std::string Header(const std::u16string &name) const {
        return Encoded(u"[" + name + u"]") + lineEnd_;
    }

    // A translation without an index section gets the reference's, first.
    void CopyIndex(const Section &index, const Additions &additions) {
        std::string text = Header(index.name);
        for (const Entry &entry : index.entries)
            text += EntryLine(entry);
        const std::size_t start = std::min(profile::BomLength(mine_.encoding), mine_.bytes.size());
        if (mine_.bytes.size() > start)
            text += lineEnd_; // a blank line before what the file holds
        Insert(start, std::move(text));
        indexCopied_ = true;
        additions({"the index section [" + ToUtf8(index.name) + "]", index.line});
    }

    // The translation's table of kind: the one its index names, or the
    // reference's name when the index is the reference's or lacks the key.
    void MergeKind(const Kind &kind, const std::optional<Section> &index,
                   const Additions &additions) {
        const std::optional<Section> theirs = TableOf(theirs_, kind);
        if (!theirs)
            return;
        const std::optional<Entry> named = index ? index->Find(kind.tableKey) : std::nullopt;
        std::u16string name = theirs->name;
        std::u16string resolved;
        const TableName own = TableNameOf(mine_, kind, resolved);
        if (own == TableName::Whole) {
            name = resolved;
        } else if (own == TableName::FillsBuffer) {
            // A table the library never reads, and a second key would not
            // be read either: the first one is.
            Fail("warning: " + mine_.path + ": " + ToUtf8(kind.tableKey) + " names a table of " +
                 std::to_string(named->value.size()) +
                 " characters, which the library does not take from the index; its " + kind.word +
                 " entries are not merged");
            return;
        } else if (index && !indexCopied_) {
            const std::optional<Entry> their = theirs_.Find(kIndexSection)->Find(kind.tableKey);
            InsertAfter(index->entries.empty() ? index->source : index->entries.back().source,
                        EntryLine(*their));
            additions({"the index key " + ToUtf8(kind.tableKey), their->line});
        }
        const std::optional<Section> mine = mine_.Find(name);
        if (!mine) {
            std::string text = Header(name);
            for (const Entry &entry : theirs->entries) {
                if (theirs->IsRead(entry))
                    text += EntryLine(entry);
            }
            Append(lineEnd_ + text);
            const std::size_t count = theirs->entries.size();
            additions({"the table [" + ToUtf8(name) + "] with " + std::to_string(count) +
                           (count == 1 ? " entry" : " entries"),
                       theirs->line});
            return;
        }
        MergeTable(kind, *mine, *theirs, additions);
    }

    // Each missing key goes after the translation's entry of the nearest key
    // before it in the reference, or after the header when none is there.
    void MergeTable(const Kind &kind, const Section &mine, const Section &theirs,
                    const Additions &additions) {
        profile::Line anchor = mine.source;
        for (const Entry &entry : theirs.entries) {
            if (!theirs.IsRead(entry))
                continue;
            if (const std::optional<Entry> present = mine.Find(entry.key)) {
                anchor = present->source;
                continue;
            }
            InsertAfter(anchor, EntryLine(entry));
            additions({std::string(kind.word) + " " + ToUtf8(entry.key) + " to [" +
                           ToUtf8(mine.name) + "]",
                       entry.line});
        }
    }

    const Document &mine_;
    const Document &theirs_;
    std::string lineEnd_;
    Insertions insertions_;
    Insertions::iterator last_ = insertions_.end();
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

enum class Wanted { Report, Content };

// Prints what the merge adds, and with Content makes the new bytes; returns
// how many additions there are.
std::size_t MergeInto(const Document &translation, const Document &reference, Wanted wanted,
                      std::string &content) {
    std::size_t added = 0;
    Merger merger(translation, reference);
    merger.Run([&](const Addition &addition) {
        std::printf("%s: %s %s (%s:%u)\n", translation.path.c_str(),
                    wanted == Wanted::Report ? "would add" : "added", addition.what.c_str(),
                    reference.path.c_str(), addition.referenceLine);
        ++added;
    });
    if (wanted == Wanted::Content)
        content = merger.Apply();
    return added;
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
    const bool exists = PathExists(path);
    if (exists && !LoadDocument(path, translation, error)) {
        Fail(error);
        return kExitUsage;
    }
    if (!exists)
        StartNewFile(reference, translation);
    translation.path = path;
    const bool dryRun = arguments.Has("dry-run");
    std::string content;
    const std::size_t added =
        MergeInto(translation, reference, dryRun ? Wanted::Report : Wanted::Content, content);
    if (dryRun)
        return added == 0 ? kExitOk : kExitProblem;
    if (exists && added == 0)
        return kExitOk;
    // The write holds the file's content and the change of it; of the rest
    // only the bytes it was made from are needed, so the rest goes first.
    const std::string expected = std::move(translation.bytes);
    translation = Document();
    reference = Document();
    if (ReplaceWholeFile(path, exists ? &expected : nullptr, content, error))
        return kExitOk;
    Fail(error);
    return kExitUsage;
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
