// The check's settings file, read as the profile engine reads any resource
// file, the search for it, and the options of a file's check that it and the
// command line give.
#include "check/settings.h"

#include "check/comparison.h"
#include "check/document.h"
#include "check/tables.h"
#include "profile/case_fold.h"
#include "system.h"
#include "utf.h"

#include <filesystem>

namespace pelmor::tool {

namespace {

// Whether name matches pattern, where '*' stands for any run of characters
// and '?' for one, and letters match in either case as file names do on
// Windows.
bool Matches(const std::string &pattern, const std::string &name) {
    // This is greedy matching with one point of return: star is the last '*' met, resume the first
    // character not yet given to it. With "ru*.ini" and "ru.x.ini" the star first takes nothing,
    // 'i' then fails against 'x', and the star grows until the second ".ini" matches to the end.
    std::size_t p = 0, n = 0, star = std::string::npos, resume = 0;
    // Only the ASCII letters fold; a byte beyond them must be the same in pattern and name.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || lower(pattern[p]) == lower(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (star != std::string::npos) {
            // Only the last star is tried again: whatever a longer run for an earlier star could
            // reach, the later one can reach too.
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    // The name is used up here, and stars left over may stand for nothing: "ru*" matches "ru".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

std::string FileName(const std::string &path) {
    // Both separators count on either platform, so a name cut here holds no slash of either kind.
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An entry stands in the map before its level is parsed, so after a failure the settings are half
// filled and the caller has to drop them.
bool ReadSeverities(const Section &section, CheckSettings &settings, std::string &error) {
    for (const Entry &entry : section.entries) {
        const std::string id = ToUtf8(entry.key);
        if (!ParseSeverity(id, ToUtf8(entry.value), settings.severities[id], error)) {
            // ParseSeverity also serves the command line and knows no line, so the line is added
            // here.
            error += " (line " + std::to_string(entry.line) + ")";
            return false;
        }
    }
    return true;
}

bool ReadOptions(const Section &section, CheckSettings &settings, std::string &error) {
    // The table points into settings, so a match below writes straight to the member; a member
    // whose key is absent stays without a value, which ApplySettings reads as not set.
    const std::pair<const char16_t *, std::optional<std::string> *> keys[] = {
        {u"placeholders", &settings.placeholders},
        {u"codepage", &settings.codepage},
        {u"target", &settings.target},
        {u"reference", &settings.reference},
    };
    for (const Entry &entry : section.entries) {
        bool known = false;
        for (const auto &[key, value] : keys) {
            if (profile::SameName(entry.key, key)) {
                *value = ToUtf8(entry.value);
                known = true;
            }
        }
        // An unknown key fails the whole file instead of being passed over.
        if (!known) {
            error = "[check] has no setting " + ToUtf8(entry.key) + " (line " +
                    std::to_string(entry.line) +
                    "): it takes placeholders, codepage, target and reference";
            return false;
        }
    }
    return true;
}

} // namespace

// Patterns see the file's name without its folder, so one with a slash matches nothing. Order
// decides: with ru*.ini=1251 before *.ini=1250, ru_app.ini gets 1251 and de.ini 1250; the other
// way round both get 1250.
std::optional<std::string> CheckSettings::CodePageFor(const std::string &file) const {
    const std::string name = FileName(file);
    for (const auto &[pattern, page] : codepages) {
        if (Matches(pattern, name))
            return page;
    }
    return codepage;
}

// The severity is written only on success. "off" succeeds too, with an empty value, so callers
// must go by the result and not by whether a severity is there.
bool ParseSeverity(const std::string &id, const std::string &level, SeveritySetting &severity,
                   std::string &error) {
    if (FindRule(id) == nullptr) {
        error = "no such check '" + id + "' ('pelmor check --help' lists them)";
        return false;
    }
    const std::pair<const char *, SeveritySetting> levels[] = {
        {"error", Severity::Error},
        {"warning", Severity::Warning},
        {"note", Severity::Note},
        {"off", std::nullopt},
    };
    for (const auto &[name, value] : levels) {
        // Levels compare exactly: "Error" is refused.
        if (level == name) {
            severity = value;
            return true;
        }
    }
    error = id + "=" + level + ": a severity is error, warning, note or off";
    return false;
}

std::string FindSettingsFile(const std::string &checkedFile) {
    namespace fs = std::filesystem;
    // The overloads that take an error code do not throw for a failing file system call; a
    // starting folder that cannot be had means no settings.
    std::error_code failure;
    fs::path folder = checkedFile == "-"
                          ? fs::current_path(failure)
                          : fs::absolute(fs::u8path(checkedFile), failure).parent_path();
    if (failure)
        return {};
    // Named as the checked file is, so that messages name the reference so.
    const bool relative = checkedFile == "-" || fs::u8path(checkedFile).is_relative();
    // A failure here is not the end of the search: the path found is then returned in full.
    // Otherwise, from /work/app, a file found in /work is returned as "../.pelmor-check.ini".
    const fs::path here = fs::current_path(failure);
    for (;;) {
        const fs::path candidate = folder / kSettingsFileName;
        if (PathExists(candidate.u8string()))
            return (relative && !failure ? candidate.lexically_relative(here) : candidate)
                .u8string();
        // The root is searched before this test ends the loop. Without it the loop would not end,
        // since the parent of a root is the root itself.
        if (!folder.has_relative_path())
            return {};
        folder = folder.parent_path();
    }
}

// Settings stay untouched when the file cannot be loaded, but are partly filled when a section
// fails; SettingsOf therefore reads into a local and stores it only on success.
bool LoadSettings(const std::string &path, CheckSettings &settings, std::string &error) {
    Document document;
    if (!LoadDocument(path, document, error))
        return false;
    // Starting afresh keeps values of an earlier load from mixing in; the path is kept for the
    // messages of ApplySettings.
    settings = CheckSettings();
    settings.path = path;
    for (const Section &section : document.Sections()) {
        bool read = true;
        if (profile::SameName(section.name, u"severity")) {
            read = ReadSeverities(section, settings, error);
        } else if (profile::SameName(section.name, u"check")) {
            read = ReadOptions(section, settings, error);
        } else if (profile::SameName(section.name, u"codepages")) {
            // The file's order is kept, as CodePageFor takes the first match. The code page itself
            // is checked only when ApplySettings uses it for a file.
            for (const Entry &entry : section.entries)
                settings.codepages.emplace_back(ToUtf8(entry.key), ToUtf8(entry.value));
        } else {
            error = "no section [" + ToUtf8(section.name) +
                    "]: the settings are [severity], [check] and [codepages]";
            read = false;
        }
        if (!read) {
            // Both go in at the front, so the path, put in last, comes first: "path: reason".
            error.insert(0, ": ").insert(0, path);
            return false;
        }
    }
    // A reference is named from the settings file's folder.
    namespace fs = std::filesystem;
    // For a settings file "../.pelmor-check.ini" the reference "en/app.ini" becomes
    // "../en/app.ini", so it does not depend on the folder the program runs in.
    if (settings.reference && fs::u8path(*settings.reference).is_relative())
        settings.reference = (fs::u8path(path).parent_path() / fs::u8path(*settings.reference))
                                 .lexically_normal()
                                 .u8string();
    return true;
}

bool ParseSeverityOption(const std::string &option, const std::string &value,
                         std::pair<std::string, SeveritySetting> &severity, std::string &error) {
    if (option == "severity") {
        // The first '=' divides, so a second one lands in the level and is refused there.
        const std::size_t equals = value.find('=');
        if (equals == std::string::npos) {
            error = "--severity " + value + ": give ID=error|warning|note|off";
            return false;
        }
        severity.first = value.substr(0, equals);
        if (ParseSeverity(severity.first, value.substr(equals + 1), severity.second, error))
            return true;
        error = "--severity: " + error;
        return false;
    }
    const Rule *rule = FindRule(value);
    if (rule == nullptr) {
        error = "--" + option + " " + value + ": no such check ('pelmor check --help' lists them)";
        return false;
    }
    // Any option other than severity and disable counts as enable here; the empty setting is what
    // SetSeverity takes as off.
    severity = {value, option == "disable" ? SeveritySetting() : SeveritySetting(rule->severity)};
    return true;
}

// An id ends up in one of the two containers and not in both, so of several calls for one id the
// last holds.
void SetSeverity(CheckOptions &options, const std::string &id, const SeveritySetting &severity) {
    if (!severity) {
        options.disabled.insert(id);
        options.severities.erase(id);
    } else {
        options.disabled.erase(id);
        options.severities[id] = *severity;
    }
}

// True with null settings means that none apply, which is no error.
bool SettingsOf(const Arguments &arguments, const std::string &path, SettingsStore &store,
                const CheckSettings *&settings, std::string &error) {
    settings = nullptr;
    // Tested first, so it wins over --config as well.
    if (arguments.Has("no-config"))
        return true;
    const std::string file =
        arguments.Has("config") ? arguments.Value("config") : FindSettingsFile(path);
    if (file.empty())
        return true;
    // Files are keyed by their path as found. Elements of a std::map stay in place when others are
    // added, so the pointer handed out holds for as long as the store keeps the entry.
    auto found = store.files.find(file);
    if (found == store.files.end()) {
        CheckSettings read;
        if (!LoadSettings(file, read, error))
            return false;
        found = store.files.emplace(file, std::move(read)).first;
    }
    settings = &found->second;
    return true;
}

// The steps have an order: the code page is settled before the reference is loaded, because the
// reference is read with it.
bool ApplySettings(const Arguments &arguments, const CheckSettings &settings,
                   const std::string &path, SettingsStore &store, CheckOptions &options,
                   CodePagePtr &codePage, std::string &error) {
    const std::string where = " (" + settings.path + ")";
    if (!arguments.Has("target") && settings.target) {
        if (*settings.target != "linux" && *settings.target != "windows") {
            error = "target is linux or windows, not '" + *settings.target + "'" + where;
            return false;
        }
        options.target = *settings.target == "windows" ? Target::Windows : Target::Linux;
    }
    if (!arguments.Has("placeholders") && settings.placeholders &&
        !ParsePlaceholderStyles(*settings.placeholders, options.styles, error)) {
        error = "placeholders: " + error + where;
        return false;
    }
    const std::optional<std::string> page = settings.CodePageFor(path);
    if (!arguments.Has("codepage") && page) {
        // The setting goes through the option's own parser as if it had been given there, so both
        // accept the same code pages.
        Arguments given;
        given.values["codepage"] = *page;
        if (!CodePageOption(given, codePage, error)) {
            error += where;
            return false;
        }
    }
    if (!arguments.Has("reference") && settings.reference) {
        auto found = store.references.find(*settings.reference);
        if (found == store.references.end()) {
            Document reference;
            reference.codePage = codePage;
            // A reference that fails, or has nothing to compare, does not enter the store.
            if (!LoadDocument(*settings.reference, reference, error) ||
                !HasSomethingToCompare(reference, error))
                return false;
            found = store.references.emplace(*settings.reference, std::move(reference)).first;
        }
        options.reference = &found->second;
        // A reference without an index section is compared as a plain INI file.
        options.plainIni = !found->second.Find(kIndexSection);
    }
    // These overwrite what options already hold for the same checks, so severities of the command
    // line win only if they are set after this call.
    for (const auto &[id, severity] : settings.severities)
        SetSeverity(options, id, severity);
    return true;
}

} // namespace pelmor::tool
