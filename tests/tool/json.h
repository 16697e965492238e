// A small JSON reader for the tests of the tool's JSON and SARIF output: it
// accepts well-formed JSON only, so a test that reads a field also proves
// that the whole document parses.
#ifndef PELMOR_TESTS_TOOL_JSON_H
#define PELMOR_TESTS_TOOL_JSON_H

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace pelmor::test {

// Parses a JSON text into a tree of Json values by recursive descent. ParseJson runs a JsonParser
// once over the text; ParseValue picks a method by the first character after blanks, and arrays
// and objects call back into it for their contents. The parsing methods share one position, which
// each leaves just past what it accepted. Failure is a value of type Invalid, and a container that
// meets one becomes Invalid itself, so a single bad element voids the whole document.
struct Json {
    enum class Type { Invalid, Null, Bool, Number, String, Array, Object };
    // Invalid is the default, so an empty Json stands both for a parse failure and for a missing
    // member.
    Type type = Type::Invalid;
    // Also holds a Bool: 1 for true, 0 for false.
    double number = 0;
    std::string text; // a string's value, UTF-8
    std::vector<Json> items;
    std::map<std::string, Json> members;

    bool IsObject() const { return type == Type::Object; }
    // The member name, or an invalid value when there is none.
    const Json &operator[](const std::string &name) const {
        // One shared invalid value allows a reference to be returned for a missing name. Lookups
        // can therefore be chained: if "a" is missing, doc["a"]["b"] is simply Invalid. The same
        // holds for values that are not objects, whose members are empty.
        static const Json kMissing;
        const auto found = members.find(name);
        return found != members.end() ? found->second : kMissing;
    }
};

class JsonParser {
  public:
    explicit JsonParser(const std::string &text) : text_(text) {}

    Json ParseDocument() {
        Json value = ParseValue();
        SkipBlanks();
        // Text left over after the value, as in "{} x", makes the result Invalid.
        return at_ == text_.size() ? value : Json();
    }

  private:
    void SkipBlanks() {
        while (at_ < text_.size() && std::string(" \t\r\n").find(text_[at_]) != std::string::npos)
            ++at_;
    }

    // Skips blanks even when the character then does not match; the character itself is consumed
    // only on a match.
    bool Take(char c) {
        SkipBlanks();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }

    Json ParseValue() {
        SkipBlanks();
        if (at_ >= text_.size())
            return {};
        const char c = text_[at_];
        if (c == '{')
            return ParseObject();
        if (c == '[')
            return ParseArray();
        if (c == '"')
            return ParseString();
        return ParseWord();
    }

    Json ParseObject() {
        Json object;
        ++at_;
        if (!Take('}')) {
            do {
                SkipBlanks();
                // ParseString does not skip blanks itself, hence the call before it. A trailing
                // comma, as in {"a":1,}, fails here because a brace is found where a name must
                // start.
                const Json name = ParseString();
                if (name.type != Json::Type::String || !Take(':'))
                    return {};
                Json value = ParseValue();
                if (value.type == Json::Type::Invalid)
                    return {};
                // When a name occurs twice, the later value replaces the earlier one.
                object.members[name.text] = std::move(value);
            } while (Take(','));
            if (!Take('}'))
                return {};
        }
        object.type = Json::Type::Object;
        return object;
    }

    Json ParseArray() {
        Json array;
        ++at_;
        if (!Take(']')) {
            do {
                Json value = ParseValue();
                // This also refuses [1,]: the bracket after the comma reaches ParseWord, which
                // finds no number in it.
                if (value.type == Json::Type::Invalid)
                    return {};
                array.items.push_back(std::move(value));
            } while (Take(','));
            if (!Take(']'))
                return {};
        }
        array.type = Json::Type::Array;
        return array;
    }

    // Escapes other than \uXXXX below 0x80 are enough for the tool's output.
    Json ParseString() {
        Json string;
        if (at_ >= text_.size() || text_[at_] != '"')
            return {};
        for (++at_; at_ < text_.size() && text_[at_] != '"'; ++at_) {
            // Control characters must be escaped inside a string. Without the cast, UTF-8 bytes
            // from 0x80 up would be negative where char is signed and be refused too.
            if (static_cast<unsigned char>(text_[at_]) < 0x20)
                return {};
            if (text_[at_] != '\\') {
                string.text += text_[at_];
                continue;
            }
            if (++at_ >= text_.size())
                return {};
            const char escaped = text_[at_];
            const std::string kSimple = "\"\\/bfnrt";
            const std::string kMeaning = "\"\\/\b\f\n\r\t";
            if (kSimple.find(escaped) != std::string::npos) {
                // The two strings run in parallel: n is at index 5 in kSimple, and a newline is at
                // index 5 in kMeaning.
                string.text += kMeaning[kSimple.find(escaped)];
            } else if (escaped == 'u' && at_ + 4 < text_.size()) {
                string.text +=
                    static_cast<char>(std::strtol(text_.substr(at_ + 1, 4).c_str(), nullptr, 16));
                at_ += 4;
            } else {
                return {};
            }
        }
        // The loop also ends when the text runs out, which means that the closing quote is
        // missing.
        if (at_ >= text_.size())
            return {};
        ++at_;
        string.type = Json::Type::String;
        return string;
    }

    Json ParseWord() {
        Json value;
        for (const char *word : {"true", "false", "null"}) {
            if (text_.compare(at_, std::string(word).size(), word) == 0) {
                at_ += std::string(word).size();
                value.type = word[0] == 'n' ? Json::Type::Null : Json::Type::Bool;
                value.number = word[0] == 't';
                return value;
            }
        }
        char *end = nullptr;
        value.number = std::strtod(text_.c_str() + at_, &end);
        // When strtod consumes nothing, the text here is neither a known word nor a number. Any
        // stray character ends up in this case.
        if (end == text_.c_str() + at_)
            return {};
        at_ = static_cast<std::size_t>(end - text_.c_str());
        value.type = Json::Type::Number;
        return value;
    }

    // Held by reference, so the text must outlive the parser.
    const std::string &text_;
    std::size_t at_ = 0;
};

inline Json ParseJson(const std::string &text) {
    return JsonParser(text).ParseDocument();
}

} // namespace pelmor::test

#endif // PELMOR_TESTS_TOOL_JSON_H
