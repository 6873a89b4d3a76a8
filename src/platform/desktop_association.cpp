/*
 * Installs and removes a per-user association of the archive type with the program, in the
 * freedesktop layout. It writes a desktop entry and a MIME package under the data home, and edits
 * a default line into mimeapps.list under the config home. Every file is written through
 * replaceFileAtomically. The list text is rewritten by withoutArchiveTypeLines or
 * withArchiveTypeDefault, which work on line views, so every line they keep comes back unchanged.
 * After the files change, refreshDatabases runs the two update tools through a CommandRunner,
 * which callers may replace with their own.
 */
#include "platform/desktop_association.h"
#include "platform/mime_package.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <system_error>

// Handed to posix_spawnp so that each spawned tool inherits this process's environment.
extern char** environ;

namespace tess {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDefaultSection = "[Default Applications]";
constexpr std::string_view kAddedSection = "[Added Associations]";


// Gives the empty path when the variable is unset or relative, and desktopAssociationPlaces then
// treats it as absent.
fs::path absoluteEnvPath(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') {
        return {};
    }
    return fs::path(value);
}

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Splits into lines that keep their own "\n", so joining them gives the text back.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const auto length = end == std::string_view::npos ? text.size() : end + 1;
        out.push_back(text.substr(0, length));
        text.remove_prefix(length);
    }
    return out;
}

bool isSectionHeader(std::string_view line) { return trim(line).starts_with('['); }

// A comment line is never a key. Otherwise the text before the first "=" is trimmed and compared
// exactly, so "application/x-tessarine-archive = a.desktop;" matches but a key differing in letter
// case does not.
bool isArchiveTypeKey(std::string_view line) {
    const auto content = trim(line);
    if (content.starts_with('#')) {
        return false;
    }
    const auto equals = content.find('=');
    return equals != std::string_view::npos && trim(content.substr(0, equals)) == kArchiveMimeType;
}

std::optional<std::string> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes beside the target and renames over it, so a reader sees the old or
// the new file whole. Keeps the old file's permissions; a link is followed so
// it stays a link to the rewritten file.
bool replaceFileAtomically(const fs::path& target, std::string_view content, mode_t newMode) {
    std::error_code ec;
    fs::path real = target;
    // When the target is a symbolic link, the write goes to the file it leads to. Renaming over
    // the link's own path would replace the link with a plain file.
    if (fs::is_symlink(target, ec)) {
        real = fs::weakly_canonical(target, ec);
        if (ec) {
            return false;
        }
    }
    mode_t mode = newMode;
    // An existing file keeps its own permission bits; newMode is used only when stat fails, as it
    // does for a file not yet made.
    if (struct stat st{}; ::stat(real.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    }
    // The temporary file sits in the target's own folder so that the final rename stays on one
    // file system; mkstemp fills in the six X's in place.
    std::string temp = (real.parent_path() / (real.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        return false;
    }
    bool ok = ::fchmod(fd, mode) == 0;
    const char* data = content.data();
    std::size_t left = content.size();
    // A short write resumes from where it stopped and EINTR is retried; any other error, or a
    // write of zero bytes, ends the loop as a failure.
    while (ok && left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        ok = written > 0;
        if (ok) {
            data += written;
            left -= static_cast<std::size_t>(written);
        }
    }
    // The data is flushed before the rename, so the rename never puts in place a file whose
    // contents are not yet on disk. close runs even after an earlier failure, so the descriptor is
    // always released.
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), real.c_str()) == 0;
    // On any failure the temporary file is removed and the target is left as it was.
    if (!ok) {
        ::unlink(temp.c_str());
    }
    return ok;
}

// Each tool runs only when its folder exists.
void refreshDatabases(const DesktopAssociationPlaces& places, const CommandRunner& run) {
    std::error_code ec;
    const fs::path mime = places.dataHome / "mime";
    const fs::path applications = places.dataHome / "applications";
    if (fs::is_directory(mime, ec)) {
        run({"update-mime-database", mime.string()});
    }
    if (fs::is_directory(applications, ec)) {
        run({"update-desktop-database", applications.string()});
    }
}

std::string desktopEntry(std::string_view exec) {
    std::string entry =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Tessarine\n"
        "GenericName=Encrypted Archiver\n"
        "Comment=Keep files in password-encrypted archives\n"
        "Icon=tessarine\n"
        "Exec=";
    entry += exec;
    entry +=
        " %f\n"
        "Terminal=false\n"
        "Categories=Qt;Utility;Archiving;\n"
        "MimeType=application/x-tessarine-archive;\n";
    return entry;
}

}  // namespace

// Each variable falls back to HOME on its own. For example, XDG_DATA_HOME=/d with HOME=/h gives
// dataHome /d and configHome /h/.config.
DesktopAssociationPlaces desktopAssociationPlaces() {
    DesktopAssociationPlaces places{absoluteEnvPath("XDG_DATA_HOME"), absoluteEnvPath("XDG_CONFIG_HOME")};
    const fs::path home = absoluteEnvPath("HOME");
    if (places.dataHome.empty() && !home.empty()) {
        places.dataHome = home / ".local" / "share";
    }
    if (places.configHome.empty() && !home.empty()) {
        places.configHome = home / ".config";
    }
    return places;
}

void runIgnoringFailure(const std::vector<std::string>& argv) {
    if (argv.empty()) {
        return;
    }
    // The pointers point into the strings of argv, which outlive the spawn; posix_spawnp needs the
    // terminating null pointer.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        return;
    }
    // All three standard streams of the child go to /dev/null, so the tools print nothing.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
        int status = 0;
        // waitpid is retried on EINTR so the child is always reaped; when the spawn itself fails
        // there is nothing to wait for.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    posix_spawn_file_actions_destroy(&actions);
}

// The flag is reset at every header, so lines of the type under any other section, such as
// [Removed Associations], are kept. For example, "[Default
// Applications]\nfoo=a;\napplication/x-tessarine-archive=b;\n" becomes "[Default
// Applications]\nfoo=a;\n".
std::string withoutArchiveTypeLines(std::string_view mimeapps) {
    std::string out;
    out.reserve(mimeapps.size());
    bool inAssociations = false;
    for (std::string_view line : lines(mimeapps)) {
        if (isSectionHeader(line)) {
            const auto header = trim(line);
            inAssociations = header == kDefaultSection || header == kAddedSection;
        } else if (inAssociations && isArchiveTypeKey(line)) {
            continue;
        }
        out += line;
    }
    return out;
}

// The entry goes directly after the first [Default Applications] header, and a newline is added
// when that header lacks one. Older lines of the type are dropped in every Default section. When
// there is no such section, one is appended at the end. Empty input gives just the header and the
// entry.
std::string withArchiveTypeDefault(std::string_view mimeapps) {
    const std::string entry = std::string(kArchiveMimeType) + "=" + std::string(kDesktopFileName) + ";\n";
    std::string out;
    bool inDefaults = false;
    bool written = false;
    for (std::string_view line : lines(mimeapps)) {
        if (isSectionHeader(line)) {
            inDefaults = trim(line) == kDefaultSection;
            out += line;
            if (!out.ends_with('\n')) {
                out += '\n';
            }
            if (inDefaults && !written) {
                out += entry;
                written = true;
            }
            continue;
        }
        if (inDefaults && isArchiveTypeKey(line)) {
            continue;  // replaced by the line written under the header
        }
        out += line;
    }
    if (!written) {
        if (!out.empty() && !out.ends_with('\n')) {
            out += '\n';
        }
        out += kDefaultSection;
        out += '\n';
        out += entry;
    }
    return out;
}

std::string desktopExecValue(std::string_view executable) {
    constexpr std::string_view kReserved = " \t\"'\\><~|&;$*?#()`";
    bool quote = false;
    for (char c : executable) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            return {};
        }
        quote = quote || kReserved.find(c) != std::string_view::npos;
    }
    // Quoting of the command line first, then the escapes of a string value.
    std::string argument;
    if (quote) {
        argument += '"';
        for (char c : executable) {
            if (c == '"' || c == '`' || c == '$' || c == '\\') {
                argument += '\\';
            }
            argument += c;
        }
        argument += '"';
    } else {
        argument = executable;
    }
    std::string value;
    for (char c : argument) {
        if (c == '\\') {
            value += "\\\\";
        } else if (c == '%') {
            value += "%%";
        } else {
            value += c;
        }
    }
    return value;
}

void unregisterDesktopAssociation() { unregisterDesktopAssociation(desktopAssociationPlaces(), runIgnoringFailure); }

// Removal errors are ignored. The list is rewritten only when something was actually dropped, so a
// list without our lines is not touched.
void unregisterDesktopAssociation(const DesktopAssociationPlaces& places, const CommandRunner& run) {
    std::error_code ec;
    if (!places.dataHome.empty()) {
        fs::remove(places.dataHome / "applications" / kDesktopFileName, ec);
        fs::remove(places.dataHome / "mime" / "packages" / kMimePackageName, ec);
        refreshDatabases(places, run);
    }
    if (!places.configHome.empty()) {
        const fs::path list = places.configHome / "mimeapps.list";
        if (auto text = readFile(list)) {
            const std::string kept = withoutArchiveTypeLines(*text);
            if (kept != *text) {
                replaceFileAtomically(list, kept, 0600);
            }
        }
    }
}

bool registerDesktopAssociation(const std::string& executable) {
    return registerDesktopAssociation(executable, desktopAssociationPlaces(), runIgnoringFailure);
}

// Refuses a relative path, or one the Exec value cannot hold, before anything is written.
bool registerDesktopAssociation(const std::string& executable, const DesktopAssociationPlaces& places,
                                const CommandRunner& run) {
    const std::string exec = desktopExecValue(executable);
    if (exec.empty() || !executable.starts_with('/') || places.dataHome.empty() || places.configHome.empty()) {
        return false;
    }
    std::error_code ec;
    // An existing list that cannot be read must not be replaced by ours alone.
    const fs::path list = places.configHome / "mimeapps.list";
    const std::optional<std::string> old = readFile(list);
    // A missing list reads as empty text and is created holding only our section. A list that
    // exists but cannot be read stops the call here, with nothing yet changed.
    if (!old && fs::exists(list, ec)) {
        return false;
    }
    const fs::path applications = places.dataHome / "applications";
    const fs::path packages = places.dataHome / "mime" / "packages";
    // Errors here are ignored; a folder that could not be made shows up as the write into it
    // failing.
    fs::create_directories(applications, ec);
    fs::create_directories(packages, ec);
    fs::create_directories(places.configHome, ec);
    bool ok = replaceFileAtomically(applications / kDesktopFileName, desktopEntry(exec), 0644);
    // Each write is still tried after an earlier one fails, and ok reports whether all of them
    // succeeded; the databases are refreshed either way.
    ok = replaceFileAtomically(packages / kMimePackageName, kMimePackage, 0644) && ok;
    ok = replaceFileAtomically(list, withArchiveTypeDefault(old.value_or(std::string())), 0600) && ok;
    refreshDatabases(places, run);
    return ok;
}

}  // namespace tess
