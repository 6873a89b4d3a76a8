#pragma once
// The command-line tool driven as a user's script would: the built executable
// run with its own home, config and temporary folders.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/archive_builder.h"

namespace tess::test {

namespace fs = std::filesystem;

struct CliRun {
    int exit = -1;
    std::string out;
    std::string err;
};

inline std::string quoted(const std::string& arg) {
    std::string q = "'";
    for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline std::string slurp(const fs::path& file) {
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

    // Runs the tool in `dir`, or in its subfolder `in`.
    CliRun run(const std::vector<std::string>& args, const std::string& in = {}) const {
        std::string command = quoted(TESS_CLI_PATH);
        for (const std::string& a : args) command += " " + quoted(a);
        return runLine("cd " + quoted((dir.path() / in).string()) + " && " + command + " </dev/null", "sh");
    }
    // Runs a bash command line in `dir` as a user's pipeline, the tool being "$CLI".
    CliRun shell(const std::string& line) const {
        return runLine("cd " + quoted(dir.path().string()) + " && " + line, "bash");
    }

    // Adds the source folder to a.kxa with folder names kept.
    void addSources() {
        write("src/report.txt", "quarterly figures\n");
        write("src/letters/hello.txt", "dear reader\n");
        const CliRun r = run({"add", "a.kxa", "src", "--recurse", "--keep-paths", "--password-file", "pw"});
        ASSERT_EQ(r.exit, 0) << r.err;
    }
    // The key of a file below src/ added with --keep-paths: from the folder named.
    [[nodiscard]] static std::string key(const std::string& relative) {
        std::string k = "\\SRC\\" + relative;
        for (char& c : k) c = c == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return k;
    }

    TempDir dir;

private:
    CliRun runLine(const std::string& line, const std::string& shellName) const {
        const std::string command = "env HOME=" + quoted(path("home")) + " XDG_CONFIG_HOME=" + quoted(path("config")) +
                                    " TMPDIR=" + quoted(path("tmp")) + " CLI=" + quoted(TESS_CLI_PATH) + " " +
                                    shellName + " -c " + quoted(line) + " >" + quoted(path("stdout")) + " 2>" +
                                    quoted(path("stderr"));
        const int status = std::system(command.c_str());
        CliRun r;
        r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = slurp(dir / "stdout");
        r.err = slurp(dir / "stderr");
        return r;
    }
};

}  // namespace tess::test
