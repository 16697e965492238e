// Companion files in folders shared by users who do not trust each other: a
// journal or temporary file that another user made or planted is never
// obeyed and stops no one, a killed writer's leftovers stop no one, no reader
// holds a writer off, and a journal shows the content to no one the file does
// not. Each user is a child that root made into that user.
#include "file_replace.h"
#include "journal.h"
#include "platform.h"
#include "profile_cache.h"
#include "support/acl.h"
#include "support/companion_files.h"
#include "support/files.h"
#include "support/profile_calls.h"
#include "support/text.h"
#include "support/unprivileged.h"
#include "testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace pelmor {
namespace {

using test::EditInPlace;
using test::Exists;
using test::InChild;
using test::InChildAsUser;
using test::JournalOf;
using test::ListDir;
using test::MakeFile;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

constexpr uid_t kOwner = 1001;       // owns the file
constexpr uid_t kMember = 1002;      // of the file's group, which may write it
constexpr uid_t kOtherMember = 1003; // of the same group
constexpr uid_t kStranger = test::kUnprivilegedUid;
constexpr gid_t kTeam = 1500;
constexpr int kKilled = 128 + SIGKILL;

// Through the library, in section s; a missing key reads "(none)".
int Write(const std::string &key, const std::string &value, const std::string &path) {
    return test::Write("s", key, value, path);
}
std::string Read(const std::string &key, const std::string &path, bool cached = false) {
    return test::Read("s", key, path, "(none)", cached);
}

// As user uid of group gid (and kTeam when member), a child that returns 0
// when check holds.
int As(uid_t uid, gid_t gid, bool member, const std::function<bool()> &check) {
    const std::vector<gid_t> groups = member ? std::vector<gid_t>{kTeam} : std::vector<gid_t>{};
    return InChildAsUser(uid, gid, groups, [&] { return check() ? 0 : 1; });
}

// A folder of root and kTeam with mode, in a temporary folder every user may
// pass through.
struct SharedFolder {
    TempDir base;
    std::string path;

    explicit SharedFolder(mode_t mode) : path(base / "shared") {
        EXPECT_EQ(0, chmod(base.path().c_str(), 0755));
        EXPECT_EQ(0, mkdir(path.c_str(), 0700));
        EXPECT_EQ(0, chown(path.c_str(), 0, kTeam));
        EXPECT_EQ(0, chmod(path.c_str(), mode));
    }
    std::string operator/(const std::string &name) const { return path + "/" + name; }

    // Each name in the folder, with its owner, group and mode.
    std::string Describe() const {
        std::string out;
        for (const std::string &name : ListDir(path)) {
            struct stat info {};
            lstat((path + "/" + name).c_str(), &info);
            out += name + " " + std::to_string(info.st_uid) + ":" + std::to_string(info.st_gid) +
                   " " + std::to_string(info.st_mode & 07777) + "; ";
        }
        return out;
    }

    // Removes all but the file called keep, as root would clean up.
    void Clear(const std::string &keep) const {
        for (const std::string &name : ListDir(path)) {
            if (name != keep)
                unlink((path + "/" + name).c_str());
        }
    }
};

// Leaves the complete journal of an in-place write of key=value, by killing
// the writer (uid, of kTeam when member) just before it first overwrites the
// file, which keeps its content. The file's owner (or root) writes in place
// only to a file of several names, so a second name is made for its write.
bool LeaveJournal(const std::string &path, const std::string &key, const std::string &value,
                  uid_t uid, gid_t gid, bool member) {
    const std::string second = path + ".second";
    const bool self = uid == geteuid();
    if (self && link(path.c_str(), second.c_str()) != 0)
        return false;
    const std::string before = ReadFile(path);
    bool left = false;
    for (unsigned n = 1; n < 20 && !left; ++n) {
        const auto killed = [&] {
            platform::testing::KillAtNthSyscall(n, "write");
            Write(key, value, path);
            return 0;
        };
        const int status =
            self ? InChild(killed) : As(uid, gid, member, [&] { return killed() == 0; });
        left = status == kKilled && Exists(JournalOf(path));
    }
    if (self)
        unlink(second.c_str());
    return left && ReadFile(path) == before;
}

bool SkipUnlessRoot() {
    return geteuid() != 0;
}

// A journal from another user, byte for byte one that a killed writer left,
// and complete for the file as it is now, is obeyed by no reader or writer;
// the same journal of root's is, which shows it is no malformed one.
TEST(CompanionTrust, AnotherUsersJournalIsNotObeyed) {
    if (SkipUnlessRoot())
        GTEST_SKIP() << "needs root, to act as several users";
    struct Case {
        const char *name;
        mode_t folder;
        gid_t journalGroup; // the forger's own, or what a set-group-ID folder gives
        uid_t writer;
        bool member;
    };
    const Case cases[] = {
        {"sticky folder, the owner writes by rename", 01777, kStranger, kOwner, false},
        {"sticky folder, a group member writes in place", 01777, kStranger, kMember, true},
        {"set-group-ID folder open to all, a member writes", 03777, kTeam, kMember, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SharedFolder dir(c.folder);
        const std::string path = dir / "app.ini", journal = JournalOf(path);
        MakeFile(path, "[s]\nURL=bad\n", kOwner, kTeam, 0664);
        ASSERT_TRUE(LeaveJournal(path, "URL", "good", 0, 0, false));
        // As its overwrite may have left it: all but the last byte written.
        EditInPlace(path, "[s]\nURL=good");
        ASSERT_EQ("bad", Read("URL", path)) << "root's journal is obeyed";
        // Only its owner now tells it from root's: its mode lets no one else read.
        ASSERT_EQ(0, chown(journal.c_str(), kStranger, c.journalGroup));
        ASSERT_EQ(0, chmod(journal.c_str(), 0600));

        EXPECT_EQ("good", Read("URL", path));
        EXPECT_EQ(0, As(kOwner, kOwner, false, [&] { return Read("URL", path) == "good"; }));
        EXPECT_EQ(0, As(c.writer, c.writer, c.member, [&] { return Write("k", "1", path) == 1; }));
        EXPECT_EQ("good", Read("URL", path));
        EXPECT_EQ("1", Read("k", path));
    }
}

// A journal is obeyed only while the file is what its overwrite, or the roll
// back of one, leaves part-way: the overwrite writes forward from the first
// changed byte and then cuts the file to length.
TEST(CompanionTrust, AJournalIsObeyedOnlyWhileTheFileIsHalfWritten) {
    const std::string old = "[s]\nk=old value\n", fresh = "[s]\nk=new\nadded=1\n";
    struct Case {
        const char *name;
        std::string content;
        bool halfWritten;
    };
    const Case cases[] = {
        {"not yet touched", old, true},
        {"written part-way", fresh.substr(0, 8) + old.substr(8), true},
        {"written past the old end", fresh.substr(0, 17), true},
        {"rolled back part-way", old.substr(0, 9) + fresh.substr(9, 4) + old.substr(13), true},
        {"done", fresh, false},
        {"edited since", "[s]\nk=admin's\n", false},
        {"edited since, of the old length", "[s]\nk=old valuE\n", false},
        {"cut short", old.substr(0, 10), false},
        {"three switches",
         fresh.substr(0, 7) + old.substr(7, 1) + fresh.substr(8, 1) + old.substr(9), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.halfWritten, platform::posix::HalfWritten(c.content, old, fresh));
    }
}

// A reader that answered from a journal answers from the file once the
// journal is gone, although the file's stamps never moved.
TEST(CompanionTrust, AJournalsAnswerIsNotKeptOnceItIsGone) {
    TempDir dir;
    const std::string path = dir / "app.ini";
    WriteFile(path, "[s]\nURL=bad\n");
    ASSERT_TRUE(LeaveJournal(path, "URL", "good", geteuid(), getegid(), false));
    EditInPlace(path, "[s]\nURL=good");
    // Past the time within which the cache trusts no stamp, so that the
    // file's unchanged stamps alone would let it answer again.
    const timespec pause = {0, 50000000};
    nanosleep(&pause, nullptr);
    EXPECT_EQ("bad", Read("URL", path));
    EXPECT_EQ("bad", Read("URL", path, true));
    ASSERT_EQ(0, unlink(JournalOf(path).c_str()));
    EXPECT_EQ("good", Read("URL", path, true));
}

// Whatever another user puts under a companion's name in a sticky folder,
// which no one else may remove, is never followed, and stops no read and no
// write of either path.
TEST(CompanionTrust, PlantedCompanionsStopNoOne) {
    if (SkipUnlessRoot())
        GTEST_SKIP() << "needs root, to act as several users";
    struct Plant {
        const char *name;
        std::function<int(const std::string &at, const std::string &secret)> make;
    };
    const Plant plants[] = {
        {"a link to a secret file",
         [](const std::string &at, const std::string &secret) {
             return symlink(secret.c_str(), at.c_str());
         }},
        {"a directory",
         [](const std::string &at, const std::string &) { return mkdir(at.c_str(), 0777); }},
        {"a FIFO",
         [](const std::string &at, const std::string &) { return mkfifo(at.c_str(), 0666); }},
        {"a device",
         [](const std::string &at, const std::string &) {
             return mknod(at.c_str(), S_IFCHR | 0666, makedev(1, 3));
         }},
        {"a file",
         [](const std::string &at, const std::string &) {
             WriteFile(at, "[s]\nk=planted\n");
             return chmod(at.c_str(), 0666);
         }},
    };
    for (const char *suffix : {platform::posix::kJournalSuffix, platform::posix::kTemporarySuffix,
                               platform::posix::kLockSuffix}) {
        for (const Plant &plant : plants) {
            SCOPED_TRACE(std::string(plant.name) + " as " + suffix);
            const SharedFolder dir(01777);
            const std::string path = dir / "app.ini", secret = dir / "secret";
            MakeFile(secret, "secret", 0, 0, 0600);
            MakeFile(path, "[s]\nk=0\n", kOwner, kTeam, 0664);
            const std::string at = path + suffix;
            ASSERT_EQ(0, plant.make(at, secret));
            ASSERT_EQ(0, lchown(at.c_str(), kStranger, kStranger));
            // A lock file of a stranger is not waited for, even while held.
            const int held = open(at.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK);
            if (held >= 0) {
                ASSERT_EQ(0, flock(held, LOCK_EX));
            }
            platform::testing::SetLockTimeout(100);
            EXPECT_EQ(0, As(kOwner, kOwner, false,
                            [&] { return Read("k", path) == "0" && Write("k", "1", path) == 1; }))
                << "the owner, by rename";
            EXPECT_EQ(0, As(kMember, kMember, true,
                            [&] { return Read("k", path) == "1" && Write("k", "2", path) == 1; }))
                << "a member, in place";
            platform::testing::SetLockTimeout(0);
            EXPECT_EQ("2", Read("k", path));
            EXPECT_EQ("secret", ReadFile(secret));
            struct stat planted {};
            EXPECT_EQ(0, lstat(at.c_str(), &planted)) << "no one removed it";
            if (held >= 0)
                close(held);
        }
    }
}

// Gives path an access ACL that lets a user (tag 0x02) or a group (0x08)
// write it beside its owner and group, as setfacl -m u:USER:rw or
// g:GROUP:rw does: the kernel's form, little-endian, entries by tag.
bool GrantWriteByAcl(const std::string &path, std::uint16_t tag, std::uint32_t id) {
    return test::SetAccessAcl(path, {{test::kAclOwner, 6, test::kAclNoId},
                                     {tag, 6, id},
                                     {test::kAclOwningGroup, 6, test::kAclNoId},
                                     {test::kAclMask, 6, test::kAclNoId},
                                     {test::kAclOther, 0, test::kAclNoId}});
}

// A writer that only the file's ACL lets write, by a named user's entry or
// a named group's, makes its lock file with its own group: the file's other
// writers still wait for it, while the same lock file of a user without
// that right is passed over.
TEST(CompanionTrust, AnAclWritersLockIsWaitedFor) {
    if (SkipUnlessRoot())
        GTEST_SKIP() << "needs root, to act as several users";
    constexpr uid_t kAclWriter = 1004;
    constexpr uid_t kAclGroupMember = 1005;
    constexpr gid_t kAclGroup = 1600;
    struct Case {
        std::uint16_t tag; // of the ACL's entry that lets write
        std::uint32_t id;
        uid_t maker; // of the lock file, with its group
        gid_t group;
        bool waited;
    };
    const Case cases[] = {
        {0x02, kAclWriter, kAclWriter, kAclWriter, true},
        {0x02, kAclWriter, kStranger, kStranger, false},
        {0x08, kAclGroup, kAclGroupMember, kAclGroup, true},
        {0x08, kAclGroup, kStranger, kStranger, false},
    };
    for (const Case &c : cases) {
        const uid_t maker = c.maker;
        SCOPED_TRACE("a lock file of uid " + std::to_string(maker) + ", the ACL's entry " +
                     std::to_string(c.tag) + " for " + std::to_string(c.id));
        const SharedFolder dir(01777);
        const std::string path = dir / "app.ini";
        MakeFile(path, "[s]\nk=0\n", kOwner, kTeam, 0660);
        if (!GrantWriteByAcl(path, c.tag, c.id))
            GTEST_SKIP() << "no ACLs on this file system: "
                         << std::error_code(errno, std::generic_category()).message();
        const std::string lock = path + platform::posix::kLockSuffix;
        MakeFile(lock, "", maker, c.group, 0200);
        const int held = open(lock.c_str(), O_WRONLY);
        ASSERT_LE(0, held);
        ASSERT_EQ(0, flock(held, LOCK_EX));
        platform::testing::SetLockTimeout(100);
        const bool waited = c.waited;
        EXPECT_EQ(
            0, As(kOwner, kOwner, true, [&] { return Write("k", "1", path) == (waited ? 0 : 1); }));
        platform::testing::SetLockTimeout(0);
        EXPECT_EQ(waited ? "0" : "1", Read("k", path));
        close(held);
    }
}

// An in-place writer killed at each of its calls in turn, in a set-group-ID
// sticky folder of the group: the other members and the owner then read the
// old content or the new one and write at once, whatever it left.
TEST(CompanionTrust, AKilledInPlaceWriterStopsNoOne) {
    if (SkipUnlessRoot())
        GTEST_SKIP() << "needs root, to act as several users";
    const SharedFolder dir(03770);
    const std::string path = dir / "app.ini";
    const std::string old = "[s]\nk=old\nother=0\n";
    bool finished = false;
    for (unsigned n = 1; n < 200 && !finished; ++n) {
        SCOPED_TRACE("killed at call " + std::to_string(n));
        dir.Clear("app.ini");
        MakeFile(path, old, kOwner, kTeam, 0660);
        const int status = As(kMember, kMember, true, [&] {
            // A umask that takes the group's write bit: the lock file is
            // given the file's write bits before it gets its name.
            umask(0022);
            platform::testing::KillAtNthSyscall(n);
            return Write("k", "new", path) == 1;
        });
        ASSERT_TRUE(status == kKilled || status == 0) << status;
        finished = status == 0;
        SCOPED_TRACE("left: " + dir.Describe());
        const auto oldOrNew = [&] {
            const std::string k = Read("k", path);
            return k == "old" || k == "new";
        };
        platform::testing::SetLockTimeout(100);
        EXPECT_EQ(0, As(kOtherMember, kOtherMember, true, [&] {
                      return oldOrNew() && Write("other", std::to_string(n), path) == 1;
                  }));
        EXPECT_EQ(0, As(kOwner, kOwner, true, [&] {
                      return oldOrNew() && Read("other", path) == std::to_string(n) &&
                             Write("other", "owner", path) == 1;
                  }));
        platform::testing::SetLockTimeout(0);
    }
    EXPECT_TRUE(finished) << "the write never ends";
}

// A complete journal that an administrator's edit in place has overtaken is
// discarded: the edit is read, and the next write keeps it.
TEST(CompanionTrust, AnOutsideEditWinsOverAStaleJournal) {
    TempDir dir;
    const std::string path = dir / "app.ini";
    WriteFile(path, "[s]\nk=old\n");
    ASSERT_TRUE(LeaveJournal(path, "k", "new", geteuid(), getegid(), false));
    EditInPlace(path, "[s]\nk=admin's\n");
    EXPECT_EQ("admin's", Read("k", path));
    ASSERT_EQ(1, Write("other", "1", path));
    EXPECT_EQ("admin's", Read("k", path));
    EXPECT_EQ("1", Read("other", path));
    EXPECT_FALSE(Exists(JournalOf(path)));
}

// A reader holding a lock of the file, as anyone who may read it can, makes
// an in-place write neither fail nor wait: the write ends although the lock
// timeout is far longer than the child is given.
TEST(CompanionTrust, NoReaderHoldsAnInPlaceWriteOff) {
    if (SkipUnlessRoot())
        GTEST_SKIP() << "needs root, to act as several users";
    const SharedFolder dir(02775);
    const std::string path = dir / "app.ini";
    MakeFile(path, "[s]\nk=0\n", kOwner, kTeam, 0664);
    for (const int operation : {LOCK_SH, LOCK_EX}) {
        SCOPED_TRACE(operation == LOCK_SH ? "shared" : "exclusive");
        int ready[2];
        ASSERT_EQ(0, pipe(ready));
        const pid_t reader = fork();
        if (reader == 0) {
            char byte = 'n';
            if (setresuid(kStranger, kStranger, kStranger) == 0) {
                const int fd = open(path.c_str(), O_RDONLY);
                byte = fd >= 0 && flock(fd, operation) == 0 ? 'y' : 'n';
            }
            if (write(ready[1], &byte, 1) != 1)
                _exit(1);
            pause();
            _exit(0);
        }
        char byte = 0;
        ASSERT_EQ(1, read(ready[0], &byte, 1));
        ASSERT_EQ('y', byte);
        const std::string value = operation == LOCK_SH ? "shared" : "exclusive";
        platform::testing::SetLockTimeout(60000);
        EXPECT_EQ(0, As(kMember, kMember, true, [&] {
                      alarm(20);
                      return Write("k", value, path) == 1 && Read("k", path) == value;
                  }));
        platform::testing::SetLockTimeout(0);
        kill(reader, SIGKILL);
        waitpid(reader, nullptr, 0);
        close(ready[0]);
        close(ready[1]);
        EXPECT_EQ(value, Read("k", path));
    }
}

// A journal lets no one read the content whom the file does not let: it has
// the file's group or none of the group's bits, and others read it only
// where the file lets both others and its group read.
TEST(CompanionTrust, AJournalWidensNoReaders) {
    if (SkipUnlessRoot())
        GTEST_SKIP() << "needs root, to act as several users";
    struct Case {
        const char *name;
        mode_t mode;
        uid_t writer;
        bool member;
    };
    const Case cases[] = {
        {"a member, group readers only", 0660, kMember, true},
        {"a member, all read", 0664, kMember, true},
        {"a stranger writing as other, the group refused", 0606, kStranger, false},
        {"a stranger writing as other, all read", 0646, kStranger, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SharedFolder dir(01777);
        const std::string path = dir / "app.ini", journal = JournalOf(path);
        MakeFile(path, "[s]\nPASSWORD=hunter2\n", kOwner, kTeam, c.mode);
        ASSERT_TRUE(LeaveJournal(path, "PASSWORD", "x", c.writer, c.writer, c.member));
        struct stat made {};
        ASSERT_EQ(0, stat(journal.c_str(), &made));
        const bool grouped = made.st_gid == kTeam;
        EXPECT_EQ(0u, made.st_mode & 0033);
        EXPECT_EQ(0u, made.st_mode & 0040 & ~(grouped ? c.mode : 0));
        EXPECT_EQ(0u, made.st_mode & 0004 & ~(grouped ? c.mode : c.mode & (c.mode >> 3)));
        // A member of the group, refused by the file, cannot read it either.
        const bool refused = (c.mode & 0040) == 0;
        EXPECT_EQ(0, As(kOtherMember, kOtherMember, true, [&] {
                      const int fd = open(journal.c_str(), O_RDONLY);
                      const bool readable = fd >= 0;
                      if (fd >= 0)
                          close(fd);
                      return readable != refused;
                  }));
    }
}

} // namespace
} // namespace pelmor
