/*
 * Sorts the words of a command line into an Arguments record without judging whether the command
 * accepts them. ParseArguments walks the words once, passing plain words to AddOperand and option
 * words to AddOption, which looks the name up in three fixed lists to learn whether a value
 * belongs to it. The first refusal ends the walk and is returned as text, so out then still holds
 * whatever was read before it.
 */
#include "arguments.h"

#include <algorithm>
#include <array>

namespace pelmor::tool {

namespace {

// Every option by its kind; which command accepts which is decided by the
// command table.
constexpr std::array<const char *, 10> kValueOptions = {
    "res",      "base",         "table",    "reference", "format",
    "encoding", "placeholders", "codepage", "target",    "config"};
// A name listed here bypasses the check for options given twice, and its values are kept in order
// instead of in the map.
constexpr std::array<const char *, 3> kRepeatedOptions = {"disable", "enable", "severity"};
constexpr std::array<const char *, 5> kFlagOptions = {"werror", "statistics", "dry-run", "plain",
                                                      "no-config"};

template <std::size_t N>
bool IsOneOf(const std::string &name, const std::array<const char *, N> &names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

void AddOperand(const std::string &word, Arguments &out) {
    if (out.command.empty())
        out.command = word;
    else
        out.operands.push_back(word);
}

// One "--name", "--name=VALUE" or "--name VALUE" at words[i]; i moves past a
// separate value.
std::string AddOption(const std::vector<std::string> &words, std::size_t &i, Arguments &out) {
    const std::string &word = words[i];
    const std::size_t equals = word.find('=');
    // For "--base=res/" the '=' is at 6, so 4 characters from index 2 give "base"; without '=' the
    // length is npos, which takes the rest of the word.
    const std::string name = word.substr(2, equals == std::string::npos ? equals : equals - 2);
    const bool flag = IsOneOf(name, kFlagOptions);
    const bool repeated = IsOneOf(name, kRepeatedOptions);
    if (!flag && !repeated && !IsOneOf(name, kValueOptions))
        return "unknown option '" + word + "'";
    if (flag) {
        if (equals != std::string::npos)
            return "option '--" + name + "' takes no value";
        out.flags.push_back(name);
        return {};
    }
    if (!repeated && out.Has(name))
        return "option '--" + name + "' given twice";
    std::string value;
    // "--base=" gives an empty value, which is accepted. A separate value is taken whatever it
    // looks like, so "--base --plain" stores "--plain" as the base.
    if (equals != std::string::npos)
        value = word.substr(equals + 1);
    else if (i + 1 < words.size())
        value = words[++i];
    else
        return "option '--" + name + "' needs a value";
    if (repeated)
        out.repeated.emplace_back(name, value);
    else
        out.values[name] = value;
    return {};
}

} // namespace

bool Arguments::Has(const std::string &option) const {
    return values.count(option) != 0 ||
           std::find(flags.begin(), flags.end(), option) != flags.end() ||
           std::any_of(repeated.begin(), repeated.end(),
                       [&](const auto &given) { return given.first == option; });
}

std::vector<std::string> Arguments::OptionNames() const {
    // Flags come first, then the valued options sorted by name, then the repeated ones; a name
    // given several times as a flag or repeated option appears as often.
    std::vector<std::string> names = flags;
    for (const auto &value : values)
        names.push_back(value.first);
    for (const auto &given : repeated)
        names.push_back(given.first);
    return names;
}

std::string ParseArguments(const std::vector<std::string> &words, Arguments &out) {
    bool optionsEnded = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string &word = words[i];
        // The length test makes "-" and an empty word operands, and testing optionsEnded first
        // makes a second "--" one too.
        if (optionsEnded || word.size() < 2 || word[0] != '-') {
            AddOperand(word, out);
        } else if (word == "--") {
            optionsEnded = true;
        } else if (word == "--help" || word == "-h") {
            out.help = true;
        } else if (word == "--version") {
            out.version = true;
        } else if (word.compare(0, 2, "--") == 0) {
            // AddOption may advance i past a separate value. It knows neither "--", "--help" nor
            // "--version", so those must be matched before this branch.
            std::string error = AddOption(words, i, out);
            if (!error.empty())
                return error;
        } else {
            return "unknown option '" + word + "'";
        }
    }
    return {};
}

} // namespace pelmor::tool
