// The reference's own gaps are not the translation's faults: a key that the
// reference holds empty is not missing, an empty entry is an error only where
// the reference has the key with text, and a key that only the translation
// has is extra, not also empty. Each case runs the built program.
#include "tool/tool_harness.h"

#include <gtest/gtest.h>

#include <string>

namespace pelmor::tool {
namespace {

using namespace test;

TEST(ToolReferenceGaps, OnlyTheTranslationsOwnGapsAreReported) {
    const TempDir dir;
    // Reserved and the whole of [Spare] are empty in the reference; Help is
    // emptied and Later dropped by the translation, which adds Own empty.
    WriteAll(dir.path() / "en.ini",
             "[Messages]\nTitle=Setup\nReserved=\nHelp=Help\nLater=Later\n[Spare]\nA=\n");
    WriteAll(dir.path() / "de.ini", "[Messages]\nTitle=Installation\nHelp=\nOwn=\n");
    WriteAll(dir.path() / "solo.ini", kIndex + "Help=\n");
    RunCases(
        dir.path().string(),
        {
            {{"check", "de.ini", "--reference", "en.ini", "--statistics", "--disable", "no-index"},
             1,
             "de.ini:1:1: error: [Messages] lacks text Later, which the reference has "
             "(en.ini:5) [key-missing]\n"
             "de.ini:3:6: error: text Help is empty: the library reads an empty entry as "
             "missing [empty-value]\n"
             "de.ini:4:1: warning: text Own is not in the reference's [Messages] "
             "[key-extra]\n"
             "de.ini: 2 errors, 1 warning\n",
             "de.ini: 1 translated, 1 untranslated, 0 unchanged, 1 missing, 1 extra\n"},
            // Without a reference an empty entry is still an error.
            {{"check", "solo.ini"},
             1,
             "solo.ini:10:6: error: text Help is empty: the library reads an empty entry as "
             "missing [empty-value]\n"
             "solo.ini: 1 error, 0 warnings\n",
             ""},
        });
}

} // namespace
} // namespace pelmor::tool
