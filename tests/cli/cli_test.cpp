// The command-line tool driven as a user's script would: the built executable
// run with its own home, config and temporary folders.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/archive_lock.h"
#include "support/archive_builder.h"

namespace tess::test {
namespace {

namespace fs = std::filesystem;

struct CliRun {
    int exit = -1;
    std::string out;
    std::string err;
};

std::string quoted(const std::string& arg) {
    std::string q = "'";
    for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class CliTest : public ::testing::Test {
protected:
    CliTest() {
        for (const char* sub : {"home", "config", "tmp", "src", "out"}) fs::create_directories(dir / sub);
        write("pw", "secret\n");
        write("wrong", "not the password\n");
    }

    void write(const std::string& name, const std::string& content) const {
        fs::create_directories((dir / name).parent_path());
        std::ofstream(dir / name, std::ios::binary) << content;
    }
    [[nodiscard]] std::string path(const std::string& name) const { return (dir / name).string(); }

    CliRun run(const std::vector<std::string>& args) const {
        std::string command = "cd " + quoted(dir.path().string()) + " && env HOME=" + quoted(path("home")) +
                              " XDG_CONFIG_HOME=" + quoted(path("config")) + " TMPDIR=" + quoted(path("tmp")) + " " +
                              quoted(TESS_CLI_PATH);
        for (const std::string& a : args) command += " " + quoted(a);
        command += " </dev/null >" + quoted(path("stdout")) + " 2>" + quoted(path("stderr"));
        const int status = std::system(command.c_str());
        CliRun r;
        r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = slurp(dir / "stdout");
        r.err = slurp(dir / "stderr");
        return r;
    }

    // Adds the source folder to a.kxa with folder names kept.
    void addSources() {
        write("src/report.txt", "quarterly figures\n");
        write("src/letters/hello.txt", "dear reader\n");
        const CliRun r = run({"add", "a.kxa", "src", "--recurse", "--keep-paths", "--password-file", "pw"});
        ASSERT_EQ(r.exit, 0) << r.err;
    }
    [[nodiscard]] std::string key(const std::string& relative) const {
        std::string k = "\\" + path("src/" + relative).substr(1);
        for (char& c : k) c = c == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return k;
    }

    TempDir dir;
};

TEST_F(CliTest, AddListTestExtractRoundTrip) {
    addSources();
    const CliRun list = run({"list", "a.kxa"});
    ASSERT_EQ(list.exit, 0) << list.err;
    EXPECT_EQ(list.out.rfind("Name", 0), 0u);
    EXPECT_NE(list.out.find(key("report.txt")), std::string::npos);
    EXPECT_NE(list.out.find("Diamond2"), std::string::npos);  // extended columns are on by default
    EXPECT_NE(list.out.find(path("a.kxa") + "  2 Items  30 Bytes\n"), std::string::npos) << list.out;

    const CliRun test = run({"test", "a.kxa", "--password-file", "pw"});
    EXPECT_EQ(test.exit, 0) << test.err;
    EXPECT_NE(test.out.find(key("letters/hello.txt") + " passed integrity test\n"), std::string::npos) << test.out;
    EXPECT_EQ(test.out.find('\r'), std::string::npos);

    const CliRun extract = run({"extract", "a.kxa", "-o", "out", "--paths", "--password-file", "pw"});
    EXPECT_EQ(extract.exit, 0) << extract.err;
    std::string relative = key("letters/hello.txt").substr(1);
    for (char& c : relative) c = c == '\\' ? '/' : c;
    EXPECT_EQ(slurp(dir / "out" / relative), "dear reader\n");

    // Every run worked in its own directory and removed it.
    std::size_t leftovers = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir / "tmp"))
        if (!e.is_directory()) ++leftovers;
    EXPECT_EQ(leftovers, 0u);
    // The settings record is read, never written.
    EXPECT_FALSE(fs::exists(dir / "config" / "tessarine" / "Tessarine.cfg"));
}

struct ExitCase {
    const char* what;
    std::vector<std::string> args;
    int exit;
    const char* stdoutHas;
};

TEST_F(CliTest, ExitStatusTellsSuccessMemberFailureAndUsageErrors) {
    addSources();
    write("notes.txt", "not an archive");
    const ExitCase cases[] = {
        {"help", {"--help"}, 0, "add"},
        {"subcommand help", {"extract", "--help"}, 0, "--overwrite"},
        {"version", {"--version"}, 0, TESS_VERSION},
        {"unknown subcommand", {"frobnicate"}, 2, ""},
        {"missing arguments", {"add"}, 2, ""},
        {"unknown cipher", {"add", "a.kxa", "src", "--cipher", "rot13", "--password-file", "pw"}, 2, ""},
        {"missing archive", {"list", "missing.kxa"}, 2, ""},
        {"missing archive to extract", {"extract", "missing.kxa", "--password-file", "pw"}, 2, ""},
        {"missing archive to test", {"test", "missing.kxa", "--password-file", "pw"}, 2, ""},
        {"missing archive to delete", {"delete", "missing.kxa", "X", "--password-file", "pw"}, 2, ""},
        {"not an archive", {"list", "notes.txt"}, 2, ""},
        {"no password source", {"test", "a.kxa"}, 2, ""},
        {"unreadable password file", {"test", "a.kxa", "--password-file", "nowhere"}, 2, ""},
        {"unknown member", {"extract", "a.kxa", "NOSUCH", "--password-file", "pw", "-o", "out"}, 2, ""},
        {"wrong password", {"test", "a.kxa", "--password-file", "wrong"}, 1, " invalid password\n"},
        {"duplicate", {"add", "a.kxa", "src/report.txt", "--password-file", "pw"}, 1, " already exists\n"},
        {"missing source", {"add", "a.kxa", "src/none.txt", "--password-file", "pw"}, 1, ""},
        {"one member", {"test", "a.kxa", "\\" + key("report.txt").substr(1), "--password-file", "pw"}, 0, "passed"},
    };
    for (const ExitCase& c : cases) {
        const CliRun r = run(c.args);
        EXPECT_EQ(r.exit, c.exit) << c.what << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find(c.stdoutHas), std::string::npos) << c.what << "\n" << r.out;
        if (c.exit == 2 && c.args.size() > 1) {
            EXPECT_FALSE(r.err.empty()) << c.what;
        }
    }
    EXPECT_FALSE(fs::exists(dir / "missing.kxa"));
    EXPECT_EQ(slurp(dir / "notes.txt"), "not an archive");
}

TEST_F(CliTest, PasswordFileGivesItsFirstLineWithoutTheLineEnd) {
    addSources();
    for (const char* content : {"secret", "secret\r\n", "secret\nsecond line\n"}) {
        write("pw2", content);
        const CliRun r = run({"test", "a.kxa", "--password-file", "pw2"});
        EXPECT_EQ(r.exit, 0) << r.out << r.err;
    }
    write("pw3", "secret \n");  // a trailing blank is part of the password
    EXPECT_EQ(run({"test", "a.kxa", "--password-file", "pw3"}).exit, 1);
}

TEST_F(CliTest, MembersAreNamedInAnyLetterCase) {
    addSources();
    std::string lower = key("report.txt");
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const CliRun del = run({"delete", "a.kxa", lower, "--password-file", "pw"});
    ASSERT_EQ(del.exit, 0) << del.err;
    const CliRun list = run({"list", "a.kxa"});
    EXPECT_EQ(list.out.find(key("report.txt")), std::string::npos);
    EXPECT_NE(list.out.find(key("letters/hello.txt")), std::string::npos);
}

TEST_F(CliTest, ExistingFilesAreReplacedOnlyWithOverwrite) {
    write("src/a.txt", "new content");
    ASSERT_EQ(run({"add", "b.kxa", "src/a.txt", "--password-file", "pw"}).exit, 0);
    write("out/A.TXT", "old");
    const CliRun keep = run({"extract", "b.kxa", "-o", "out", "--password-file", "pw"});
    EXPECT_EQ(keep.exit, 1);
    EXPECT_NE(keep.out.find(path("out/A.TXT") + " already exists. Did not overwrite\n"), std::string::npos);
    EXPECT_EQ(slurp(dir / "out" / "A.TXT"), "old");
    EXPECT_EQ(run({"extract", "b.kxa", "-o", "out", "--overwrite", "--password-file", "pw"}).exit, 0);
    EXPECT_EQ(slurp(dir / "out" / "A.TXT"), "new content");
}

TEST_F(CliTest, CipherAndHashCanBeChosenPerRun) {
    write("src/a.txt", "more than one DES block");  // up to 8 bytes DES only mixes in the IV
    ASSERT_EQ(
        run({"add", "c.kxa", "src/a.txt", "--cipher", "des", "--hash", "ripemd160", "--password-file", "pw"}).exit, 0);
    const CliRun list = run({"list", "c.kxa"});
    EXPECT_NE(list.out.find("DES"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("RAW-RMD"), std::string::npos) << list.out;
    // RIPEMD-160 accepts any password; the CRC catches the wrong one.
    const CliRun test = run({"test", "c.kxa", "--password-file", "wrong"});
    EXPECT_EQ(test.exit, 1);
    EXPECT_NE(test.out.find(" failed integrity test\n"), std::string::npos);
}

TEST_F(CliTest, ScrambledNamesNeedTheLockKey) {
    write("src/a.txt", "abc");
    write("lock", "my lock\n");
    const CliRun add =
        run({"add", "d.kxa", "src/a.txt", "--scramble", "--lock-key-file", "lock", "--password-file", "pw"});
    ASSERT_EQ(add.exit, 0) << add.err;
    const CliRun listed = run({"list", "d.kxa", "--lock-key-file", "lock"});
    EXPECT_EQ(listed.exit, 0) << listed.err;
    EXPECT_NE(listed.out.find(key("a.txt")), std::string::npos) << listed.out;
    const CliRun refused = run({"list", "d.kxa"});
    EXPECT_EQ(refused.exit, 2);
    EXPECT_NE(refused.err.find("lock key"), std::string::npos) << refused.err;
    EXPECT_EQ(run({"add", "e.kxa", "src/a.txt", "--scramble", "--password-file", "pw"}).exit, 2);
    EXPECT_FALSE(fs::exists(dir / "e.kxa"));
}

// The lock verifier accepts any key, so a wrong one is told by the names it
// decodes: the run ends with status 2 before anything is written.
TEST_F(CliTest, AWrongLockKeyEndsTheRunBeforeAnythingIsWritten) {
    write("src/a.txt", "abc");
    write("lock", "my lock\n");
    write("badlock", "not my lock\n");
    ASSERT_EQ(run({"add", "d.kxa", "src/a.txt", "--scramble", "--lock-key-file", "lock", "--password-file", "pw"}).exit,
              0);
    const std::vector<std::uint8_t> before = readBytes(dir / "d.kxa");
    write("src/b.txt", "b");
    for (const std::vector<std::string>& args : {
             std::vector<std::string>{"list", "d.kxa", "--lock-key-file", "badlock"},
             std::vector<std::string>{"test", "d.kxa", "--lock-key-file", "badlock", "--password-file", "pw"},
             std::vector<std::string>{"extract", "d.kxa", "-o", "out", "--lock-key-file", "badlock", "--password-file",
                                      "pw"},
             std::vector<std::string>{"add", "d.kxa", "src/b.txt", "--scramble", "--lock-key-file", "badlock",
                                      "--password-file", "pw"},
         }) {
        const CliRun r = run(args);
        EXPECT_EQ(r.exit, 2) << args[0] << "\n" << r.out << r.err;
        EXPECT_NE(r.err.find("the lock key does not fit this archive"), std::string::npos) << args[0] << r.err;
        EXPECT_EQ(r.out, "") << args[0];
    }
    EXPECT_TRUE(fs::is_empty(dir / "out"));
    EXPECT_EQ(readBytes(dir / "d.kxa"), before);
}

// Scrambled members go into an archive that has none; the mixed archive then
// needs the lock key and lists, tests and extracts every member with it.
TEST_F(CliTest, ScrambledMembersJoinAnArchiveWithoutScrambledNames) {
    write("src/plain.txt", "plain");
    write("src/hidden.txt", "hidden");
    write("lock", "my lock\n");
    ASSERT_EQ(run({"add", "m.kxa", "src/plain.txt", "--password-file", "pw"}).exit, 0);
    const CliRun add =
        run({"add", "m.kxa", "src/hidden.txt", "--scramble", "--lock-key-file", "lock", "--password-file", "pw"});
    ASSERT_EQ(add.exit, 0) << add.out << add.err;
    EXPECT_EQ(add.err.find("UNLOCK"), std::string::npos) << add.err;

    const CliRun listed = run({"list", "m.kxa", "--lock-key-file", "lock"});
    EXPECT_EQ(listed.exit, 0) << listed.err;
    EXPECT_NE(listed.out.find(key("plain.txt")), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find(key("hidden.txt")), std::string::npos) << listed.out;
    const CliRun tested = run({"test", "m.kxa", "--lock-key-file", "lock", "--password-file", "pw"});
    EXPECT_EQ(tested.exit, 0) << tested.out << tested.err;
    EXPECT_NE(tested.out.find(key("hidden.txt") + " passed integrity test\n"), std::string::npos) << tested.out;
    const CliRun extracted = run({"extract", "m.kxa", "-o", "out", "--lock-key-file", "lock", "--password-file", "pw"});
    EXPECT_EQ(extracted.exit, 0) << extracted.err;
    EXPECT_EQ(slurp(dir / "out" / "HIDDEN.TXT"), "hidden");
    EXPECT_EQ(slurp(dir / "out" / "PLAIN.TXT"), "plain");
    const CliRun refused = run({"list", "m.kxa"});
    EXPECT_EQ(refused.exit, 2);
    EXPECT_NE(refused.err.find("lock key"), std::string::npos) << refused.err;
}

// Without folder names every file is stored under its bare name: a second
// file of that name is refused, not stored as a second member of one key;
// --replace replaces the stored one on purpose.
TEST_F(CliTest, FilesOfOneNameAreRefusedUnlessReplaced) {
    write("docs/jan/report.txt", "january");
    write("docs/feb/report.txt", "february");
    const CliRun add = run({"add", "r.kxa", "docs", "--recurse", "--password-file", "pw"});
    EXPECT_EQ(add.exit, 1) << add.out << add.err;
    EXPECT_NE(add.out.find("REPORT.TXT already exists\n"), std::string::npos) << add.out;
    EXPECT_NE(run({"list", "r.kxa"}).out.find("  1 Items  "), std::string::npos);

    write("update/report.txt", "updated");
    const CliRun refused = run({"add", "r.kxa", "update", "--password-file", "pw"});
    EXPECT_EQ(refused.exit, 1);
    EXPECT_NE(refused.out.find("REPORT.TXT already exists\n"), std::string::npos) << refused.out;
    const CliRun replaced = run({"add", "r.kxa", "update", "--replace", "--password-file", "pw"});
    EXPECT_EQ(replaced.exit, 0) << replaced.out << replaced.err;
    EXPECT_NE(run({"list", "r.kxa"}).out.find("  1 Items  7 Bytes"), std::string::npos);
    ASSERT_EQ(run({"extract", "r.kxa", "-o", "out", "--password-file", "pw"}).exit, 0);
    EXPECT_EQ(slurp(dir / "out" / "REPORT.TXT"), "updated");
}

TEST_F(CliTest, ControlCharactersInNamesReachTheTerminalEscaped) {
    ArchiveRecipe recipe;
    recipe.password = "secret";
    recipe.members.push_back({"RED\x1b[2J.TXT", "\\", "x"});
    writeBytes(dir / "esc.kxa", buildArchive(recipe));
    const CliRun list = run({"list", "esc.kxa"});
    EXPECT_EQ(list.exit, 0);
    EXPECT_NE(list.out.find("\\RED\\x1B[2J.TXT"), std::string::npos) << list.out;
    EXPECT_EQ(list.out.find('\x1b'), std::string::npos);
    const CliRun test = run({"test", "esc.kxa", "--password-file", "pw"});
    EXPECT_NE(test.out.find("\\RED\\x1B[2J.TXT passed integrity test\n"), std::string::npos) << test.out;
}

TEST_F(CliTest, UnsafeMemberKeysAreRefused) {
    ArchiveRecipe recipe;
    recipe.password = "secret";
    recipe.members.push_back({"EVIL.TXT", "\\..\\", "payload"});
    recipe.members.push_back({"GOOD.TXT", "\\", "good"});
    writeBytes(dir / "evil.kxa", buildArchive(recipe));
    const CliRun r = run({"extract", "evil.kxa", "-o", "out", "--paths", "--password-file", "pw"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_NE(r.out.find("\\..\\EVIL.TXT unsafe name, not extracted\n"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir / "EVIL.TXT"));
    EXPECT_EQ(slurp(dir / "out" / "GOOD.TXT"), "good");
}

}  // namespace
}  // namespace tess::test

namespace tess::test {
namespace {

class CliSharingTest : public CliTest {};

TEST_F(CliSharingTest, NoWaitExitsTwoWhileAnotherProcessChangesTheArchive) {
    addSources();
    const std::vector<std::uint8_t> before = readBytes(dir / "a.kxa");
    ArchiveLock other;  // as another Tessarine process changing it
    ASSERT_EQ(other.acquire(dir / "a.kxa", LockWait::NoWait, false).outcome, ArchiveLock::Outcome::Locked);
    write("src/new.txt", "new");
    for (const std::vector<std::string>& args : {
             std::vector<std::string>{"add", "a.kxa", "src/new.txt", "--no-wait", "--password-file", "pw"},
             std::vector<std::string>{"delete", "a.kxa", key("report.txt"), "--no-wait", "--password-file", "pw"},
         }) {
        const CliRun r = run(args);
        EXPECT_EQ(r.exit, 2) << args[0];
        EXPECT_NE(r.err.find(path("a.kxa") + " is being changed by another Tessarine process"), std::string::npos)
            << r.err;
    }
    EXPECT_EQ(readBytes(dir / "a.kxa"), before);
    // Readers take no lock.
    EXPECT_EQ(run({"list", "a.kxa"}).exit, 0);
    EXPECT_EQ(run({"test", "a.kxa", "--password-file", "pw"}).exit, 0);
    other.release();
    const CliRun added = run({"add", "a.kxa", "src/new.txt", "--no-wait", "--password-file", "pw"});
    EXPECT_EQ(added.exit, 0) << added.err;
}

TEST_F(CliSharingTest, ARunRemovesStaleLeftoversAndCannotBeLockedOut) {
    addSources();
    fs::create_directories(dir / "tmp" / "tessarine-run-Zz9Yy8");
    write("tmp/tessarine-run-Zz9Yy8/xxTEMPVOL.IG", std::string(4096, 'x'));
    write("a.kxa.saving-Qq1Ww2", std::string(4096, 'x'));
    if (::geteuid() == 0) {
        // Another user's directory under the old per-user name blocks nothing.
        fs::create_directory(dir / "tmp" / ("tessarine-" + std::to_string(::geteuid())));
        ASSERT_EQ(::chown((dir / "tmp" / ("tessarine-" + std::to_string(::geteuid()))).c_str(), 65534, 65534), 0);
    }
    const CliRun list = run({"list", "a.kxa"});
    EXPECT_EQ(list.exit, 0) << list.err;
    EXPECT_FALSE(fs::exists(dir / "tmp" / "tessarine-run-Zz9Yy8"));
    EXPECT_TRUE(fs::exists(dir / "a.kxa.saving-Qq1Ww2"));  // only a writer, holding the lock, removes these
    write("src/new.txt", "new");
    const CliRun add = run({"add", "a.kxa", "src/new.txt", "--password-file", "pw"});
    EXPECT_EQ(add.exit, 0) << add.err;
    EXPECT_FALSE(fs::exists(dir / "a.kxa.saving-Qq1Ww2"));
}

}  // namespace
}  // namespace tess::test
