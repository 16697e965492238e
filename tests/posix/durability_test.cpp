// The flushes that make a write survive a power loss, each made at its
// place. A kill just before a flush shows what a power loss there would put
// at risk: what is on disk by then has to be a state the next reader can
// recover from, so each flush has to come before the step that relies on it.
// Failing the flush shows that the write does not go on without it.
#include "pelmor.h"
#include "support/files.h"
#include "support/text.h"
#include "testing.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <string>

#include <unistd.h>

namespace pelmor {
namespace {

using platform::testing::FailedSyscall;
using platform::testing::FailNthSyscall;
using platform::testing::KillAtNthSyscall;
using test::Exists;
using test::InChild;
using test::P;
using test::ReadFile;
using test::T;
using test::TempDir;
using test::Text;
using test::WriteFile;

constexpr int kKilled = 128 + SIGKILL;
const std::string kOld = "[TEXTS]\nK=old\n";
const std::string kNew = "[TEXTS]\nK=new\n";

enum class JournalLeft { None, Complete, Emptied };

struct FlushCase {
    const char *name;
    bool inPlace; // the file has a second name, so it is written in place
    const char *call;
    unsigned nth;
    // Just before the flush: the file, and the journal beside it.
    const std::string *fileBefore;
    JournalLeft journal;
    // The write when the flush fails: its result and the file after it.
    int resultWhenFailed;
    const std::string *fileWhenFailed;
};

// The file res.ini of dir holding kOld, with a second name when inPlace.
std::string MakeFile(const TempDir &dir, bool inPlace) {
    std::string path = dir / "res.ini";
    WriteFile(path, kOld);
    if (inPlace) {
        EXPECT_EQ(0, link(path.c_str(), (dir / "second.ini").c_str()));
    }
    return path;
}

int WriteNew(const std::string &path) {
    CPelmor object;
    Text file = T(path), table = T("TEXTS"), key = T("K"), value = T("new");
    if (object.SetResFilePath(P(file)) != 1)
        return -1;
    return object.SaveString(P(table), P(key), P(value));
}

JournalLeft JournalBeside(const std::string &path) {
    const std::string journal = path + ".pelmor-journal";
    if (!Exists(journal))
        return JournalLeft::None;
    return ReadFile(journal).empty() ? JournalLeft::Emptied : JournalLeft::Complete;
}

TEST(Durability, EachFlushComesBeforeTheStepThatNeedsIt) {
    const FlushCase cases[] = {
        // By rename: the new file is flushed before it takes the name, and
        // the directory after, or a power loss may undo the rename.
        {"the new file, before the rename", false, "fsync", 1, &kOld, JournalLeft::None, 0, &kOld},
        {"the directory, after the rename", false, "fsync_directory", 1, &kNew, JournalLeft::None,
         1, &kNew},
        // In place: the journal is flushed, linked and its directory flushed
        // before the file's first byte changes; the file is flushed before the
        // journal is emptied, or a power loss leaves it half-written with no
        // journal to restore it.
        {"the journal, before it is linked", true, "fsync", 1, &kOld, JournalLeft::None, 0, &kOld},
        {"the directory, after the journal is linked", true, "fsync_directory", 1, &kOld,
         JournalLeft::Complete, 0, &kOld},
        {"the file, after it is overwritten", true, "fsync", 2, &kNew, JournalLeft::Complete, 0,
         &kOld},
        {"the journal, once emptied", true, "fsync", 3, &kNew, JournalLeft::Emptied, 1, &kNew},
    };
    for (const FlushCase &c : cases) {
        SCOPED_TRACE(c.name);
        {
            const TempDir dir;
            const std::string path = MakeFile(dir, c.inPlace);
            const int status = InChild([&] {
                KillAtNthSyscall(c.nth, c.call);
                WriteNew(path);
                return 0;
            });
            ASSERT_EQ(kKilled, status) << "the flush was never made";
            EXPECT_EQ(*c.fileBefore, ReadFile(path));
            EXPECT_EQ(c.journal, JournalBeside(path));
        }
        {
            const TempDir dir;
            const std::string path = MakeFile(dir, c.inPlace);
            FailNthSyscall(c.nth, EIO, c.call);
            const int result = WriteNew(path);
            const char *failed = FailedSyscall();
            FailNthSyscall(0, 0);
            ASSERT_NE(nullptr, failed) << "the flush was never made";
            EXPECT_EQ(c.resultWhenFailed, result);
            EXPECT_EQ(*c.fileWhenFailed, ReadFile(path));
        }
    }
}

} // namespace
} // namespace pelmor
