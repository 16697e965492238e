// The check command: reads every file first (any unreadable one stops the
// command before a report begins), checks each, and prints the messages in
// the compiler form or as JSON.
#include "check.h"
#include "commands.h"

#include <cstdio>
#include <filesystem>

namespace pelmor::tool {

namespace {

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
    }
    return "";
}

const char *SeverityName(Severity severity) {
    return severity == Severity::Error ? "error" : "warning";
}

std::string Count(std::size_t n, const char *noun) {
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

std::string Json(const std::string &text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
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

struct Result {
    const Document *document;
    std::vector<Message> messages;
    std::size_t errors = 0;
    std::size_t warnings = 0;
};

void PrintText(const std::vector<Result> &results) {
    for (const Result &result : results) {
        const std::string &path = result.document->path;
        for (const Message &m : result.messages)
            std::printf("%s:%u:%zu: %s: [%s] %s\n", path.c_str(), m.line, m.column,
                        SeverityName(m.severity), m.id, m.text.c_str());
        std::printf("%s: %s, %s\n", path.c_str(), Count(result.errors, "error").c_str(),
                    Count(result.warnings, "warning").c_str());
    }
}

void PrintJson(const std::vector<Result> &results) {
    std::printf("{\"files\": [");
    for (std::size_t f = 0; f < results.size(); ++f) {
        const Result &result = results[f];
        std::printf("%s\n  {\"file\": %s, \"encoding\": %s, \"errors\": %zu, \"warnings\": %zu, "
                    "\"messages\": [",
                    f == 0 ? "" : ",", Json(result.document->path).c_str(),
                    Json(EncodingName(result.document->encoding)).c_str(), result.errors,
                    result.warnings);
        for (std::size_t i = 0; i < result.messages.size(); ++i) {
            const Message &m = result.messages[i];
            std::printf("%s\n    {\"line\": %u, \"column\": %zu, \"severity\": \"%s\", "
                        "\"check\": \"%s\", \"message\": %s}",
                        i == 0 ? "" : ",", m.line, m.column, SeverityName(m.severity), m.id,
                        Json(m.text).c_str());
        }
        std::printf("%s]}", result.messages.empty() ? "" : "\n  ");
    }
    std::printf("\n]}\n");
}

} // namespace

int RunCheck(const Arguments &arguments) {
    const std::string format = arguments.Has("format") ? arguments.Value("format") : "text";
    if (format != "text" && format != "json") {
        Fail("check: --format is text or json, not '" + format + "'");
        return kExitUsage;
    }
    CheckOptions options;
    Document reference;
    if (arguments.Has("reference")) {
        if (!LoadDocument(arguments.Value("reference"), reference)) {
            Fail("cannot read " + arguments.Value("reference"));
            return kExitUsage;
        }
    }
    if (arguments.Has("base")) {
        options.base = arguments.Value("base");
        std::error_code error;
        const std::string &base = *options.base;
        if (!base.empty() && base.back() == '/' && !std::filesystem::is_directory(base, error)) {
            Fail("check: no directory " + base);
            return kExitUsage;
        }
    }
    std::vector<Document> documents(arguments.operands.size());
    for (std::size_t i = 0; i < documents.size(); ++i) {
        if (!LoadDocument(arguments.operands[i], documents[i])) {
            Fail("cannot read " + arguments.operands[i]);
            return kExitUsage;
        }
    }

    std::vector<Result> results;
    bool anyError = false;
    for (const Document &document : documents) {
        // A file is not compared with itself: every text would be "unchanged".
        std::error_code error;
        const bool isReference = arguments.Has("reference") &&
                                 std::filesystem::equivalent(document.path, reference.path, error);
        options.reference = arguments.Has("reference") && !isReference ? &reference : nullptr;
        Result result{&document, CheckDocument(document, options)};
        for (const Message &m : result.messages)
            ++(m.severity == Severity::Error ? result.errors : result.warnings);
        anyError = anyError || result.errors != 0;
        results.push_back(std::move(result));
    }
    if (format == "json")
        PrintJson(results);
    else
        PrintText(results);
    return anyError ? kExitProblem : kExitOk;
}

} // namespace pelmor::tool
