// The merge command keeps a translation in step with its reference: each key
// of the reference that the translation lacks is added with the reference's
// text where the reference has it, so the translation keeps the reference's
// order and grouping; every byte already in the translation stays as it is,
// in its encoding and with its line ends.
//
// Where a missing key goes. A group is a run of entries under a blank line
// or a comment (its head), or under the section header. A key that stands
// right below another entry in the reference goes right below the
// translation's entry of that key, or below the line just added for it (the
// first key of a table: below the header). A key that opens a group in the
// reference goes right above the translation's entry of the next key of its
// group, so below the translation's own blank line and comment that head the
// group; where the translation has no key of the group, the key comes with
// the reference's head, so the new group is a group as in the reference.
#include "check/comparison.h"
#include "check/document.h"
#include "check/tables.h"
#include "commands/commands.h"
#include "commands/output.h"
#include "profile/case_fold.h"
#include "profile/lines.h"
#include "system.h"
#include "utf.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelmor::tool {

namespace {

// Lines to insert at byte offsets of the translation, each without its line
// end; several at one offset keep the order in which they were added.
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
    // Without withLines, only what it adds is found, and the lines are
    // made for what they refuse but not kept: a dry run of a reference of
    // many keys costs their report, not their lines as well.
    Merger(const Document &translation, const Document &reference, bool withLines)
        : mine_(translation), theirs_(reference), withLines_(withLines) {}

    // Finds what to add, and tells each addition.
    void Run(const Additions &additions) {
        reading_ = mine_.Reading();
        LineEndOf(mine_.hasLines ? mine_ : theirs_);
        const std::optional<Section> index = mine_.Find(kIndexSection);
        const std::optional<Section> theirIndex = theirs_.Find(kIndexSection);
        if (!index && theirIndex)
            CopyIndex(*theirIndex, additions);
        for (const Kind &kind : kKinds)
            MergeKind(kind, index, additions);
        // The sections beyond the index's tables (every section, when the
        // reference has no index), each into the one of the same name.
        for (const SectionPair &pair : PlanComparison(mine_, theirs_).pairs) {
            if (pair.table)
                continue;
            const Section theirs = theirs_.Sections()[pair.theirs];
            // The translation's table of this name is filled from the
            // reference's table of its kind; the reference's own section of
            // the name is another one, which would fill it a second time.
            if (std::any_of(merged_.begin(), merged_.end(), [&](const auto &table) {
                    return table.first != theirs.index &&
                           profile::SameName(table.second, theirs.name);
                })) {
                warnings_.push_back("warning: " + mine_.path + ": [" + ToUtf8(theirs.name) +
                                    "] is a table of the translation's index, so the "
                                    "reference's section of that name is not merged");
                continue;
            }
            if (pair.mine != kNoSection)
                MergeTable(pair.kind(), mine_.Sections()[pair.mine], theirs, additions);
            else
                AppendSection(theirs.name, theirs, "the section", additions);
        }
        // A file without a section header takes a line that starts with '#'
        // for a comment, so such a key would be added on every run.
        if (!hashKey_.empty() && !mine_.hasHeader && !headerWritten_)
            refusals_.push_back(hashKey_ +
                                " would be read as a comment here, in a file without a section "
                                "header");
        // Below what else goes at its offset: emplace puts it last there.
        if (withLines_ && !copiedIndex_.second.empty())
            last_ = insertions_.emplace(copiedIndex_.first, std::move(copiedIndex_.second));
    }

    // What the merge could not do, for standard error.
    const std::vector<std::string> &warnings() const { return warnings_; }

  private:
    // The line end style of the translation's new lines (the reference's,
    // for an empty translation), as every write of the profile service
    // chooses it.
    void LineEndOf(const Document &document) {
        const profile::LineEnd style = document.lineEnds.Dominant();
        end_ = Encoded(profile::LineEndText(style), "");
        endBeforeLf_ = Encoded(profile::LineEndText(profile::NewLineEnd(style, true)), "");
    }

  public:
    // Why the merge cannot be written: each text of the reference that the
    // translation's encoding cannot hold, by its first such character.
    const std::vector<std::string> &refusals() const { return refusals_; }

  private:
    // text in the translation's encoding. One that the encoding cannot hold
    // would lose characters, as a '?' each, so it refuses the whole merge,
    // naming subject (its key, section or line).
    std::string Encoded(const std::u16string &text, const std::string &subject) {
        std::string out;
        if (!reading_.Encode(text, out))
            refusals_.push_back(
                UnwritableReason(subject, text, reading_.FirstUnwritable(text), reading_));
        return out;
    }

    // An entry of the reference as its line has it: key, '=', the value with
    // its quotes.
    std::string EntryLine(const Entry &entry) {
        const profile::Line &line = entry.source;
        const TextEncoding reading = theirs_.Reading();
        std::u16string text = entry.key;
        text += u'=';
        reading.DecodeName(theirs_.data(), line.rawValueBegin, line.rawValueEnd, text);
        std::string encoded = Encoded(text, ToUtf8(entry.key));
        if (!entry.key.empty() && entry.key[0] == u'#' && hashKey_.empty())
            hashKey_ = "the key " + ToUtf8(entry.key) + " of " + theirs_.path;
        ExpectReadBack(encoded, profile::LineKind::Entry, entry.key,
                       "the key " + ToUtf8(entry.key) + " of " + theirs_.path);
        return encoded;
    }

    // A name is written as the reader makes it, without the NULs that it
    // drops. Where a NUL kept a blank, a ';' or a '[' from starting or
    // ending the name, the line written reads as another name, or as no
    // entry, so every merge would add it again: the merge is refused,
    // naming subject, rather than a name stored altered.
    void ExpectReadBack(const std::string &encoded, profile::LineKind kind,
                        const std::u16string &name, const std::string &subject) {
        if (encoded.empty())
            return; // the encoding could not hold it, which is refused already
        const auto *bytes = reinterpret_cast<const unsigned char *>(encoded.data());
        profile::LineScanner scanner(bytes, reading_.encoding, 0, 1, encoded.size());
        profile::Line line;
        if (!scanner.Next(line))
            line.kind = profile::LineKind::Blank;
        std::u16string read;
        reading_.DecodeName(bytes, line.nameBegin, line.nameEnd, read);
        if (line.kind == kind && read == name)
            return;
        std::string as = "no entry";
        if (kind == profile::LineKind::Entry &&
            (line.kind == profile::LineKind::Comment || line.kind == profile::LineKind::Section))
            as = "a comment or a section header";
        else if (line.kind == profile::LineKind::Entry)
            as = "the key " + ToUtf8(read);
        else if (line.kind == profile::LineKind::Section)
            as = "the section [" + ToUtf8(read) + "]";
        refusals_.push_back(subject + " would be read as " + as + " here");
    }

    // A line of the reference as it is, for a head copied with its group.
    std::string ReferenceLine(const profile::Line &line) {
        std::u16string text;
        theirs_.Reading().Decode(theirs_.data(), line.begin, line.contentEnd, text);
        return Encoded(text, "line " + std::to_string(line.number) + " of " + theirs_.path);
    }

    std::string Header(const std::u16string &name) {
        headerWritten_ = true;
        std::string encoded = Encoded(u"[" + name + u"]", "[" + ToUtf8(name) + "]");
        ExpectReadBack(encoded, profile::LineKind::Section, name,
                       "the section [" + ToUtf8(name) + "]");
        return encoded;
    }

    static bool OpensGroup(const Section &theirs, const Entry &entry) {
        return !theirs.HeadOf(entry).empty();
    }

    // Puts the reference's entry with its head, if it has one, at offset.
    void PutWithHead(std::size_t offset, const Section &theirs, const Entry &entry) {
        for (const profile::Line &line : theirs.HeadOf(entry))
            Insert(offset, ReferenceLine(line));
        Insert(offset, EntryLine(entry));
    }

    // Where a line right above an entry of the translation goes: above the
    // "; pelmor: ignore" comments that belong to it, so that they stay its.
    std::size_t Above(const Section &mine, const Entry &entry) const {
        if (mine_.ignored.count(entry.line) != 0) {
            for (const profile::Line &line : mine.HeadOf(entry)) {
                if (IsIgnoreComment(line))
                    return line.begin;
            }
        }
        return entry.source.begin;
    }

    // Several lines at one offset are kept as one text, each line but the
    // last followed by its line end (Emit gives the last its own), so that
    // the keys added after one line cost their bytes and no more.
    void Insert(std::size_t offset, std::string line) {
        if (!withLines_)
            return;
        if (last_ != insertions_.end() && last_->first == offset) {
            last_->second += end_;
            last_->second += line;
        } else {
            last_ = insertions_.emplace(offset, std::move(line));
        }
    }

    bool IsIgnoreComment(const profile::Line &line) const {
        if (line.kind != profile::LineKind::Comment)
            return false;
        std::u16string comment;
        mine_.Reading().Decode(mine_.data(), line.begin, line.contentEnd, comment);
        return ParseIgnoreComment(comment).isIgnore;
    }

    // A translation without an index section gets the reference's, first.
    void CopyIndex(const Section &index, const Additions &additions) {
        std::size_t start = std::min(profile::BomLength(mine_.encoding), mine_.bytes.size());
        // Entries above the first header would become the index's: it goes
        // after them, before that header or after everything.
        const SectionList sections = mine_.Sections();
        if (sections.size() != 0 && !sections[0].IsHeaded()) {
            if (sections.size() == 1) {
                AppendTable(index.name, index);
                indexCopied_ = true;
                additions({"the index section [" + ToUtf8(index.name) + "]", index.line});
                return;
            }
            start = sections[1].source.begin;
        }
        std::string lines = Header(index.name);
        for (const Entry &entry : index.entries) {
            const std::string line = EntryLine(entry);
            if (withLines_)
                lines += end_ + line;
        }
        if (mine_.bytes.size() > start)
            lines += end_; // a blank line before what the file holds
        // Set in place once all else is found: the entries added at the end
        // of those above the first header go at this offset too, and must
        // stay above the index's header, or they would be the index's.
        copiedIndex_ = {start, std::move(lines)};
        indexCopied_ = true;
        additions({"the index section [" + ToUtf8(index.name) + "]", index.line});
    }

    // A table the translation lacks, after everything else: the reference's
    // with its groups.
    void AppendTable(const std::u16string &name, const Section &theirs) {
        if (!theirs.IsHeaded()) {
            PrependEntries(theirs);
            return;
        }
        std::string lines;
        const auto add = [&](const std::string &line) {
            if (withLines_)
                lines += line + end_;
        };
        for (const Entry &entry : theirs.entries) {
            if (!theirs.IsRead(entry))
                continue;
            for (const profile::Line &line : theirs.HeadOf(entry))
                add(ReferenceLine(line));
            add(EntryLine(entry));
        }
        // Kinds whose tables the translation names alike, which the
        // reference keeps apart, fill the one table added: a second header
        // of its name would never be read.
        for (std::size_t t = 0; t < appendedTables_.size(); ++t) {
            if (!profile::SameName(appendedTables_[t].first, name))
                continue;
            appended_.insert(appendedTables_[t].second, lines);
            for (std::size_t later = t; later < appendedTables_.size(); ++later)
                appendedTables_[later].second += lines.size();
            return;
        }
        // A blank line before it, but at the start of a new file.
        if (!insertions_.empty() || !copiedIndex_.second.empty() || !appended_.empty() ||
            mine_.bytes.size() > profile::BomLength(mine_.encoding))
            appended_ += end_;
        appended_ += Header(name) + end_;
        appended_ += lines;
        appendedTables_.emplace_back(name, appended_.size());
    }

    // The reference's entries above its first header, which go above the
    // translation's first header as they stand in the reference.
    void PrependEntries(const Section &theirs) {
        const std::size_t start = profile::BomLength(mine_.encoding);
        std::string lines;
        const auto add = [&](const std::string &line) {
            if (withLines_)
                lines += (lines.empty() ? "" : end_) + line;
        };
        for (const Entry &entry : theirs.entries) {
            if (!theirs.IsRead(entry))
                continue;
            for (const profile::Line &line : theirs.HeadOf(entry))
                add(ReferenceLine(line));
            add(EntryLine(entry));
        }
        // Before all else added at the start: below an index added there,
        // its header would take them.
        if (!lines.empty())
            insertions_.emplace_hint(insertions_.lower_bound(start), start, std::move(lines));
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
            warnings_.push_back("warning: " + mine_.path + ": " + ToUtf8(kind.tableKey) +
                                " names a table of " + std::to_string(named->value.size()) +
                                " characters, which the library does not take from the index; "
                                "its " +
                                kind.word + " entries are not merged");
            return;
        } else if (named) {
            // An empty value names no table, and a second key would not be
            // read either.
            warnings_.push_back("warning: " + mine_.path + ": " + ToUtf8(kind.tableKey) +
                                " is empty, so the library finds no " + kind.word +
                                " table: its entries are not merged");
            return;
        } else if (index && !indexCopied_) {
            const std::optional<Entry> their = theirs_.Find(kIndexSection)->Find(kind.tableKey);
            Insert(index->entries.empty() ? index->source.next : index->entries.back().source.next,
                   EntryLine(*their));
            additions({"the index key " + ToUtf8(kind.tableKey), their->line});
        }
        // Two kinds that name one table on both sides fill it once.
        const auto same = [&](const auto &done) {
            return done.first == theirs->index && profile::SameName(done.second, name);
        };
        if (std::any_of(merged_.begin(), merged_.end(), same))
            return;
        merged_.emplace_back(theirs->index, name);
        const std::optional<Section> mine = mine_.Find(name);
        if (!mine) {
            AppendSection(name, *theirs, "the table", additions);
            return;
        }
        MergeTable(kind, *mine, *theirs, additions);
    }

    // A section that the translation lacks, after everything else, with
    // every entry of the reference's.
    void AppendSection(const std::u16string &name, const Section &theirs, const char *what,
                       const Additions &additions) {
        AppendTable(name, theirs);
        const std::size_t count = theirs.KeyCount();
        additions({std::string(what) + " [" + ToUtf8(name) + "] with " + std::to_string(count) +
                       (count == 1 ? " entry" : " entries"),
                   theirs.line});
    }

    // The first key after the reference's entry i, in its group, that the
    // translation has: its entry there, or null.
    static std::optional<Entry> NextOfGroup(const Section &mine, const Section &theirs,
                                            std::size_t i) {
        for (std::size_t j = i + 1; j < theirs.entries.size(); ++j) {
            const Entry entry = theirs.entries[j];
            if (OpensGroup(theirs, entry))
                break;
            std::optional<Entry> present =
                theirs.IsRead(entry) ? mine.Find(entry.key) : std::nullopt;
            if (present)
                return present;
        }
        return std::nullopt;
    }

    // Places the reference's entry i, which the translation lacks, by the
    // rules at the top of this file; anchor is where the line after its
    // predecessor goes, and becomes where the line after it goes.
    void PlaceMissing(const Section &mine, const Section &theirs, std::size_t i,
                      std::size_t &anchor) {
        const Entry entry = theirs.entries[i];
        if (!OpensGroup(theirs, entry)) {
            Insert(anchor, EntryLine(entry));
            return;
        }
        if (const std::optional<Entry> next = NextOfGroup(mine, theirs, i)) {
            anchor = Above(mine, *next);
            Insert(anchor, EntryLine(entry));
            return;
        }
        PutWithHead(anchor, theirs, entry);
    }

    void MergeTable(const Kind &kind, const Section &mine, const Section &theirs,
                    const Additions &additions) {
        std::size_t anchor = mine.source.next;
        for (std::size_t i = 0; i < theirs.entries.size(); ++i) {
            const Entry entry = theirs.entries[i];
            if (!theirs.IsRead(entry))
                continue;
            if (const std::optional<Entry> present = mine.Find(entry.key)) {
                anchor = present->source.next;
                continue;
            }
            PlaceMissing(mine, theirs, i, anchor);
            additions({std::string(kind.word) + " " + ToUtf8(entry.key) + " to [" +
                           ToUtf8(mine.name) + "]",
                       entry.line});
        }
    }

    bool LfAt(std::size_t offset) const {
        return offset < mine_.bytes.size() &&
               profile::AsciiUnitAt(mine_.encoding, mine_.data(), mine_.bytes.size(), offset) ==
                   '\n';
    }

    bool EndsOpen() const { return mine_.hasLines && mine_.lastLineEnd == profile::LineEnd::None; }

    // Lines written at offset: first a line end for a last line that has
    // none, then each line with the file's line end, the last one with the
    // engine's line end before what follows.
    void Emit(std::size_t offset, Insertions::const_iterator first, Insertions::const_iterator last,
              std::string &out) const {
        if (offset == mine_.bytes.size() && EndsOpen())
            out += end_;
        for (auto it = first; it != last; ++it) {
            out += it->second;
            out += std::next(it) == last && LfAt(offset) ? endBeforeLf_ : end_;
        }
    }

  public:
    // The translation's new bytes, made at their final size.
    std::string Apply() const {
        const std::size_t size = mine_.bytes.size();
        const std::size_t lineEnd = std::max(end_.size(), endBeforeLf_.size());
        std::size_t room = size + 2 * lineEnd + appended_.size();
        for (const auto &insertion : insertions_)
            room += insertion.second.size() + lineEnd;
        std::string out;
        out.reserve(room);
        std::size_t done = 0;
        for (auto group = insertions_.cbegin(); group != insertions_.cend();) {
            const auto [first, last] = insertions_.equal_range(group->first);
            out.append(mine_.bytes, done, group->first - done);
            done = group->first;
            Emit(done, first, last, out);
            group = last;
        }
        out.append(mine_.bytes, done);
        if (appended_.empty())
            return out;
        // The new tables follow what was put after the file's last line.
        if (done != size && EndsOpen())
            out += end_;
        out += appended_;
        return out;
    }

  private:
    const Document &mine_;
    const Document &theirs_;
    bool withLines_;
    std::string end_;         // the encoded line end of new lines
    std::string endBeforeLf_; // that of a new line before an LF
    Insertions insertions_;
    Insertions::iterator last_ = insertions_.end(); // the last one made
    std::string appended_; // the new tables, after every insertion at the end
    // The name of each table in appended_ and where its lines end there.
    std::vector<std::pair<std::u16string, std::size_t>> appendedTables_;
    std::vector<std::string> warnings_;
    bool indexCopied_ = false;
    bool headerWritten_ = false; // whether the merge adds a section header
    std::string hashKey_;        // the first key added that starts with '#'
    // The index copied above the translation's first header: where, and its
    // lines.
    std::pair<std::size_t, std::string> copiedIndex_;
    TextEncoding reading_;
    std::vector<std::string> refusals_;
    // The tables merged so far: the reference's, and the translation's name.
    std::vector<std::pair<std::size_t, std::u16string>> merged_; // by the reference's section
};

// A new translation of a reference: UTF-16LE with BOM when the reference is
// UTF-16, as Windows tools write it, else UTF-8; the merge fills it.
void StartNewFile(const Document &reference, Document &translation) {
    const bool utf16 = reference.encoding == profile::Encoding::Utf16Le ||
                       reference.encoding == profile::Encoding::Utf16Be;
    std::string bytes;
    if (utf16)
        profile::BomBytes(profile::Encoding::Utf16Le, bytes);
    translation.Own(profile::Bytes(bytes));
    ScanDocument(translation);
    if (utf16)
        translation.encoding = profile::Encoding::Utf16Le;
}

// The merge of one version of the translation (a new one when there is
// none): its new bytes, what it adds and what it warns of.
struct Merged {
    std::string bytes;
    std::vector<Addition> additions;
    std::vector<std::string> warnings;
    std::vector<std::string> refusals; // what the translation cannot hold
};

// The new bytes only with withBytes: the first merge, outside the lock,
// only tells what it would add.
void MergeInto(const Document &reference, Document &translation, Merged &merged, bool withBytes) {
    merged.additions.clear();
    Merger merger(translation, reference, withBytes);
    merger.Run([&merged](const Addition &addition) { merged.additions.push_back(addition); });
    if (withBytes)
        merged.bytes = merger.Apply();
    merged.warnings = merger.warnings();
    merged.refusals = merger.refusals();
    // After half a UTF-16 unit, all that is added would be read a byte out
    // of step.
    if (!merged.additions.empty() && profile::UnitLength(translation.encoding) == 2 &&
        (translation.bytes.size() - profile::BomLength(translation.encoding)) % 2 != 0)
        merged.refusals.emplace_back(
            "the file ends in half a UTF-16 unit, after which what is added would be misread");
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
    translation.codePage = reference.codePage;
    if (current != nullptr) {
        // Read where the write holds it, rather than copied.
        translation.Borrow(*current);
        ScanDocument(translation);
    } else {
        StartNewFile(reference, translation);
    }
    translation.path = path;
    MergeInto(reference, translation, merged, true);
    if (!merged.refusals.empty()) {
        reason = merged.refusals.front();
        return Rewrite::Refused;
    }
    return merged.additions.empty() && current != nullptr ? Rewrite::Unchanged : Rewrite::Changed;
}

void Report(const std::string &path, const std::string &referencePath, const Merged &merged,
            bool dryRun) {
    for (const std::string &warning : merged.warnings)
        PrintFailure(warning);
    // Names escaped as check escapes them: none recolours a terminal or
    // starts a line of the report.
    for (const Addition &addition : merged.additions)
        Print("%s: %s %s (%s:%u)\n", EscapeControls(path).c_str(), dryRun ? "would add" : "added",
              EscapeControls(addition.what).c_str(), EscapeControls(referencePath).c_str(),
              addition.referenceLine);
}

// What the translation cannot hold in its encoding: nothing is written.
int ReportRefusals(const Merged &merged) {
    for (const std::string &refusal : merged.refusals)
        PrintFailure("error: " + refusal + "; nothing was changed");
    return kExitProblem;
}

} // namespace

int RunMerge(const Arguments &arguments) {
    if (!arguments.Has("reference")) {
        PrintFailure("merge: --reference REF is required");
        return kExitUsage;
    }
    Document reference;
    std::string error;
    if (!CodePageOption(arguments, reference.codePage, error)) {
        PrintFailure("merge: " + error);
        return kExitUsage;
    }
    if (!LoadDocument(arguments.Value("reference"), reference, error) ||
        !HasSomethingToCompare(reference, error)) {
        PrintFailure(error);
        return kExitUsage;
    }
    const std::string &path = arguments.operands[0];
    if (path == "-") {
        PrintFailure("merge: the translation is written back, so it must be a file, not '-'");
        return kExitUsage;
    }
    Merged merged;
    {
        // Read first without the lock: a file that cannot be read is
        // reported as every command reports it, and a dry run or a
        // translation that lacks nothing writes nothing. The merge is made
        // again under the lock from what the write replaces, so this reading
        // goes before it.
        Document translation;
        translation.codePage = reference.codePage;
        const bool exists = PathExists(path);
        if (exists && !LoadDocument(path, translation, error)) {
            PrintFailure(error);
            return kExitUsage;
        }
        if (!exists)
            StartNewFile(reference, translation);
        translation.path = path;
        if (!reference.Find(kIndexSection))
            PrintFailure(
                "note: the reference " + reference.path +
                " has no index section [INFO]: each of its sections is merged into the section "
                "of the same name [no-index]");
        MergeInto(reference, translation, merged, false);
        if (!merged.refusals.empty())
            return ReportRefusals(merged);
        const bool dryRun = arguments.Has("dry-run");
        if (dryRun || (exists && merged.additions.empty())) {
            Report(path, reference.path, merged, dryRun);
            return dryRun && !merged.additions.empty() ? kExitProblem : kExitOk;
        }
    }
    const auto rewrite = [&](const std::string_view *current, std::string &bytes,
                             std::string &reason) {
        const Rewrite result = MergeCurrent(current, path, reference, merged, reason);
        bytes = std::move(merged.bytes);
        return result;
    };
    if (!RewriteFile(path, rewrite, error)) {
        if (!merged.refusals.empty())
            return ReportRefusals(merged);
        PrintFailure(error);
        return kExitUsage;
    }
    Report(path, reference.path, merged, false);
    return kExitOk;
}

} // namespace pelmor::tool
