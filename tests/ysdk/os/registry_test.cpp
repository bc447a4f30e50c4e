/*
 * Drives the registry calls against real files below a temporary directory. The fixture points
 * XDG_CONFIG_HOME there and sets the base key before each test, so a null path means that key, a
 * plain name goes below it, and a leading HKEY_ name picks a root of its own. Values are written
 * and read back through the typed calls, and some tests alter the file or its permissions directly
 * to see what survives.
 */
#include "ysdk/os/registry.h"

#include "tests/support/temp_dir.h"

#include "ysdk/strings/string.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The base key and the environment variable belong to the whole process, so both are set again for
// each test; one that changes the base key cannot disturb the next.
class Registry : public testing::Test {
  protected:
    void SetUp() override {
        const char *old = std::getenv("XDG_CONFIG_HOME");
        // Copied before setenv, which may invalidate the pointer from getenv. An unset variable is
        // saved as empty text, which the XDG rules treat the same way.
        saved = old ? old : "";
        setenv("XDG_CONFIG_HOME", root.c_str(), 1);
        reg_set_base_key("Tarnwell", "Cindrath Multiplayer Test");
    }
    void TearDown() override { setenv("XDG_CONFIG_HOME", saved.c_str(), 1); }
    // Asks the platform layer for the path, so that a test opens the very file the registry code
    // uses for that root.
    std::string file(plat_reg_root r) {
        char buf[1024];
        EXPECT_TRUE(plat_reg_file_path(r, buf, sizeof buf));
        return buf;
    }
    // Must stay declared before root, because members are initialised in declaration order and
    // root is taken from this directory.
    temp_dir dir{"registry_test"};
    const std::string root = dir.path();
    std::string saved;
};

TEST_F(Registry, MissingValueGivesDefaultThenWrittenValue) {
    int w = 0;
    // A failed read returns -1 but still stores the default, so callers may use the value without
    // checking the result.
    EXPECT_EQ(reg_read_int(nullptr, "Resolution Width", &w, 640), -1);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(reg_write_int(nullptr, "Resolution Width", 800), 0);
    // Value names match in any letter case.
    EXPECT_EQ(reg_read_int(nullptr, "resolution width", &w, 640), 0);
    EXPECT_EQ(w, 800);
    std::string path = file(PLAT_REG_CURRENT_USER);
    EXPECT_EQ(path, root + "/Tarnwell/Cindrath Multiplayer Test/registry.ini");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Registry, PathsResolveUnderBaseKeyOrNamedRoot) {
    struct {
        const char *path;
        plat_reg_root root;
        const char *subkey;
    } cases[] = {
        {nullptr, PLAT_REG_CURRENT_USER, "Software\\Tarnwell\\Cindrath Multiplayer Test"},
        {"Version", PLAT_REG_CURRENT_USER,
         "Software\\Tarnwell\\Cindrath Multiplayer Test\\Version"},
        {"HKEY_LOCAL_MACHINE\\Software\\X", PLAT_REG_LOCAL_MACHINE, "Software\\X"},
        {"hkey_local_machine\\a", PLAT_REG_LOCAL_MACHINE, "a"},
        {"HKEY_CLASSES_ROOT\\.zql", PLAT_REG_CLASSES_ROOT, ".zql"},
        {"HKEY_CURRENT_USER\\Software", PLAT_REG_CURRENT_USER, "Software"},
        {"Hkey_Users\\x\\y", PLAT_REG_USERS, "x\\y"},
    };
    // The root name is matched in any letter case and cut off together with its backslash:
    // "Hkey_Users\\x\\y" gives PLAT_REG_USERS and "x\\y". Without such a name the subkey is built
    // from the base key.
    for (const auto &c : cases) {
        char sub[REG_KEY_SIZE];
        EXPECT_EQ(reg_get_root(sub, c.path), c.root) << (c.path ? c.path : "null");
        EXPECT_STREQ(sub, c.subkey);
    }
}

// The two parts are not treated alike: a null first part disappears with its separator, while a
// null second part leaves the backslash at the end.
TEST_F(Registry, BaseKeyWithMissingParts) {
    char sub[REG_KEY_SIZE];
    reg_set_base_key(nullptr, "Prod");
    reg_get_root(sub, nullptr);
    EXPECT_STREQ(sub, "Software\\Prod");
    reg_set_base_key("Maker", nullptr);
    reg_get_root(sub, nullptr);
    EXPECT_STREQ(sub, "Software\\Maker\\");
}

TEST_F(Registry, BogusRootIsFatal) {
    char sub[REG_KEY_SIZE];
    // The expected text is a regular expression, so four backslashes in the source match a single
    // one in the output.
    EXPECT_EXIT(reg_get_root(sub, "HKEY_NOWHERE\\x"), testing::ExitedWithCode(1),
                "Error: Bogus HKEY_ string: HKEY_NOWHERE\\\\x\n");
}

TEST_F(Registry, RootsAndSubkeysAreSeparate) {
    // "Major" is stored twice, as 1 below the current user's "Version" key and as 7 in the local
    // machine's copy of the base key path.
    EXPECT_EQ(reg_write_int("Version", "Major", 1), 0);
    EXPECT_EQ(reg_write_int("HKEY_LOCAL_MACHINE\\Software\\Tarnwell\\Cindrath Multiplayer Test",
                            "Major", 7),
              0);
    int v = 0;
    // Neither stored value lies in the current user's base key itself, so this read must fail and
    // not fall through to one of them.
    EXPECT_EQ(reg_read_int(nullptr, "Major", &v, -5), -1);
    EXPECT_EQ(v, -5);
    EXPECT_EQ(reg_read_int("VERSION", "Major", &v, 0), 0);
    EXPECT_EQ(v, 1);
    // The full path, in lower case, must reach the same value as the short "VERSION" path.
    EXPECT_EQ(
        reg_read_int("HKEY_CURRENT_USER\\software\\tarnwell\\cindrath multiplayer test\\version",
                     "major", &v, 0),
        0);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(reg_read_int("hkey_local_machine\\Software\\Tarnwell\\Cindrath Multiplayer Test",
                           "Major", &v, 0),
              0);
    EXPECT_EQ(v, 7);
    std::ifstream lm(file(PLAT_REG_LOCAL_MACHINE));
    EXPECT_TRUE(lm.good());
}

TEST_F(Registry, StringsReadBackAndFailuresLeaveDestination) {
    char buf[64] = "untouched";
    // Without a default the destination is left as it was; the variant with a default overwrites
    // it although it also returns -1.
    EXPECT_EQ(reg_read_string(nullptr, "ServerName", buf), -1);
    EXPECT_STREQ(buf, "untouched");
    EXPECT_EQ(reg_read_string_default(nullptr, "ServerName", buf, "default", sizeof buf), -1);
    EXPECT_STREQ(buf, "default");
    // Name and text hold characters that have a meaning in the file, such as quotes, brackets, the
    // equals sign and line ends, so writing must escape what reading undoes.
    const char *odd = "A \"quoted\" name = [x]\\ 100% with\nnewline\ttab";
    EXPECT_EQ(reg_write_string(nullptr, "Server=Name]", odd), 0);
    EXPECT_EQ(reg_read_string(nullptr, "server=name]", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, odd);
    string s;
    EXPECT_EQ(reg_read_string_obj(nullptr, "Server=Name]", &s), 0);
    EXPECT_STREQ(s.c_str(), odd);
    // Bounded by the destination.
    char small[5];
    // Five bytes hold four characters and the zero. Cutting a string to the destination still
    // counts as success.
    EXPECT_EQ(reg_read_string(nullptr, "Server=Name]", small, sizeof small), 0);
    EXPECT_STREQ(small, "A \"q");
}

TEST_F(Registry, TypesAndSizesAreKept) {
    // Stored without a terminating zero: read up to the stored size.
    EXPECT_EQ(reg_write(nullptr, "Raw", REG_VALUE_STRING, "abc", 3), 0);
    // The filling shows a missing terminator: without one the result would be "abczzzz".
    char buf[16] = "zzzzzzz";
    EXPECT_EQ(reg_read_string(nullptr, "Raw", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "abc");
    // A string is no number, and a number no string.
    int v = 0;
    EXPECT_EQ(reg_write_string(nullptr, "Num", "800"), 0);
    // A value of the wrong type is treated like a missing one: -1 and the default, with no attempt
    // to convert "800".
    EXPECT_EQ(reg_read_int(nullptr, "Num", &v, 640), -1);
    EXPECT_EQ(v, 640);
    EXPECT_EQ(reg_write_int(nullptr, "Int", -3), 0);
    EXPECT_EQ(reg_read_string(nullptr, "Int", buf, sizeof buf), -1);
    unsigned char blob[3] = {0, 0xff, 0x10};
    EXPECT_EQ(reg_write(nullptr, "Blob", REG_VALUE_BYTES, blob, 3), 0);
    unsigned char back[3] = {};
    // Raw reads do not cut: two bytes of room for a three byte value is a failure, unlike the
    // string reads.
    EXPECT_EQ(reg_read(nullptr, "Blob", back, 2), -1); // buffer too small
    EXPECT_EQ(reg_read(nullptr, "Blob", back, 3), 0);
    EXPECT_EQ(std::memcmp(blob, back, 3), 0);
    EXPECT_EQ(reg_read_int(nullptr, "Int", &v, 0), 0);
    EXPECT_EQ(v, -3);
}

TEST_F(Registry, StringReadsHoldTheirFull1024ByteBuffer) {
    // 1023 characters and the zero fill the readers' buffer exactly; one more
    // no longer fits and the default stays.
    std::string fits(1023, 'f');
    std::string over(1024, 'o');
    ASSERT_EQ(reg_write_string(nullptr, "Fits", fits.c_str()), 0);
    ASSERT_EQ(reg_write_string(nullptr, "Over", over.c_str()), 0);
    std::vector<char> buf(REG_STRING_SIZE, 'x');
    EXPECT_EQ(reg_read_string(nullptr, "Fits", buf.data()), 0);
    EXPECT_EQ(std::string(buf.data()), fits);
    string s;
    EXPECT_EQ(reg_read_string_obj(nullptr, "Fits", &s), 0);
    EXPECT_EQ(string_length(s), 1023);
    // With its zero this value takes 1025 bytes, one more than the readers can hold.
    EXPECT_EQ(reg_read_string_default(nullptr, "Over", buf.data(), "dflt"), -1);
    EXPECT_STREQ(buf.data(), "dflt");
    // Stored without its zero, 1024 characters still read, cut to the destination.
    ASSERT_EQ(reg_write(nullptr, "Raw", REG_VALUE_STRING, over.data(), 1024), 0);
    EXPECT_EQ(reg_read_string(nullptr, "Raw", buf.data()), 0);
    EXPECT_EQ(std::string(buf.data()), over.substr(0, 1023));
}

TEST_F(Registry, DamagedFileLosesOnlyBadLines) {
    // Written first so that the file has a valid section and value ahead of the damage.
    EXPECT_EQ(reg_write_int(nullptr, "Good", 5), 0);
    {
        // The bad lines cover a wrong number, an open quote, a bad hex digit, plain garbage and an
        // open section header. The base key's header then comes a second time, with CR LF line
        // ends, and "Later" must join "Good" under the same key.
        std::ofstream f(file(PLAT_REG_CURRENT_USER), std::ios::app);
        f << "\"Bad1\"=int:notanumber\n\"Bad2\"=str:\"unterminated\n\"Bad3\"=bytes:0g\n"
             "garbage line\n[unterminated section\n\"Orphan\"=int:1\n"
             "[Software\\Tarnwell\\Cindrath Multiplayer Test]\r\n\"Later\"=int:9\r\n";
    }
    int v = 0;
    EXPECT_EQ(reg_read_int(nullptr, "Good", &v, 0), 0);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(reg_read_int(nullptr, "Later", &v, 0), 0);
    EXPECT_EQ(v, 9);
    for (const char *bad : {"Bad1", "Bad2", "Bad3"}) {
        char buf[32];
        EXPECT_EQ(reg_read(nullptr, bad, buf, sizeof buf), -1) << bad;
    }
    // A write keeps what was readable.
    EXPECT_EQ(reg_write_int(nullptr, "New", 1), 0);
    EXPECT_EQ(reg_read_int(nullptr, "Later", &v, 0), 0);
    EXPECT_EQ(v, 9);
}

TEST_F(Registry, UnreadableFileIsNeitherReplacedNorReportedWritten) {
    // Run apart, as a user the file's permissions bind (root reads anything).
    std::string path = file(PLAT_REG_CURRENT_USER);
    // Lets the child create its files here after it has given up root.
    chmod(root.c_str(), 0777);
    pid_t pid = fork();
    if (pid == 0) {
        // The group has to change first: once the user id is dropped, the process may no longer
        // change its group.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(10);
        if (reg_write_int(nullptr, "Kept", 7) != 0) _exit(11);
        chmod(path.c_str(), 0200); // the owner can write it, not read it
        int wrote = reg_write_int(nullptr, "New", 1);
        // Made readable again so that the next read shows what the refused write left in the file.
        chmod(path.c_str(), 0600);
        int v = 0;
        if (wrote != -1) _exit(12);
        if (reg_read_int(nullptr, "Kept", &v, 0) != 0 || v != 7) _exit(13);
        // _exit skips the exit handlers and stream buffers copied from the parent, which would
        // otherwise run or be flushed twice.
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // The exit status means something only when the child ended normally and not by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no user to run as, 11: first write, 12: the "
                                         "write reported success, 13: the setting was lost";
}

} // namespace
