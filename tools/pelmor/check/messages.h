// The checks' rules and the messages they produce on a file.
#ifndef PELMOR_TOOL_CHECK_MESSAGES_H
#define PELMOR_TOOL_CHECK_MESSAGES_H

#include "spill_file.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace pelmor::tool {

enum class Severity { Note, Warning, Error };
// "note", "warning" or "error", as messages name it.
const char *SeverityName(Severity severity);

// One check: its id (in messages, --disable and ignore comments), the
// severity of what it finds, and what it looks for.
struct Rule {
    const char *id;
    Severity severity;
    const char *summary;
};

// Every check, in the order of the help text.
const std::vector<Rule> &Rules();
// The check of this id, or null.
const Rule *FindRule(const std::string &id);

struct Message {
    std::uint32_t line = 0;
    std::size_t column = 0;
    const Rule *rule = nullptr;
    std::string text;
    // The severity where the check's options set another than the rule's.
    std::optional<Severity> raised;

    Severity severity() const { return raised.value_or(rule->severity); }
};

// The messages of one file. A file can hold a finding on every line, and a
// message's text is longer than most lines: so the list keeps a small
// record per message and the texts in one block, and the texts beyond a
// budget in a temporary file (where one can be made), so that check needs a
// few times the file's size and no more. Reading a message gives a copy.
class MessageList {
  public:
    static constexpr std::size_t kTextsInMemory = std::size_t(32) << 20; // the largest budget
    static constexpr std::size_t kTextsAlwaysInMemory = std::size_t(1) << 20;

    // Keeps texts up to textsInMemory bytes in memory.
    explicit MessageList(std::size_t textsInMemory = kTextsInMemory)
        : textsInMemory_(textsInMemory) {}
    // The budget for the messages of a file of fileSize bytes: an eighth of
    // it, within the two bounds above.
    static std::size_t BudgetFor(std::size_t fileSize) {
        return std::min(kTextsInMemory, std::max(kTextsAlwaysInMemory, fileSize / 8));
    }

    void Add(std::uint32_t line, std::size_t column, const Rule *rule, const std::string &text,
             std::optional<Severity> raised = std::nullopt);
    // Puts the messages in line and column order, those of one place in the
    // order they were added.
    void Sort();

    std::size_t size() const { return records_.size(); }
    bool empty() const { return records_.empty(); }
    Message operator[](std::size_t index) const;

    class Iterator {
      public:
        Iterator(const MessageList &list, std::size_t index) : list_(&list), index_(index) {}
        Message operator*() const { return (*list_)[index_]; }
        Iterator &operator++() {
            ++index_;
            return *this;
        }
        bool operator!=(const Iterator &other) const { return index_ != other.index_; }

      private:
        const MessageList *list_;
        std::size_t index_;
    };
    Iterator begin() const { return {*this, 0}; }
    Iterator end() const { return {*this, size()}; }

  private:
    // What is needed only to print a message, its rule and severity, is
    // kept with its text, so that a record takes 12 bytes.
    struct Record {
        std::uint32_t line; // Its top bit set: the text is in the spill file.
        std::uint32_t column;
        std::uint32_t text; // Its offset in texts_ or the file, in kTextAlign units.
    };
    static constexpr std::size_t kTextAlign = 4;
    std::deque<Record> records_; // As added: a deque grows without copying.
    std::size_t textsInMemory_;
    std::string texts_;
    SpillFile spill_;
    bool spilling_ = false; // once a text went to the file, every later one does
    bool spillFailed_ = false;
};

} // namespace pelmor::tool

#endif // PELMOR_TOOL_CHECK_MESSAGES_H
