// The check's report as one self-contained HTML page, for the people who
// review a translation: a summary, then each finding with the reference's
// text beside the translation's and the marks that differ highlighted.
#ifndef PELMOR_TOOL_COMMANDS_CHECK_HTML_H
#define PELMOR_TOOL_COMMANDS_CHECK_HTML_H

#include "check/comparison.h"
#include "check/document.h"
#include "check/messages.h"
#include "check/placeholders.h"

#include <string>
#include <string_view>
#include <vector>

namespace pelmor::tool {

// One checked file, as the check command holds it while it prints.
struct HtmlFile {
    const Document *document = nullptr;
    const MessageList *messages = nullptr;
    const Document *reference = nullptr;    // Null: the file was not compared.
    const Statistics *statistics = nullptr; // Null without --statistics.
};

// A file that could not be read, with the reason.
struct HtmlUnreadable {
    std::string path, reason;
};

struct HtmlReport {
    std::vector<HtmlFile> files;
    std::vector<HtmlUnreadable> unreadable;
    PlaceholderStyles styles;
};

// Prints the page to standard output, one finding at a time, so that the
// page grows with the findings and the memory does not.
void PrintHtmlReport(const HtmlReport &report);

// Text for HTML: control characters shown as escapes as the text report
// shows them, bytes that are no UTF-8 as U+FFFD, and & < > " ' as
// character references, so that no value can open an element.
std::string EscapeHtml(std::string_view text);

// The SHA-256 of bytes in base64, as a Content-Security-Policy source names
// an inline style or script by its hash.
std::string Sha256Base64(std::string_view bytes);

} // namespace pelmor::tool

#endif // PELMOR_TOOL_COMMANDS_CHECK_HTML_H
