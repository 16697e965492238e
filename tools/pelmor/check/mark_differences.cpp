// What differs between the marks of a translation's text and of its
// reference's, each check's difference as one phrase.
#include "check/marks.h"

#include "utf.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <string_view>

namespace pelmor::tool {

namespace {

std::string Joined(const std::vector<std::string> &differences) {
    std::string out;
    for (const std::string &difference : differences)
        out += (out.empty() ? "" : "; ") + difference;
    return out;
}

std::string ShownArgument(const Argument &argument) {
    return argument.written + " (" + argument.type + ")";
}

void CompareArguments(const char *noun, const std::map<int, Argument> &here,
                      const std::map<int, Argument> &there, std::vector<std::string> &out) {
    auto mine = here.begin();
    auto theirs = there.begin();
    while (mine != here.end() || theirs != there.end()) {
        if (theirs == there.end() || (mine != here.end() && mine->first < theirs->first)) {
            out.push_back(std::string(noun) + " " + std::to_string(mine->first) + " is " +
                          ShownArgument(mine->second) + " here and not in the reference");
            ++mine;
        } else if (mine == here.end() || theirs->first < mine->first) {
            out.push_back(std::string(noun) + " " + std::to_string(theirs->first) + " is " +
                          ShownArgument(theirs->second) + " in the reference and missing here");
            ++theirs;
        } else {
            if (mine->second.type != theirs->second.type)
                out.push_back(std::string(noun) + " " + std::to_string(mine->first) + " is " +
                              ShownArgument(mine->second) + " here, " +
                              ShownArgument(theirs->second) + " in the reference");
            ++mine;
            ++theirs;
        }
    }
}

void CompareBraces(const std::set<std::string> &here, const std::set<std::string> &there,
                   std::vector<std::string> &out) {
    for (const std::string &name : here) {
        if (there.count(name) == 0)
            out.push_back(name + " is not in the reference");
    }
    for (const std::string &name : there) {
        if (here.count(name) == 0)
            out.push_back(name + " of the reference is missing here");
    }
}

} // namespace

std::string DescribePlaceholderDifference(const TextMarks &here, const TextMarks &there) {
    std::vector<std::string> differences;
    if (!here.argumentsCut && !there.argumentsCut)
        CompareArguments("argument", here.printfArguments, there.printfArguments, differences);
    CompareArguments("insert", here.inserts, there.inserts, differences);
    if (!here.bracesCut && !there.bracesCut)
        CompareBraces(here.braces, there.braces, differences);
    if (here.countPointers != 0)
        differences.emplace_back("%n is printf's count pointer, which writes to memory: a "
                                 "translation may not hold it");
    return Joined(differences);
}

namespace {

std::string ShowLeading(const std::u16string &leading) {
    if (leading.empty())
        return "none";
    std::string out;
    for (std::size_t i = 0; i < leading.size(); ++i) {
        const char16_t c = leading[i];
        out += out.empty() ? "" : " ";
        if (c == '\\' || c == '%') {
            out += static_cast<char>(c);
            out += static_cast<char>(leading[++i]); // an escape's letter: n, t or r
        } else {
            out += c == ' ' ? "' '" : c == '\t' ? "'\\t'" : c == 0x00A0 ? "U+00A0" : "U+3000";
        }
    }
    return out;
}

constexpr const char *kOpenShown[kPairKinds] = {"(",  "[",  "{",  "«",  "‹",
                                                "「", "『", "〈", "《", "\""};
constexpr const char *kCloseShown[kPairKinds] = {")",  "]",  "}",  "»",  "›",
                                                 "」", "』", "〉", "》", "\""};

std::string ShowPairs(int kind, const PairCount &count) {
    if (kind == kDoubleQuotes)
        return std::to_string(count.open) + (count.open == 1 ? " double quote" : " double quotes");
    return std::to_string(count.open) + " " + kOpenShown[kind] + " and " +
           std::to_string(count.close) + " " + kCloseShown[kind];
}

bool PairsUp(int kind, const PairCount &count) {
    return kind == kDoubleQuotes ? count.open % 2 == 0 : count.open == count.close;
}

// What of there's keys is missing here and what of here's is not there,
// counting repeats: their indices, in text order.
void CompareKeys(const std::vector<std::string> &here, const std::vector<std::string> &there,
                 std::vector<std::size_t> &missing, std::vector<std::size_t> &extra) {
    const auto sorted = [](const std::vector<std::string> &keys) {
        std::vector<std::size_t> order(keys.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
        return order;
    };
    const std::vector<std::size_t> mine = sorted(here);
    const std::vector<std::size_t> theirs = sorted(there);
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < mine.size() || j < theirs.size()) {
        if (i == mine.size() || (j < theirs.size() && there[theirs[j]] < here[mine[i]]))
            missing.push_back(theirs[j++]);
        else if (j == theirs.size() || here[mine[i]] < there[theirs[j]])
            extra.push_back(mine[i++]);
        else
            ++i, ++j;
    }
    std::sort(missing.begin(), missing.end());
    std::sort(extra.begin(), extra.end());
}

std::string DescribeItems(const std::vector<std::string> &missing,
                          const std::vector<std::string> &extra) {
    std::vector<std::string> differences;
    const auto list = [](const std::vector<std::string> &items) {
        std::string out;
        for (const std::string &item : items)
            out += (out.empty() ? "" : ", ") + item;
        return out;
    };
    if (!missing.empty())
        differences.push_back(list(missing) + " of the reference " +
                              (missing.size() == 1 ? "is" : "are") + " missing here");
    if (!extra.empty())
        differences.push_back(list(extra) + (extra.size() == 1 ? " is" : " are") +
                              " here and not in the reference");
    return Joined(differences);
}

// Whether two numbers have the same digits, whatever separates their groups.
bool SameDigits(const std::string &a, const std::string &b) {
    std::size_t i = 0;
    std::size_t j = 0;
    for (;; ++i, ++j) {
        while (i < a.size() && a[i] == '.')
            ++i;
        while (j < b.size() && b[j] == '.')
            ++j;
        if (i == a.size() || j == b.size() || a[i] != b[j])
            return i == a.size() && j == b.size();
    }
}

// The groups of a number's digits, "1.000" to "1" and "000", added to groups.
void Split(const std::string &digits, std::vector<std::string> &groups) {
    for (std::size_t start = 0; start <= digits.size();) {
        const std::size_t end = std::min(digits.find('.', start), digits.size());
        groups.push_back(digits.substr(start, end - start));
        start = end + 1;
    }
}

// The groups of digits that numbers left over hold, each with how often.
using GroupPool = std::map<std::string, std::size_t>;

// Takes the groups of digits out of pool when it holds them all. It costs
// the number's own groups, not the pool's size, so that many numbers left
// over still take one pass.
bool TakeGroups(const std::string &digits, GroupPool &pool) {
    std::vector<std::string> groups;
    Split(digits, groups);
    GroupPool needed;
    for (std::string &group : groups)
        ++needed[std::move(group)];
    for (const auto &[group, count] : needed) {
        const auto held = pool.find(group);
        if (held == pool.end() || held->second < count)
            return false;
    }
    for (const auto &[group, count] : needed) {
        const auto held = pool.find(group);
        held->second -= count;
        if (held->second == 0)
            pool.erase(held);
    }
    return true;
}

template <class Item, class Shown>
std::vector<std::string> ShownAt(const std::vector<std::size_t> &indices,
                                 const std::vector<Item> &items, Shown shown) {
    std::vector<std::string> out;
    out.reserve(indices.size());
    for (const std::size_t i : indices)
        out.push_back(shown(items[i]));
    return out;
}

std::string AsIs(const std::string &item) {
    return item;
}

} // namespace

std::string DescribeLeadingDifference(const TextMarks &here, const TextMarks &there) {
    if (here.leadingCut || there.leadingCut || here.leading == there.leading)
        return {};
    return ShowLeading(here.leading) + " here, " + ShowLeading(there.leading) + " there";
}

// Brackets count kind by kind, opening and closing apart, so that a lost
// "[name]" or a lost ')' shows.
std::string DescribeBracketDifference(const TextMarks &here, const TextMarks &there) {
    std::vector<std::string> differences;
    for (int kind = 0; kind < kBracketKinds; ++kind) {
        const PairCount &mine = here.pairs[kind];
        const PairCount &theirs = there.pairs[kind];
        if (mine.open != theirs.open || mine.close != theirs.close)
            differences.push_back(ShowPairs(kind, mine) + " here, " + ShowPairs(kind, theirs) +
                                  " there");
    }
    return Joined(differences);
}

// Languages quote differently ("…", «…», „…“, 「…」), so a translation's
// quotes are only to pair up among themselves, where the reference's do: a
// reference that does not (a fragment, an inch sign) says nothing.
std::string DescribeQuoteDifference(const TextMarks &here, const TextMarks &there) {
    for (int kind = kBracketKinds; kind < kPairKinds; ++kind) {
        if (!PairsUp(kind, there.pairs[kind]))
            return {};
    }
    std::vector<std::string> differences;
    for (int kind = kBracketKinds; kind < kPairKinds; ++kind) {
        if (!PairsUp(kind, here.pairs[kind]))
            differences.push_back(ShowPairs(kind, here.pairs[kind]) + " here");
    }
    return Joined(differences);
}

// Numbers compare by their digits, whatever separates their groups, so that
// 1,000 is 1.000 and 1 000 and ١٠٠٠. Then a number's groups may stand apart
// or together in the other language (10:30 and "10 h 30", 12/31 and 31.12.),
// so those left over compare group by group. A number only of the
// translation ("24-hour" said otherwise) is no fault alone, but named when
// one of the reference's is missing. A value without a letter ("$0409",
// "1252", "8") is a setting of the language, such as its id, code page or
// font size, and differs by right.
std::string DescribeNumberDifference(const TextMarks &here, const TextMarks &there) {
    if (here.proseCut || there.proseCut)
        return {};
    if (there.numbers.empty() || !there.hasLetter ||
        std::equal(here.numbers.begin(), here.numbers.end(), there.numbers.begin(),
                   there.numbers.end(), [](const NumberMark &a, const NumberMark &b) {
                       return SameDigits(a.digits, b.digits);
                   }))
        return {};
    const auto joined = [](const std::vector<NumberMark> &numbers) {
        std::vector<std::string> keys;
        for (const NumberMark &number : numbers) {
            keys.push_back(number.digits);
            keys.back().erase(std::remove(keys.back().begin(), keys.back().end(), '.'),
                              keys.back().end());
        }
        return keys;
    };
    std::vector<std::size_t> leftThere, leftHere;
    CompareKeys(joined(here.numbers), joined(there.numbers), leftThere, leftHere);
    GroupPool groups; // of the numbers left here
    std::vector<std::string> split;
    for (const std::size_t i : leftHere) {
        split.clear();
        Split(here.numbers[i].digits, split);
        for (std::string &group : split)
            ++groups[std::move(group)];
    }
    std::vector<std::size_t> missing;
    for (const std::size_t i : leftThere) {
        if (!TakeGroups(there.numbers[i].digits, groups))
            missing.push_back(i);
    }
    if (missing.empty())
        return {};
    std::vector<std::size_t> extra; // whose groups no number of the reference took
    for (const std::size_t i : leftHere) {
        if (TakeGroups(here.numbers[i].digits, groups))
            extra.push_back(i);
    }
    const auto written = [](const NumberMark &number) { return number.written; };
    return DescribeItems(ShownAt(missing, there.numbers, written),
                         ShownAt(extra, here.numbers, written));
}

// Links compare exactly as written; one only of the translation (its own
// language's page) is named when one of the reference's is missing.
std::string DescribeLinkDifference(const TextMarks &here, const TextMarks &there) {
    if (here.proseCut || there.proseCut)
        return {};
    if (there.links.empty() || here.links == there.links)
        return {};
    std::vector<std::size_t> missing, extra;
    CompareKeys(here.links, there.links, missing, extra);
    if (missing.empty())
        return {};
    return DescribeItems(ShownAt(missing, there.links, AsIs), ShownAt(extra, here.links, AsIs));
}

// Tags compare by name and form, whatever their attributes, whose values
// (a title, an alt text) may be translated.
std::string DescribeTagDifference(const TextMarks &here, const TextMarks &there) {
    if (here.proseCut || there.proseCut)
        return {};
    if (here.tags == there.tags)
        return {};
    std::vector<std::size_t> missing, extra;
    CompareKeys(here.tags, there.tags, missing, extra);
    return DescribeItems(ShownAt(missing, there.tags, AsIs), ShownAt(extra, here.tags, AsIs));
}

// A word twice in a row is a slip where the reference has none; where it
// has one ("bye bye"), the translation may well have its own.
std::string DescribeRepeatedWord(const TextMarks &here, const TextMarks &there) {
    if (here.repeatedWord.empty() || !there.repeatedWord.empty())
        return {};
    return "'" + here.repeatedWord + "'";
}

} // namespace pelmor::tool
