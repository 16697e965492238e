// A project's own settings for the check, so that CI and a translator's
// editor agree: a file .pelmor-check.ini found from the checked file's folder
// upward (as .editorconfig is found), or the one --config names.
#ifndef PELMOR_TOOL_CHECK_SETTINGS_H
#define PELMOR_TOOL_CHECK_SETTINGS_H

#include "check/messages.h"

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

} // namespace pelmor::tool

#endif // PELMOR_TOOL_CHECK_SETTINGS_H
