// Every check on one resource file, with or without a reference.
#ifndef PELMOR_TOOL_CHECK_CHECKS_H
#define PELMOR_TOOL_CHECK_CHECKS_H

#include "check/document.h"
#include "check/messages.h"
#include "check/placeholders.h"

#include <map>
#include <optional>
#include <set>
#include <string>

namespace pelmor::tool {

// The platform whose profile service is to read the file (--target): what
// Windows reads otherwise than the library on Linux is an error for Windows.
enum class Target { Linux, Windows };

struct CheckOptions {
    const Document *reference = nullptr; // Null: no comparison.
    Target target = Target::Linux;
    // The files follow a reference without an index section, so none is
    // expected of them either (set for the reference itself too).
    bool plainIni = false;
    PlaceholderStyles styles;
    std::optional<std::string> base; // Joined to file entries as the library joins.
    std::set<std::string> disabled;  // Ids of the checks turned off.
    // Checks whose findings have another severity than their rule's, by id.
    std::map<std::string, Severity> severities;
};

// Every check on one file, its messages in line order.
MessageList CheckDocument(const Document &document, const CheckOptions &options);

} // namespace pelmor::tool

#endif // PELMOR_TOOL_CHECK_CHECKS_H
