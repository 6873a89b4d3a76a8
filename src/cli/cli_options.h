#pragma once
// What the command line asked for, as parsed.
#include <optional>
#include <string>
#include <vector>

namespace tess::cli {

enum class Command { List, Add, Extract, Test, Delete };

struct CliOptions {
    Command command = Command::List;
    std::string archive;
    std::vector<std::string> paths;    // add: files and folders
    std::vector<std::string> members;  // extract, test, delete: member keys
    // add
    bool recurse = false;
    std::string mask = "*.*";
    bool keepPaths = false;
    bool replace = false;        // members of the same key are replaced, not refused
    bool absolutePaths = false;  // with keepPaths: the whole absolute path, not the path as typed
    bool all = false;            // also hidden and read-only files
    bool verbose = false;        // list each file a folder add passed over
    std::optional<int> cipher;   // settings numbering 1..4
    std::optional<int> hash;     // settings numbering 1..3
    bool scramble = false;
    // add --stdin: standard input stored as this member instead of paths
    std::optional<std::string> stdinName;
    // list, test: one JSON object per member and line instead of text
    bool json = false;
    // list: the member keys alone, one per line
    bool namesOnly = false;
    // extract
    std::string outputDir = ".";
    bool usePaths = false;
    bool overwrite = false;
    bool toStdout = false;  // the members' bytes to standard output instead of files
    // add, delete: exit at once when another process is changing the archive
    bool noWait = false;
    // add, extract, test: members processed at once (0: one per processor)
    unsigned jobs = 0;
    // secrets
    std::optional<std::string> passwordFile;
    std::optional<std::string> lockKeyFile;
};

}  // namespace tess::cli
