// The command-line tool in pipelines: members to standard output, standard
// input stored as a member, JSON Lines for scripts.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "archive/format.h"
#include "cli/cli_fixture.h"
#include "support/archive_builder.h"

namespace tess::test {
namespace {

// Deterministic filler: byte i is (i*97 + seed*13 + (i >> 10)) mod 256, so for i=1, seed=1 it is
// 97+13+0 = 110. The i >> 10 term shifts the pattern every 1024 bytes, so large members do not
// repeat every 256 bytes, and different seeds give different contents of the same size.
std::string bytes(std::size_t size, unsigned seed) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 97 + seed * 13 + (i >> 10)) & 0xFF);
    return s;
}

// Adds a count of what runs leave in the fixture's tmp folder, so each test can end by demanding
// zero.
class PipelineTest : public CliTest {
protected:
    // Files that are no run's working directory and no lock: what a run left behind.
    std::size_t leftovers() const {
        std::size_t count = 0;
        // Walks dir/tmp at every depth; only non-directory entries count, so empty folders a run
        // leaves are not counted.
        for (const auto& e : fs::recursive_directory_iterator(dir / "tmp"))
            if (!e.is_directory()) ++count;
        return count;
    }
};

TEST_F(PipelineTest, ExtractToStandardOutputGivesTheOriginalBytesAndNothingElse) {
    write("src/photo.bin", bytes(300001, 1));
    write("src/notes.txt", "first line\nsecond line\n");
    // With --keep-paths the members keep their src/ folder, which is the name the extracts below
    // give.
    ASSERT_EQ(run({"add", "a.kxa", "src", "--keep-paths", "--password-file", "pw"}).exit, 0);

    // Going through a shell lets the bytes stream straight into sha256sum. PIPESTATUS[0] is the
    // tool's own status, echoed to standard error so that a correct run leaves only "0" there.
    const CliRun hashed = shell(
        "\"$CLI\" extract --stdout a.kxa src/photo.bin --password-file pw | sha256sum; "
        "echo \"${PIPESTATUS[0]}\" >&2; sha256sum < src/photo.bin");
    std::istringstream lines(hashed.out);
    std::string fromArchive;
    std::string original;
    std::getline(lines, fromArchive);
    std::getline(lines, original);
    // The first 64 characters are the hex digest; comparing whole line sizes also checks that both
    // lines end the same way.
    EXPECT_EQ(fromArchive.substr(0, 64), original.substr(0, 64));
    EXPECT_EQ(fromArchive.size(), original.size());
    EXPECT_EQ(hashed.err, "0\n");  // the tool's exit status; nothing else on standard error

    // Several members one after another, in list order whatever the order named.
    const CliRun both =
        run({"extract", "a.kxa", "--stdout", "\\SRC\\NOTES.TXT", "\\src\\photo.bin", "--password-file", "pw"});
    // The member names are given in backslash form and different letter case, and still match.
    EXPECT_EQ(both.exit, 0) << both.err;
    EXPECT_EQ(both.err, "");
    // The test does not fix which member comes first, so it finds out and expects the other
    // directly after it, with no separator between them.
    const bool notesFirst = both.out.rfind("first line", 0) == 0;
    // Comparing with == inside EXPECT_TRUE means a mismatch does not print 300 KB of bytes.
    EXPECT_TRUE(both.out == (notesFirst ? "first line\nsecond line\n" + bytes(300001, 1)
                                        : bytes(300001, 1) + "first line\nsecond line\n"));
    // --stdout writes no file, so dir/out stays empty.
    EXPECT_TRUE(fs::is_empty(dir / "out"));
    EXPECT_EQ(leftovers(), 0u);
}

TEST_F(PipelineTest, AFailedMemberOnStandardOutputIsReportedOnStandardError) {
    ArchiveRecipe recipe;
    recipe.password = "secret";
    recipe.members.push_back({"GOOD.TXT", "\\", bytes(5000, 2), Cipher::Blowfish, Hash::Md5});
    recipe.members.push_back({"BAD.TXT", "\\", bytes(5000, 3), Cipher::Blowfish, Hash::Md5});
    std::vector<std::uint8_t> archive = buildArchive(recipe);
    archive[kArchiveHeaderSize + 5000 + 10] ^= 0x40;  // a byte of BAD.TXT's data
    writeBytes(dir / "d.kxa", archive);

    const CliRun damaged = run({"extract", "d.kxa", "--stdout", "\\BAD.TXT", "--password-file", "pw"});
    EXPECT_EQ(damaged.exit, 1);
    // The bytes went out as decrypted; the status and the message say they are not intact.
    EXPECT_EQ(damaged.out.size(), 5000u);
    EXPECT_NE(damaged.out, bytes(5000, 3));
    EXPECT_EQ(damaged.err, "tessarine-cli: \\BAD.TXT failed integrity test\n");

    const CliRun wrong = run({"extract", "d.kxa", "--stdout", "--password-file", "wrong"});
    EXPECT_EQ(wrong.exit, 1);
    EXPECT_EQ(wrong.out, "");  // the verifier refused the password before anything was written
    // A substring search, because other members' messages may also be on standard error.
    EXPECT_NE(wrong.err.find("tessarine-cli: \\GOOD.TXT invalid password\n"), std::string::npos) << wrong.err;

    // The lower-case name without a leading backslash still selects \GOOD.TXT.
    const CliRun good = run({"extract", "d.kxa", "--stdout", "good.txt", "--password-file", "pw"});
    EXPECT_EQ(good.exit, 0);
    EXPECT_TRUE(good.out == bytes(5000, 2));
}

TEST_F(PipelineTest, AReaderThatGoesAwayEndsTheRunCleanly) {
    write("src/big.bin", bytes(3000000, 4));
    // Without --keep-paths the member is stored as BIG.BIN.
    ASSERT_EQ(run({"add", "a.kxa", "src/big.bin", "--password-file", "pw"}).exit, 0);
    // head closes the pipe after 10 bytes while most of the 3 MB is still unwritten. A death by
    // SIGPIPE would show as 141 in PIPESTATUS; status 1 with one message means the tool caught the
    // write error and stopped.
    const CliRun r = shell(
        "\"$CLI\" extract --stdout a.kxa BIG.BIN --password-file pw | head -c 10 >/dev/null; "
        "echo \"status ${PIPESTATUS[0]}\"");
    EXPECT_EQ(r.out, "status 1\n");
    EXPECT_EQ(r.err, "tessarine-cli: BIG.BIN could not be written (Broken pipe)\n");
    EXPECT_EQ(leftovers(), 0u);
}

TEST_F(PipelineTest, StandardInputIsStoredAsOneMember) {
    // A pipe whose writer pauses: the tool reads it to its end, not to a size known in advance.
    const CliRun added = shell(
        "{ head -c 100000 /dev/urandom; sleep 0.3; head -c 70000 /dev/urandom; } | tee input.bin | "
        "\"$CLI\" add a.kxa --stdin backup/stream.bin --password-file pw");
    EXPECT_EQ(added.exit, 0) << added.err;
    EXPECT_EQ(added.out, "");
    EXPECT_EQ(added.err, "");
    const CliRun listed = run({"list", "a.kxa", "--json"});
    // The two writes total 100000 + 70000 = 170000 bytes. The key is upper-cased with backslash
    // separators, which JSON doubles.
    EXPECT_NE(listed.out.find("{\"key\":\"\\\\BACKUP\\\\STREAM.BIN\",\"size\":170000,\"stored_size\":170000,"),
              std::string::npos)
        << listed.out;
    const CliRun back = run({"extract", "a.kxa", "--stdout", "backup/stream.bin", "--password-file", "pw"});
    EXPECT_EQ(back.exit, 0);
    EXPECT_TRUE(back.out == slurp(dir / "input.bin"));

    // Empty input is an empty member; a taken name is refused unless replaced.
    EXPECT_EQ(shell("\"$CLI\" add a.kxa --stdin EMPTY --password-file pw </dev/null").exit, 0);
    const CliRun taken = shell("echo new | \"$CLI\" add a.kxa --stdin EMPTY --password-file pw");
    EXPECT_EQ(taken.exit, 1);
    // The refusal goes to standard output with status 1, not to standard error.
    EXPECT_EQ(taken.out, "EMPTY already exists\n");
    // "empty" names the same member as EMPTY, and --replace overwrites it.
    EXPECT_EQ(shell("echo new | \"$CLI\" add a.kxa --stdin empty --replace --password-file pw").exit, 0);
    // echo's trailing newline is part of the stored bytes.
    EXPECT_EQ(run({"extract", "a.kxa", "--stdout", "EMPTY", "--password-file", "pw"}).out, "new\n");
}

TEST_F(PipelineTest, StandardInputThatCannotBeStoredLeavesNoArchive) {
    struct Case {
        const char* what;
        std::string line;
        int exit;
        const char* err;
    };
    // Each case is a shell line, its expected status and its expected standard error. Status 2 is
    // a usage error, and nullptr means only the status is checked.
    const Case cases[] = {
        {"a folder as input", "\"$CLI\" add new.kxa --stdin X --password-file pw < src", 1,
         "tessarine-cli: X could not be read (Is a directory)\n"},
        {"a name with ..", "echo x | \"$CLI\" add new.kxa --stdin ../x --password-file pw", 2,
         "tessarine-cli: ../x: not a member name (empty, or with an empty, \".\" or \"..\" folder)\n"},
        {"a name that ends in a folder", "echo x | \"$CLI\" add new.kxa --stdin docs/ --password-file pw", 2,
         "tessarine-cli: docs/: not a member name (empty, or with an empty, \".\" or \"..\" folder)\n"},
        {"no password file", "echo x | \"$CLI\" add new.kxa --stdin X", 2,
         "tessarine-cli: a password is needed: give --password-file FILE or run on a terminal\n"},
        {"paths as well", "echo x | \"$CLI\" add new.kxa src --stdin X --password-file pw", 2, nullptr},
        {"a folder option", "echo x | \"$CLI\" add new.kxa --stdin X --recurse --password-file pw", 2, nullptr},
    };
    for (const Case& c : cases) {
        const CliRun r = shell(c.line);
        EXPECT_EQ(r.exit, c.exit) << c.what << "\n" << r.err;
        if (c.err) {
            EXPECT_EQ(r.err, c.err) << c.what;
        }
        // In every case, including a failed read, no archive file may be created.
        EXPECT_FALSE(fs::exists(dir / "new.kxa")) << c.what;
    }
    const CliRun neither = run({"add", "new.kxa", "--password-file", "pw"});
    EXPECT_EQ(neither.exit, 2);
    // rfind at position 0 is a prefix test: the usage text may follow the message.
    EXPECT_EQ(neither.err.rfind("path is required\n", 0), 0u) << neither.err;
}

TEST_F(PipelineTest, ListAndTestSpeakJsonLines) {
    ArchiveRecipe recipe;
    recipe.password = "secret";
    recipe.members.push_back({"PLAIN.TXT", "\\DOCS\\", "plain", Cipher::Cast128, Hash::Sha1});
    // A quote, a backslash, a control character, valid UTF-8 and a byte that is not UTF-8.
    recipe.members.push_back({"Q\"\x01\xC3\xA9\xE9.TXT", "\\", "odd name, DES", Cipher::Des, Hash::Ripemd160});
    // The sixth field, true, shows up as "scrambled":true in the listing.
    recipe.members.push_back({"LOCKED.TXT", "\\", "locked", Cipher::Diamond2, Hash::Md5, true});
    writeBytes(dir / "j.kxa", buildArchive(recipe));
    write("lock", "lock\n");

    const CliRun listed = run({"list", "j.kxa", "--json", "--lock-key-file", "lock"});
    EXPECT_EQ(listed.exit, 0) << listed.err;
    const std::string rest = ",\"modified\":\"2024-05-07T13:33:36\",";
    EXPECT_EQ(listed.out,  // newest first
              "{\"key\":\"\\\\LOCKED.TXT\",\"size\":6,\"stored_size\":6" + rest +
                  "\"cipher\":\"diamond2\",\"digest\":\"md5\",\"scrambled\":true}\n"
                  "{\"key\":\"\\\\Q\\\"\\u0001\xC3\xA9\\u00e9.TXT\",\"key_hex\":\"5c512201c3a9e92e545854\","
                  "\"size\":13,\"stored_size\":13" +
                  rest +
                  "\"cipher\":\"des\",\"digest\":\"ripemd160\",\"scrambled\":false}\n"
                  "{\"key\":\"\\\\DOCS\\\\PLAIN.TXT\",\"size\":5,\"stored_size\":5" +
                  rest + "\"cipher\":\"cast128\",\"digest\":\"sha1\",\"scrambled\":false}\n");

    // Status is 1 because no member passes with the wrong password.
    const CliRun tested = run({"test", "j.kxa", "--json", "--lock-key-file", "lock", "--password-file", "wrong"});
    EXPECT_EQ(tested.exit, 1);
    EXPECT_EQ(tested.out,
              "{\"key\":\"\\\\LOCKED.TXT\",\"result\":\"invalid_password\"}\n"
              "{\"key\":\"\\\\Q\\\"\\u0001\xC3\xA9\\u00e9.TXT\",\"key_hex\":\"5c512201c3a9e92e545854\","
              "\"result\":\"failed\"}\n"  // RIPEMD-160 takes any password: the CRC catches it
              "{\"key\":\"\\\\DOCS\\\\PLAIN.TXT\",\"result\":\"invalid_password\"}\n");
    const CliRun passed =
        run({"test", "j.kxa", "\\docs\\plain.txt", "--json", "--lock-key-file", "lock", "--password-file", "pw"});
    EXPECT_EQ(passed.exit, 0);
    EXPECT_EQ(passed.out, "{\"key\":\"\\\\DOCS\\\\PLAIN.TXT\",\"result\":\"passed\"}\n");
    EXPECT_EQ(passed.err, "");

    const CliRun names = run({"list", "j.kxa", "--names", "--lock-key-file", "lock"});
    // --names escapes for the terminal instead of JSON: \x01 and \xE9 are escaped, while the quote
    // and valid UTF-8 stay as they are.
    EXPECT_EQ(names.out, "\\LOCKED.TXT\n\\Q\"\\x01\xC3\xA9\\xE9.TXT\n\\DOCS\\PLAIN.TXT\n");
}

TEST_F(PipelineTest, ADamagedMemberShowsInTheJsonResult) {
    write("src/a.txt", bytes(1000, 5));
    ASSERT_EQ(run({"add", "a.kxa", "src/a.txt", "--password-file", "pw"}).exit, 0);
    std::vector<std::uint8_t> archive = readBytes(dir / "a.kxa");
    // Flips the low bit of byte 500 of the only member's data. The key then reads "A.TXT", with no
    // leading backslash.
    archive[kArchiveHeaderSize + 500] ^= 0x01;
    writeBytes(dir / "a.kxa", archive);
    const CliRun r = run({"test", "a.kxa", "--json", "--password-file", "pw"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.out, "{\"key\":\"A.TXT\",\"result\":\"failed\"}\n");
}

// Results are written while the run goes: with several threads every line and
// every JSON object still comes in list order, as one thread writes them, the
// damaged member's among them.
TEST_F(PipelineTest, TestWritesEveryMembersLineInListOrderWithSeveralThreads) {
    std::vector<std::string> add{"add", "t.kxa", "--password-file", "pw"};
    // Members with i % 60 == 5 (i = 5, 65, 125, 185, 245) are 50000 bytes and the rest are 100 +
    // i. Uneven sizes make parallel workers finish out of order.
    for (int i = 0; i < 300; ++i) {
        const std::string name = "src/m" + std::to_string(i) + ".bin";
        write(name, bytes(i % 60 == 5 ? 50000 : 100 + i, static_cast<unsigned>(i)));
        add.push_back(name);
    }
    ASSERT_EQ(run(add).exit, 0);
    std::vector<std::uint8_t> archive = readBytes(dir / "t.kxa");
    archive[kArchiveHeaderSize + 50] ^= 0x01;  // inside the first member's data
    writeBytes(dir / "t.kxa", archive);
    const CliRun names = run({"list", "t.kxa", "--names"});
    ASSERT_EQ(names.exit, 0) << names.err;
    // The single-threaded run is the reference the multi-threaded runs must match exactly.
    const CliRun one = run({"test", "t.kxa", "--jobs", "1", "--password-file", "pw"});
    const CliRun oneJson = run({"test", "t.kxa", "--jobs", "1", "--json", "--password-file", "pw"});
    std::size_t keys = 0;
    std::size_t failed = 0;
    // Walks the listed names and the result lines in step, so the k-th result must belong to the
    // k-th listed key. keys counts each step.
    for (std::size_t at = 0, line = 0; at < names.out.size(); ++keys) {
        const std::size_t end = names.out.find('\n', at);
        const std::string key = names.out.substr(at, end - at);
        at = end + 1;
        const std::size_t lineEnd = one.out.find('\n', line);
        const std::string result = one.out.substr(line, lineEnd - line);
        line = lineEnd + 1;
        // Each line must be exactly the key plus one of the two verdicts, with no extra text.
        EXPECT_TRUE(result == key + " passed integrity test" || result == key + " failed integrity test") << result;
        failed += result.ends_with("failed integrity test") ? 1 : 0;
    }
    ASSERT_EQ(keys, 300u);
    EXPECT_EQ(failed, 1u);
    EXPECT_EQ(one.exit, 1);
    EXPECT_EQ(std::count(oneJson.out.begin(), oneJson.out.end(), '\n'), 300);
    EXPECT_NE(oneJson.out.find("\"result\":\"failed\""), std::string::npos);
    const CliRun tested = run({"test", "t.kxa", "--jobs", "4", "--password-file", "pw"});
    EXPECT_EQ(tested.exit, 1);
    // The output is byte for byte the single-threaded output: same order and same lines.
    EXPECT_EQ(tested.out, one.out);
    const CliRun json = run({"test", "t.kxa", "--jobs", "4", "--json", "--password-file", "pw"});
    EXPECT_EQ(json.exit, 1);
    EXPECT_EQ(json.out, oneJson.out);
}

// Every option a command's --help shows is described in the manual page, and
// both tell the exit statuses.
TEST_F(PipelineTest, TheManualPageAndHelpDescribeEveryOptionAndExitStatus) {
    const std::string manual = slurp(TESS_MANUAL_PAGE);
    ASSERT_FALSE(manual.empty());
    std::string unescaped;
    for (std::size_t i = 0; i < manual.size(); ++i) {
        // Skipping the backslash turns roff's "\-\-stdout" into "--stdout" for the search.
        if (manual.compare(i, 2, "\\-") == 0) ++i;  // roff's "\-" is a plain minus
        unescaped += manual[i];
    }
    // Group 2 is a one- or two-hyphen lower-case option. It must follow the start of the text,
    // whitespace, a comma or "[", so a hyphen inside a word is not taken; "[--jobs N]" yields
    // --jobs.
    const std::regex option(R"((^|[\s,\[])(--?[a-z][a-z-]*))");
    std::set<std::string> seen;
    for (const char* command : {"list", "add", "extract", "test", "delete"}) {
        const CliRun help = run({command, "--help"});
        ASSERT_EQ(help.exit, 0);
        for (auto it = std::sregex_iterator(help.out.begin(), help.out.end(), option); it != std::sregex_iterator();
             ++it) {
            const std::string name = (*it)[2];
            seen.insert(name);
            EXPECT_NE(unescaped.find(name), std::string::npos) << command << " " << name;
        }
        for (const char* status :
             {"0    every member succeeded", "1    a member failed", "2    usage error", "130  cancelled"})
            EXPECT_NE(help.out.find(status), std::string::npos) << command << " " << status;
    }
    // seen gathers options from all five commands, so each option listed here needs to appear in
    // at least one help text.
    for (const char* expected : {"--stdout", "--stdin", "--json", "--names", "--jobs", "--lock-key-file"})
        EXPECT_EQ(seen.count(expected), 1u) << expected;
    // Searched in the raw manual: the roff ".B n" lines contain no escaped minus.
    for (const char* status : {".B 0\n", ".B 1\n", ".B 2\n", ".B 130\n"})
        EXPECT_NE(manual.find(status), std::string::npos) << status;
}

}  // namespace
}  // namespace tess::test
