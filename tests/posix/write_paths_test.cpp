// Which way a write takes the new content into the file, and what each way
// keeps: a rename where the new file can carry everything of the old one, an
// in-place write behind a journal where it cannot; the locks that order
// writers and readers, and links followed only as the kernel follows them.
#include "file_replace.h"
#include "platform.h"
#include "profile_cache.h"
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
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace pelmor {
namespace {

using test::InChild;

using platform::testing::FailNthSyscall;
using test::ListDir;
using test::Read;
using test::ReadFile;
using test::TempDir;
using test::Write;
using test::WriteFile;

constexpr int kSkipped = 77;

struct stat StatOf(const std::string &path) {
    struct stat info {};
    EXPECT_EQ(0, stat(path.c_str(), &info)) << path;
    return info;
}

// Becomes uid with primary group gid and the supplementary groups given, for
// good: only for a child process.
bool BecomeUser(uid_t uid, gid_t gid, const std::vector<gid_t> &groups) {
    return setgroups(groups.size(), groups.data()) == 0 && setresgid(gid, gid, gid) == 0 &&
           setresuid(uid, uid, uid) == 0;
}

bool SetUserAttribute(const std::string &path, const char *value) {
    return setxattr(path.c_str(), "user.pelmor", value, std::strlen(value), 0) == 0;
}

std::string UserAttribute(const std::string &path) {
    char value[64] = {};
    const ssize_t got = getxattr(path.c_str(), "user.pelmor", value, sizeof value - 1);
    return got < 0 ? std::string("(none)") : std::string(value, static_cast<std::size_t>(got));
}

// An access ACL that grants uid 1003 reading besides the mode 0660, in the
// kernel's form of the attribute that carries it.
std::string SampleAcl() {
    struct Entry {
        std::uint16_t tag, permissions;
        std::uint32_t id;
    };
    const std::uint32_t version = 2;
    const Entry entries[] = {{0x01, 6, 0xFFFFFFFF},
                             {0x02, 4, 1003},
                             {0x04, 6, 0xFFFFFFFF},
                             {0x10, 6, 0xFFFFFFFF},
                             {0x20, 0, 0xFFFFFFFF}};
    std::string value(reinterpret_cast<const char *>(&version), sizeof version);
    value.append(reinterpret_cast<const char *>(entries), sizeof entries);
    return value;
}

std::string Acl(const std::string &path) {
    char value[256] = {};
    const ssize_t got = getxattr(path.c_str(), "system.posix_acl_access", value, sizeof value);
    return got < 0 ? std::string("(none)") : std::string(value, static_cast<std::size_t>(got));
}

// Nothing but the names given stays in directory.
void ExpectOnly(const std::string &directory, std::vector<std::string> names) {
    std::vector<std::string> found = ListDir(directory);
    std::sort(found.begin(), found.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, found);
}

// Every writer keeps owner, group, mode and extended attributes, whichever
// way it writes: the owner and root by rename, another user (who may not give
// a new file the owner) and a file with two names in place.
TEST(WritePaths, EveryWriterKeepsTheMetadata) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to write as other users and give files away";
    constexpr uid_t kOwner = 1001, kOther = 1002;
    constexpr gid_t kShared = 3001;
    struct Case {
        const char *name;
        uid_t writer; // 0: root
        bool secondName;
        bool renamed; // the file is a new one afterwards
    };
    const Case cases[] = {
        {"the owner", kOwner, false, true},
        {"root", 0, false, true},
        {"another user of the group", kOther, false, false},
        {"the owner, a file with two names", kOwner, true, false},
    };
    bool attributes = true, acls = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_EQ(0, chown(dir.path().c_str(), 0, kShared));
        ASSERT_EQ(0, chmod(dir.path().c_str(), 0770));
        const std::string path = dir / "res.ini";
        WriteFile(path, "[s]\nk=1\n");
        ASSERT_EQ(0, chown(path.c_str(), kOwner, kShared));
        ASSERT_EQ(0, chmod(path.c_str(), 0660));
        attributes = attributes && SetUserAttribute(path, "kept");
        const std::string acl = SampleAcl();
        acls = acls &&
               setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
        if (c.secondName) {
            ASSERT_EQ(0, link(path.c_str(), (dir / "other-name.ini").c_str()));
        }
        const struct stat before = StatOf(path);

        const int status = InChild([&] {
            if (c.writer != 0 && !BecomeUser(c.writer, c.writer, {kShared}))
                return 2;
            return Write("s", "k", "2", path);
        });
        EXPECT_EQ(1, status);
        EXPECT_EQ("[s]\nk=2\n", ReadFile(path));
        const struct stat after = StatOf(path);
        EXPECT_EQ(kOwner, after.st_uid);
        EXPECT_EQ(kShared, after.st_gid);
        EXPECT_EQ(0660u, after.st_mode & 07777);
        EXPECT_EQ(c.renamed, after.st_ino != before.st_ino);
        if (attributes) {
            EXPECT_EQ("kept", UserAttribute(path));
        }
        if (acls) {
            EXPECT_TRUE(SampleAcl() == Acl(path)) << "the ACL changed";
        }
        if (c.secondName) {
            EXPECT_EQ("[s]\nk=2\n", ReadFile(dir / "other-name.ini"));
        }
        ExpectOnly(dir.path(), c.secondName ? std::vector<std::string>{"res.ini", "other-name.ini"}
                                            : std::vector<std::string>{"res.ini"});
    }
    if (!attributes || !acls)
        GTEST_SKIP() << "not checked, since this file system refuses them:"
                     << (attributes ? "" : " user.* attributes") << (acls ? "" : " ACLs");
}

int InodeFlags(const std::string &path) {
    const int fd = open(path.c_str(), O_RDONLY);
    int flags = 0;
    const bool got = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (fd >= 0)
        close(fd);
    return got ? flags : -1;
}

bool SetInodeFlags(const std::string &path, int flags) {
    const int fd = open(path.c_str(), O_RDONLY);
    int now = 0;
    bool set = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &now) == 0;
    now |= flags;
    set = set && ioctl(fd, FS_IOC_SETFLAGS, &now) == 0;
    if (fd >= 0)
        close(fd);
    return set;
}

// A write by rename gives the new file the inode flags (chattr) and the
// extended attributes of every namespace that the writer may set; where it
// may not set one, the write goes in place, and the file keeps it all the
// same.
TEST(WritePaths, RenameKeepsFlagsAndAttributesOrWritesInPlace) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to set trusted.* and security.* attributes and flags that "
                        "only root may set";
    constexpr uid_t kOwner = 1001;
    struct Case {
        const char *name;
        uid_t writer; // 0: root
        int flags;
        const char *attribute; // null: none
        bool renamed;
        bool refuseFlags = false; // the seam refuses the new file its flags (EPERM)
    };
    constexpr int kOwnersFlags = FS_NODUMP_FL | FS_NOATIME_FL | FS_SYNC_FL;
    const Case cases[] = {
        {"the owner, chattr +d +A +S", kOwner, kOwnersFlags, nullptr, true},
        {"root, chattr +d +A +S", 0, kOwnersFlags, nullptr, true},
        {"the owner, chattr +j, which needs CAP_SYS_RESOURCE", kOwner, FS_JOURNAL_DATA_FL, nullptr,
         false},
        {"the owner, flags that the new file is refused", kOwner, kOwnersFlags, nullptr, false,
         true},
        {"root, a trusted.* attribute", 0, 0, "trusted.pelmor", true},
        {"root, a security.* attribute", 0, 0, "security.pelmor", true},
        {"the owner, a security.* attribute, which needs CAP_SYS_ADMIN", kOwner, 0,
         "security.pelmor", false},
    };
    std::string refused;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_EQ(0, chown(dir.path().c_str(), kOwner, kOwner));
        const std::string path = dir / "res.ini";
        WriteFile(path, "[s]\nk=1\n");
        ASSERT_EQ(0, chown(path.c_str(), kOwner, kOwner));
        if ((c.flags != 0 && !SetInodeFlags(path, c.flags)) ||
            (c.attribute != nullptr && setxattr(path.c_str(), c.attribute, "kept", 4, 0) != 0)) {
            refused += std::string(" (") + c.name + ": " +
                       test::unprivileged_detail::ErrorText(errno) + ")";
            continue;
        }
        const ino_t inode = StatOf(path).st_ino;
        const int status = InChild([&] {
            if (c.writer != 0 && !BecomeUser(c.writer, c.writer, {}))
                return 2;
            // The old file's flags, the new one's, then the setting.
            if (c.refuseFlags)
                FailNthSyscall(3, EPERM, "ioctl");
            return Write("s", "k", "2", path);
        });
        EXPECT_EQ(1, status);
        EXPECT_EQ("[s]\nk=2\n", ReadFile(path));
        EXPECT_EQ(c.renamed, StatOf(path).st_ino != inode);
        EXPECT_EQ(c.flags, InodeFlags(path) & c.flags) << "flags lost";
        if (c.attribute != nullptr) {
            char value[16] = {};
            const ssize_t got = getxattr(path.c_str(), c.attribute, value, sizeof value);
            EXPECT_EQ("kept", std::string(value, got < 0 ? 0 : static_cast<std::size_t>(got)));
        }
        ExpectOnly(dir.path(), {"res.ini"});
    }
    if (!refused.empty())
        GTEST_SKIP() << "not checked, since they cannot be set here:" << refused;
}

// A file mounted on its own name (as containers mount single files) cannot
// be renamed over: it is written in place. Where this process may not mount,
// the rename's answer for such a file comes through the system-call seam.
TEST(WritePaths, MountedFileIsWrittenInPlace) {
    TempDir dir;
    const std::string host = dir / "host.ini", mounted = dir / "app.ini";
    WriteFile(host, "[s]\nk=1\n");
    WriteFile(mounted, "");
    const int status = InChild([&] {
        if (unshare(CLONE_NEWNS) != 0 ||
            mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(host.c_str(), mounted.c_str(), "none", MS_BIND, nullptr) != 0)
            return kSkipped;
        if (Write("s", "k", "2", mounted) != 1)
            return 11;
        return ReadFile(mounted) == "[s]\nk=2\n" ? 0 : 12;
    });
    if (status != kSkipped) {
        EXPECT_EQ(0, status) << "11: the write failed, 12: the mounted file reads otherwise";
        EXPECT_EQ("[s]\nk=2\n", ReadFile(host));
    }
    // The same through the seam, in this process.
    const ino_t inode = StatOf(host).st_ino;
    FailNthSyscall(1, EBUSY, "rename");
    const int written = Write("s", "k", "3", host);
    FailNthSyscall(0, 0);
    EXPECT_EQ(1, written);
    EXPECT_EQ("[s]\nk=3\n", ReadFile(host));
    EXPECT_EQ(inode, StatOf(host).st_ino);
    ExpectOnly(dir.path(), {"host.ini", "app.ini"});
    if (status == kSkipped)
        GTEST_SKIP() << "cannot bind-mount a file here (needs CAP_SYS_ADMIN); "
                        "only the seam's EBUSY was checked";
}

// A writer killed just before each system call of its write, in turn: the
// reader then sees the old content or the new one, whole, and the next write
// leaves the file with that content and its own change, and nothing beside it.
TEST(WritePaths, KilledAtEveryCallLeavesOldOrNewContent) {
    const std::string tail = [] {
        std::string text = "[fill]\n";
        for (int i = 0; i < 400; ++i)
            text +=
                "entry" + std::to_string(i) + " = some text of entry " + std::to_string(i) + "\n";
        return text;
    }();
    const std::string before = "[s]\nk=old\n" + tail;
    // The file with value for k, then rest, then the filler.
    const auto holding = [&tail](const std::string &value, const char *rest) {
        std::string text = "[s]\nk=";
        text.append(value).append(rest).append(tail);
        return text;
    };
    // A longer value moves what follows it; one of the same length does not.
    for (const std::string value : {"a new value", "new"}) {
        for (const bool inPlace : {false, true}) {
            SCOPED_TRACE(inPlace ? "in place, " + value : "by rename, " + value);
            const std::string after = holding(value, "\n");
            TempDir dir;
            const std::string path = dir / "res.ini";
            for (unsigned n = 1;; ++n) {
                SCOPED_TRACE("killed before call " + std::to_string(n));
                WriteFile(path, before);
                std::vector<std::string> names = {"res.ini"};
                if (inPlace) {
                    // A second name makes the write go in place.
                    unlink((dir / "second.ini").c_str());
                    ASSERT_EQ(0, link(path.c_str(), (dir / "second.ini").c_str()));
                    names.push_back("second.ini");
                }
                const int status = InChild([&] {
                    platform::testing::KillAtNthSyscall(n);
                    return Write("s", "k", value, path);
                });
                if (status == 1) {
                    EXPECT_EQ(after, ReadFile(path));
                    ExpectOnly(dir.path(), names);
                    EXPECT_GT(n, 10u) << "a write makes more calls than that";
                    RecordProperty(inPlace ? "kills_in_place" : "kills_by_rename",
                                   static_cast<int>(n - 1));
                    break;
                }
                ASSERT_EQ(128 + SIGKILL, status);
                const std::string seen = Read("s", "k", path);
                EXPECT_TRUE(seen == "old" || seen == value) << seen;
                ASSERT_EQ(1, Write("s", "other", "x", path));
                const std::string now = ReadFile(path);
                EXPECT_TRUE(now == "[s]\nk=old\nother=x\n" + tail ||
                            now == holding(value, "\nother=x\n"))
                    << now.substr(0, 40);
                EXPECT_EQ(seen, Read("s", "k", path));
                ExpectOnly(dir.path(), names);
                ASSERT_LT(n, 200u);
            }
        }
    }
}

// A writer waits a bounded time for another writer's lock, then gives up with
// the file untouched. A process that merely reads the file cannot hold a
// renaming writer off at all, even with an exclusive flock on it; readers
// wait for an in-place write only, and go on should its lock be held too long.
TEST(WritePaths, LockWaitsAreBounded) {
    TempDir dir;
    const std::string path = dir / "res.ini";
    const std::string content = "[s]\nk=1\n";
    WriteFile(path, content);
    platform::testing::SetLockTimeout(50);
    struct Case {
        const char *name;
        std::string lockFile; // the file a child locks
        int operation;
        int expected; // the write's result
    };
    const Case cases[] = {
        {"another writer holds the lock", path + platform::posix::kLockSuffix, LOCK_EX, 0},
        {"a reader holds an exclusive flock of the file", path, LOCK_EX, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(path, content);
        int ready[2];
        ASSERT_EQ(0, pipe(ready));
        const pid_t holder = fork();
        if (holder == 0) {
            const int fd = open(c.lockFile.c_str(), O_RDONLY | O_CREAT, 0600);
            const char byte = fd >= 0 && flock(fd, c.operation) == 0 ? 'y' : 'n';
            if (write(ready[1], &byte, 1) != 1)
                _exit(1);
            pause();
            _exit(0);
        }
        char byte = 0;
        ASSERT_EQ(1, read(ready[0], &byte, 1));
        ASSERT_EQ('y', byte);
        const std::string valueBefore = Read("s", "k", path);
        const int written = Write("s", "k", "2", path);
        const std::string value = Read("s", "k", path);
        kill(holder, SIGKILL);
        waitpid(holder, nullptr, 0);
        close(ready[0]);
        close(ready[1]);
        EXPECT_EQ("1", valueBefore) << "a reader goes on when the lock is held too long";
        EXPECT_EQ(c.expected, written);
        EXPECT_EQ(c.expected == 0 ? content : "[s]\nk=2\n", ReadFile(path));
        EXPECT_EQ(c.expected == 0 ? "1" : "2", value) << "a reader does not wait for writers";
        unlink(c.lockFile.c_str());
    }
    platform::testing::SetLockTimeout(0);
}

// An in-place write does not wait for readers, who take no lock. Only writers
// through another name of the file wait for each other on the file's own
// lock, which any reader could take as well: held past the wait, it is taken
// for no writer's, and the write goes on.
TEST(WritePaths, AReaderHoldingTheFileDelaysNoWriteBeyondTheWait) {
    TempDir dir;
    const std::string path = dir / "res.ini";
    WriteFile(path, "[s]\nk=1\n");
    ASSERT_EQ(0, link(path.c_str(), (dir / "second.ini").c_str()));
    platform::testing::SetLockTimeout(50);
    for (const int operation : {LOCK_SH, LOCK_EX}) {
        SCOPED_TRACE(operation == LOCK_SH ? "shared" : "exclusive");
        const int reader = open(path.c_str(), O_RDONLY);
        ASSERT_EQ(0, flock(reader, operation));
        const int pid = fork();
        if (pid == 0)
            _exit(Write("s", "k", operation == LOCK_SH ? "2" : "3", path));
        int status = 0;
        ASSERT_EQ(pid, waitpid(pid, &status, 0));
        close(reader);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
        EXPECT_EQ(operation == LOCK_SH ? "[s]\nk=2\n" : "[s]\nk=3\n", ReadFile(dir / "second.ini"));
        ExpectOnly(dir.path(), {"res.ini", "second.ini"});
    }
    platform::testing::SetLockTimeout(0);
}

// Writers through two names of one file take two lock files; the file's own
// lock, which they wait for, and the check of its content under it still
// lose no update.
TEST(WritePaths, WritersThroughTwoNamesLoseNoUpdate) {
    TempDir dir;
    const std::string names[] = {dir / "res.ini", dir / "second.ini"};
    WriteFile(names[0], "[s]\n");
    ASSERT_EQ(0, link(names[0].c_str(), names[1].c_str()));
    constexpr int kKeys = 40;
    std::vector<pid_t> writers;
    for (int w = 0; w < 2; ++w) {
        const pid_t pid = fork();
        if (pid == 0) {
            int failed = 0;
            for (int k = 0; k < kKeys; ++k)
                failed += Write("s", "w" + std::to_string(w) + "k" + std::to_string(k), "v",
                                names[w]) == 1
                              ? 0
                              : 1;
            _exit(failed);
        }
        writers.push_back(pid);
    }
    for (const pid_t pid : writers) {
        int status = 0;
        ASSERT_EQ(pid, waitpid(pid, &status, 0));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int w = 0; w < 2; ++w) {
        for (int k = 0; k < kKeys; ++k) {
            const std::string key = "w" + std::to_string(w) + "k" + std::to_string(k);
            EXPECT_EQ("v", Read("s", key, names[0])) << key;
        }
    }
}

// In a sticky, world-writable directory the kernel follows another user's
// link for no one but that user: the writer opens through the kernel, so the
// file the link names stays as it was.
TEST(WritePaths, KernelLinkProtectionHolds) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to give a link to another user";
    if (ReadFile("/proc/sys/fs/protected_symlinks").compare(0, 1, "1") != 0)
        GTEST_SKIP() << "fs.protected_symlinks is off on this system";
    TempDir dir;
    ASSERT_EQ(0, chmod(dir.path().c_str(), 01777));
    const std::string secret = dir / "secret.ini", link = dir / "link.ini";
    WriteFile(secret, "[s]\nk=1\n");
    ASSERT_EQ(0, chmod(secret.c_str(), 0600));
    ASSERT_EQ(0, symlink(secret.c_str(), link.c_str()));
    ASSERT_EQ(0, lchown(link.c_str(), 1001, 1001));
    EXPECT_EQ(0, Write("s", "k", "2", link));
    EXPECT_EQ("[s]\nk=1\n", ReadFile(secret));
    ExpectOnly(dir.path(), {"secret.ini", "link.ini"});
}

} // namespace
} // namespace pelmor
