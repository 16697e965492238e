// The list command's listing: each entry of a key and each section of a name
// as they stand in the file, so that a duplicate that lookups never read
// shows too, marked.
#include "commands/list.h"

#include "commands/output.h"
#include "profile/case_fold.h"
#include "system.h"
#include "utf.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

namespace pelmor::tool {

namespace {

std::string Utf8(const std::u16string &text) {
    return ToUtf8(Text(text.begin(), text.end()));
}

// Lookups read the first entry of a key in the first section of a name; the
// others are shadowed.
class Lister {
  public:
    explicit Lister(const ListRequest &request)
        : request_(request), document_(*request.document), json_(request.json),
          terminal_(OutputIsTerminal()) {
        // Found once, by the document's table of names, so that a file of
        // many sections is listed in one pass.
        for (const Section &section : document_.Sections()) {
            if (!section.IsFirst())
                repeats_[document_.Find(section.name)->index].push_back(section.index);
        }
    }

    int ListOne() const {
        const std::optional<Section> section = document_.Find(request_.tableName);
        if (!section || !section->IsHeaded()) {
            PrintFailure("no section [" + *request_.table + "] in " + document_.path);
            return kExitProblem;
        }
        Begin();
        PrintTable(*section, nullptr);
        End();
        return kExitOk;
    }

    // The named tables in file order, each headed by the index keys that
    // name it; every section of a plain INI file, which has no index.
    int ListNamed() const {
        if (!document_.Find(kIndexSection))
            return ListEverySection();
        const std::u16string(&named)[kEntryKindCount] = request_.named;
        const bool resolved = std::none_of(std::begin(named), std::end(named),
                                           [](const std::u16string &name) { return name.empty(); });
        Begin();
        for (const Section &section : document_.Sections()) {
            std::vector<std::string> keys;
            for (std::size_t k = 0; k < kEntryKindCount; ++k) {
                if (section.IsFirst() && !named[k].empty() &&
                    profile::SameName(named[k], section.name))
                    keys.emplace_back(InfoOf(static_cast<EntryKind>(k)).tableKey);
            }
            if (!keys.empty())
                PrintTable(section, &keys);
        }
        End();
        return ReportMissingTables(named) && resolved ? kExitOk : kExitProblem;
    }

  private:
    int ListEverySection() const {
        const std::vector<std::string> none;
        Begin();
        // The entries above the first header, which the check compares as
        // a section, are none that a lookup reads.
        for (const Section &section : document_.Sections()) {
            if (section.IsFirst() && section.IsHeaded())
                PrintTable(section, &none);
        }
        End();
        return kExitOk;
    }

    // A name or value for the output: control characters escaped on a
    // terminal, where they would move the cursor or change colours; into a
    // pipe or file the text as it is.
    std::string Shown(const std::u16string &text) const {
        const std::string utf8 = Utf8(text);
        return terminal_ ? EscapeControls(utf8) : utf8;
    }

    void Begin() const {
        if (json_)
            Print("{\"file\": %s, \"tables\": [", JsonString(document_.path).c_str());
    }

    void End() const {
        if (json_)
            Print("]}\n");
    }

    // The section and every later one of its name. keys: the index keys
    // that name it, for a heading; null for a table listed alone, without one.
    void PrintTable(const Section &first, const std::vector<std::string> *keys) const {
        if (json_)
            PrintJsonHead(first, keys);
        else if (keys != nullptr)
            PrintTextHead(first, *keys);
        bool firstEntry = true;
        const auto printEntries = [&](const Section &section) {
            for (const Entry &entry : section.entries) {
                if (OutputClosed())
                    return;
                PrintEntry(entry, !section.IsFirst() || !section.IsRead(entry), firstEntry);
                firstEntry = false;
            }
        };
        printEntries(first);
        const auto repeats = repeats_.find(first.index);
        if (repeats != repeats_.end()) {
            for (const std::size_t index : repeats->second)
                printEntries(document_.Sections()[index]);
        }
        if (json_)
            Print("]}");
        listed_ = true;
    }

    void PrintTextHead(const Section &section, const std::vector<std::string> &keys) const {
        std::string naming;
        for (const std::string &key : keys)
            naming += " " + key;
        Print("%s[%s]%s%s\n", listed_ ? "\n" : "", Shown(section.name).c_str(),
              naming.empty() ? "" : " ;", naming.c_str());
    }

    void PrintJsonHead(const Section &section, const std::vector<std::string> *keys) const {
        Print("%s{\"name\": %s, ", listed_ ? ", " : "", JsonString(Utf8(section.name)).c_str());
        if (keys != nullptr) {
            std::string naming;
            for (const std::string &key : *keys)
                naming += (naming.empty() ? "" : ", ") + JsonString(key);
            Print("\"index_keys\": [%s], ", naming.c_str());
        }
        Print("\"entries\": [");
    }

    // A shadowed entry goes as a comment, so that the listing read as a
    // file reads as the file does.
    void PrintEntry(const Entry &entry, bool shadowed, bool firstEntry) const {
        if (json_) {
            Print("%s{\"key\": %s, \"value\": %s, \"line\": %u, \"shadowed\": %s}",
                  firstEntry ? "" : ", ", JsonString(Utf8(entry.key)).c_str(),
                  JsonString(Utf8(entry.value)).c_str(), entry.line, shadowed ? "true" : "false");
            return;
        }
        Print("%s%s=%s\n", shadowed ? "; shadowed: " : "", Shown(entry.key).c_str(),
              Shown(entry.value).c_str());
    }

    // False when a table that the index names does not exist.
    bool ReportMissingTables(const std::u16string (&named)[kEntryKindCount]) const {
        bool complete = true;
        for (std::size_t k = 0; k < kEntryKindCount; ++k) {
            if (!named[k].empty() && !document_.Find(named[k])) {
                PrintFailure(document_.path + ": " + InfoOf(static_cast<EntryKind>(k)).tableKey +
                             " names [" + Shown(named[k]) + "], which does not exist");
                complete = false;
            }
        }
        return complete;
    }

    const ListRequest &request_;
    const Document &document_;
    bool json_;
    bool terminal_;
    // The later sections of a name, by the index of its first.
    std::unordered_map<std::size_t, std::vector<std::size_t>> repeats_;
    mutable bool listed_ = false; // A table was listed before.
};

} // namespace

int ListTables(const ListRequest &request) {
    const Lister lister(request);
    return request.table ? lister.ListOne() : lister.ListNamed();
}

} // namespace pelmor::tool
