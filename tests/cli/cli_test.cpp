// The command-line tool's commands, options, messages and exit statuses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_fixture.h"
#include "platform/archive_lock.h"
#include "platform/file_ops.h"
#include "platform/output_place.h"
#include "platform/workdir.h"
#include "support/archive_builder.h"

namespace tess::test {
namespace {

// One add, then a list, test and extract of the same archive, run with the fixture's own temporary
// and config folders so that leftovers and writes can be checked afterwards.
TEST_F(CliTest, AddListTestExtractRoundTrip) {
    addSources();
    const CliRun list = run({"list", "a.kxa"});
    ASSERT_EQ(list.exit, 0) << list.err;
    // rfind from position 0 matches only at the start: the listing opens with its heading.
    EXPECT_EQ(list.out.rfind("Name", 0), 0u);
    EXPECT_NE(list.out.find(key("report.txt")), std::string::npos);
    EXPECT_NE(list.out.find("Diamond2"), std::string::npos);  // extended columns are on by default
    // addSources stores "quarterly figures\n" (18 bytes) and "dear reader\n" (12 bytes), so the
    // summary after the archive's full path reads 2 Items 30 Bytes.
    EXPECT_NE(list.out.find(path("a.kxa") + "  2 Items  30 Bytes\n"), std::string::npos) << list.out;

    const CliRun test = run({"test", "a.kxa", "--password-file", "pw"});
    EXPECT_EQ(test.exit, 0) << test.err;
    EXPECT_NE(test.out.find(key("letters/hello.txt") + " passed integrity test\n"), std::string::npos) << test.out;
    // Test results use no carriage returns, so piped output holds plain lines.
    EXPECT_EQ(test.out.find('\r'), std::string::npos);

    const CliRun extract = run({"extract", "a.kxa", "-o", "out", "--paths", "--password-file", "pw"});
    EXPECT_EQ(extract.exit, 0) << extract.err;
    // key gives \SRC\LETTERS\HELLO.TXT. Dropping the leading backslash and turning the rest into
    // slashes gives SRC/LETTERS/HELLO.TXT below out, where --paths recreated the stored folders.
    std::string relative = key("letters/hello.txt").substr(1);
    for (char& c : relative) c = c == '\\' ? '/' : c;
    EXPECT_EQ(slurp(dir / "out" / relative), "dear reader\n");

    // Every run worked in its own directory and removed it.
    std::size_t leftovers = 0;
    // Only files are counted below tmp, the TMPDIR the fixture gives every run; directories do not
    // count.
    for (const auto& e : fs::recursive_directory_iterator(dir / "tmp"))
        if (!e.is_directory()) ++leftovers;
    EXPECT_EQ(leftovers, 0u);
    // The settings record is read, never written.
    EXPECT_FALSE(fs::exists(dir / "config" / "tessarine" / "Tessarine.cfg"));
}

// One run's arguments and expected exit. An empty stdoutHas always matches, since find of an empty
// string returns 0, so it asks nothing of standard output.
struct ExitCase {
    const char* what;
    std::vector<std::string> args;
    int exit;
    const char* stdoutHas;
};

// The cases show three statuses: 0 when everything worked, 1 when a member failed (wrong password,
// duplicate key, missing source), and 2 for usage errors and for archives, passwords or member
// names that cannot be used at all.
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
        {"duplicate",
         {"add", "a.kxa", "src/report.txt", "--keep-paths", "--password-file", "pw"},
         1,
         " already exists\n"},
        {"missing source", {"add", "a.kxa", "src/none.txt", "--password-file", "pw"}, 1, ""},
        {"one member", {"test", "a.kxa", "\\" + key("report.txt").substr(1), "--password-file", "pw"}, 0, "passed"},
    };
    for (const ExitCase& c : cases) {
        const CliRun r = run(c.args);
        EXPECT_EQ(r.exit, c.exit) << c.what << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find(c.stdoutHas), std::string::npos) << c.what << "\n" << r.out;
        // Only runs with a subcommand and its arguments must explain a status 2 on standard error.
        // The one-word frobnicate and add cases are left out.
        if (c.exit == 2 && c.args.size() > 1) {
            EXPECT_FALSE(r.err.empty()) << c.what;
        }
    }
    // No failed run may create the archive it was pointed at, or alter a file that merely is not
    // an archive.
    EXPECT_FALSE(fs::exists(dir / "missing.kxa"));
    EXPECT_EQ(slurp(dir / "notes.txt"), "not an archive");
}

TEST_F(CliTest, PasswordFileGivesItsFirstLineWithoutTheLineEnd) {
    addSources();
    // A bare line, a CR LF end and a second line all yield the password secret, so each test
    // passes with status 0.
    for (const char* content : {"secret", "secret\r\n", "secret\nsecond line\n"}) {
        write("pw2", content);
        const CliRun r = run({"test", "a.kxa", "--password-file", "pw2"});
        EXPECT_EQ(r.exit, 0) << r.out << r.err;
    }
    write("pw3", "secret \n");  // a trailing blank is part of the password
    // Status 1, not 2: the password file was read without trouble, but its password does not open
    // the members.
    EXPECT_EQ(run({"test", "a.kxa", "--password-file", "pw3"}).exit, 1);
}

// A secret file is read only as far as a secret can reach: a file with no
// line end (zeros, as /dev/zero gives them without end) is refused after a
// few hundred bytes, saying how long a secret may be; a NUL byte, which
// would end the secret there for any other reader, is refused too.
TEST_F(CliTest, SecretFilesThatCannotServeAreRefusedWithTheReason) {
    addSources();
    const fs::path endless = dir / "zeros";
    std::ofstream(endless).close();
    // Growing an empty file to 16 << 20, which is 16,777,216 bytes, gives a sparse file of zeros
    // with no line end anywhere.
    fs::resize_file(endless, std::uint64_t{16} << 20);  // sparse: reads as zeros, no line end
    // The length 12 keeps the NUL and what follows it; the one-argument constructor would stop at
    // the NUL and write only secret.
    write("nul", std::string("secret\0more\n", 12));
    // 247 bytes is the longest password accepted: this one is read, then fails as a wrong password
    // with status 1.
    write("longest", std::string(247, 'p') + "\n");
    // 253 bytes is the longest lock key, and the CR LF end is not counted in it.
    write("lock-longest", std::string(253, 'k') + "\r\n");
    // One byte past the lock key limit: refused with status 2.
    write("lock-long", std::string(254, 'k') + "\n");
    struct SecretCase {
        const char* what;
        std::vector<std::string> args;
        int exit;
        const char* errHas;
    };
    const SecretCase cases[] = {
        {"endless password file",
         {"test", "a.kxa", "--password-file", endless.string()},
         2,
         "its first line is longer than 247 bytes, the longest a password may be"},
        {"password with a NUL byte", {"test", "a.kxa", "--password-file", "nul"}, 2, "holds a NUL byte"},
        {"longest password", {"test", "a.kxa", "--password-file", "longest"}, 1, ""},
        {"endless lock key file",
         {"add", "l1.kxa", "src/report.txt", "--scramble", "--lock-key-file", endless.string(), "--password-file",
          "pw"},
         2,
         "its first line is longer than 253 bytes, the longest a lock key may be"},
        {"lock key with a NUL byte",
         {"add", "l2.kxa", "src/report.txt", "--scramble", "--lock-key-file", "nul", "--password-file", "pw"},
         2,
         "holds a NUL byte"},
        {"lock key one byte too long",
         {"add", "l3.kxa", "src/report.txt", "--scramble", "--lock-key-file", "lock-long", "--password-file", "pw"},
         2,
         "253 bytes"},
        {"longest lock key",
         {"add", "l4.kxa", "src/report.txt", "--scramble", "--lock-key-file", "lock-longest", "--password-file", "pw"},
         0,
         ""},
    };
    for (const SecretCase& c : cases) {
        const CliRun r = run(c.args);
        EXPECT_EQ(r.exit, c.exit) << c.what << "\n" << r.err;
        EXPECT_NE(r.err.find(c.errHas), std::string::npos) << c.what << "\n" << r.err;
        if (c.exit == 2) {
            // A refused secret file must be reported for its content, never as though no secret
            // had been given.
            EXPECT_EQ(r.err.find("is needed"), std::string::npos) << c.what << "\n" << r.err;
        }
    }
}

TEST_F(CliTest, MembersAreNamedInAnyLetterCase) {
    addSources();
    // The key is typed in lower case, and delete still finds \SRC\REPORT.TXT.
    std::string lower = key("report.txt");
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const CliRun del = run({"delete", "a.kxa", lower, "--password-file", "pw"});
    ASSERT_EQ(del.exit, 0) << del.err;
    const CliRun list = run({"list", "a.kxa"});
    EXPECT_EQ(list.out.find(key("report.txt")), std::string::npos);
    EXPECT_NE(list.out.find(key("letters/hello.txt")), std::string::npos);
}

// A named member is found as typed first, then with "/" read as "\\", then
// with a leading "\\"; every entry of the key that matches is taken.
TEST_F(CliTest, NamedMembersAreFoundInTheFormTypedFirst) {
    ArchiveRecipe recipe;
    recipe.password = "secret";
    // Each member is a name, a stored folder and content, and the key joins them. This one is
    // \A\B.TXT, while the next, with a slash inside its name, is \A/B.TXT in the root.
    recipe.members.push_back({"B.TXT", "\\A\\", "nested"});
    recipe.members.push_back({"A/B.TXT", "\\", "slash in the name"});
    recipe.members.push_back({"X.TXT", "\\DOCS\\", "x"});
    // Two entries of one key, \D.TXT: naming that key tests both.
    recipe.members.push_back({"D.TXT", "\\", "one"});
    recipe.members.push_back({"D.TXT", "\\", "two"});
    writeBytes(dir / "n.kxa", buildArchive(recipe));
    struct Case {
        std::vector<std::string> names;
        std::vector<std::string> tested;  // keys, in list order
        int exit;
    };
    // Traced: \a/b.txt matches \A/B.TXT as typed; a/b.txt matches nothing as typed and is found as
    // \A\B.TXT; \d.TXT takes both D.TXT entries. The expected keys follow list order, which
    // reverses the order the members were pushed.
    const Case cases[] = {
        {{"\\a/b.txt"}, {"\\A/B.TXT"}, 0},
        {{"a/b.txt"}, {"\\A\\B.TXT"}, 0},
        {{"docs/x.txt"}, {"\\DOCS\\X.TXT"}, 0},
        {{"\\d.TXT"}, {"\\D.TXT", "\\D.TXT"}, 0},
        {{"d.txt", "/DOCS/X.TXT"}, {"\\D.TXT", "\\D.TXT", "\\DOCS\\X.TXT"}, 0},
        // Enough names that their forms are looked up by hash.
        {{"a/b.txt", "d.txt", "docs/x.txt", "\\a/b.txt"},
         {"\\D.TXT", "\\D.TXT", "\\DOCS\\X.TXT", "\\A/B.TXT", "\\A\\B.TXT"},
         0},
        {{"nope.txt", "d.txt"}, {}, 2},
    };
    // In the last case the unknown name ends the run with status 2 before any member is tested, so
    // standard output stays empty even though d.txt exists.
    for (const Case& c : cases) {
        std::vector<std::string> args{"test", "n.kxa"};
        args.insert(args.end(), c.names.begin(), c.names.end());
        args.insert(args.end(), {"--password-file", "pw"});
        const CliRun r = run(args);
        EXPECT_EQ(r.exit, c.exit) << c.names[0] << ": " << r.err;
        std::string expected;
        for (const std::string& k : c.tested) expected += k + " passed integrity test\n";
        EXPECT_EQ(r.out, expected) << c.names[0];
        if (c.exit != 0) {
            // The error names the unknown member as it was typed.
            EXPECT_EQ(r.err, "tessarine-cli: " + c.names[0] + ": no such member\n");
        }
    }
}

// Without --overwrite an existing output file is kept, the refusal goes to standard output and the
// run ends with status 1. With --overwrite the file is replaced.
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

// The cipher and hash are chosen for this run's members, and list shows them as DES and RAW-RMD.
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
    const CliRun add = run({"add", "d.kxa", "src/a.txt", "--keep-paths", "--scramble", "--lock-key-file", "lock",
                            "--password-file", "pw"});
    ASSERT_EQ(add.exit, 0) << add.err;
    const CliRun listed = run({"list", "d.kxa", "--lock-key-file", "lock"});
    EXPECT_EQ(listed.exit, 0) << listed.err;
    EXPECT_NE(listed.out.find(key("a.txt")), std::string::npos) << listed.out;
    const CliRun refused = run({"list", "d.kxa"});
    EXPECT_EQ(refused.exit, 2);
    EXPECT_NE(refused.err.find("lock key"), std::string::npos) << refused.err;
    // --scramble without a lock key is a usage error: status 2, and no archive is created.
    EXPECT_EQ(run({"add", "e.kxa", "src/a.txt", "--scramble", "--password-file", "pw"}).exit, 2);
    EXPECT_FALSE(fs::exists(dir / "e.kxa"));
}

// The lock verifier accepts any key, so a wrong one is told by the names it
// decodes: the run ends with status 2 before anything is written.
TEST_F(CliTest, AWrongLockKeyEndsTheRunBeforeAnythingIsWritten) {
    // Only a name's bytes after its eighth depend on the key, and each of
    // them betrays a wrong key only when it decodes to a control byte (one
    // chance in eight): a long name makes a miss practically impossible
    // (about 1 in 10^11 for 200 bytes), whatever IV the run draws.
    const std::string name = "src/" + std::string(200, 'n') + ".txt";
    write(name, "abc");
    write("lock", "my lock\n");
    write("badlock", "not my lock\n");
    // The archive is made with the right key, and its bytes are kept so the refused add below can
    // be shown to change nothing.
    ASSERT_EQ(run({"add", "d.kxa", name, "--scramble", "--lock-key-file", "lock", "--password-file", "pw"}).exit, 0);
    const std::vector<std::uint8_t> before = readBytes(dir / "d.kxa");
    // A new source file, which the add among the commands would store if it got past the key
    // check.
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
        // Nothing is printed before the refusal: no list rows or test results under wrongly
        // decoded names.
        EXPECT_EQ(r.out, "") << args[0];
    }
    // The extract wrote nothing into out.
    EXPECT_TRUE(fs::is_empty(dir / "out"));
    EXPECT_EQ(readBytes(dir / "d.kxa"), before);
}

// Names that end within eight bytes decode alike under every lock key, so a
// wrong key opens such an archive and an add stores a name under it. The
// right key still opens the archive afterwards: the name it cannot decode is
// listed escaped, and a warning says how many there are.
TEST_F(CliTest, NamesStoredUnderAnotherLockKeyNeverLockOutTheRightOne) {
    ArchiveRecipe recipe;
    recipe.password = "secret";
    recipe.locked = true;
    recipe.lockKey = "right";
    recipe.members = {{.name = "A.TXT", .content = "a", .scrambled = true},
                      {.name = "B.TXT", .content = "b", .scrambled = true}};
    writeBytes(dir / "s.kxa", buildArchive(recipe));
    write("right", "right\n");
    write("badlock", "wrong\n");
    // A 150-byte name decodes differently under each key, unlike A.TXT and B.TXT, which end within
    // eight bytes.
    const std::string name = "src/" + std::string(150, 'n') + ".txt";
    write(name, "n");
    // Added under the wrong key and accepted, because both existing names decode alike under it.
    const CliRun add = run({"add", "s.kxa", name, "--scramble", "--lock-key-file", "badlock", "--password-file", "pw"});
    ASSERT_EQ(add.exit, 0) << add.err;

    const CliRun right = run({"list", "s.kxa", "--lock-key-file", "right"});
    EXPECT_EQ(right.exit, 0) << right.err;
    EXPECT_NE(right.out.find("\\A.TXT"), std::string::npos) << right.out;
    EXPECT_NE(right.out.find("\\x"), std::string::npos) << right.out;  // the undecodable name, escaped
    const std::string stored = std::string(150, 'N') + ".TXT";         // stored under its name alone
    EXPECT_EQ(right.out.find(stored), std::string::npos) << right.out;
    // 1 of 3: the two recipe members decode under the right key, and the name added under badlock
    // does not.
    EXPECT_NE(right.err.find("tessarine-cli: warning: 1 of 3 scrambled member names do not decode with this lock key"),
              std::string::npos)
        << right.err;
    const CliRun tested = run({"test", "s.kxa", "--lock-key-file", "right", "--password-file", "pw"});
    EXPECT_EQ(tested.exit, 0) << tested.out << tested.err;

    const CliRun wrong = run({"list", "s.kxa", "--lock-key-file", "badlock"});
    EXPECT_EQ(wrong.exit, 0) << wrong.err;
    // Under badlock every name decodes, so there is no warning, and the long name is listed as it
    // was stored.
    EXPECT_EQ(wrong.err, "");
    EXPECT_NE(wrong.out.find(stored), std::string::npos) << wrong.out;
}

// Scrambled members go into an archive that has none; the mixed archive then
// needs the lock key and lists, tests and extracts every member with it.
TEST_F(CliTest, ScrambledMembersJoinAnArchiveWithoutScrambledNames) {
    write("src/plain.txt", "plain");
    write("src/hidden.txt", "hidden");
    write("lock", "my lock\n");
    // The first add makes a new archive with one plain, unscrambled member.
    ASSERT_EQ(run({"add", "m.kxa", "src/plain.txt", "--keep-paths", "--password-file", "pw"}).exit, 0);
    const CliRun add = run({"add", "m.kxa", "src/hidden.txt", "--keep-paths", "--scramble", "--lock-key-file", "lock",
                            "--password-file", "pw"});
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
    // Without --paths each member is extracted under its bare name straight into out.
    EXPECT_EQ(slurp(dir / "out" / "HIDDEN.TXT"), "hidden");
    EXPECT_EQ(slurp(dir / "out" / "PLAIN.TXT"), "plain");
    // After the scrambled add, the whole archive needs the lock key even to be listed.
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
    // docs/jan and docs/feb both give REPORT.TXT: the first is stored and the second refused, so
    // the run ends with status 1 and the archive holds one item.
    const CliRun add = run({"add", "r.kxa", "docs", "--recurse", "--password-file", "pw"});
    EXPECT_EQ(add.exit, 1) << add.out << add.err;
    EXPECT_NE(add.out.find("REPORT.TXT already exists\n"), std::string::npos) << add.out;
    EXPECT_NE(run({"list", "r.kxa"}).out.find("  1 Items  "), std::string::npos);

    write("update/report.txt", "updated");
    const CliRun refused = run({"add", "r.kxa", "update", "--password-file", "pw"});
    EXPECT_EQ(refused.exit, 1);
    EXPECT_NE(refused.out.find("REPORT.TXT already exists\n"), std::string::npos) << refused.out;
    // --replace swaps the stored member; the 7 Bytes in the summary are the length of "updated".
    const CliRun replaced = run({"add", "r.kxa", "update", "--replace", "--password-file", "pw"});
    EXPECT_EQ(replaced.exit, 0) << replaced.out << replaced.err;
    EXPECT_NE(run({"list", "r.kxa"}).out.find("  1 Items  7 Bytes"), std::string::npos);
    ASSERT_EQ(run({"extract", "r.kxa", "-o", "out", "--password-file", "pw"}).exit, 0);
    EXPECT_EQ(slurp(dir / "out" / "REPORT.TXT"), "updated");
}

TEST_F(CliTest, ControlCharactersInNamesReachTheTerminalEscaped) {
    ArchiveRecipe recipe;
    recipe.password = "secret";
    // The name holds an ESC byte followed by a terminal clear-screen sequence.
    recipe.members.push_back({"RED\x1b[2J.TXT", "\\", "x"});
    writeBytes(dir / "esc.kxa", buildArchive(recipe));
    const CliRun list = run({"list", "esc.kxa"});
    EXPECT_EQ(list.exit, 0);
    // The ESC byte appears as the text \x1B, and no raw ESC byte reaches standard output.
    EXPECT_NE(list.out.find("\\RED\\x1B[2J.TXT"), std::string::npos) << list.out;
    EXPECT_EQ(list.out.find('\x1b'), std::string::npos);
    const CliRun test = run({"test", "esc.kxa", "--password-file", "pw"});
    EXPECT_NE(test.out.find("\\RED\\x1B[2J.TXT passed integrity test\n"), std::string::npos) << test.out;
}

// The whole listing, byte for byte: heading, columns centred or right-aligned,
// escaped names measured as shown, a name too long for its column on a line
// of its own, no blanks at line ends, the summary last.
TEST_F(CliTest, TheListingIsLaidOutExactly) {
    auto blanks = [](std::size_t n) { return std::string(n, ' '); };
    // The blanks and date that follow the name column on every row; all built members carry that
    // same date.
    const std::string columns = "  05-07-2024 13:33  ";  // between the name column and the size
    struct Case {
        const char* what;
        std::vector<MemberRecipe> members;  // catalogue order; listed newest first
        std::string rows;                   // everything above the summary
        const char* summary;                // after the archive's path
    };
    // 70 letters plus .TXT and the leading backslash make 75 characters, wider than the
    // 36-character name column that "Name" and 32 blanks set. The name therefore gets a line of
    // its own, and its columns follow 36 blanks.
    const std::string longName(70, 'L');
    // The escaped \RED\x1B[2J.TXT is 15 characters as shown and is padded with 21 blanks to the
    // column's 36. Rows come newest first, so the member pushed last is listed first.
    const Case cases[] = {
        {"no members", {}, "Name      Modified      Size     Crypt   Flags\n", "  0 Items  0 Bytes\n"},
        {"escapes, UTF-8 and a long name",
         {{"RED\x1b[2J.TXT", "\\", "x"},
          {"CAF\xc3\xa9.TXT", "\\", "hello", Cipher::Diamond2, Hash::Sha1},
          {longName + ".TXT", "\\", "long", Cipher::Des, Hash::Ripemd160}},
         "Name" + blanks(32) + "      Modified      Size     Crypt   Flags\n" + "\\" + longName + ".TXT\n" +
             blanks(36) + columns + "   4       DES  RAW-RMD\n" + "\\CAF\xc3\xa9.TXT" + blanks(26) + columns +
             "   5  Diamond2  RAW-SHA1\n" + "\\RED\\x1B[2J.TXT" + blanks(21) + columns + "   1  BlowFish  RAW-MD5\n",
         "  3 Items  "},
    };
    for (const Case& c : cases) {
        ArchiveRecipe recipe;
        recipe.members = c.members;
        // An empty recipe is written with emptyArchive rather than buildArchive.
        writeBytes(dir / "x.kxa", c.members.empty() ? emptyArchive() : buildArchive(recipe));
        const CliRun list = run({"list", "x.kxa"});
        ASSERT_EQ(list.exit, 0) << c.what << ": " << list.err;
        // The summary starts after the newline before the last one; searching back from size minus
        // 2 skips the final newline itself.
        const std::size_t summary = list.out.rfind('\n', list.out.size() - 2) + 1;
        EXPECT_EQ(list.out.substr(0, summary), c.rows) << c.what;
        EXPECT_EQ(list.out.substr(summary).rfind(path("x.kxa") + c.summary, 0), 0u) << c.what << ": " << list.out;
        EXPECT_EQ(list.out.back(), '\n') << c.what;
    }
}

// An archive made elsewhere may hold one key twice: each entry is listed with
// its own size, tested on its own and deleted only when its own password fits.
TEST_F(CliTest, EachEntryOfADuplicatedKeyIsItsOwnMember) {
    ArchiveRecipe recipe;
    recipe.password = "secret";
    recipe.members.push_back({.name = "SAME.TXT", .content = "first copy"});
    recipe.members.push_back({.name = "SAME.TXT", .content = "the second copy, damaged", .damaged = true});
    // The contents are 10, 24 and 5 bytes long. The third has its own password, so pw fits only
    // the first two.
    recipe.members.push_back({.name = "SAME.TXT", .content = "third", .password = "another"});
    writeBytes(dir / "dup.kxa", buildArchive(recipe));
    const CliRun list = run({"list", "dup.kxa"});
    EXPECT_EQ(list.exit, 0);
    for (const char* row : {"  10  BlowFish", "  24  BlowFish", "   5  BlowFish"})
        EXPECT_NE(list.out.find(row), std::string::npos) << list.out;
    const CliRun json = run({"list", "dup.kxa", "--json"});
    EXPECT_EQ(json.exit, 0);
    for (const char* size : {"\"size\":5,", "\"size\":24,", "\"size\":10,"})
        EXPECT_NE(json.out.find(size), std::string::npos) << json.out;
    const CliRun test = run({"test", "dup.kxa", "--password-file", "pw"});
    EXPECT_EQ(test.exit, 1);
    // Newest first: the third entry is refused for its password, the damaged second fails its
    // check and the first passes, so the run ends with status 1.
    EXPECT_EQ(test.out,
              "\\SAME.TXT invalid password\n\\SAME.TXT failed integrity test\n\\SAME.TXT passed integrity test\n");
    // /same.txt finds \SAME.TXT through the slash and letter-case forms. Both entries whose
    // password fits are removed, damaged or not, and the third is refused.
    const CliRun del = run({"delete", "dup.kxa", "/same.txt", "--password-file", "pw"});
    EXPECT_EQ(del.exit, 1) << del.err;
    EXPECT_EQ(del.out, "\\SAME.TXT invalid password\n");
    const ParsedArchive left = parseArchive(dir / "dup.kxa");
    ASSERT_EQ(left.entries.size(), 1u);
    // The one entry left is the 5-byte third.
    EXPECT_EQ(left.entries[0].header.storedSize, 5u);  // the one whose password never matched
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
    // Nothing landed in the folder above out.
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
    // Held by this test process through the tool's own lock type, so the runs below meet it as
    // another process's lock.
    ArchiveLock other;  // as another Tessarine process changing it
    ASSERT_TRUE(other.acquire(dir / "a.kxa", LockWait::NoWait).ok());
    write("src/new.txt", "new");
    for (const std::vector<std::string>& args : {
             // --no-wait makes a writer give up at once with status 2 instead of waiting.
             std::vector<std::string>{"add", "a.kxa", "src/new.txt", "--no-wait", "--password-file", "pw"},
             std::vector<std::string>{"delete", "a.kxa", key("report.txt"), "--no-wait", "--password-file", "pw"},
         }) {
        const CliRun r = run(args);
        EXPECT_EQ(r.exit, 2) << args[0];
        EXPECT_NE(r.err.find(path("a.kxa") + " is being changed by another Tessarine process"), std::string::npos)
            << r.err;
    }
    // Neither refused change touched the archive's bytes.
    EXPECT_EQ(readBytes(dir / "a.kxa"), before);
    // Readers take no lock.
    EXPECT_EQ(run({"list", "a.kxa"}).exit, 0);
    EXPECT_EQ(run({"test", "a.kxa", "--password-file", "pw"}).exit, 0);
    other.release();
    // Once the lock is released, the same add succeeds.
    const CliRun added = run({"add", "a.kxa", "src/new.txt", "--no-wait", "--password-file", "pw"});
    EXPECT_EQ(added.exit, 0) << added.err;
}

// Another user who may read the archive but not write it (a child process
// that gives up root for "nobody") holds a flock on it: the owner's writers
// neither wait nor are refused.
TEST_F(CliSharingTest, AReaderOfAnotherUserCannotKeepTheOwnersWritersOut) {
    // Changing to another user needs root.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    addSources();
    ::chmod(dir.path().c_str(), 0755);
    ::chmod(path("a.kxa").c_str(), 0644);
    int report[2];
    int go[2];
    ASSERT_EQ(::pipe(report), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(report[0]);
        ::close(go[1]);
        // The child becomes user and group 65534, setting the group first while it still may, and
        // exits with 1 if it cannot.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
        // As that user the archive can only be read: the folder and file were set to 0755 and 0644
        // above.
        const int fd = ::open(path("a.kxa").c_str(), O_RDONLY | O_CLOEXEC);
        // An exclusive flock on the archive's own file; the child reports H if it got it.
        const bool held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        (void)!::write(report[1], held ? "H" : "N", 1);
        // The child holds the lock until the parent writes to go.
        char c = 0;
        (void)!::read(go[0], &c, 1);
        ::_exit(0);
    }
    ::close(report[1]);
    ::close(go[0]);
    char c = 0;
    ASSERT_EQ(::read(report[0], &c, 1), 1);
    ASSERT_EQ(c, 'H');
    write("src/new.txt", "new");
    const CliRun added = run({"add", "a.kxa", "src/new.txt", "--no-wait", "--password-file", "pw"});
    // The add succeeds with --no-wait while the child still holds its flock.
    EXPECT_EQ(added.exit, 0) << added.err;
    const CliRun deleted = run({"delete", "a.kxa", key("report.txt"), "--no-wait", "--password-file", "pw"});
    // The delete succeeds the same way.
    EXPECT_EQ(deleted.exit, 0) << deleted.err;
    // Lets the child exit, which drops its lock.
    ASSERT_EQ(::write(go[1], "Q", 1), 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(report[0]);
    ::close(go[1]);
}

// A run removes what an ended run recorded, wherever it is, and never the
// user's own files and folders that merely have names like ours.
TEST_F(CliSharingTest, ARunRemovesWhatEndedRunsRecordedAndNothingByName) {
    addSources();
    // Files and folders the user made, whose names begin like the tool's own working names; no run
    // may remove them.
    fs::create_directories(dir / "tmp" / "tessarine-run-myproject");
    write("tmp/tessarine-run-myproject/plan.txt", "mine");
    write("out/.tess-notes", "mine");
    write("a.kxa.saving-notes.txt", "mine");
    fs::create_directories(dir / "out" / "deep" / "er");
    // An ended run: its folder, a save's file and an extraction's partial
    // two folders below the destination.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves what a working run leaves: a work folder under tmp, a save's file beside
    // the archive and a partial file in out/deep/er. _exit skips every destructor, so none of it
    // is removed.
    if (child == 0) {
        const auto run = ScopedWorkDirectory::create(dir / "tmp").value();
        (void)createUniqueFile(dir.path(), "a.kxa.saving-", "");
        const UniqueFd folder = openFolder(path("out/deep/er"));
        (void)createTempBeside(folder.get(), path("out/deep/er"));
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const auto count = [](const fs::path& folder, const std::string& prefix) {
        std::size_t n = 0;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().filename().string().rfind(prefix, 0) == 0) ++n;
        return n;
    };
    // Two of each prefix, the user's look-alike and the ended run's, except one .tess- file, which
    // is the run's alone.
    ASSERT_EQ(count(dir / "tmp", "tessarine-run-"), 2u);
    ASSERT_EQ(count(dir.path(), "a.kxa.saving-"), 2u);
    ASSERT_EQ(count(dir / "out" / "deep" / "er", ".tess-"), 1u);

    // A plain list is enough to clear the ended run's leftovers, leaving only the user's
    // look-alikes.
    EXPECT_EQ(run({"list", "a.kxa"}).exit, 0);
    EXPECT_EQ(count(dir / "tmp", "tessarine-run-"), 1u);
    EXPECT_EQ(count(dir.path(), "a.kxa.saving-"), 1u);
    EXPECT_EQ(count(dir / "out" / "deep" / "er", ".tess-"), 0u);
    // Neither a list, an extraction, nor an add takes the user's files.
    EXPECT_EQ(run({"extract", "a.kxa", "-o", "out", "--overwrite", "--password-file", "pw"}).exit, 0);
    write("src/new.txt", "new");
    EXPECT_EQ(run({"add", "a.kxa", "src/new.txt", "--password-file", "pw"}).exit, 0);
    EXPECT_EQ(slurp(dir / "tmp" / "tessarine-run-myproject" / "plan.txt"), "mine");
    EXPECT_EQ(slurp(dir / "out" / ".tess-notes"), "mine");
    EXPECT_EQ(slurp(dir / "a.kxa.saving-notes.txt"), "mine");
}

}  // namespace
}  // namespace tess::test

namespace tess::test {
namespace {

class CliAddTest : public CliTest {
protected:
    // The member keys `list` shows, one per line below the heading (the
    // listing puts long names on a line of their own).
    std::vector<std::string> listedKeys(const std::string& archive) {
        const CliRun r = run({"list", archive});
        EXPECT_EQ(r.exit, 0) << r.err;
        std::vector<std::string> keys;
        std::istringstream lines(r.out);
        std::string line;
        std::getline(lines, line);  // heading
        while (std::getline(lines, line)) {
            // The key ends at the first double blank. A long name on a line of its own has none,
            // so npos makes substr take the whole line.
            const std::size_t end = line.find("  ");
            // Lines that start with a blank hold the columns of a long name, and the summary holds
            // Items; neither is a key.
            if (line.empty() || line[0] == ' ' || line.find(" Items ") != std::string::npos) continue;
            keys.push_back(line.substr(0, end));
        }
        // Sorted, so the comparisons do not depend on list order.
        std::sort(keys.begin(), keys.end());
        return keys;
    }
};

struct StoredPathCase {
    const char* what;
    std::vector<std::string> args;  // after "add ARCHIVE"
    std::vector<std::string> keys;  // sorted
};

TEST_F(CliAddTest, KeepPathsStoresThePathAsTypedBelowTheCurrentFolder) {
    write("docs/x.txt", "x");
    write("docs/sub/y.txt", "y");
    const std::string here = dir.path().filename().string();
    // The whole path of docs/ made into a key: the leading slash and every other slash become
    // backslashes, all in upper case.
    std::string absolute = "\\" + path("docs/").substr(1);
    for (char& c : absolute) c = c == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Without --keep-paths only the bare name is stored. With it the path is cleaned of . and ..
    // and stored relative to the current folder, even when typed absolutely or through the parent
    // folder. --absolute-paths stores the whole path.
    const StoredPathCase cases[] = {
        {"file, name only", {"docs/x.txt"}, {"X.TXT"}},
        {"file as typed", {"docs/x.txt", "--keep-paths"}, {"\\DOCS\\X.TXT"}},
        {"file in the current folder", {"docs/../docs/./x.txt", "--keep-paths"}, {"\\DOCS\\X.TXT"}},
        {"file named absolutely", {path("docs/x.txt"), "--keep-paths"}, {"\\DOCS\\X.TXT"}},
        {"file above the current folder", {"../" + here + "/docs/x.txt", "--keep-paths"}, {"\\DOCS\\X.TXT"}},
        {"file, whole path", {"docs/x.txt", "--keep-paths", "--absolute-paths"}, {absolute + "X.TXT"}},
        {"folder from its own name", {"docs", "--recurse", "--keep-paths"}, {"\\DOCS\\SUB\\Y.TXT", "\\DOCS\\X.TXT"}},
        {"folder by a roundabout name",
         {"./docs/sub/..", "--recurse", "--keep-paths"},
         {"\\DOCS\\SUB\\Y.TXT", "\\DOCS\\X.TXT"}},
        {"folder above the current folder", {"../" + here + "/docs/sub", "--keep-paths"}, {"\\DOCS\\SUB\\Y.TXT"}},
        {"folder, whole path",
         {"docs", "--recurse", "--keep-paths", "--absolute-paths"},
         {absolute + "SUB\\Y.TXT", absolute + "X.TXT"}},
        {"folder, names only", {"docs", "--recurse"}, {"X.TXT", "Y.TXT"}},
    };
    int n = 0;
    for (const StoredPathCase& c : cases) {
        // Each case gets a fresh archive, so one case's keys never mix with another's.
        const std::string archive = "k" + std::to_string(n++) + ".kxa";
        std::vector<std::string> args{"add", archive};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"--password-file", "pw"});
        const CliRun r = run(args);
        EXPECT_EQ(r.exit, 0) << c.what << "\n" << r.out << r.err;
        EXPECT_EQ(listedKeys(archive), c.keys) << c.what;
    }
    // Run in a subfolder, "../docs/x.txt" lies outside the current folder: it is
    // stored from its first part below it.
    fs::create_directories(dir / "work");
    // Run from work, the archive and the password file are named relative to it too.
    const CliRun above = run({"add", "../up.kxa", "../docs/x.txt", "--keep-paths", "--password-file", "../pw"}, "work");
    EXPECT_EQ(above.exit, 0) << above.err;
    EXPECT_EQ(listedKeys("up.kxa"), (std::vector<std::string>{"\\DOCS\\X.TXT"}));
}

TEST_F(CliAddTest, FilesLeftOutByPolicyAreSummedUpAndListedWithVerbose) {
    write("src/plain.txt", "1");
    write("src/.hidden", "2");
    write("src/locked.txt", "3");
    ::chmod(path("src/locked.txt").c_str(), 0444);
    ::symlink("plain.txt", path("src/link1").c_str());
    ::symlink("plain.txt", path("src/link2").c_str());
    // listed tells whether each skipped link is named on standard error, which --verbose asks for.
    struct SkipCase {
        std::vector<std::string> options;
        std::vector<std::string> keys;
        const char* summary;
        bool listed;
    };
    // By default hidden files, read-only files and links are left out and counted. --all takes in
    // the hidden and read-only ones but still skips both links.
    const SkipCase cases[] = {
        {{}, {"PLAIN.TXT"}, "tessarine-cli: skipped 1 hidden, 1 read-only, 2 links\n", false},
        {{"--verbose"}, {"PLAIN.TXT"}, "tessarine-cli: skipped 1 hidden, 1 read-only, 2 links\n", true},
        {{"--all"}, {".HIDDEN", "LOCKED.TXT", "PLAIN.TXT"}, "tessarine-cli: skipped 2 links\n", false},
    };
    int n = 0;
    for (const SkipCase& c : cases) {
        const std::string archive = "s" + std::to_string(n++) + ".kxa";
        std::vector<std::string> args{"add", archive, "src", "--password-file", "pw"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const CliRun r = run(args);
        // Skipping by policy leaves the status at 0.
        EXPECT_EQ(r.exit, 0) << r.err;  // a policy, not a failure
        EXPECT_NE(r.err.find(c.summary), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("tessarine-cli: skipped " + path("src/link1") + " (link)\n") != std::string::npos,
                  c.listed)
            << r.err;
        EXPECT_EQ(listedKeys(archive), c.keys);
    }
    // A hidden file named on its own is refused, not silently dropped; --all adds it.
    EXPECT_EQ(run({"add", "h.kxa", "src/.hidden", "--password-file", "pw"}).exit, 1);
    EXPECT_EQ(run({"add", "h.kxa", "src/.hidden", "--all", "--password-file", "pw"}).exit, 0);
}

TEST_F(CliAddTest, FilesAndFoldersThatCannotBeReadAreErrorsOnStandardError) {
    write("src/top.txt", "top");
    // A tree deeper than the system's path limit: its deepest folders cannot
    // be opened, whoever runs the test (root reads every folder).
    const std::string level(200, 'd');
    // The tree is built with descriptor-relative calls, so no call is ever passed a path longer
    // than the limit.
    int fd = ::open(path("src").c_str(), O_RDONLY | O_DIRECTORY);
    int depth = 0;
    // Each level adds 201 characters, 200 letters and a slash, until the path reaches 400 past
    // PATH_MAX, and each level gets its own f.txt.
    for (std::size_t length = path("src").size(); length < PATH_MAX + 400; length += level.size() + 1, ++depth) {
        ASSERT_EQ(::mkdirat(fd, level.c_str(), 0755), 0);
        const int next = ::openat(fd, level.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
        const int file = ::openat(fd, "f.txt", O_WRONLY | O_CREAT, 0644);
        ::close(file);
    }
    ::close(fd);
    const CliRun r = run({"add", "deep.kxa", "src", "--recurse", "--password-file", "pw"});
    EXPECT_EQ(r.exit, 1);
    // The reason is the system's "File name too long", and it goes to standard error with the
    // tool's prefix, never to standard output.
    EXPECT_NE(r.err.find(" could not be read (File name too long)\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.rfind("tessarine-cli: ", 0), 0u) << r.err;
    EXPECT_EQ(r.out.find("could not be read"), std::string::npos) << r.out;
    // Files at readable depths were still added; sorted, F.TXT comes before TOP.TXT.
    EXPECT_EQ(listedKeys("deep.kxa").front(), "F.TXT");  // what could be read was added
    // Clean up through handles: the paths are too long for remove_all.
    std::vector<int> fds{::open(path("src").c_str(), O_RDONLY | O_DIRECTORY)};
    // Reopens the chain level by level, then removes from the deepest up: first each f.txt, then
    // the folder from its parent.
    for (int i = 0; i < depth; ++i) fds.push_back(::openat(fds.back(), level.c_str(), O_RDONLY | O_DIRECTORY));
    for (int i = depth; i > 0; --i) {
        ::unlinkat(fds[static_cast<std::size_t>(i)], "f.txt", 0);
        ::close(fds[static_cast<std::size_t>(i)]);
        ::unlinkat(fds[static_cast<std::size_t>(i) - 1], level.c_str(), AT_REMOVEDIR);
    }
    ::close(fds[0]);
}

TEST_F(CliAddTest, AFailedFirstAddLeavesNoArchiveBehind) {
    write("src/a.txt", "a");
    struct FirstAddCase {
        const char* what;
        std::vector<std::string> args;
        int exit;
        bool kept;
    };
    // A first add that stores nothing removes the archive it created, and one that stores
    // something keeps it even with status 1. An empty folder gives an empty archive, kept with
    // status 0.
    const FirstAddCase cases[] = {
        {"only file missing", {"add", "new.kxa", "src/none.txt", "--password-file", "pw"}, 1, false},
        {"no password", {"add", "new.kxa", "src/a.txt"}, 2, false},
        {"one of two missing", {"add", "new.kxa", "src/none.txt", "src/a.txt", "--password-file", "pw"}, 1, true},
        {"empty folder", {"add", "new.kxa", "home", "--password-file", "pw"}, 0, true},
    };
    for (const FirstAddCase& c : cases) {
        // Each case starts without new.kxa.
        fs::remove(dir / "new.kxa");
        const CliRun r = run(c.args);
        EXPECT_EQ(r.exit, c.exit) << c.what << "\n" << r.err;
        EXPECT_EQ(fs::exists(dir / "new.kxa"), c.kept) << c.what;
    }
    // An empty archive the run did not make stays, whatever the run does.
    fs::remove(dir / "new.kxa");
    // An empty new.kxa made beforehand is not the run's to remove.
    write("new.kxa", "");
    EXPECT_EQ(run({"add", "new.kxa", "src/none.txt", "--password-file", "pw"}).exit, 1);
    EXPECT_TRUE(fs::exists(dir / "new.kxa"));
}

TEST_F(CliAddTest, AFolderAddNeverTakesInTheArchiveItself) {
    write("src/a.txt", "a");
    // The archive lies inside the very folder being added.
    const CliRun first = run({"add", "src/in.kxa", "src", "--keep-paths", "--password-file", "pw"});
    EXPECT_EQ(first.exit, 0) << first.err;
    const CliRun second = run({"add", "src/in.kxa", "src", "--keep-paths", "--password-file", "pw"});
    EXPECT_EQ(second.exit, 1);  // \SRC\A.TXT already exists
    EXPECT_EQ(listedKeys("src/in.kxa"), (std::vector<std::string>{"\\SRC\\A.TXT"}));
    // The second run meets in.kxa during the walk, skips it and says so.
    EXPECT_NE(second.err.find("skipped the archive itself"), std::string::npos) << second.err;
    // Nor its lock file, there while the archive is being changed: not even
    // with --all, and it is not reported as left out.
    write("src/b.txt", "b");
    const CliRun all = run({"add", "src/in.kxa", "src", "--keep-paths", "--all", "--password-file", "pw"});
    EXPECT_EQ(all.exit, 1);  // \SRC\A.TXT already exists
    EXPECT_EQ(listedKeys("src/in.kxa"), (std::vector<std::string>{"\\SRC\\A.TXT", "\\SRC\\B.TXT"}));
    EXPECT_EQ(all.err, "tessarine-cli: skipped the archive itself\n");
    // No lock file is left once the run ends.
    EXPECT_FALSE(fs::exists(dir / "src" / ".in.kxa.lock"));
}

TEST_F(CliAddTest, AnEmptyPasswordOrTheDefaultOneIsWarnedAbout) {
    write("src/a.txt", "a");
    // An empty file gives an empty password.
    write("empty", "");
    const CliRun empty = run({"add", "e.kxa", "src/a.txt", "--password-file", "empty"});
    // An empty password still adds, with status 0, but a warning is printed.
    EXPECT_EQ(empty.exit, 0);
    EXPECT_NE(empty.err.find("tessarine-cli: warning: the password is empty: anyone can open these members\n"),
              std::string::npos)
        << empty.err;
    const CliRun normal = run({"add", "f.kxa", "src/a.txt", "--password-file", "pw"});
    EXPECT_EQ(normal.err.find("warning"), std::string::npos) << normal.err;
    // Reading with an empty password is nothing to warn about.
    EXPECT_EQ(run({"test", "e.kxa", "--password-file", "empty"}).err.find("warning"), std::string::npos);
}

TEST_F(CliAddTest, ExtractRestoresStoredDatesAndMakesNoFolderForAWrongPassword) {
    ArchiveRecipe recipe;
    recipe.password = "secret";
    recipe.members.push_back({"A.TXT", "\\DOCS\\", "a"});  // dated 7 May 2024 13:33:36
    writeBytes(dir / "d.kxa", buildArchive(recipe));
    // With the wrong password nothing is extracted, so the folder named with -o is never made.
    const CliRun wrong = run({"extract", "d.kxa", "-o", "fresh", "--paths", "--password-file", "wrong"});
    EXPECT_EQ(wrong.exit, 1);
    EXPECT_FALSE(fs::exists(dir / "fresh"));
    const CliRun right = run({"extract", "d.kxa", "-o", "fresh", "--paths", "--password-file", "pw"});
    EXPECT_EQ(right.exit, 0) << right.err;
    struct stat st {};
    ASSERT_EQ(::stat(path("fresh/DOCS/A.TXT").c_str(), &st), 0);
    std::tm local{};
    const std::time_t when = st.st_mtime;
    localtime_r(&when, &local);
    // The file's time, read back as local time, equals the stored date: the stored date is applied
    // as local time.
    EXPECT_EQ((std::vector<int>{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                                local.tm_sec}),
              (std::vector<int>{2024, 5, 7, 13, 33, 36}));
}

TEST_F(CliAddTest, NewlinesInNamesAreEscapedInEveryLine) {
    ArchiveRecipe recipe;
    recipe.password = "secret";
    recipe.members.push_back({"TWO\nLINES.TXT", "\\", "x"});
    recipe.members.push_back({"CR\rHERE.TXT", "\\", "y"});
    writeBytes(dir / "nl.kxa", buildArchive(recipe));
    const CliRun list = run({"list", "nl.kxa"});
    // A line feed and a carriage return in names appear as \x0A and \x0D, so each member stays on
    // one line.
    EXPECT_NE(list.out.find("\n\\TWO\\x0ALINES.TXT "), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("\n\\CR\\x0DHERE.TXT "), std::string::npos) << list.out;
    EXPECT_EQ(list.out.find('\r'), std::string::npos);
    const CliRun test = run({"test", "nl.kxa", "--password-file", "pw"});
    EXPECT_NE(test.out.find("\\TWO\\x0ALINES.TXT passed integrity test\n"), std::string::npos) << test.out;
    const CliRun missing = run({"test", "nl.kxa", "NO\nSUCH", "--password-file", "pw"});
    // A name typed on the command line is escaped the same way in the error.
    EXPECT_NE(missing.err.find("NO\\x0ASUCH: no such member\n"), std::string::npos) << missing.err;
}

TEST_F(CliAddTest, TheListFitsItsLinesAndPutsLongNamesOnALineOfTheirOwn) {
    ArchiveRecipe recipe;
    recipe.password = "secret";
    const std::string longName(100, 'L');
    recipe.members.push_back({longName + ".TXT", "\\", "long"});
    recipe.members.push_back({"SHORT.TXT", "\\", "short"});
    writeBytes(dir / "w.kxa", buildArchive(recipe));
    const CliRun list = run({"list", "w.kxa"});  // not a terminal: 80 columns
    std::istringstream lines(list.out);
    std::vector<std::string> all;
    for (std::string line; std::getline(lines, line);) all.push_back(line);
    // Newest first: heading, the short row, the long name, its columns, summary.
    ASSERT_EQ(all.size(), 5u) << list.out;
    EXPECT_EQ(all[0].rfind("Name ", 0), 0u);
    // Every line but the long name's own, index 2, fits within 80 columns.
    for (std::size_t i = 0; i + 1 < all.size(); ++i)
        if (i != 2) {
            EXPECT_LE(all[i].size(), 80u) << all[i];
        }
    EXPECT_EQ(all[1].rfind("\\SHORT.TXT ", 0), 0u);
    EXPECT_EQ(all[2], "\\" + longName + ".TXT");
    // The long name's columns line starts where the short row's date starts.
    EXPECT_EQ(all[3].find_first_not_of(' '), all[1].find("05-07-2024"));  // the columns stay in their places
    // In the heading, Modified begins four characters after the date's first digit.
    EXPECT_EQ(all[0].find("Modified"), all[1].find("05-07-2024") + 4);
    // Short names only: no padding beyond the longest.
    recipe.members.erase(recipe.members.begin());
    writeBytes(dir / "short.kxa", buildArchive(recipe));
    // With only short names the name column is as wide as the longest, so the two blanks and the
    // date follow SHORT.TXT directly.
    EXPECT_NE(run({"list", "short.kxa"}).out.find("\n\\SHORT.TXT  05-07-2024 13:33"), std::string::npos);
}

TEST_F(CliAddTest, MessagesSayWhatIsWrongInWords) {
    write("notes.txt", "not an archive");
    write("big.txt", std::string(200, 'x'));
    const CliRun folder = run({"list", "src"});
    EXPECT_EQ(folder.exit, 2);
    // The system's reason follows the path in words.
    EXPECT_EQ(folder.err, "tessarine-cli: cannot open " + path("src") + ": Is a directory\n");
    for (const char* file : {"notes.txt", "big.txt"}) {
        const CliRun r = run({"list", file});
        EXPECT_EQ(r.exit, 2);
        EXPECT_EQ(r.err.rfind("tessarine-cli: " + path(file) + ": not a Tessarine archive: ", 0), 0u) << r.err;
    }
    // A 200-byte file is rejected as not an archive just as the short one is, and its reason names
    // the signature.
    EXPECT_NE(run({"list", "big.txt"}).err.find("Incorrect signature"), std::string::npos);
    // A link to a missing file: refused at once, its target not made.
    fs::create_symlink(dir / "gone" / "x.kxa", dir / "dangling.kxa");
    // add and delete both refuse a dangling link at once, with status 2.
    for (const char* command : {"add", "delete"}) {
        const CliRun r = run({command, "dangling.kxa", "src", "--password-file", "pw"});
        EXPECT_EQ(r.exit, 2) << command;
        EXPECT_NE(r.err.find(path("dangling.kxa") + " is a symbolic link to a missing file"), std::string::npos)
            << command << ": " << r.err;
    }
    // The link's target folder was never made.
    EXPECT_FALSE(fs::exists(dir / "gone"));
    const CliRun cipher = run({"add", "a.kxa", "src", "--cipher", "rot13", "--password-file", "pw"});
    EXPECT_EQ(cipher.exit, 2);
    // An unknown cipher is answered with the list of accepted names.
    EXPECT_NE(cipher.err.find("unknown cipher 'rot13': use blowfish, cast128, des or diamond2"), std::string::npos)
        << cipher.err;
    EXPECT_NE(run({"add", "a.kxa", "src", "--hash", "crc", "--password-file", "pw"}).err.find("md5, ripemd160 or sha1"),
              std::string::npos);
    std::string help;
    for (const char* command : {"add", "extract"}) help += run({command, "--help"}).out;
    // The help for add and extract speaks only of options, with none of the window's words.
    for (const char* dialogWord : {"dialog", "Dialog", "Save Folder Info", "Recurse Folders", "Use folder names"})
        EXPECT_EQ(help.find(dialogWord), std::string::npos) << dialogWord;
}

TEST_F(CliAddTest, ScrambledAddsPrintNoStoredNames) {
    write("src/a.txt", "abc");
    write("lock", "my lock\n");
    const CliRun add =
        run({"add", "d.kxa", "src/a.txt", "--scramble", "--lock-key-file", "lock", "--password-file", "pw"});
    ASSERT_EQ(add.exit, 0) << add.err;
    // With --scramble nothing is printed on either stream, so no stored name is shown.
    EXPECT_EQ(add.err, "");
    EXPECT_EQ(add.out, "");
}

}  // namespace
}  // namespace tess::test
