// The merge and init commands end to end: what merge adds and the bytes it
// keeps, links, permissions and busy writers, and the files init makes. Each
// case runs the built program through the harness; the busy writers write
// through the library in child processes.
#include "pelmor.h"
#include "tool/tool_harness.h"
#include "utf.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

namespace pelmor::tool {
namespace {

// The harness of tool_harness.h: RunTool, RunCases, Scratch, ReadAll,
// WriteAll and the fixture folders.
using namespace test;

// One fixture before and after the merge: a dry run changes nothing, the
// merge gives the after file byte for byte, and then nothing is missing. The
// reference is the fixture's NAME.reference where it has one, else the
// example's en.ini.
void ExpectMergedLikeTheFixture(const std::string &dir, const std::string &name) {
    const std::string own = kFixtures + "/merge/" + name + ".reference";
    const std::string reference = fs::exists(own) ? own : kExamples + "/en.ini";
    const std::string before = kFixtures + "/merge/" + name + ".ini";
    const std::string file = (fs::path(dir) / (name + "-translation.ini")).string();
    fs::copy_file(before, file);
    const Result dryRun = RunTool(dir, {"merge", file, "--reference", reference, "--dry-run"});
    EXPECT_EQ(1, dryRun.exit) << name;
    EXPECT_NE(std::string::npos, dryRun.out.find(": would add text TITLE to ")) << dryRun.out;
    EXPECT_EQ(ReadAll(before), ReadAll(file)) << name;

    const Result merge = RunTool(dir, {"merge", file, "--reference", reference});
    EXPECT_EQ(0, merge.exit) << merge.err;
    EXPECT_EQ(ReadAll(kFixtures + "/merge/" + name + ".merged"), ReadAll(file)) << name;
    // Merged, the translation lacks nothing: check finds only untranslated texts.
    const Result check =
        RunTool(dir, {"check", file, "--reference", reference, "--disable", "same-as-reference"});
    EXPECT_EQ(0, check.exit) << check.out;
    const Result again = RunTool(dir, {"merge", file, "--reference", reference, "--dry-run"});
    EXPECT_EQ(0, again.exit) << again.out;
    EXPECT_EQ("", again.out);
}

// merge adds what the translation lacks and keeps every other byte: the
// fixtures hold each file before and after, in UTF-8 with CRLF and without a
// final line end, and in UTF-16LE with BOM.
TEST(ToolMerge, AddsTheMissingKeysAndKeepsEveryOtherByte) {
    Scratch scratch;
    ExpectMergedLikeTheFixture(scratch.dir(), "fr");
    ExpectMergedLikeTheFixture(scratch.dir(), "de");
}

// New lines take the line end of most of the file's lines, as every write of
// the profile service does, not that of its first line; in a file of CRs the
// line before an LF ends in CRLF, so that the LF still ends a blank line.
TEST(ToolMerge, NewLinesTakeTheMostCommonLineEnd) {
    Scratch scratch;
    ExpectMergedLikeTheFixture(scratch.dir(), "line-ends");
    ExpectMergedLikeTheFixture(scratch.dir(), "cr-line-ends");
}

// A key that opens a group in the reference goes below the translation's
// blank line and comment of that group, not above them at the end of the
// group before; a group that the translation lacks comes with the
// reference's blank line and comment, in the translation's encoding and
// line end; an ignore comment stays with the entry it stood above.
TEST(ToolMerge, KeepsTheReferencesGrouping) {
    Scratch scratch;
    ExpectMergedLikeTheFixture(scratch.dir(), "grouping");
    const std::string file = scratch.dir() + "/grouping-translation.ini";
    const Result check =
        RunTool(scratch.dir(), {"check", file, "--reference",
                                kFixtures + "/merge/grouping.reference", "--disable", "utf8-bom"});
    EXPECT_NE(std::string::npos, check.out.find(" text ABOUT is the same as in the reference"))
        << check.out;
    EXPECT_EQ(std::string::npos, check.out.find("BUTTON_OK")) << check.out;

    // A new translation has every group of the reference: it is the
    // reference but for the comment above its index.
    const std::string reference = ReadAll(kFixtures + "/merge/grouping.reference");
    const Result created = RunTool(scratch.dir(), {"merge", "new.ini", "--reference",
                                                   kFixtures + "/merge/grouping.reference"});
    EXPECT_EQ(0, created.exit) << created.err;
    EXPECT_EQ(reference.substr(reference.find("[INFO]")), ReadAll(scratch / "new.ini"));
}

// A table that the translation lacks goes after every line that the merge
// puts at the file's end, so that those stay in the table they belong to.
TEST(ToolMerge, NewTablesFollowTheLinesAddedAtTheEnd) {
    Scratch scratch;
    WriteAll(scratch / "t.ini", "[INFO]\nMAIN_STRING_TABLE=T\nMAIN_BITMAP_TABLE=B\n"
                                "MAIN_ICON_TABLE=ICONS\nMAIN_FILE_TABLE=FILES\n\n"
                                "[ICONS]\nAPP=app.ico\n\n[FILES]\nHELP=help.txt\n\n[B]");
    const Result merge = RunTool(scratch.dir(), {"merge", "t.ini", "--reference", "en.ini"});
    EXPECT_EQ(0, merge.exit) << merge.err;
    EXPECT_EQ("[INFO]\nMAIN_STRING_TABLE=T\nMAIN_BITMAP_TABLE=B\nMAIN_ICON_TABLE=ICONS\n"
              "MAIN_FILE_TABLE=FILES\n\n[ICONS]\nAPP=app.ico\n\n[FILES]\nHELP=help.txt\n\n[B]\n"
              "LOGO=logo.bmp\n\n[T]\nTITLE=Pelmor example\nGREETING=Hello, %s!\n"
              "FILES_FOUND=%d files found in %s.\nDISK_FREE=%5.2f MB free (%d%%)\n"
              "PROGRESS=%1 of %2 done\nABOUT=About {0}, version {1}\nMENU_FILE=&File\n"
              "MENU_OPEN=&Open...\nMENU_SAVE=&Save\nMENU_EXIT=E&xit\n",
              ReadAll(scratch / "t.ini"));
}

TEST(ToolMerge, CreatesAMissingTranslationInTheReferenceEncoding) {
    Scratch scratch;
    RunCases(scratch.dir(),
             {
                 {{"merge", "fr.ini", "--reference", "de.ini"},
                  0,
                  "fr.ini: added the index section [INFO] (de.ini:3)\n"
                  "fr.ini: added the table [TEXTE] with 9 entries (de.ini:9)\n"
                  "fr.ini: added the table [BILDER] with 1 entry (de.ini:20)\n"
                  "fr.ini: added the table [SYMBOLE] with 1 entry (de.ini:23)\n"
                  "fr.ini: added the table [DATEIEN] with 1 entry (de.ini:26)\n",
                  ""},
                 {{"text", "GREETING", "--res", "fr.ini"}, 0, "Hallo, %s!\n", ""},
                 {{"merge", "es.ini", "--reference", "en.ini", "--dry-run"},
                  1,
                  "es.ini: would add the index section [INFO] (en.ini:3)\n"
                  "es.ini: would add the table [TEXTS] with 10 entries (en.ini:9)\n"
                  "es.ini: would add the table [BITMAPS] with 1 entry (en.ini:21)\n"
                  "es.ini: would add the table [ICONS] with 1 entry (en.ini:24)\n"
                  "es.ini: would add the table [FILES] with 1 entry (en.ini:27)\n",
                  ""},
                 {{"merge", "fr.ini"}, 2, "", "pelmor: merge: --reference REF is required\n"},
                 {{"merge", "-", "--reference", "en.ini"},
                  2,
                  "",
                  "pelmor: merge: the translation is written back, so it must be a file, not "
                  "'-'\n"},
             });
    EXPECT_EQ(
        0u,
        ReadAll(scratch / "fr.ini").find(std::string("\xFF\xFE[\0I\0N\0F\0O\0]\0\r\0\n\0", 18)));
    EXPECT_FALSE(fs::exists(scratch / "es.ini"));
}

// What the merge would add that is read back otherwise leaves the file as
// it is: lines after half a UTF-16 unit, read a byte out of step, a key that
// only a NUL kept from being a comment, and a key of '#' in a file without a
// header. A second merge finds nothing
// more to add than the first added.
TEST(ToolMerge, RefusesWhatWouldBeReadOtherwise) {
    Scratch scratch;
    const std::string utf16 = std::string("\xFF\xFE[\0T\0]\0\n\0A\0=\0\x31\0\n\0", 18);
    WriteAll(scratch / "ref.ini", "[T]\nA=1\n[U]\nB=2\n");
    WriteAll(scratch / "odd.ini", utf16 + "x");
    WriteAll(scratch / "even.ini", utf16);
    WriteAll(scratch / "nul.ini", std::string("[T]\nA=1\n\0;B=2\n", 14));
    WriteAll(scratch / "hash.ini", "#A=1\n[]\n");
    const std::string refused = "pelmor: note: the reference ref.ini has no index section [INFO]: "
                                "each of its sections is merged into the section of the same "
                                "name [no-index]\n";
    RunCases(scratch.dir(),
             {
                 {{"merge", "odd.ini", "--reference", "ref.ini"},
                  1,
                  "",
                  refused + "pelmor: error: the file ends in half a UTF-16 unit, after which "
                            "what is added would be misread; nothing was changed\n"},
                 {{"merge", "even.ini", "--reference", "ref.ini"},
                  0,
                  "even.ini: added the section [U] with 1 entry (ref.ini:3)\n",
                  refused},
                 {{"merge", "even.ini", "--reference", "ref.ini", "--dry-run"}, 0, "", refused},
                 {{"merge", "even.ini", "--reference", "nul.ini"},
                  1,
                  "",
                  "pelmor: note: the reference nul.ini has no index section [INFO]: each of its "
                  "sections is merged into the section of the same name [no-index]\n"
                  "pelmor: error: the key ;B of nul.ini would be read as a comment or a section "
                  "header here; nothing was changed\n"},
                 // A file without a header takes a line of '#' for a comment.
                 {{"merge", "new.ini", "--reference", "hash.ini"},
                  1,
                  "",
                  "pelmor: note: the reference hash.ini has no index section [INFO]: each of its "
                  "sections is merged into the section of the same name [no-index]\n"
                  "pelmor: error: the key #A of hash.ini would be read as a comment here, in a "
                  "file without a section header; nothing was changed\n"},
             });
    EXPECT_EQ(utf16 + "x", ReadAll(scratch / "odd.ini"));
}

// A name is written as it is read, without its NULs, where it then reads
// back as itself; where a NUL kept a blank from the edge of a name, the name
// written would read as another, so the merge is refused rather than add it
// on every run.
TEST(ToolMerge, WritesNamesHoldingANulOnlyWhereTheyReadBackAlike) {
    Scratch scratch;
    WriteAll(scratch / "mine.ini", "[INFO]\nMAIN_STRING_TABLE=T\n[T]\nA=1\n");
    const std::string index = "[INFO]\nMAIN_STRING_TABLE=T\n[T]\nA=1\n";
    WriteAll(scratch / "inner.ini", index + std::string("B\0 C=2\n", 7));
    WriteAll(scratch / "leading.ini", index + std::string("\0\tB=2\n", 6));
    WriteAll(scratch / "trailing.ini", index + std::string("B \0=2\n", 6));
    WriteAll(scratch / "section.ini", index + std::string("[\0 U]\nB=2\n", 10));
    WriteAll(scratch / "own-index.ini", std::string("[INFO]\nMAIN_STRING_TABLE=\0 T\n", 29));
    const std::string unchanged = "; nothing was changed\n";
    RunCases(
        scratch.dir(),
        {
            {{"merge", "mine.ini", "--reference", "leading.ini"},
             1,
             "",
             "pelmor: error: the key \\x09B of leading.ini would be read as the key B here" +
                 unchanged},
            {{"merge", "mine.ini", "--reference", "trailing.ini"},
             1,
             "",
             "pelmor: error: the key B  of trailing.ini would be read as the key B here" +
                 unchanged},
            {{"merge", "mine.ini", "--reference", "section.ini"},
             1,
             "",
             "pelmor: error: the section [ U] would be read as the section [U] here" + unchanged},
            {{"merge", "own-index.ini", "--reference", "inner.ini"},
             1,
             "",
             "pelmor: error: the section [ T] would be read as the section [T] here" + unchanged},
            {{"merge", "mine.ini", "--reference", "inner.ini"},
             0,
             "mine.ini: added text B C to [T] (inner.ini:5)\n",
             ""},
            {{"merge", "mine.ini", "--reference", "inner.ini", "--dry-run"}, 0, "", ""},
        });
    EXPECT_EQ(index + "B C=2\n", ReadAll(scratch / "mine.ini"));
}

// The translation's index names its table of texts as the reference names
// a section of its own: the table is filled from the reference's table, and
// the section of that name is left out, or a second merge would find it
// missing again.
TEST(ToolMerge, ASectionNamedAsATableOfTheTranslationIsLeftOut) {
    Scratch scratch;
    WriteAll(scratch / "ref.ini", "[INFO]\nMAIN_STRING_TABLE=T\n[T]\nA=1\n[T2]\nB=2\n");
    WriteAll(scratch / "mine.ini", "[INFO]\nMAIN_STRING_TABLE=T2\n");
    const std::string warning = "pelmor: warning: mine.ini: [T2] is a table of the translation's "
                                "index, so the reference's section of that name is not merged\n";
    RunCases(scratch.dir(),
             {
                 {{"merge", "mine.ini", "--reference", "ref.ini"},
                  0,
                  "mine.ini: added the table [T2] with 1 entry (ref.ini:3)\n",
                  warning},
                 {{"merge", "mine.ini", "--reference", "ref.ini", "--dry-run"}, 0, "", warning},
             });
}
// Entries above the first header stay there when the index is added: put
// before them, it would make them its own.
TEST(ToolMerge, TheIndexGoesBelowEntriesAboveTheFirstHeader) {
    Scratch scratch;
    WriteAll(scratch / "ref.ini", "[INFO]\nMAIN_STRING_TABLE=T\n[T]\nB=2\n");
    WriteAll(scratch / "alone.ini", "A=1\n");
    WriteAll(scratch / "headed.ini", "A=1\n[T]\nB=2\n");
    RunCases(scratch.dir(), {
                                {{"merge", "alone.ini", "--reference", "ref.ini"},
                                 0,
                                 "alone.ini: added the index section [INFO] (ref.ini:1)\n"
                                 "alone.ini: added the table [T] with 1 entry (ref.ini:3)\n",
                                 ""},
                                {{"merge", "headed.ini", "--reference", "ref.ini"},
                                 0,
                                 "headed.ini: added the index section [INFO] (ref.ini:1)\n",
                                 ""},
                            });
    EXPECT_EQ("A=1\n\n[INFO]\nMAIN_STRING_TABLE=T\n\n[T]\nB=2\n", ReadAll(scratch / "alone.ini"));
    EXPECT_EQ("A=1\n[INFO]\nMAIN_STRING_TABLE=T\n\n[T]\nB=2\n", ReadAll(scratch / "headed.ini"));
    // The reference's own entries above its first header go above the
    // index added, too.
    WriteAll(scratch / "ref-headless.ini", "A=1\n[INFO]\nMAIN_STRING_TABLE=T\n[T]\nB=2\n");
    WriteAll(scratch / "table.ini", "[T]\nB=2\n");
    RunCases(scratch.dir(), {{{"merge", "table.ini", "--reference", "ref-headless.ini"},
                              0,
                              "table.ini: added the index section [INFO] (ref-headless.ini:2)\n"
                              "table.ini: added the section [] with 1 entry (ref-headless.ini:1)\n",
                              ""}});
    EXPECT_EQ("A=1\n[INFO]\nMAIN_STRING_TABLE=T\n\n[T]\nB=2\n", ReadAll(scratch / "table.ini"));
    // Those the translation lacks join its own there, above the index,
    // where they are added at the same offset.
    WriteAll(scratch / "ref-two.ini", "A=1\nC=3\n[INFO]\nMAIN_STRING_TABLE=T\n[T]\nB=2\n");
    WriteAll(scratch / "some.ini", "A=1\n[T]\nB=2\n");
    RunCases(scratch.dir(),
             {{{"merge", "some.ini", "--reference", "ref-two.ini"},
               0,
               "some.ini: added the index section [INFO] (ref-two.ini:3)\n"
               "some.ini: added text C to [] (ref-two.ini:2)\n",
               ""},
              {{"merge", "some.ini", "--reference", "ref-two.ini", "--dry-run"}, 0, "", ""}});
    EXPECT_EQ("A=1\nC=3\n[INFO]\nMAIN_STRING_TABLE=T\n\n[T]\nB=2\n", ReadAll(scratch / "some.ini"));
}

// An index key with an empty value names no table, and a second one would
// not be read: that kind is left out, or every merge would add the key.
TEST(ToolMerge, AnEmptyIndexKeyLeavesItsKindOut) {
    Scratch scratch;
    WriteAll(scratch / "ref.ini", "[INFO]\nMAIN_FILE_TABLE=FILES\n[FILES]\nHELP=h.txt\n");
    WriteAll(scratch / "mine.ini", "[INFO]\nMAIN_FILE_TABLE=\n");
    const std::string warning = "pelmor: warning: mine.ini: MAIN_FILE_TABLE is empty, so the "
                                "library finds no file table: its entries are not merged\n";
    RunCases(scratch.dir(),
             {
                 {{"merge", "mine.ini", "--reference", "ref.ini"}, 0, "", warning},
                 {{"merge", "mine.ini", "--reference", "ref.ini", "--dry-run"}, 0, "", warning},
             });
}

// Two kinds that the translation's index names alike, and that the
// reference keeps in tables of their own, fill one new table.
TEST(ToolMerge, KindsOfOneTableFillOneNewTable) {
    Scratch scratch;
    WriteAll(scratch / "ref.ini", "[INFO]\nMAIN_STRING_TABLE=TEXTS\nMAIN_BITMAP_TABLE=BITMAPS\n"
                                  "[TEXTS]\nA=1\n[BITMAPS]\nLOGO=l.bmp\n");
    WriteAll(scratch / "mine.ini", "[INFO]\nMAIN_STRING_TABLE=T\nMAIN_BITMAP_TABLE=T\n");
    RunCases(scratch.dir(),
             {
                 {{"merge", "mine.ini", "--reference", "ref.ini"},
                  0,
                  "mine.ini: added the table [T] with 1 entry (ref.ini:4)\n"
                  "mine.ini: added the table [T] with 1 entry (ref.ini:6)\n",
                  ""},
                 {{"merge", "mine.ini", "--reference", "ref.ini", "--dry-run"}, 0, "", ""},
             });
    EXPECT_EQ("[INFO]\nMAIN_STRING_TABLE=T\nMAIN_BITMAP_TABLE=T\n\n[T]\nA=1\nLOGO=l.bmp\n",
              ReadAll(scratch / "mine.ini"));
}

// merge replaces the file that a link names, and the file keeps its mode.
TEST(ToolMerge, KeepsLinksAndPermissions) {
    Scratch scratch;
    fs::create_directories(scratch / "real");
    fs::copy_file(kFixtures + "/merge/fr.ini", scratch / "real/fr.ini");
    fs::permissions(scratch / "real/fr.ini",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("real/fr.ini", scratch / "fr.ini");
    const Result merge =
        RunTool(scratch.dir(), {"merge", "fr.ini", "--reference", kExamples + "/en.ini"});
    EXPECT_EQ(0, merge.exit) << merge.err;
    EXPECT_TRUE(fs::is_symlink(scratch / "fr.ini"));
    EXPECT_EQ(ReadAll(kFixtures + "/merge/fr.merged"), ReadAll(scratch / "real/fr.ini"));
    EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
              fs::status(scratch / "real/fr.ini").permissions() & fs::perms::all);
    // No temporary file is left beside it.
    EXPECT_EQ(1, std::distance(fs::directory_iterator(scratch / "real"), fs::directory_iterator()));
}

// A translation with a second name (a hard link) cannot be replaced by a
// rename, so merge writes it in place: both names then read the merged
// file, which is the same file as before, and no companion is left.
TEST(ToolMerge, WritesAFileOfTwoNamesInPlace) {
    Scratch scratch;
    fs::create_directories(scratch / "real");
    fs::copy_file(kFixtures + "/merge/fr.ini", scratch / "real/fr.ini");
    fs::create_hard_link(scratch / "real/fr.ini", scratch / "real/copy.ini");
    struct stat before {};
    ASSERT_EQ(0, stat((scratch / "real/fr.ini").c_str(), &before));
    const Result merge =
        RunTool(scratch.dir(), {"merge", "real/fr.ini", "--reference", kExamples + "/en.ini"});
    EXPECT_EQ(0, merge.exit) << merge.err;
    EXPECT_EQ(ReadAll(kFixtures + "/merge/fr.merged"), ReadAll(scratch / "real/fr.ini"));
    EXPECT_EQ(ReadAll(kFixtures + "/merge/fr.merged"), ReadAll(scratch / "real/copy.ini"));
    struct stat after {};
    ASSERT_EQ(0, stat((scratch / "real/fr.ini").c_str(), &after));
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(2, std::distance(fs::directory_iterator(scratch / "real"), fs::directory_iterator()));
}

// merge reads and writes under the writers' lock, so processes writing the
// translation back to back through the library cannot starve it: each merge
// succeeds at its first run, and loses none of their entries. The file is
// large, so that a merge that read without the lock would nearly always find
// it changed by the time it writes.
TEST(ToolMerge, CompletesBesideBusyWriters) {
    constexpr int kWriters = 4;
    constexpr int kRounds = 3;
    std::string filler = "\n[FILL]\n";
    for (int i = 0; i < 20000; ++i)
        filler += "fill" + std::to_string(i) + "=some filler text\n";
    const std::string reference = kExamples + "/en.ini";
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Scratch scratch;
        const fs::path file = scratch / "fr.ini";
        std::string content = ReadAll(kFixtures + "/merge/fr.ini");
        content += filler;
        WriteAll(file, content);
        Text path;
        ASSERT_TRUE(FromUtf8(file.string(), path));
        // The writers stop when the end of the pipe they hold is closed.
        int running[2];
        ASSERT_EQ(0, pipe(running));
        std::vector<pid_t> writers;
        for (int w = 0; w < kWriters; ++w) {
            const pid_t pid = fork();
            if (pid == 0) {
                close(running[1]);
                CPelmor object;
                object.SetResFilePath(path.data());
                Text key = u"busy" + Text(1, static_cast<PelmorChar>(u'0' + w));
                Text table = u"BUSY";
                int failed = 0;
                for (int i = 0;; ++i) {
                    pollfd stop{running[0], POLLIN, 0};
                    if (poll(&stop, 1, 0) != 0)
                        break;
                    Text value(1, static_cast<PelmorChar>(u'0' + i % 10));
                    failed += object.SaveString(table.data(), key.data(), value.data()) ? 0 : 1;
                }
                _exit(failed == 0 ? 0 : 1);
            }
            writers.push_back(pid);
        }
        close(running[0]);
        // Every writer has written once before the merge runs.
        for (bool all = false; !all;) {
            const std::string now = ReadAll(file);
            all = true;
            for (int w = 0; w < kWriters; ++w)
                all = all && now.find("busy" + std::to_string(w) + "=") != std::string::npos;
        }
        const Result merge = RunTool(scratch.dir(), {"merge", "fr.ini", "--reference", reference});
        close(running[1]);
        for (const pid_t pid : writers) {
            int status = 0;
            ASSERT_EQ(pid, waitpid(pid, &status, 0));
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed";
        }
        EXPECT_EQ(0, merge.exit) << merge.err;
        EXPECT_NE(std::string::npos, merge.out.find("fr.ini: added text TITLE to ")) << merge.out;
        const Result again =
            RunTool(scratch.dir(), {"merge", "fr.ini", "--reference", reference, "--dry-run"});
        EXPECT_EQ(0, again.exit) << again.out;
        const std::string merged = ReadAll(file);
        for (int w = 0; w < kWriters; ++w)
            EXPECT_NE(std::string::npos, merged.find("busy" + std::to_string(w) + "=")) << w;
    }
}

// init makes its file as every write does (under the writers' lock, by
// rename, with the file and its folder flushed), so a failure at any of
// those steps leaves no file and nothing beside it, with its reason.
TEST(ToolInit, AFailedCreationLeavesNothing) {
    const struct {
        const char *call;
        int error;
        const char *reason;
    } faults[] = {{"write", ENOSPC, "No space left on device"},
                  {"fsync", EIO, "Input/output error"},
                  {"rename", EIO, "Input/output error"}};
    for (const auto &fault : faults) {
        Scratch scratch;
        Child child;
        child.fault = {fault.call, std::to_string(fault.error)};
        const Result result = RunTool(scratch.dir(), {"init", "new.ini"}, {}, child);
        EXPECT_EQ(2, result.exit) << fault.call << ": " << result.err;
        EXPECT_EQ(std::string("pelmor: cannot create new.ini: ") + fault.reason + "\n", result.err)
            << fault.call;
        EXPECT_FALSE(fs::exists(scratch / "new.ini")) << fault.call;
        for (const fs::directory_entry &entry : fs::directory_iterator(scratch.dir()))
            EXPECT_EQ(std::string::npos, entry.path().filename().string().find(".pelmor-"))
                << fault.call << ": " << entry.path();
    }
}

// The README's first write works as written, on a file that init made.
TEST(ToolInit, MakesAFileThatSetWritesInto) {
    Scratch scratch;
    RunCases(scratch.dir(),
             {
                 {{"set", "GREETING", "Hi, %s!", "--res", "my.ini"},
                  2,
                  "",
                  "pelmor: cannot read my.ini: No such file or directory ('pelmor init my.ini' "
                  "makes a new one, 'pelmor init --plain my.ini' a plain INI file)\n"},
                 {{"init", "my.ini"}, 0, "", ""},
                 {{"set", "GREETING", "Hi, %s!", "--res", "my.ini"}, 0, "", ""},
                 {{"text", "GREETING", "--res", "my.ini"}, 0, "Hi, %s!\n", ""},
                 {{"check", "my.ini"}, 0, "my.ini: 0 errors, 0 warnings\n", ""},
                 {{"init", "my.ini"}, 1, "", "pelmor: cannot create my.ini: File exists\n"},
                 {{"init", "wide.ini", "--encoding", "utf-16le"}, 0, "", ""},
                 {{"set", "GRUSS", "Grüß dich", "--res", "wide.ini"}, 0, "", ""},
                 {{"text", "GRUSS", "--res", "wide.ini"}, 0, "Grüß dich\n", ""},
                 {{"init", "x.ini", "--encoding", "latin1"},
                  2,
                  "",
                  "pelmor: init: --encoding is utf-8 or utf-16le, not 'latin1'\n"},
             });
    EXPECT_EQ(
        "[INFO]\nMAIN_STRING_TABLE=TEXTS\nMAIN_BITMAP_TABLE=BITMAPS\nMAIN_ICON_TABLE=ICONS\n"
        "MAIN_FILE_TABLE=FILES\n\n[TEXTS]\nGREETING=Hi, %s!\n\n[BITMAPS]\n\n[ICONS]\n\n[FILES]\n",
        ReadAll(scratch / "my.ini"));
    EXPECT_EQ(0u, ReadAll(scratch / "wide.ini").find("\xFF\xFE[\0"));
    // Made as every write is: whole under its name, nothing left beside it.
    for (const fs::directory_entry &entry : fs::directory_iterator(scratch.dir()))
        EXPECT_EQ(std::string::npos, entry.path().filename().string().find(".pelmor-"))
            << entry.path();
}

} // namespace
} // namespace pelmor::tool
