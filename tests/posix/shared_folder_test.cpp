// Shared folders as hostile users meet them: a stranger (who may not write
// the file) in a set-group-ID folder that its ACL lets them create files in,
// a group member whose companions must carry the file's ACL, and leftovers
// that no reader can open. Each user is a child that root made into that
// user; membership is what the user and group databases say.
#include "journal.h"
#include "platform.h"
#include "support/acl.h"
#include "support/companion_files.h"
#include "support/files.h"
#include "support/profile_calls.h"
#include "support/temp_dir.h"
#include "support/test_users.h"
#include "support/unprivileged.h"
#include "testing.h"
#include "tool_services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace pelmor {
namespace {

using test::EditInPlace;
using test::Exists;
using test::InChildAsUser;
using test::JournalOf;
using test::MakeFile;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

constexpr uid_t kOwner = test::kFileOwner;
constexpr uid_t kMember = test::kTeamMember;
constexpr uid_t kStranger = test::kUnprivilegedUid;
constexpr uid_t kAclUser = test::kAclWriter;
constexpr gid_t kTeam = test::kTeam;
constexpr int kKilled = 128 + SIGKILL;

int Write(const std::string &key, const std::string &value, const std::string &path) {
    return test::Write("s", key, value, path);
}
std::string Read(const std::string &key, const std::string &path) {
    return test::Read("s", key, path, "(none)", false);
}

// As user uid (of kTeam when member), a child that returns 0 when check holds.
int As(uid_t uid, bool member, const std::function<bool()> &check) {
    const std::vector<gid_t> groups = member ? std::vector<gid_t>{kTeam} : std::vector<gid_t>{};
    return InChildAsUser(uid, uid, groups, [&] { return check() ? 0 : 1; });
}

// An access ACL, as setfacl -m sets it: entries of tag (user 0x02, group
// 0x08), permissions and id beside the owner's, group's and others' of mode;
// the mask lets every entry have what it says.
bool SetAcl(
    const std::string &path, mode_t mode,
    const std::vector<std::pair<std::uint16_t, std::pair<unsigned, std::uint32_t>>> &named) {
    std::vector<test::AclEntry> entries = {
        {test::kAclOwner, static_cast<std::uint16_t>((mode >> 6) & 7), test::kAclNoId},
        {test::kAclOwningGroup, static_cast<std::uint16_t>((mode >> 3) & 7), test::kAclNoId},
        {test::kAclMask, 7, test::kAclNoId},
        {test::kAclOther, static_cast<std::uint16_t>(mode & 7), test::kAclNoId}};
    for (const auto &entry : named)
        entries.push_back(
            {entry.first, static_cast<std::uint16_t>(entry.second.first), entry.second.second});
    return test::SetAccessAcl(path, entries);
}

// A folder of root and group with mode, in a temporary folder every user may
// pass through.
struct Folder {
    TempDir base;
    std::string path;

    Folder(mode_t mode, gid_t group) : path(base / "shared") {
        EXPECT_EQ(0, chmod(base.path().c_str(), 0755));
        EXPECT_EQ(0, mkdir(path.c_str(), 0700));
        EXPECT_EQ(0, chown(path.c_str(), 0, group));
        EXPECT_EQ(0, chmod(path.c_str(), mode));
    }
    std::string operator/(const std::string &name) const { return path + "/" + name; }
};

// Leaves the complete journal of an in-place write of key=value by uid (of
// kTeam when member), killed just before it first overwrites the file. Root
// writes in place only to a file of several names, so it gets a second one.
bool LeaveJournal(const std::string &path, const std::string &key, const std::string &value,
                  uid_t uid, bool member) {
    const std::string second = path + ".second";
    if (uid == 0 && link(path.c_str(), second.c_str()) != 0)
        return false;
    bool left = false;
    for (unsigned n = 1; n < 20 && !left; ++n) {
        const int status = As(uid, member, [&] {
            platform::testing::KillAtNthSyscall(n, "write");
            Write(key, value, path);
            return true;
        });
        left = status == kKilled && Exists(JournalOf(path));
    }
    if (uid == 0)
        unlink(second.c_str());
    return left;
}

// A process of uid (of kTeam when member) that creates the file at path with
// mode (an existing one is opened), holds its flock and waits; killed and
// reaped when this ends.
class HeldFile {
  public:
    HeldFile(uid_t uid, const std::string &path, mode_t mode, bool member = false) {
        const std::vector<gid_t> groups = member ? std::vector<gid_t>{kTeam} : std::vector<gid_t>{};
        int ready[2];
        if (pipe(ready) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            char byte = 'n';
            if (setgroups(groups.size(), groups.data()) == 0 && setresgid(uid, uid, uid) == 0 &&
                setresuid(uid, uid, uid) == 0) {
                umask(0);
                const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW, mode);
                byte = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
            }
            if (write(ready[1], &byte, 1) != 1)
                _exit(1);
            pause();
            _exit(0);
        }
        char byte = 'n';
        held_ = pid_ > 0 && read(ready[0], &byte, 1) == 1 && byte == 'y';
        close(ready[0]);
        close(ready[1]);
    }
    HeldFile(const HeldFile &) = delete;
    HeldFile &operator=(const HeldFile &) = delete;
    ~HeldFile() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool held() const { return held_; }

  private:
    pid_t pid_ = -1;
    bool held_ = false;
};

bool SkipUnlessUsersKnown() {
    return geteuid() != 0 || !test::TestUsersKnown();
}

// A set-group-ID folder of the team whose ACL lets a stranger create files:
// the stranger's files get the team's group, which proves nothing, since the
// stranger is no member. Their journal, complete for the file as it is, is
// obeyed by no one and stored by no write; their lock file, held, holds no
// writer off.
TEST(SharedFolder, AStrangersFilesWithTheFoldersGroupProveNothing) {
    if (SkipUnlessUsersKnown())
        GTEST_SKIP() << "needs root and a mount namespace, to act as several users";
    const Folder dir(02770, kTeam);
    if (!SetAcl(dir.path, 02770, {{0x02, {7, kStranger}}}))
        GTEST_SKIP() << "no ACLs on this file system";
    const std::string path = dir / "app.ini", journal = JournalOf(path);
    MakeFile(path, "[s]\nk=fake\n", kOwner, kTeam, 0664);
    ASSERT_TRUE(LeaveJournal(path, "k", "real", 0, false));
    // All but the last byte of the overwrite done: the journal's old text is
    // what a reader that obeys it answers.
    EditInPlace(path, "[s]\nk=real");
    const std::string forged = ReadFile(journal);
    ASSERT_EQ(0, unlink(journal.c_str()));
    ASSERT_EQ(0, As(kStranger, false, [&] {
                  umask(0027);
                  WriteFile(journal, forged);
                  return true;
              }));
    struct stat made {};
    ASSERT_EQ(0, stat(journal.c_str(), &made));
    ASSERT_EQ(kTeam, made.st_gid);
    ASSERT_EQ(kStranger, made.st_uid);

    EXPECT_EQ(0, As(kOwner, true, [&] { return Read("k", path) == "real"; }));
    EXPECT_EQ(0, As(kMember, true, [&] { return Read("k", path) == "real"; }));
    EXPECT_EQ(0, As(kOwner, true, [&] { return Write("other", "1", path) == 1; }));
    EXPECT_EQ("real", Read("k", path));
    EXPECT_EQ("1", Read("other", path));

    const HeldFile lock(kStranger, path + platform::posix::kLockSuffix, 0220);
    ASSERT_TRUE(lock.held());
    platform::testing::SetLockTimeout(300);
    EXPECT_EQ(0, As(kOwner, true, [&] { return Write("other", "2", path) == 1; }));
    EXPECT_EQ(0, As(kMember, true, [&] { return Write("other", "3", path) == 1; }));
    platform::testing::SetLockTimeout(0);
    EXPECT_EQ("3", Read("other", path));
}

// The same for a named group of the file's ACL: a lock file with that group,
// held by a user who is no member of it, is passed over; held by a member,
// it is waited for.
TEST(SharedFolder, AnAclGroupProvesOnlyItsMembers) {
    if (SkipUnlessUsersKnown())
        GTEST_SKIP() << "needs root and a mount namespace, to act as several users";
    for (const uid_t maker : {kStranger, test::kAclGroupMember}) {
        SCOPED_TRACE("a lock file of uid " + std::to_string(maker));
        const Folder dir(02770, test::kAclGroup);
        if (!SetAcl(dir.path, 02770, {{0x02, {7, maker}}, {0x08, {7, kTeam}}}))
            GTEST_SKIP() << "no ACLs on this file system";
        const std::string path = dir / "app.ini";
        MakeFile(path, "[s]\nk=0\n", kOwner, kTeam, 0660);
        ASSERT_TRUE(SetAcl(path, 0660, {{0x08, {6, test::kAclGroup}}}));
        const HeldFile lock(maker, path + platform::posix::kLockSuffix, 0220);
        ASSERT_TRUE(lock.held());
        const bool member = maker != kStranger;
        platform::testing::SetLockTimeout(200);
        EXPECT_EQ(0, As(kOwner, true, [&] { return Write("k", "1", path) == (member ? 0 : 1); }));
        platform::testing::SetLockTimeout(0);
        EXPECT_EQ(member ? "0" : "1", Read("k", path));
    }
}

// Whether uid may open path for reading.
bool Readable(uid_t uid, const std::string &path) {
    return As(uid, false, [&] {
               const int fd = open(path.c_str(), O_RDONLY);
               if (fd >= 0)
                   close(fd);
               return fd >= 0;
           }) == 0;
}

// A member's in-place write killed before its first overwrite leaves a
// journal with the file's ACL: a user whom the file's ACL refuses cannot read
// it, and one whom only the ACL lets read the file reads it and is answered
// from it. The lock file lets the ACL's writer in too.
TEST(SharedFolder, CompanionsCarryTheFilesAcl) {
    if (SkipUnlessUsersKnown())
        GTEST_SKIP() << "needs root and a mount namespace, to act as several users";
    struct Case {
        const char *name;
        mode_t mode;
        unsigned aclUserPermissions; // of kAclUser in the file's ACL
    };
    const Case cases[] = {
        {"refused by the ACL, though all may read", 0664, 0},
        {"let read by the ACL alone", 0660, 4},
        {"let write by the ACL alone", 0660, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Folder dir(03770, kTeam);
        const std::string path = dir / "app.ini", journal = JournalOf(path);
        MakeFile(path, "[s]\nk=secret\n", kOwner, kTeam, c.mode);
        // The folder lets the ACL's user through, and the file says the rest.
        if (!SetAcl(dir.path, 03770, {{0x02, {5, kAclUser}}}) ||
            !SetAcl(path, c.mode, {{0x02, {c.aclUserPermissions, kAclUser}}}))
            GTEST_SKIP() << "no ACLs on this file system";
        const bool reads = c.aclUserPermissions != 0;
        ASSERT_EQ(reads, Readable(kAclUser, path));
        ASSERT_TRUE(LeaveJournal(path, "k", "next", kMember, true));
        EXPECT_EQ(reads, Readable(kAclUser, journal));
        if (reads) {
            // Overwritten part-way: only the journal still tells the old text.
            EditInPlace(path, "[s]\nk=necret\n");
            platform::testing::SetLockTimeout(200);
            EXPECT_EQ(0, As(kAclUser, false, [&] { return Read("k", path) == "secret"; }));
            platform::testing::SetLockTimeout(0);
        }
        if (c.aclUserPermissions == 6) {
            // The member's lock file, left by its killed write and held.
            const std::string lock = path + platform::posix::kLockSuffix;
            ASSERT_TRUE(Exists(lock));
            const HeldFile held(kMember, lock, 0, true);
            ASSERT_TRUE(held.held());
            EXPECT_EQ(0, As(kAclUser, false, [&] {
                          const int fd = open(lock.c_str(), O_WRONLY);
                          if (fd >= 0)
                              close(fd);
                          return fd >= 0;
                      }));
        }
    }
}

// A journal looser than its file (here one without the file's ACL) is not
// obeyed by readers, and the next writer who may removes it.
TEST(SharedFolder, AJournalLooserThanItsFileIsIgnoredAndRemoved) {
    if (SkipUnlessUsersKnown())
        GTEST_SKIP() << "needs root and a mount namespace, to act as several users";
    const Folder dir(02770, kTeam);
    const std::string path = dir / "app.ini", journal = JournalOf(path);
    MakeFile(path, "[s]\nk=bad\n", kOwner, kTeam, 0664);
    if (!SetAcl(path, 0664, {{0x02, {0, kAclUser}}}))
        GTEST_SKIP() << "no ACLs on this file system";
    ASSERT_TRUE(LeaveJournal(path, "k", "good", kMember, true));
    EditInPlace(path, "[s]\nk=good");
    ASSERT_EQ(0, As(kOwner, true, [&] { return Read("k", path) == "bad"; }))
        << "the journal with the file's ACL is obeyed";
    ASSERT_EQ(0, removexattr(journal.c_str(), "system.posix_acl_access"));
    ASSERT_EQ(0, chmod(journal.c_str(), 0644));
    EXPECT_FALSE(Readable(kAclUser, path));
    EXPECT_EQ(0, As(kOwner, true, [&] { return Read("k", path) == "good"; }));
    EXPECT_EQ(0, As(kOwner, true, [&] { return Write("other", "1", path) == 1; }));
    EXPECT_FALSE(Exists(journal));
    EXPECT_EQ("good", Read("k", path));
}

// A leftover journal that readers may not open stops no read for good: one
// too short to be complete is no journal, and one that no writer is making
// any more is given up within the bound on the wait.
TEST(SharedFolder, AnUnreadableLeftoverJournalStopsNoRead) {
    if (SkipUnlessUsersKnown())
        GTEST_SKIP() << "needs root and a mount namespace, to act as several users";
    struct Case {
        const char *name;
        std::function<void(const std::string &path)> leave;
    };
    const Case cases[] = {
        {"junk from a member's umask 077",
         [](const std::string &path) {
             ASSERT_EQ(0, As(kMember, true, [&] {
                           umask(077);
                           WriteFile(JournalOf(path), "junk\n");
                           return true;
                       }));
         }},
        {"a killed member's journal, made unreadable",
         [](const std::string &path) {
             ASSERT_TRUE(LeaveJournal(path, "k", "new", kMember, true));
             ASSERT_EQ(0, chmod(JournalOf(path).c_str(), 0600));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Folder dir(03770, kTeam);
        const std::string path = dir / "app.ini";
        MakeFile(path, "[s]\nk=old\n", kOwner, kTeam, 0664);
        c.leave(path);
        platform::testing::SetLockTimeout(400);
        for (int reader = 0; reader < 3; ++reader) {
            EXPECT_EQ(0, As(kOwner, true, [&] { return Read("k", path) == "old"; }))
                << "reader " << reader;
        }
        EXPECT_EQ(0, As(kOwner, true, [&] { return Write("other", "1", path) == 1; }));
        platform::testing::SetLockTimeout(0);
        EXPECT_EQ("1", Read("other", path));
    }
}

// A journal that a reader may not open and that keeps changing, as one that
// a writer is still making does, holds the read for the bound on the wait
// at most; the read then answers nothing and says why, so that the tool
// names the journal rather than a missing entry.
TEST(SharedFolder, AReadThatGivesUpOnAJournalSaysSo) {
    if (SkipUnlessUsersKnown())
        GTEST_SKIP() << "needs root and a mount namespace, to act as several users";
    if (test::UnderValgrind())
        GTEST_SKIP()
            << "a journal changed every few milliseconds: valgrind runs one thread at a time";
    const Folder dir(03770, kTeam);
    const std::string path = dir / "app.ini";
    MakeFile(path, "[s]\nk=old\n", kOwner, kTeam, 0664);
    ASSERT_TRUE(LeaveJournal(path, "k", "new", kMember, true));
    ASSERT_EQ(0, chmod(JournalOf(path).c_str(), 0600));
    std::atomic<bool> reading{true};
    std::thread writer([&] {
        for (mode_t mode = 0600; reading; mode = mode == 0600 ? 0400 : 0600) {
            chmod(JournalOf(path).c_str(), mode);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const int gaveUp = As(kOwner, true, [&] {
        platform::testing::SetLockTimeout(400);
        return Read("k", path) == "(none)" && platform::posix::LastReadWaitedOutJournal();
    });
    reading = false;
    writer.join();
    EXPECT_EQ(0, gaveUp);
    // The same reader, once the journal is left alone, reads the file.
    EXPECT_EQ(0, As(kOwner, true, [&] {
                  platform::testing::SetLockTimeout(400);
                  return Read("k", path) == "old" && !platform::posix::LastReadWaitedOutJournal();
              }));
}

// A stranger who holds every usual name of the lock file in a sticky folder,
// which no one else may remove them from, stops no write of the owner or of
// a member: the writers meet at a lock that only they may name.
TEST(SharedFolder, AStrangerHoldingTheLockNamesStopsNoWrite) {
    if (SkipUnlessUsersKnown())
        GTEST_SKIP() << "needs root and a mount namespace, to act as several users";
    const Folder dir(01777, kTeam);
    const std::string path = dir / "app.ini";
    MakeFile(path, "[s]\nk=0\n", kOwner, kTeam, 0664);
    const std::string lock = path + platform::posix::kLockSuffix;
    ASSERT_EQ(0, As(kStranger, false, [&] {
                  bool made = true;
                  for (int index = 0; index < 8; ++index) {
                      const std::string name =
                          index == 0 ? lock : lock + "." + std::to_string(index);
                      const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
                      made = made && fd >= 0;
                      if (fd >= 0)
                          close(fd);
                  }
                  return made;
              }));
    const HeldFile held(kStranger, lock, 0);
    ASSERT_TRUE(held.held());
    platform::testing::SetLockTimeout(300);
    for (int round = 0; round < 3; ++round) {
        const std::string value = std::to_string(round);
        EXPECT_EQ(0, As(kOwner, false, [&] { return Write("owner", value, path) == 1; }));
        EXPECT_EQ(0, As(kMember, true, [&] { return Write("member", value, path) == 1; }));
    }
    platform::testing::SetLockTimeout(0);
    EXPECT_EQ("2", Read("owner", path));
    EXPECT_EQ("2", Read("member", path));
}

} // namespace
} // namespace pelmor
