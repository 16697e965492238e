// The check command: reads the reference, checks each file that can be read
// (a file that cannot is reported and the others still are), and prints the
// messages in the compiler form, as JSON or as SARIF for code-scanning
// dashboards.
#include "check.h"
#include "commands.h"
#include "system.h"

#include <cstdio>

#ifndef PELMOR_VERSION
#error "the build defines PELMOR_VERSION from the project's version"
#endif

namespace pelmor::tool {

namespace {

// The switch has no default label, so a compiler that checks switches over enums can point out an
// encoding added later. The empty string after it is reached just for a value outside the
// enumerators.
const char *EncodingName(profile::Encoding encoding) {
    switch (encoding) {
    case profile::Encoding::Utf8:
        return "UTF-8";
    case profile::Encoding::Utf8Bom:
        return "UTF-8 with BOM";
    case profile::Encoding::Utf16Le:
        return "UTF-16LE";
    case profile::Encoding::Utf16Be:
        return "UTF-16BE";
    case profile::Encoding::Windows1252:
        return "Windows-1252";
    }
    return "";
}

// These words are used in the text, JSON and SARIF output alike. SARIF accepts "error", "warning"
// and "note" as levels, so a changed spelling here would also change that output.
const char *SeverityName(Severity severity) {
    switch (severity) {
    case Severity::Error:
        return "error";
    case Severity::Warning:
        return "warning";
    case Severity::Note:
        return "note";
    }
    return "";
}

// Adds a plain "s" unless n is 1: Count(1, "error") gives "1 error", Count(0, "error") gives "0
// errors". A noun with an irregular plural would come out wrong.
std::string Count(std::size_t n, const char *noun) {
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// Returns the text with its surrounding quotes, so callers put it into a format string as a bare
// %s. Bytes from 0x80 up pass through unchanged, which leaves multibyte UTF-8 sequences whole.
std::string Json(const std::string &text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            // The cast to unsigned char matters where char is signed: without it, bytes from 0x80
            // up would be negative and be taken for control characters.
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            (void)std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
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
    // Encoding goes byte by byte, so a character of two UTF-8 bytes such as C3 A9 becomes %C3%A9.
    // A percent sign in the path is encoded as well, to %25, and so can't be read as the start of
    // an escape.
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

// One checked file with its outcome. CheckOne fills it by position in a braced list, so the order
// of the fields matters there.
struct Result {
    Document document;
    std::vector<Message> messages;
    // Counted from messages by CheckOne. Notes go into neither counter, so errors plus warnings
    // can be less than the number of messages.
    std::size_t errors = 0;
    std::size_t warnings = 0;
    // Empty unless statistics were asked for and the file was compared with a reference; the
    // reference itself, given as an operand, has none.
    std::optional<Statistics> statistics;
};

struct Totals {
    std::size_t files = 0, errors = 0, warnings = 0;
};

// Counts the files that were checked. RunCheck leaves a file it could not load out of the results,
// so it is missing from these totals too.
Totals Sum(const std::vector<Result> &results) {
    Totals totals;
    for (const Result &result : results) {
        ++totals.files;
        totals.errors += result.errors;
        totals.warnings += result.warnings;
    }
    return totals;
}

// Messages come first, then a summary line for the file, which is printed even when there are no
// messages.
void PrintText(const std::vector<Result> &results) {
    for (const Result &result : results) {
        const std::string &path = result.document.path;
        for (const Message &m : result.messages)
            std::printf("%s:%u:%zu: %s: %s [%s]\n", path.c_str(), m.line, m.column,
                        SeverityName(m.severity()), m.text.c_str(), m.rule->id);
        std::printf("%s: %s, %s\n", path.c_str(), Count(result.errors, "error").c_str(),
                    Count(result.warnings, "warning").c_str());
    }
}

std::string JsonStatistics(const Statistics &s) {
    return "{\"translated\": " + std::to_string(s.translated) +
           ", \"unchanged\": " + std::to_string(s.unchanged) +
           ", \"missing\": " + std::to_string(s.missing) +
           ", \"extra\": " + std::to_string(s.extra) + "}";
}

void PrintJsonFile(const Result &result) {
    std::printf("  {\"file\": %s, \"encoding\": %s, \"errors\": %zu, \"warnings\": %zu, ",
                Json(result.document.path).c_str(),
                Json(EncodingName(result.document.encoding)).c_str(), result.errors,
                result.warnings);
    // The key is left out when there are no statistics, rather than written as null, so a reader
    // of the JSON must treat it as optional.
    if (result.statistics)
        std::printf("\"statistics\": %s, ", JsonStatistics(*result.statistics).c_str());
    std::printf("\"messages\": [");
    for (std::size_t i = 0; i < result.messages.size(); ++i) {
        const Message &m = result.messages[i];
        std::printf("%s\n    {\"line\": %u, \"column\": %zu, \"severity\": \"%s\", "
                    "\"check\": \"%s\", \"message\": %s}",
                    i == 0 ? "" : ",", m.line, m.column, SeverityName(m.severity()), m.rule->id,
                    Json(m.text).c_str());
    }
    // The line break before the bracket is added just when messages were printed, so a file
    // without messages ends in a compact [].
    std::printf("%s]}", result.messages.empty() ? "" : "\n  ");
}

void PrintJson(const std::vector<Result> &results) {
    std::printf("{\"version\": \"%s\", \"files\": [", PELMOR_VERSION);
    for (std::size_t f = 0; f < results.size(); ++f) {
        std::printf("%s\n", f == 0 ? "" : ",");
        PrintJsonFile(results[f]);
    }
    const Totals totals = Sum(results);
    std::printf("\n], \"totals\": {\"files\": %zu, \"errors\": %zu, \"warnings\": %zu}}\n",
                totals.files, totals.errors, totals.warnings);
}

// Pointer subtraction gives the index, so the rule must be an element of the vector that Rules()
// returns, not a copy of one.
std::size_t RuleIndex(const Rule *rule) {
    return static_cast<std::size_t>(rule - Rules().data());
}

// Rules are written in the order of Rules(), which is what makes the ruleIndex from RuleIndex
// point at the right entry. Filtering or sorting them here would break that link.
void PrintSarifRules() {
    const std::vector<Rule> &rules = Rules();
    for (std::size_t i = 0; i < rules.size(); ++i)
        std::printf("%s\n            {\"id\": \"%s\", \"shortDescription\": {\"text\": %s}, "
                    "\"defaultConfiguration\": {\"level\": \"%s\"}}",
                    i == 0 ? "" : ",", rules[i].id, Json(rules[i].summary).c_str(),
                    SeverityName(rules[i].severity));
}

// Ids go out without escaping, here as in the rules list, so a rule id must hold no quote or
// backslash. The message text and the path go through Json.
void PrintSarifResult(const Result &result, const Message &m, bool first) {
    std::printf("%s\n        {\"ruleId\": \"%s\", \"ruleIndex\": %zu, \"level\": \"%s\", "
                "\"message\": {\"text\": %s}, \"locations\": [{\"physicalLocation\": "
                "{\"artifactLocation\": {\"uri\": %s}, \"region\": {\"startLine\": %u, "
                "\"startColumn\": %zu}}}]}",
                first ? "" : ",", m.rule->id, RuleIndex(m.rule), SeverityName(m.severity()),
                Json(m.text).c_str(), Json(UriOf(result.document.path)).c_str(), m.line, m.column);
}

// SARIF 2.1.0: one run, the checks as the driver's rules, one result per message.
void PrintSarif(const std::vector<Result> &results) {
    std::printf("{\n  \"$schema\": \"https://json.schemastore.org/sarif-2.1.0.json\",\n"
                "  \"version\": \"2.1.0\",\n  \"runs\": [\n    {\n"
                "      \"tool\": {\"driver\": {\"name\": \"pelmor\", \"version\": \"%s\", "
                "\"rules\": [",
                PELMOR_VERSION);
    PrintSarifRules();
    std::printf("]}},\n      \"results\": [");
    // Results of all files share one array, so the comma depends on whether anything was printed
    // before, not on the position within a file. A file without messages leaves the flag as it is.
    bool first = true;
    for (const Result &result : results) {
        for (const Message &m : result.messages) {
            PrintSarifResult(result, m, first);
            first = false;
        }
    }
    std::printf("%s]\n    }\n  ]\n}\n", first ? "" : "\n      ");
}

// What the command line asks of the check, or the reason it is refused.
struct CheckRequest {
    std::string format = "text";
    bool werror = false;
    bool statistics = false;
    CheckOptions options;
    // Held here because options.reference points at it while a file is checked; the request must
    // therefore stay in place for the whole run.
    Document reference;
};

// Checks what can be judged from the arguments alone, before LoadInputs reads any file. On a
// refusal the reason has already been reported through Fail.
bool ParseRequest(const Arguments &arguments, CheckRequest &request) {
    if (arguments.Has("format"))
        request.format = arguments.Value("format");
    if (request.format != "text" && request.format != "json" && request.format != "sarif") {
        Fail("check: --format is text, json or sarif, not '" + request.format + "'");
        return false;
    }
    request.werror = arguments.Has("werror");
    request.statistics = arguments.Has("statistics");
    if (request.statistics && !arguments.Has("reference")) {
        Fail("check: --statistics counts against a reference: give --reference REF");
        return false;
    }
    std::string error;
    if (arguments.Has("placeholders") &&
        !ParsePlaceholderStyles(arguments.Value("placeholders"), request.options.styles, error)) {
        Fail("check: --placeholders: " + error);
        return false;
    }
    // Applied in the order of the list, so the last mention of an id wins: disabling an id and
    // then naming it with the other option leaves it enabled. An unknown id stops the command
    // instead of being ignored, so a misspelled one is noticed.
    for (const auto &[option, id] : arguments.repeated) {
        if (FindRule(id) == nullptr) {
            std::string message = "check: --";
            message += option;
            message += ' ';
            message += id;
            message += ": no such check ('pelmor check --help' lists them)";
            Fail(message);
            return false;
        }
        if (option == "disable")
            request.options.disabled.insert(id);
        else
            request.options.disabled.erase(id);
    }
    return true;
}

// Must follow ParseRequest. The reference is loaded once here and then shared by the checks of all
// operands.
bool LoadInputs(const Arguments &arguments, CheckRequest &request) {
    std::string error;
    if (arguments.Has("reference") &&
        !LoadDocument(arguments.Value("reference"), request.reference, error)) {
        Fail(error);
        return false;
    }
    if (arguments.Has("base")) {
        request.options.base = arguments.Value("base");
        const std::string &base = *request.options.base;
        // A base that ends in a slash can only mean a directory, so it must exist: "res/" is
        // refused when there is none. A base such as "res", without the slash, is accepted here
        // unchecked.
        if (!base.empty() && (base.back() == '/' || base.back() == '\\') && !PathExists(base)) {
            Fail("check: no directory " + base);
            return false;
        }
    }
    return true;
}

Result CheckOne(Document document, const Arguments &arguments, CheckRequest &request) {
    // A file is not compared with itself: every text would be "unchanged".
    const bool hasReference =
        arguments.Has("reference") && !SameFile(document.path, arguments.Value("reference"));
    // Set anew for each file, since the request is reused: the pointer left by the file before
    // would otherwise carry over to one that must not be compared.
    request.options.reference = hasReference ? &request.reference : nullptr;
    // The document is moved from here on, so its path had to be read for hasReference before this
    // line; later code uses result.document.
    Result result{std::move(document), {}, 0, 0, std::nullopt};
    result.messages = CheckDocument(result.document, request.options);
    for (const Message &m : result.messages) {
        if (m.severity() == Severity::Error)
            ++result.errors;
        else if (m.severity() == Severity::Warning)
            ++result.warnings;
    }
    if (request.statistics && hasReference)
        result.statistics = CountTexts(result.document, request.reference);
    return result;
}

// Goes to standard error, so that JSON or SARIF on standard output stays a single parseable
// document.
void PrintStatistics(const std::vector<Result> &results) {
    for (const Result &result : results) {
        if (!result.statistics)
            continue;
        const Statistics &s = *result.statistics;
        (void)std::fprintf(
            stderr, "%s: %s, %zu unchanged, %zu missing, %zu extra\n", result.document.path.c_str(),
            Count(s.translated, "translated text").c_str(), s.unchanged, s.missing, s.extra);
    }
}

} // namespace

// The exit code ranks an unreadable file above problems found: with one file missing and errors in
// another, the result is kExitUsage, though the messages of the readable files are still printed.
int RunCheck(const Arguments &arguments) {
    CheckRequest request;
    if (!ParseRequest(arguments, request) || !LoadInputs(arguments, request))
        return kExitUsage;
    std::vector<Result> results;
    bool unreadable = false;
    for (const std::string &path : arguments.operands) {
        Document document;
        std::string error;
        if (!LoadDocument(path, document, error)) {
            Fail(error);
            unreadable = true;
            continue;
        }
        results.push_back(CheckOne(std::move(document), arguments, request));
    }
    if (request.format == "json")
        PrintJson(results);
    else if (request.format == "sarif")
        PrintSarif(results);
    else
        PrintText(results);
    PrintStatistics(results);
    const Totals totals = Sum(results);
    if (unreadable)
        return kExitUsage;
    // With werror, warnings alone are enough for kExitProblem. They are still printed and counted
    // as warnings; just the exit code changes.
    return totals.errors != 0 || (request.werror && totals.warnings != 0) ? kExitProblem : kExitOk;
}

} // namespace pelmor::tool
