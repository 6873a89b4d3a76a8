// tessarine-cli: list, add, extract, test and delete members of Tessarine
// archives from the command line, through the same core as the GUI.
#include <CLI/CLI.hpp>
#include <cctype>
#include <iterator>
#include <map>

#include "cli/commands.h"
#include "platform/secret.h"

namespace {

using tess::cli::CliOptions;
using tess::cli::Command;

// Names that stand for settings numbers ("des" -> 4), any letter case; a
// name not in the list is refused with the list of allowed ones.
CLI::Validator namedChoice(const std::map<std::string, int>& names, const std::string& what) {
    // The map is ordered by key, so the list comes out alphabetical. The first name gets no
    // separator, the last gets " or ", and the rest get ", ". For the ciphers this gives
    // "blowfish, cast128, des or diamond2".
    std::string allowed;
    for (auto it = names.begin(); it != names.end(); ++it)
        allowed += (it == names.begin() ? "" : std::next(it) == names.end() ? " or " : ", ") + it->first;
    return CLI::Validator(
        [names, what, allowed](std::string& value) -> std::string {
            std::string lower = value;
            // Only the lookup is lowercased; the error message quotes the value as it was typed.
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            const auto it = names.find(lower);
            if (it == names.end()) return "unknown " + what + " '" + value + "': use " + allowed;
            // The option text is replaced by the settings number, so "--cipher DES" stores "4"
            // into options.cipher.
            value = std::to_string(it->second);
            return {};
        },
        "", "");
}

// When `password` is false, only --password-file is left out. Every call in this file passes true.
void addSecretOptions(CLI::App& sub, CliOptions& options, bool password) {
    if (password)
        sub.add_option("--password-file", options.passwordFile,
                       "Read the password from the first line of FILE (else it is asked on the terminal, "
                       "where Enter alone takes the default password)")
            ->type_name("FILE");
    sub.add_option("--lock-key-file", options.lockKeyFile,
                   "Read the key of a locked (name-scrambled) archive from the first line of FILE")
        ->type_name("FILE");
}

// Options that make no sense together: the run is refused as CLI11 refuses
// options it knows to exclude each other (checked here so that the help
// texts stay free of "Excludes:" notes).
void refuseTogether(CLI::App& sub, const std::string& option, std::initializer_list<const char*> others) {
    // Nothing is checked unless the option was given. Positionals such as "path" are counted by
    // name in the same way.
    if (sub.count(option) == 0) return;
    for (const char* other : others)
        if (sub.count(other) > 0) throw CLI::ExcludesError(option, other);
}

void addJobsOption(CLI::App& sub, CliOptions& options) {
    // The range check rejects 0 and any value above 256 during parsing, before any work starts.
    sub.add_option("--jobs", options.jobs,
                   "Members processed at once (default: one per processor; 1: one after another)")
        ->check(CLI::Range(1u, 256u))
        ->type_name("N");
}

}  // namespace

int main(int argc, char** argv) {
    // Passwords are held from the first prompt on: no core dump may keep them.
    tess::keepSecretsOutOfCoreDumps();
    CliOptions options;
    CLI::App app{
        "Keeps files in password-encrypted Tessarine archives (.kxa).\n"
        "Passwords are read from a file or asked on the terminal, never taken as arguments."};
    app.name("tessarine-cli");
    app.set_version_flag("--version", std::string(TESS_VERSION));
    // Exactly one subcommand is required: none, or more than one, is a parse error and ends with
    // status 2.
    app.require_subcommand(1);

    // These numbers are the settings numbers that namedChoice writes in place of the names.
    const std::map<std::string, int> ciphers{{"diamond2", 1}, {"blowfish", 2}, {"cast128", 3}, {"des", 4}};
    const std::map<std::string, int> hashes{{"md5", 1}, {"sha1", 2}, {"ripemd160", 3}};

    CLI::App* list = app.add_subcommand("list", "List the members with the status summary");
    list->add_option("archive", options.archive, "Archive file")->required();
    list->add_flag("--json", options.json,
                   "One JSON object per member and line instead (JSON Lines): key, size, stored_size, modified "
                   "(ISO 8601 local time), cipher, digest, scrambled");
    list->add_flag("--names", options.namesOnly, "Only the member keys, one per line (for shell completion)");
    // Accepted and ignored, so that a script can pass the same options to every command.
    addSecretOptions(*list, options, true);
    // The callback runs only when this subcommand was parsed. It sets the command and then applies
    // the exclusion checks that CLI11 is not told about.
    list->callback([&] {
        options.command = Command::List;
        refuseTogether(*list, "--json", {"--names"});
    });

    CLI::App* add = app.add_subcommand(
        "add", "Add files, and the plain files in folders (hidden, read-only files and links are left out)");
    add->add_option("archive", options.archive, "Archive file (created when missing)")->required();
    add->add_option("path", options.paths, "Files and folders to add");
    add->add_flag("--recurse", options.recurse, "Add the files of subfolders too, at any depth");
    add->add_option("--mask", options.mask, "Add only the files of folders whose names match MASK (default *.*)")
        ->type_name("MASK");
    add->add_flag("--keep-paths", options.keepPaths,
                  "Store each file with its folders as typed (docs/x.txt as \\DOCS\\X.TXT; a folder's files "
                  "below its own name), so that extract --paths recreates them; without it, the name alone");
    add->add_flag("--absolute-paths", options.absolutePaths,
                  "With --keep-paths: store each file's whole absolute folder path instead");
    add->add_flag("--all", options.all, "Add hidden and read-only files too (never links or special files)");
    add->add_flag("-v,--verbose", options.verbose, "List each file a folder add leaves out, with the reason");
    // The help shows the names only, not the settings numbers they map to.
    add->add_option("--cipher", options.cipher, "Cipher of the new members (default: from the settings)")
        ->transform(namedChoice(ciphers, "cipher"))
        ->type_name("diamond2|blowfish|cast128|des");
    add->add_option("--hash", options.hash,
                    "Digest of the new members' password check (default: from the settings; ripemd160 accepts "
                    "any password, so a wrong one shows only as a failed integrity test)")
        ->transform(namedChoice(hashes, "digest"))
        ->type_name("md5|sha1|ripemd160");
    add->add_flag("--scramble", options.scramble,
                  "Scramble the stored member names with the archive's lock key (asked, or --lock-key-file)");
    add->add_flag("--replace", options.replace,
                  "Replace members stored under the same name (else such files are not added)");
    add->add_flag("--no-wait", options.noWait,
                  "Exit at once (status 2) when another Tessarine process is changing the archive");
    add->add_option("--stdin", options.stdinName,
                    "Store standard input, read to its end, as the member NAME (docs/x.txt or \\DOCS\\X.TXT, "
                    "stored upper-cased), dated now; instead of paths. Members hold at most 4 GiB")
        ->type_name("NAME");
    addJobsOption(*add, options);
    addSecretOptions(*add, options, true);
    add->callback([&] {
        options.command = Command::Add;
        refuseTogether(*add, "--stdin",
                       {"path", "--recurse", "--mask", "--keep-paths", "--absolute-paths", "--all", "--verbose"});
        // The path positional is optional for CLI11, because --stdin replaces it. At least one
        // path or --stdin is therefore required here.
        if (options.paths.empty() && !options.stdinName) throw CLI::RequiredError("path");
    });

    CLI::App* extract = app.add_subcommand("extract", "Extract members (all when none is named)");
    extract->add_option("archive", options.archive, "Archive file")->required();
    extract->add_option("member", options.members, "Member keys as listed, any letter case");
    extract
        ->add_option("-o,--output", options.outputDir,
                     "Destination folder, made when missing (default: current folder)")
        ->type_name("DIR");
    extract->add_flag("--paths", options.usePaths, "Recreate the members' stored folders below the destination");
    extract->add_flag("--overwrite", options.overwrite,
                      "Replace existing files (without it they are left alone and reported)");
    extract->add_flag("--stdout", options.toStdout,
                      "Write the members' bytes to standard output instead of files, one after another in list "
                      "order; results and messages go to standard error. A member's CRC-32 is checked after its "
                      "bytes are out, so a damaged member's bytes are written as decrypted: only exit status 0 says "
                      "every member was intact");
    addJobsOption(*extract, options);
    addSecretOptions(*extract, options, true);
    extract->callback([&] {
        options.command = Command::Extract;
        // Standard output replaces the destination, so the options that shape files on disk are
        // refused.
        refuseTogether(*extract, "--stdout", {"--output", "--paths", "--overwrite"});
    });

    CLI::App* test = app.add_subcommand("test", "Test members against their CRC-32 (all when none is named)");
    test->add_option("archive", options.archive, "Archive file")->required();
    test->add_option("member", options.members, "Member keys as listed, any letter case");
    test->add_flag("--json", options.json,
                   "One JSON object per member and line instead of result lines (JSON Lines): key, result "
                   "(passed, failed, invalid_password, not_found, io_error, cancelled) and error");
    addJobsOption(*test, options);
    addSecretOptions(*test, options, true);
    test->callback([&] { options.command = Command::Test; });

    CLI::App* del = app.add_subcommand("delete", "Delete members");
    del->add_option("archive", options.archive, "Archive file")->required();
    // Unlike extract and test, delete requires at least one member key, so there is no "all
    // members" default for it.
    del->add_option("member", options.members, "Member keys as listed, any letter case")->required();
    del->add_flag("--no-wait", options.noWait,
                  "Exit at once (status 2) when another Tessarine process is changing the archive");
    addSecretOptions(*del, options, true);
    del->callback([&] { options.command = Command::Delete; });

    const std::string exitStatus =
        "Exit status:\n"
        "  0    every member succeeded\n"
        "  1    a member failed\n"
        "  2    usage error, or an archive that cannot be opened or (with --no-wait) is being changed\n"
        "  130  cancelled by Ctrl-C or SIGTERM\n";
    app.footer(exitStatus);
    // The empty filter returns every subcommand, so each subcommand's help shows the exit statuses
    // too.
    for (CLI::App* sub : app.get_subcommands({})) sub->footer(exitStatus);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // app.exit prints the help, version or error text. It returns 0 only for --help and
        // --version; every other parse error is mapped to status 2.
        const int code = app.exit(e);
        return code == 0 ? tess::cli::kExitSuccess : tess::cli::kExitUsage;
    }
    // The options are complete only after parse succeeds, because both the bound fields and the
    // callbacks fill them; they are then moved into runCommand.
    return tess::cli::runCommand(std::move(options));
}
