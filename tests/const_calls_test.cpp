// A host that passes const strings and wide literals, as most hosts write
// them: every member takes them with no cast, reaches the same exported
// member, and a null argument still picks that member. This file is
// compiled with -Wwrite-strings -Werror, so a literal that would bind to a
// non-const parameter fails the build.
#include "pelmor.h"
#include "support/resource_file.h"
#include "support/text.h"

#include <gtest/gtest.h>

#include <string>

// A literal of the interface's own units.
#if defined(_WIN32)
#define PELMOR_TEST_TEXT(text) L##text
#else
#define PELMOR_TEST_TEXT(text) u##text
#endif

namespace pelmor {
namespace {

using test::T;
using test::Text;
using test::U8;

std::string Taken(CPelmor &resources, PelmorChar *block) {
    if (block == nullptr)
        return "(null)";
    std::string text = U8(block);
    const PelmorChar *readOnly = block;
    resources.ReleaseString(readOnly);
    return text;
}

TEST(ConstCalls, LiteralsAndConstStringsReachEveryMember) {
    test::ResourceDir dir;
    const Text file = dir.Write("res.ini", "[INFO]\nMAIN_STRING_TABLE=TEXTS\n"
                                           "MAIN_BITMAP_TABLE=BITMAPS\nMAIN_ICON_TABLE=ICONS\n"
                                           "MAIN_FILE_TABLE=FILES\n[TEXTS]\nTITLE=Pelmor example\n"
                                           "[BITMAPS]\nLOGO=logo.bmp\n[ICONS]\nAPP=app.ico\n"
                                           "[FILES]\nHELP=help.txt\n");
    CPelmor resources;
    ASSERT_EQ(1, resources.SetResFilePath(file.c_str()));
    ASSERT_EQ(1, resources.SetResRelativePath(PELMOR_TEST_TEXT("skin/")));

    EXPECT_EQ("Pelmor example",
              Taken(resources, resources.LoadStringW(nullptr, PELMOR_TEST_TEXT("TITLE"))));
    EXPECT_EQ("Pelmor example", Taken(resources, resources.LoadStringW(PELMOR_TEST_TEXT("TEXTS"),
                                                                       PELMOR_TEST_TEXT("TITLE"))));
    EXPECT_EQ("skin/logo.bmp",
              Taken(resources, resources.LoadBitmapW(nullptr, PELMOR_TEST_TEXT("LOGO"))));
    EXPECT_EQ("skin/app.ico",
              Taken(resources, resources.LoadIconW(nullptr, PELMOR_TEST_TEXT("APP"))));
    EXPECT_EQ("skin/help.txt",
              Taken(resources, resources.LoadFileRes(nullptr, PELMOR_TEST_TEXT("HELP"))));

    EXPECT_NE(0,
              resources.SaveString(nullptr, PELMOR_TEST_TEXT("STATUS"), PELMOR_TEST_TEXT("saved")));
    EXPECT_EQ("saved",
              Taken(resources, resources.LoadStringW(nullptr, PELMOR_TEST_TEXT("STATUS"))));

    // A modifiable table with a literal key, and a literal table with a
    // modifiable key: each mix finds one member to call.
    Text table = T("TEXTS");
    Text key = T("TITLE");
    EXPECT_EQ("Pelmor example",
              Taken(resources, resources.LoadStringW(table.data(), PELMOR_TEST_TEXT("TITLE"))));
    EXPECT_EQ("Pelmor example",
              Taken(resources, resources.LoadStringW(PELMOR_TEST_TEXT("TEXTS"), key.data())));
}

TEST(ConstCalls, NullStillReachesTheExportedMembers) {
    CPelmor resources;
    EXPECT_EQ(0, resources.SetResFilePath(nullptr));
    EXPECT_EQ(0, resources.SetResRelativePath(0));
    resources.ReleaseString(nullptr); // nothing recorded: does nothing
    EXPECT_EQ(nullptr, resources.LoadStringW(nullptr, nullptr));
}

TEST(ConstCalls, VersionMacrosAgree) {
    const std::string joined =
        std::to_string(PELMOR_VERSION_MAJOR) + "." + std::to_string(PELMOR_VERSION_MINOR) + "." +
        std::to_string(PELMOR_VERSION_PATCH) + "." + std::to_string(PELMOR_VERSION_BUILD);
    EXPECT_EQ(joined, PELMOR_VERSION_STRING);
#if PELMOR_VERSION_MAJOR < 4
#error "the version macros must be usable in #if"
#endif
}

} // namespace
} // namespace pelmor
