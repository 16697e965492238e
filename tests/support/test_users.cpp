#include "support/test_users.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace pelmor::test {
namespace {

bool g_known = false;

std::string Contents(const char *path) {
    std::ifstream in(path);
    std::ostringstream out;
    out << in.rdbuf();
    std::string text = out.str();
    if (!text.empty() && text.back() != '\n')
        text += '\n';
    return text;
}

// Lays a copy of database with lines added over it, in this process's own
// mount namespace.
// Binding and changing propagation take no file system type; one is named
// all the same, since a checker such as valgrind reads it as a string.
constexpr const char *kNoType = "none";

bool Extend(const char *database, const std::string &lines, const std::string &copy) {
    {
        std::ofstream out(copy, std::ios::trunc);
        out << Contents(database) << lines;
        if (!out)
            return false;
    }
    return chmod(copy.c_str(), 0644) == 0 &&
           mount(copy.c_str(), database, kNoType, MS_BIND, nullptr) == 0;
}

// Set up before any test, while the process has one thread.
class TestUsers : public ::testing::Environment {
  public:
    void SetUp() override {
        if (geteuid() != 0 || unshare(CLONE_NEWNS) != 0 ||
            mount("none", "/", kNoType, MS_REC | MS_PRIVATE, nullptr) != 0)
            return;
        char folder[] = "/tmp/pelmor-users-XXXXXX";
        if (mkdtemp(folder) == nullptr)
            return;
        const std::string base = folder;
        const std::string users = "pelmor-owner:x:1001:1001::/:/bin/false\n"
                                  "pelmor-member:x:1002:1002::/:/bin/false\n"
                                  "pelmor-other:x:1003:1003::/:/bin/false\n"
                                  "pelmor-acl:x:1004:1004::/:/bin/false\n"
                                  "pelmor-aclgroup:x:1005:1005::/:/bin/false\n";
        const std::string groups = "pelmor-team:x:1500:pelmor-owner,pelmor-member,pelmor-other\n"
                                   "pelmor-aclteam:x:1600:pelmor-aclgroup\n";
        g_known = Extend("/etc/passwd", users, base + "/passwd") &&
                  Extend("/etc/group", groups, base + "/group");
        // The mounts keep the copies open; their names are not needed.
        unlink((base + "/passwd").c_str());
        unlink((base + "/group").c_str());
        rmdir(base.c_str());
    }
};

const ::testing::Environment *const g_environment =
    ::testing::AddGlobalTestEnvironment(new TestUsers);

} // namespace

bool TestUsersKnown() {
    return g_known;
}

} // namespace pelmor::test
