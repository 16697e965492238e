// The checks a journal must pass before a reader answers from it or a writer
// rolls the file back with it, one failed at a time on a journal that is
// otherwise exactly what a killed writer leaves; and a lock file's name that
// leads elsewhere, which no writer follows.
#include "companions.h"
#include "file_replace.h"
#include "support/acl.h"
#include "support/companion_files.h"
#include "support/files.h"
#include "support/profile_calls.h"
#include "support/unprivileged.h"
#include "testing.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace pelmor {
namespace {

using test::EditInPlace;
using test::Exists;
using test::InChild;
using test::JournalOf;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

constexpr int kKilled = 128 + SIGKILL;
constexpr uid_t kAclWriter = 1004;

const std::string kOld = "[s]\nURL=bad\n";
// As the overwrite to "[s]\nURL=good\n" leaves it before its last byte.
const std::string kHalfWritten = "[s]\nURL=good";

// Leaves the complete journal of an in-place write of URL=good, by killing
// the writer just before its first overwrite of the file; a second name
// sends the write in place.
bool LeaveJournal(const std::string &path) {
    const std::string second = path + ".second";
    if (link(path.c_str(), second.c_str()) != 0)
        return false;
    bool left = false;
    for (unsigned n = 1; n < 20 && !left; ++n) {
        const int status = InChild([&] {
            platform::testing::KillAtNthSyscall(n, "write");
            test::Write("s", "URL", "good", path);
            return 0;
        });
        left = status == kKilled && Exists(JournalOf(path)) && ReadFile(path) == kOld;
    }
    unlink(second.c_str());
    return left;
}

// An access ACL that lets kAclWriter write beside the owner, with a mask
// of maskPermissions, as setfacl -m u:1004:rw,m:r gives.
bool SetAcl(const std::string &path, std::uint16_t maskPermissions) {
    return test::SetAccessAcl(path, {{test::kAclOwner, 6, test::kAclNoId},
                                     {test::kAclNamedUser, 6, kAclWriter},
                                     {test::kAclOwningGroup, 4, test::kAclNoId},
                                     {test::kAclMask, maskPermissions, test::kAclNoId},
                                     {test::kAclOther, 0, test::kAclNoId}});
}

struct Spoil {
    const char *name;
    bool needsRoot;
    mode_t fileMode;
    // Makes the journal of path untrustworthy in one way; false when it
    // could not.
    std::function<bool(const TempDir &dir, const std::string &path)> apply;
};

// Each journal is complete and the file half-written by it, so only the
// check named fails: obeyed, it would give the reader "bad" (or its damaged
// form) and make the next writer put that back into the file.
TEST(JournalChecks, AJournalFailingOneCheckIsIgnored) {
    const Spoil spoils[] = {
        {"its old content damaged", false, 0644,
         [](const TempDir &, const std::string &path) {
             std::string bytes = ReadFile(JournalOf(path));
             // The journal keeps what the write changes: the old value.
             const std::size_t at = bytes.rfind("bad");
             if (at == std::string::npos)
                 return false;
             bytes[at] = 'X';
             EditInPlace(JournalOf(path), bytes);
             return true;
         }},
        {"of another file with the same content", false, 0644,
         [](const TempDir &dir, const std::string &path) {
             const std::string other = dir / "other.ini";
             WriteFile(other, kOld);
             return LeaveJournal(other) &&
                    rename(JournalOf(other).c_str(), JournalOf(path).c_str()) == 0;
         }},
        {"with the file's bytes before the change edited since", false, 0644,
         [](const TempDir &, const std::string &path) {
             EditInPlace(path, "[s]\nurl=good");
             return true;
         }},
        {"writable by others, who may not write the file", false, 0644,
         [](const TempDir &, const std::string &path) {
             return chmod(JournalOf(path).c_str(), 0646) == 0;
         }},
        {"writable by the group, which may not write the file", false, 0644,
         [](const TempDir &, const std::string &path) {
             return chmod(JournalOf(path).c_str(), 0664) == 0;
         }},
        {"readable by others, who may not read the file", false, 0640,
         [](const TempDir &, const std::string &path) {
             return chmod(JournalOf(path).c_str(), 0644) == 0;
         }},
        {"of a user whose ACL entry the mask takes write from", true, 0640,
         [](const TempDir &, const std::string &path) {
             const std::string journal = JournalOf(path);
             return SetAcl(path, 4) && chown(journal.c_str(), kAclWriter, kAclWriter) == 0 &&
                    chmod(journal.c_str(), 0600) == 0;
         }},
    };
    for (const Spoil &spoil : spoils) {
        SCOPED_TRACE(spoil.name);
        if (spoil.needsRoot && geteuid() != 0) {
            std::printf("skipped (needs root, to give a journal to another user): %s\n",
                        spoil.name);
            continue;
        }
        const TempDir dir;
        ASSERT_EQ(0, chmod(dir.path().c_str(), 0755));
        const std::string path = dir / "app.ini";
        WriteFile(path, kOld);
        ASSERT_EQ(0, chmod(path.c_str(), spoil.fileMode));
        ASSERT_TRUE(LeaveJournal(path));
        EditInPlace(path, kHalfWritten);
        ASSERT_EQ("bad", test::Read("s", "URL", path)) << "the journal as left is obeyed";
        if (!spoil.apply(dir, path)) {
            ADD_FAILURE() << "could not spoil the journal: "
                          << std::error_code(errno, std::generic_category()).message();
            continue;
        }
        EXPECT_EQ("good", test::Read("s", "URL", path));
        EXPECT_EQ(1, test::Write("s", "k", "1", path));
        EXPECT_EQ("good", test::Read("s", "URL", path));
        EXPECT_EQ("1", test::Read("s", "k", path));
    }
}

// The journal of an earlier release: a header of eight 64-bit fields, then
// the old content whole, then the new one from the byte where it differs,
// under FNV-1a checksums. One left by a writer killed before an upgrade is
// obeyed as it was, and ignored when damaged.
std::string WholeJournal(const std::string &path, const std::string &old, const std::string &fresh,
                         std::size_t shared) {
    struct stat file {};
    EXPECT_EQ(0, stat(path.c_str(), &file));
    const std::string body = old + fresh.substr(shared);
    const std::uint64_t fields[] = {static_cast<std::uint64_t>(file.st_dev),
                                    static_cast<std::uint64_t>(file.st_ino),
                                    static_cast<std::uint64_t>(old.size()),
                                    static_cast<std::uint64_t>(fresh.size()),
                                    static_cast<std::uint64_t>(shared),
                                    platform::posix::Checksum(body.data(), body.size())};
    std::string header = "PELMJRN2";
    header.append(reinterpret_cast<const char *>(fields), sizeof fields);
    const std::uint64_t headerChecksum = platform::posix::Checksum(header.data(), header.size());
    header.append(reinterpret_cast<const char *>(&headerChecksum), sizeof headerChecksum);
    return header + body;
}

TEST(JournalChecks, AJournalOfTheEarlierLayoutIsRolledBackAsBefore) {
    const struct {
        const char *name;
        bool damaged;
        const char *read; // what the reader answers while the journal is there
    } cases[] = {
        {"as a killed writer left it", false, "bad"},
        {"with a byte of its old content changed", true, "good"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        const std::string path = dir / "app.ini";
        WriteFile(path, kHalfWritten);
        ASSERT_EQ(0, chmod(path.c_str(), 0644));
        std::string journal = WholeJournal(path, kOld, kHalfWritten + "\n", 8);
        if (c.damaged)
            journal[journal.rfind("bad")] = 'X';
        WriteFile(JournalOf(path), journal);
        ASSERT_EQ(0, chmod(JournalOf(path).c_str(), 0600));
        EXPECT_EQ(c.read, test::Read("s", "URL", path));
        EXPECT_EQ(1, test::Write("s", "k", "1", path));
        EXPECT_EQ(c.read, test::Read("s", "URL", path));
        EXPECT_EQ("1", test::Read("s", "k", path));
        EXPECT_FALSE(Exists(JournalOf(path)));
    }
}

// Journals of the current layout whose header is whole (its checksum holds)
// but whose lengths cannot describe the bytes after it, even where a sum of
// them wraps: each is ignored, and the file is read and written as it is.
TEST(JournalChecks, AJournalWhoseLengthsDoNotAddUpIsIgnored) {
    constexpr std::uint64_t kHalf = std::uint64_t(1) << 63;
    const struct {
        const char *name;
        std::uint64_t oldLength, newLength, shared, suffix, tail;
    } cases[] = {
        {"lengths whose sum wraps to the body's", kHalf + 10, kHalf + 5, 0, 0, 0},
        {"a suffix longer than the new content", 12, 10, 0, 11, 0},
        {"a shared prefix longer than the file", 40, 40, 30, 0, 0},
        {"a suffix that wraps the body's length", 20, 20, 0, ~std::uint64_t(0) - 3, 0},
        {"a tail kept in the file where the length changes", 24, 25, 0, 0, 2},
        {"a tail longer than the file", 19, 19, 0, 0, 30},
        {"a tail beside a suffix that moves", 32, 32, 0, 1, 1},
    };
    const std::string content = "[s]\nURL=good\n";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        const std::string path = dir / "app.ini";
        WriteFile(path, content);
        struct stat file {};
        ASSERT_EQ(0, stat(path.c_str(), &file));
        const std::uint64_t fields[] = {static_cast<std::uint64_t>(file.st_dev),
                                        static_cast<std::uint64_t>(file.st_ino),
                                        c.oldLength,
                                        c.newLength,
                                        c.shared,
                                        c.suffix,
                                        c.tail,
                                        0,
                                        0};
        std::string journal = "PELMJRN3";
        journal.append(reinterpret_cast<const char *>(fields), sizeof fields);
        const std::uint64_t headerChecksum =
            platform::posix::Checksum(journal.data(), journal.size());
        journal.append(reinterpret_cast<const char *>(&headerChecksum), sizeof headerChecksum);
        journal += std::string(15, 'x');
        WriteFile(JournalOf(path), journal);
        ASSERT_EQ(0, chmod(JournalOf(path).c_str(), 0600));
        EXPECT_EQ("good", test::Read("s", "URL", path));
        EXPECT_EQ(1, test::Write("s", "k", "1", path));
        EXPECT_EQ("good", test::Read("s", "URL", path));
    }
}

// A lock file's name made a link to another file of the same user, which
// another process holds locked: the writer passes over the link, neither
// waits for that lock nor marks the file it leads to. Run as a user without
// privileges in a folder that is not sticky, where the kernel's protection
// of links in shared folders does not apply.
TEST(JournalChecks, ALockFileNameThatIsALinkIsNotFollowed) {
    test::AsUnprivilegedUser([](const TempDir &dir) {
        const std::string path = dir / "a.ini", victim = dir / "victim";
        WriteFile(path, "[s]\nk=0\n");
        WriteFile(victim, "held by another program");
        ASSERT_EQ(0, symlink(victim.c_str(), (path + platform::posix::kLockSuffix).c_str()));
        const int held = open(victim.c_str(), O_RDONLY);
        ASSERT_LE(0, held);
        ASSERT_EQ(0, flock(held, LOCK_EX));
        platform::testing::SetLockTimeout(300);
        EXPECT_EQ(1, test::Write("s", "k", "1", path));
        platform::testing::SetLockTimeout(0);
        EXPECT_EQ("1", test::Read("s", "k", path));
        EXPECT_EQ("held by another program", ReadFile(victim));
        close(held);
    });
}

} // namespace
} // namespace pelmor
