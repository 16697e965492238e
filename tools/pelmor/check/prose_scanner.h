// The scanner of a text's prose: brackets, quotes, numbers, links, tags and
// repeated words, outside its placeholders.
#ifndef PELMOR_TOOL_CHECK_PROSE_SCANNER_H
#define PELMOR_TOOL_CHECK_PROSE_SCANNER_H

#include "check/marks.h"

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace pelmor::tool {

// The marks of a text's prose, fed by MarkFinder one character at a time:
// Plain for a character of the prose, Break where a placeholder stands, and
// MarkupAt first at every character outside a link or tag.
class ProseScanner {
  public:
    ProseScanner(const std::u16string &text, TextMarks &marks) : text_(text), marks_(marks) {}

    // The end of the link or tag that starts at i (an e-mail address: that
    // holds i), or 0.
    std::size_t MarkupAt(std::size_t i, std::size_t plainFrom);

    // A character of the prose at i.
    void Plain(std::size_t i);
    // A placeholder or escape at i, which ends a number and a word.
    void Break(std::size_t i);

  private:
    static constexpr std::size_t kNone = std::u16string::npos;

    // Whether the separator at i stands between two groups of one number.
    bool JoinsGroups(std::size_t i) const;

    // Whether a list of kept marks has room for one more; else the marks
    // are cut.
    bool RoomFor(std::size_t kept);

    void EndNumber();

    // Ends the run of letters and digits that ends before i; a run of
    // letters alone is a word, and the same word again, in the same case,
    // after blanks alone is a repetition: "Sie sie" and "Bye bye" are two
    // words of a sentence, and a slip repeats what it just typed.
    void EndToken(std::size_t i);

    // The words that languages write twice by their grammar: the German
    // article after a relative pronoun ("die die Datei braucht"), French
    // reflexives ("nous nous"), Dutch "dat dat", the Czech, Slovak, Slovene
    // and Croatian "je je" (is, then them), English "that that" and "had
    // had".
    static bool IsGrammaticalDouble(std::u16string_view word);

    // Whether the text is in a language that doubles words by its grammar
    // (Vietnamese "luôn luôn", "từ từ"), known by its letters: then no
    // doubled word is a slip. Asked once per text, on its first double.
    bool Reduplicates();

    void CountPair(std::size_t i);

    // Round brackets that hold no words of the text but are a way of
    // writing: the East Asian accelerator "ファイル(&F)" and an ending
    // "file(s)", "Datei(en)", "을(를)", which a language without it leaves
    // out. Not in the ideographic and kana scripts, where one to three
    // letters in brackets are a word ("安装（推荐）"). The position of the
    // closing one, or 0.
    std::size_t LeftOutPairClose(std::size_t i) const;

    // "<b>", "</b>", "<br/>", "<a href=...>": the end of the tag at i, or 0.
    std::size_t TagAt(std::size_t at);

    // The '>' that ends a tag whose name ends before i, past quoted values,
    // and whether it has attributes; kNone when there is none.
    std::size_t TagEnd(std::size_t i, bool &attributes) const;

    // An attribute's text may be translated, but a URL in it (href, src) is
    // a link like any other.
    void FindAttributeUrls(std::size_t begin, std::size_t end);

    // Whether a closing tag of name follows from.
    bool IsClosedAfter(std::u16string_view name, std::size_t from);

    // A URL from its scheme, or from "www.", to the first character that no
    // URL holds, without the punctuation of the sentence after it.
    std::size_t UrlAt(std::size_t at);

    // An e-mail address around the '@' at at: a local part after plainFrom,
    // a domain with a dot and a final label of two letters or more.
    std::size_t MailAt(std::size_t at, std::size_t plainFrom);

    const std::u16string &text_;
    TextMarks &marks_;
    std::size_t number_ = kNone; // Where the number being read starts.
    std::size_t numberEnd_ = 0;
    std::string digits_;
    std::size_t groupLength_ = 0;
    std::size_t token_ = kNone; // Where the run of letters and digits being read starts.
    bool tokenIsWord_ = true;
    std::size_t word_ = kNone; // The last word, while only blanks follow it.
    std::size_t wordEnd_ = 0;
    std::size_t leftOutClose_ = kNone;
    bool reduplicationKnown_ = false;
    bool reduplicates_ = false;
    // Where the last closing tag of each name stands, once a tag asks.
    std::map<std::u16string_view, std::size_t> lastCloses_;
    bool closesFound_ = false;
};

} // namespace pelmor::tool

#endif // PELMOR_TOOL_CHECK_PROSE_SCANNER_H
