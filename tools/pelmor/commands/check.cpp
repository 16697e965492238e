// The check command: reads the reference, checks each file that can be read
// (a file that cannot is reported and the others still are), and prints the
// messages in the compiler form, as JSON, as SARIF for code-scanning
// dashboards or as an HTML page for reviewers.
#include "check/checks.h"
#include "check/comparison.h"
#include "check/document.h"
#include "check/messages.h"
#include "check/settings.h"
#include "commands/check_html.h"
#include "commands/commands.h"
#include "commands/output.h"
#include "system.h"
#include "utf.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <tuple>

#ifndef PELMOR_VERSION
#error "the build defines PELMOR_VERSION from the project's version"
#endif
#ifndef PELMOR_PROJECT_URL
#define PELMOR_PROJECT_URL ""
#endif

namespace pelmor::tool {

namespace {

std::string Count(std::size_t n, const char *noun) {
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// A file's path as a URI reference: relative paths stay relative (SARIF
// resolves them against the checkout), '\' becomes '/', and what a URI may
// not hold is percent-encoded.
std::string UriOf(const std::string &path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    const bool windowsDrive = path.size() >= 2 && path[1] == ':';
    if (windowsDrive || (!path.empty() && path[0] == '/'))
        out = windowsDrive ? "file:///" : "file://";
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\')
            out += '/';
        else if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                 (byte >= '0' && byte <= '9') || std::string("-._~/:").find(c) != std::string::npos)
            out += c;
        else
            out += std::string("%") + kHex[byte >> 4] + kHex[byte & 0xF];
    }
    return out;
}

struct Result {
    Document document;
    MessageList messages;
    std::size_t errors = 0;
    std::size_t warnings = 0;
    std::optional<Statistics> statistics;
    // The reference without an index that the file was compared with by
    // name, unless the no-index note is off for the file.
    const Document *comparedByName = nullptr;
    const Document *comparedWith = nullptr; // Null: the file was not compared.
};

// What the run tells of a file beside its findings: one that could not be
// read, with the reason ("cannot read PATH: ..."), or a note on the run.
struct Notification {
    std::string path;
    std::string reason;
    Severity severity = Severity::Error;
};

// Whether every file could be read.
bool AllRead(const std::vector<Notification> &notifications) {
    return std::none_of(notifications.begin(), notifications.end(),
                        [](const Notification &n) { return n.severity == Severity::Error; });
}

struct Totals {
    std::size_t files = 0, errors = 0, warnings = 0;
};

Totals Sum(const std::vector<Result> &results) {
    Totals totals;
    for (const Result &result : results) {
        ++totals.files;
        totals.errors += result.errors;
        totals.warnings += result.warnings;
    }
    return totals;
}

// In the compiler form, one line per message: control characters of file
// names, keys and values are escaped, so that none can start a line of its
// own or recolour the terminal.
void PrintText(const std::vector<Result> &results) {
    for (const Result &result : results) {
        const std::string path = EscapeControls(result.document.path);
        for (const Message &m : result.messages)
            Print("%s:%u:%zu: %s: %s [%s]\n", path.c_str(), m.line, m.column,
                  SeverityName(m.severity()), EscapeControls(m.text).c_str(), m.rule->id);
        Print("%s: %s, %s\n", path.c_str(), Count(result.errors, "error").c_str(),
              Count(result.warnings, "warning").c_str());
    }
}

std::string JsonStatistics(const Statistics &s) {
    return "{\"translated\": " + std::to_string(s.translated) +
           ", \"untranslated\": " + std::to_string(s.untranslated) +
           ", \"unchanged\": " + std::to_string(s.unchanged) +
           ", \"missing\": " + std::to_string(s.missing) +
           ", \"extra\": " + std::to_string(s.extra) + "}";
}

void PrintJsonFile(const Result &result) {
    Print("  {\"file\": %s, \"encoding\": %s, \"errors\": %zu, \"warnings\": %zu, ",
          JsonString(result.document.path).c_str(),
          JsonString(result.document.Reading().Name()).c_str(), result.errors, result.warnings);
    if (result.statistics)
        Print("\"statistics\": %s, ", JsonStatistics(*result.statistics).c_str());
    Print("\"messages\": [");
    for (std::size_t i = 0; i < result.messages.size(); ++i) {
        const Message &m = result.messages[i];
        Print("%s\n    {\"line\": %u, \"column\": %zu, \"severity\": \"%s\", "
              "\"check\": \"%s\", \"message\": %s}",
              i == 0 ? "" : ",", m.line, m.column, SeverityName(m.severity()), m.rule->id,
              JsonString(m.text).c_str());
    }
    Print("%s]}", result.messages.empty() ? "" : "\n  ");
}

void PrintJsonNotifications(const std::vector<Notification> &notifications) {
    Print("\n], \"notifications\": [");
    for (std::size_t i = 0; i < notifications.size(); ++i)
        Print("%s\n  {\"file\": %s, \"severity\": \"%s\", \"message\": %s}", i == 0 ? "" : ",",
              JsonString(notifications[i].path).c_str(), SeverityName(notifications[i].severity),
              JsonString(notifications[i].reason).c_str());
    Print("%s]", notifications.empty() ? "" : "\n");
}

void PrintJson(const std::vector<Result> &results, const std::vector<Notification> &notifications) {
    Print("{\"version\": \"%s\", \"files\": [", PELMOR_VERSION);
    for (std::size_t f = 0; f < results.size(); ++f) {
        Print("%s\n", f == 0 ? "" : ",");
        PrintJsonFile(results[f]);
    }
    PrintJsonNotifications(notifications);
    const Totals totals = Sum(results);
    Print(", \"totals\": {\"files\": %zu, \"errors\": %zu, \"warnings\": %zu}}\n", totals.files,
          totals.errors, totals.warnings);
}

std::size_t RuleIndex(const Rule *rule) {
    return static_cast<std::size_t>(rule - Rules().data());
}

// Text with the characters that Markdown gives a meaning escaped.
std::string Markdown(const std::string &text) {
    std::string out;
    for (const char c : text) {
        if (std::string("\\`*_[]<>#|").find(c) != std::string::npos)
            out += '\\';
        out += c;
    }
    return out;
}

// The description of a rule, and its help as plain text and as Markdown:
// what it finds, its severity, and how to turn it off.
struct RuleHelp {
    std::string description, text, markdown;
};

// The summaries of the help are phrases; here they begin sentences.
std::string Sentence(std::string phrase) {
    if (!phrase.empty() && phrase[0] >= 'a' && phrase[0] <= 'z')
        phrase[0] = static_cast<char>(phrase[0] - 'a' + 'A');
    return phrase;
}

RuleHelp HelpOf(const Rule &rule) {
    const std::string id = rule.id;
    const std::string summary = Sentence(rule.summary);
    const std::string severity = SeverityName(rule.severity);
    RuleHelp help;
    help.description = summary + ". Reported as " +
                       (rule.severity == Severity::Error ? "an " : "a ") + severity + ".";
    help.text = help.description + " '--disable " + id +
                "' turns the check off; a comment '; pelmor: ignore " + id +
                "' on the line before an entry silences it for that entry. "
                "'pelmor check --help' lists every check.";
    help.markdown = Markdown(summary) + ".\n\nSeverity: **" + severity + "**.\n\n`--disable " + id +
                    "` turns the check off; a comment `; pelmor: ignore " + id +
                    "` on the line before an entry silences it for that entry. " +
                    "`pelmor check --help` lists every check.";
    return help;
}

void PrintSarifRules() {
    const std::vector<Rule> &rules = Rules();
    for (std::size_t i = 0; i < rules.size(); ++i) {
        const RuleHelp help = HelpOf(rules[i]);
        Print("%s\n            {\"id\": %s, \"shortDescription\": {\"text\": %s}, "
              "\"fullDescription\": {\"text\": %s}, "
              "\"help\": {\"text\": %s, \"markdown\": %s}, "
              "\"defaultConfiguration\": {\"level\": \"%s\"}}",
              i == 0 ? "" : ",", JsonString(rules[i].id).c_str(),
              JsonString(rules[i].summary).c_str(), JsonString(help.description).c_str(),
              JsonString(help.text).c_str(), JsonString(help.markdown).c_str(),
              SeverityName(rules[i].severity));
    }
}

// What a finding is about: the table and the key of its line (both empty for
// the file as a whole, the key empty for a section header).
struct Subject {
    std::string table, key;
};

// The subjects of lines asked in rising order (the messages' lines), found
// in one walk over the file's sections and entries beside them.
class SubjectCursor {
  public:
    explicit SubjectCursor(const Document &document) : sections_(document.Sections()) {}

    Subject At(std::uint32_t line) {
        for (; section_ < sections_.size(); ++section_, current_.reset()) {
            if (!current_) {
                current_ = sections_[section_];
                table_ = ToUtf8(current_->name);
                entry_ = 0;
            }
            if (line < current_->line)
                return {};
            if (line == current_->line && current_->IsHeaded())
                return {table_, ""};
            for (; entry_ < current_->entries.size(); ++entry_) {
                const Entry entry = current_->entries[entry_];
                if (line < entry.line)
                    return {};
                if (line == entry.line)
                    return {table_, ToUtf8(entry.key)};
            }
            if (section_ + 1 < sections_.size() && line < sections_[section_ + 1].line)
                return {};
        }
        return {};
    }

  private:
    SectionList sections_;
    std::size_t section_ = 0;
    std::optional<Section> current_;
    std::string table_;
    std::size_t entry_ = 0;
};

// FNV-1a: a fixed hash, so that a finding keeps its fingerprint from run to
// run (the tables' hash is keyed afresh in every process).
std::uint64_t StableHash(const std::string &bytes) {
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3u;
    }
    return hash;
}

// Per message of a file, its fingerprint: the hash of the check, the file,
// the table and the key, not of the line, so that a finding keeps it when
// lines are added above; then the count of earlier findings of the same
// hash, which tells apart two findings of one check on one entry. Kept as
// numbers, 12 bytes a message, and written out when printed.
struct Fingerprints {
    std::vector<std::uint64_t> hashes;
    std::vector<std::uint32_t> counts; // 1 for the first finding of its hash

    std::string operator[](std::size_t index) const {
        char text[40];
        (void)std::snprintf(text, sizeof text, "%016llx:%lu",
                            static_cast<unsigned long long>(hashes[index]),
                            static_cast<unsigned long>(counts[index]));
        return text;
    }
};

Fingerprints FingerprintsOf(const Result &result) {
    SubjectCursor subjects(result.document);
    const std::string uri = UriOf(result.document.path);
    Fingerprints fingerprints;
    fingerprints.hashes.reserve(result.messages.size());
    for (const Message &m : result.messages) {
        const Subject subject = subjects.At(m.line);
        std::string identity = m.rule->id;
        identity.append(1, '\0').append(uri).append(1, '\0');
        identity.append(subject.table).append(1, '\0').append(subject.key);
        fingerprints.hashes.push_back(StableHash(identity));
    }
    // The messages of one hash side by side, in their order: each counts one more.
    const std::vector<std::uint64_t> &hashes = fingerprints.hashes;
    std::vector<std::uint32_t> order(hashes.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<std::uint32_t>(i);
    std::sort(order.begin(), order.end(), [&hashes](std::uint32_t a, std::uint32_t b) {
        return hashes[a] != hashes[b] ? hashes[a] < hashes[b] : a < b;
    });
    fingerprints.counts.resize(hashes.size());
    for (std::size_t k = 0; k < order.size(); ++k)
        fingerprints.counts[order[k]] = k > 0 && hashes[order[k - 1]] == hashes[order[k]]
                                            ? fingerprints.counts[order[k - 1]] + 1
                                            : 1;
    return fingerprints;
}

void PrintSarifResult(const Result &result, const Message &m, const std::string &fingerprint,
                      bool first) {
    Print("%s\n        {\"ruleId\": %s, \"ruleIndex\": %zu, \"level\": \"%s\", "
          "\"message\": {\"text\": %s}, \"locations\": [{\"physicalLocation\": "
          "{\"artifactLocation\": {\"uri\": %s}, \"region\": {\"startLine\": %u, "
          "\"startColumn\": %zu}}}], \"partialFingerprints\": {\"entryHash/v1\": %s}}",
          first ? "" : ",", JsonString(m.rule->id).c_str(), RuleIndex(m.rule),
          SeverityName(m.severity()), JsonString(m.text).c_str(),
          JsonString(UriOf(result.document.path)).c_str(), m.line, m.column,
          JsonString(fingerprint).c_str());
}

// One invocation: successful when every file could be read, with a
// notification for each that could not and each note on the run, which
// are no results: they are about no line of a checked file.
void PrintSarifInvocation(const std::vector<Notification> &notifications) {
    Print("      \"invocations\": [{\"executionSuccessful\": %s, "
          "\"toolExecutionNotifications\": [",
          AllRead(notifications) ? "true" : "false");
    for (std::size_t i = 0; i < notifications.size(); ++i)
        Print("%s\n        {\"level\": \"%s\", \"message\": {\"text\": %s}, "
              "\"locations\": [{\"physicalLocation\": {\"artifactLocation\": "
              "{\"uri\": %s}}}]}",
              i == 0 ? "" : ",", SeverityName(notifications[i].severity),
              JsonString(notifications[i].reason).c_str(),
              JsonString(UriOf(notifications[i].path)).c_str());
    Print("%s]}],\n", notifications.empty() ? "" : "\n      ");
}

// SARIF 2.1.0: one run, the checks as the driver's rules, one result per message.
void PrintSarif(const std::vector<Result> &results,
                const std::vector<Notification> &notifications) {
    // SARIF wants an absolute URI here; a build that knows the project's
    // address gives it (PELMOR_PROJECT_URL), others leave it out.
    const char *const information = PELMOR_PROJECT_URL;
    Print("{\n  \"$schema\": \"https://json.schemastore.org/sarif-2.1.0.json\",\n"
          "  \"version\": \"2.1.0\",\n  \"runs\": [\n    {\n"
          "      \"tool\": {\"driver\": {\"name\": \"pelmor\", \"version\": \"%s\", %s"
          "\"rules\": [",
          PELMOR_VERSION,
          information[0] == 0 ? ""
                              : ("\"informationUri\": " + JsonString(information) + ", ").c_str());
    PrintSarifRules();
    Print("]}},\n");
    PrintSarifInvocation(notifications);
    Print("      \"results\": [");
    bool first = true;
    for (const Result &result : results) {
        const Fingerprints fingerprints = FingerprintsOf(result);
        for (std::size_t i = 0; i < result.messages.size(); ++i) {
            PrintSarifResult(result, result.messages[i], fingerprints[i], first);
            first = false;
        }
    }
    Print("%s]\n    }\n  ]\n}\n", first ? "" : "\n      ");
}

// What the command line asks of the check, or the reason it is refused.
struct CheckRequest {
    std::string format = "text";
    bool werror = false;
    bool statistics = false;
    CheckOptions options;
    Document reference;
    CodePagePtr codePage; // of legacy files, from --codepage
    // --disable, --enable and --severity in the order given, each check's
    // severity (none: off), over what the settings file says.
    std::vector<std::pair<std::string, SeveritySetting>> severities;
    SettingsStore settings;
    std::set<std::string> notedReferences; // told of being compared by name
};

bool ParseRequest(const Arguments &arguments, CheckRequest &request) {
    if (arguments.Has("format"))
        request.format = arguments.Value("format");
    if (request.format != "text" && request.format != "json" && request.format != "sarif" &&
        request.format != "html") {
        PrintFailure("check: --format is text, json, sarif or html, not '" + request.format + "'");
        return false;
    }
    const std::string target =
        arguments.Has("target") ? arguments.Value("target") : DefaultTarget();
    if (target != "linux" && target != "windows") {
        PrintFailure("check: --target is linux or windows, not '" + target + "'");
        return false;
    }
    request.options.target = target == "windows" ? Target::Windows : Target::Linux;
    request.werror = arguments.Has("werror");
    request.statistics = arguments.Has("statistics");
    if (request.statistics && !arguments.Has("reference")) {
        PrintFailure("check: --statistics counts against a reference: give --reference REF");
        return false;
    }
    std::string error;
    if (!CodePageOption(arguments, request.codePage, error)) {
        PrintFailure("check: " + error);
        return false;
    }
    if (arguments.Has("placeholders") &&
        !ParsePlaceholderStyles(arguments.Value("placeholders"), request.options.styles, error)) {
        PrintFailure("check: --placeholders: " + error);
        return false;
    }
    for (const auto &[option, value] : arguments.repeated) {
        std::pair<std::string, SeveritySetting> severity;
        if (!ParseSeverityOption(option, value, severity, error)) {
            PrintFailure("check: " + error);
            return false;
        }
        request.severities.push_back(std::move(severity));
    }
    if (arguments.Has("config") && arguments.Has("no-config")) {
        PrintFailure("check: --config and --no-config contradict each other");
        return false;
    }
    return true;
}

// False when the check cannot run; a reference that cannot be read or
// holds nothing to compare is also told in notifications, for the log.
bool LoadInputs(const Arguments &arguments, CheckRequest &request,
                std::vector<Notification> &notifications) {
    std::string error;
    request.reference.codePage = request.codePage;
    if (arguments.Has("reference")) {
        if (!LoadDocument(arguments.Value("reference"), request.reference, error) ||
            !HasSomethingToCompare(request.reference, error)) {
            PrintFailure(error);
            notifications.push_back({request.reference.path, error});
            return false;
        }
        if (!arguments.Has("codepage"))
            ReadInDeclaredCodePage(request.reference);
        request.options.plainIni = !request.reference.Find(kIndexSection);
    }
    if (arguments.Has("base")) {
        request.options.base = arguments.Value("base");
        const std::string &base = *request.options.base;
        if (!base.empty() && (base.back() == '/' || base.back() == '\\') && !PathExists(base)) {
            PrintFailure("check: no directory " + base);
            return false;
        }
    }
    return true;
}

Result CheckOne(Document document, CheckOptions options, const CheckRequest &request) {
    // A file is not compared with itself: every text would be "unchanged".
    const bool hasReference =
        options.reference != nullptr && !SameFile(document.path, options.reference->path);
    if (!hasReference)
        options.reference = nullptr;
    Result result{std::move(document), MessageList(), 0, 0, std::nullopt};
    result.messages = CheckDocument(result.document, options);
    for (const Message &m : result.messages) {
        if (m.severity() == Severity::Error)
            ++result.errors;
        else if (m.severity() == Severity::Warning)
            ++result.warnings;
    }
    result.comparedWith = options.reference;
    if (hasReference && !options.reference->Find(kIndexSection) &&
        options.disabled.count("no-index") == 0)
        result.comparedByName = options.reference;
    if (request.statistics && hasReference)
        result.statistics = CountEntries(PlanComparison(result.document, *options.reference),
                                         result.document, *options.reference);
    return result;
}

void PrintStatistics(const std::vector<Result> &results) {
    for (const Result &result : results) {
        if (!result.statistics)
            continue;
        const Statistics &s = *result.statistics;
        PrintError("%s: %zu translated, %zu untranslated, %zu unchanged, %zu missing, %zu extra\n",
                   EscapeControls(result.document.path).c_str(), s.translated, s.untranslated,
                   s.unchanged, s.missing, s.extra);
    }
}

void PrintHtml(const std::vector<Result> &results, const std::vector<Notification> &notifications,
               const CheckRequest &request) {
    HtmlReport report;
    report.styles = request.options.styles;
    for (const Result &result : results) {
        report.files.push_back({&result.document, &result.messages, result.comparedWith,
                                result.statistics ? &*result.statistics : nullptr});
    }
    for (const Notification &file : notifications) {
        if (file.severity == Severity::Error)
            report.unreadable.push_back({file.path, file.reason});
    }
    PrintHtmlReport(report);
}

void PrintLog(const CheckRequest &request, const std::vector<Result> &results,
              const std::vector<Notification> &notifications) {
    if (request.format == "json")
        PrintJson(results, notifications);
    else if (request.format == "sarif")
        PrintSarif(results, notifications);
    else if (request.format == "html")
        PrintHtml(results, notifications, request);
    else
        PrintText(results);
}

// Checks the file at path with its settings; false, with a notification,
// when it cannot be read.
bool CheckFile(const std::string &path, const Arguments &arguments, CheckRequest &request,
               std::vector<Result> &results, std::vector<Notification> &notifications) {
    Document document;
    CheckOptions options = request.options;
    if (arguments.Has("reference"))
        options.reference = &request.reference;
    document.codePage = request.codePage;
    std::string error;
    const CheckSettings *settings = nullptr;
    if (!SettingsOf(arguments, path, request.settings, settings, error) ||
        (settings != nullptr && !ApplySettings(arguments, *settings, path, request.settings,
                                               options, document.codePage, error)) ||
        !LoadDocument(path, document, error)) {
        PrintFailure(EscapeControls(error));
        notifications.push_back({path == "-" ? "<stdin>" : path, error});
        return false;
    }
    // A code page given, on the command line or in the settings, wins over
    // the one the file declares.
    if (!arguments.Has("codepage") && (settings == nullptr || !settings->CodePageFor(path)))
        ReadInDeclaredCodePage(document);
    for (const auto &[id, severity] : request.severities)
        SetSeverity(options, id, severity);
    results.push_back(CheckOne(std::move(document), std::move(options), request));
    return true;
}

// A reference without an index is compared by name: said once per run and
// reference, not per file, as a note on the run.
void NoteComparisonByName(const Result &result, CheckRequest &request,
                          std::vector<Notification> &notifications) {
    const Document *reference = result.comparedByName;
    if (reference == nullptr || !request.notedReferences.insert(reference->path).second)
        return;
    const std::string note = "the reference " + reference->path +
                             " has no index section [INFO]: each of its sections is compared "
                             "with the section of the same name in each file, as texts";
    if (request.format == "text")
        PrintFailure("note: " + note + " [no-index]");
    notifications.push_back({reference->path, note, Severity::Note});
}

} // namespace

int RunCheck(const Arguments &arguments) {
    CheckRequest request;
    if (!ParseRequest(arguments, request))
        return kExitUsage;
    std::vector<Result> results;
    std::vector<Notification> notifications;
    if (!LoadInputs(arguments, request, notifications)) {
        // A CI step that uploads the log still gets a valid one, which
        // says why nothing was checked.
        if (request.format != "text" && !notifications.empty())
            PrintLog(request, results, notifications);
        return kExitUsage;
    }
    for (const std::string &path : arguments.operands) {
        if (CheckFile(path, arguments, request, results, notifications))
            NoteComparisonByName(results.back(), request, notifications);
    }
    PrintLog(request, results, notifications);
    PrintStatistics(results);
    const Totals totals = Sum(results);
    if (!AllRead(notifications))
        return kExitUsage;
    return totals.errors != 0 || (request.werror && totals.warnings != 0) ? kExitProblem : kExitOk;
}

} // namespace pelmor::tool
