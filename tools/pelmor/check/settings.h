// A project's own settings for the check, so that CI and a translator's
// editor agree: a file .pelmor-check.ini found from the checked file's folder
// upward (as .editorconfig is found), or the one --config names.
#ifndef PELMOR_TOOL_CHECK_SETTINGS_H
#define PELMOR_TOOL_CHECK_SETTINGS_H

#include "arguments.h"
#include "check/checks.h"
#include "check/document.h"
#include "check/messages.h"
#include "codepage.h"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pelmor::tool {

inline constexpr const char *kSettingsFileName = ".pelmor-check.ini";

// A check's severity as settings give it; none: the check is off.
using SeveritySetting = std::optional<Severity>;

// What a settings file says. Its [severity] section sets checks' severities
// (ID=error|warning|note|off); [check] holds placeholders, codepage, target
// and reference (a path relative to the settings file's folder);
// [codepages] gives code pages by file-name pattern (ru*.ini=1251), the
// first pattern that matches winning.
struct CheckSettings {
    std::string path; // Empty: no settings file.
    std::map<std::string, SeveritySetting> severities;
    std::optional<std::string> placeholders, codepage, target, reference;
    std::vector<std::pair<std::string, std::string>> codepages;

    // The code page for a checked file by its name, if the settings give one.
    std::optional<std::string> CodePageFor(const std::string &file) const;
};

// "ID=LEVEL" as --severity and [severity] give it; false, with the reason in
// error, for an unknown check or level.
bool ParseSeverity(const std::string &id, const std::string &level, SeveritySetting &severity,
                   std::string &error);

// The settings file that applies to a checked file: the first
// .pelmor-check.ini in its folder or a folder above it; empty for none.
std::string FindSettingsFile(const std::string &checkedFile);

// Reads a settings file with the profile engine; false, with the reason in
// error, when it cannot be read or holds what is no setting.
bool LoadSettings(const std::string &path, CheckSettings &settings, std::string &error);

// One check's severity from the command line: --disable ID, --enable ID (the
// rule's own severity) or --severity ID=LEVEL; false, with the reason in
// error, for what names no check or level.
bool ParseSeverityOption(const std::string &option, const std::string &value,
                         std::pair<std::string, SeveritySetting> &severity, std::string &error);
// Sets a check's severity in options, or turns it off.
void SetSeverity(CheckOptions &options, const std::string &id, const SeveritySetting &severity);

// The settings files of a run and the references they name, each read once.
struct SettingsStore {
    std::map<std::string, CheckSettings> files;
    std::map<std::string, Document> references;
};

// The settings that apply to the file at path: those --config names, else
// the file found from its folder upward, none with --no-config (settings
// null). False, with the reason in error, for a file that cannot be read.
bool SettingsOf(const Arguments &arguments, const std::string &path, SettingsStore &store,
                const CheckSettings *&settings, std::string &error);

// Sets in options, and in codePage, what the settings give for the check of
// the file at path and the command line leaves open; false, with the reason
// in error, for a setting that cannot be used.
bool ApplySettings(const Arguments &arguments, const CheckSettings &settings,
                   const std::string &path, SettingsStore &store, CheckOptions &options,
                   CodePagePtr &codePage, std::string &error);

} // namespace pelmor::tool

#endif // PELMOR_TOOL_CHECK_SETTINGS_H
