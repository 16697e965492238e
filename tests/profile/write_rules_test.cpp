// The write rules: each refused write names the rule it breaks, the same
// from the request check alone and from the edit planner, which adds the
// rules that depend on the file.
#include "profile/edit.h"
#include "profile/write_rules.h"
#include "support/text.h"

#include <gtest/gtest.h>

#include <string>

namespace pelmor::profile {
namespace {

// The BOM marks the bytes as UTF-16; without it they would be read as UTF-8. A single character
// appended to the result gives a file that ends in half a unit.
std::string Utf16Le(const std::string &ascii) {
    return "\xFF\xFE" + test::Utf16Bytes(ascii);
}

TEST(WriteRules, EachRefusedWriteNamesItsRule) {
    const std::string utf8 = "[s]\nk=old\n";
    // UTF-8 has no form for an unpaired surrogate, while a UTF-16 file can store the unit as it
    // is, so the same value is refused in one and accepted in the other. The table keeps pointers
    // into this string.
    const std::u16string lone = {u'a', 0xD800, u'b'};
    struct Case {
        const char *name;
        std::string file;
        const char16_t *section;
        const char16_t *key;
        const char16_t *value;
        WriteRefusal why;
    };
    // The odd-byte rows show why the file matters as well as the request. Text added after a lone
    // '=' byte would shift every later pair: 3D followed by 76 00 for 'v' would read as the unit
    // 0x763D and leave a stray 00. A null key with a null value deletes the section, and its name
    // is still checked for line breaks.
    const Case cases[] = {
        {"a plain write", utf8, u"s", u"k", u"v", WriteRefusal::None},
        {"a value with outer blanks is quoted, not refused", utf8, u"s", u"k", u" v ",
         WriteRefusal::None},
        {"no section", utf8, nullptr, u"k", u"v", WriteRefusal::NoSection},
        {"LF in a value", utf8, u"s", u"k", u"a\nb", WriteRefusal::LineBreak},
        {"CR in a key", utf8, u"s", u"a\rb", u"v", WriteRefusal::LineBreak},
        {"line break in a section", utf8, u"a]\r\n[b", u"k", u"v", WriteRefusal::LineBreak},
        {"line break in a section that is deleted", utf8, u"a\nb", nullptr, nullptr,
         WriteRefusal::LineBreak},
        {"'=' in a key", utf8, u"s", u"a=b", u"v", WriteRefusal::EqualsInKey},
        {"key that reads as a header", utf8, u"s", u"[x]", u"v", WriteRefusal::KeyStartsLikeLine},
        {"key that reads as a comment", utf8, u"s", u";x", u"v", WriteRefusal::KeyStartsLikeLine},
        {"key with outer blanks", utf8, u"s", u"k ", u"v", WriteRefusal::OuterBlank},
        {"section with outer blanks", utf8, u"\ts", u"k", u"v", WriteRefusal::OuterBlank},
        {"lone surrogate in a UTF-8 file", utf8, u"s", u"k", lone.c_str(),
         WriteRefusal::LoneSurrogate},
        {"lone surrogate in a new key of a UTF-8 file", utf8, u"s", lone.c_str(), u"v",
         WriteRefusal::LoneSurrogate},
        {"lone surrogate in a UTF-16 file", Utf16Le("[s]\nk=1\n"), u"s", u"k", lone.c_str(),
         WriteRefusal::None},
        {"a value after a '=' that is an odd final byte of UTF-16", Utf16Le("[s]\nk") + "=", u"s",
         u"k", u"v", WriteRefusal::OddByte},
        {"text after an odd final byte of UTF-16", Utf16Le("[s]\nk=") + "1", u"s", u"j", u"v",
         WriteRefusal::OddByte},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new Change for each row keeps the refusal of an earlier row from passing as this
        // one's.
        Change change;
        const EditResult result = EditProfile(&c.file, c.section, c.key, c.value, change);
        // Every accepted row sets k to a value other than the one in the file, so the result has
        // to be Changed.
        EXPECT_EQ(c.why == WriteRefusal::None ? EditResult::Changed : EditResult::Refused, result);
        EXPECT_EQ(c.why, change.refusal);
        if (c.why != WriteRefusal::None) {
            EXPECT_STRNE("", WriteRefusalText(c.why));
        }
    }
}

// Every service reads names its own way; only the engine's reader, which
// matches the names asked for as given, needs names without outer blanks.
TEST(WriteRules, OuterBlanksAreTheEnginesRuleOnly) {
    struct Case {
        const char16_t *section;
        const char16_t *key;
        WriteRefusal any;
        WriteRefusal engine;
    };
    // A key can break two rules at once. For " [k" the engine's rules report the outer blank
    // first, while the rules for any service skip the blank and then find '[' at the start. The
    // last row shows that '[' and ';' matter only as the first character.
    const Case cases[] = {
        {u"s", u" k", WriteRefusal::None, WriteRefusal::OuterBlank},
        {u"s ", u"k", WriteRefusal::None, WriteRefusal::OuterBlank},
        {u"s", u" [k", WriteRefusal::KeyStartsLikeLine, WriteRefusal::OuterBlank},
        {u"s", u"\t;k", WriteRefusal::KeyStartsLikeLine, WriteRefusal::OuterBlank},
        {u"s", u"k[;", WriteRefusal::None, WriteRefusal::None},
    };
    for (const Case &c : cases) {
        // RequestRefusal gets no file, so these answers depend on the names, the value and the
        // chosen rules alone.
        EXPECT_EQ(c.any, RequestRefusal(c.section, c.key, u"v", NameRules::AnyService));
        EXPECT_EQ(c.engine, RequestRefusal(c.section, c.key, u"v", NameRules::Engine));
    }
}

} // namespace
} // namespace pelmor::profile
