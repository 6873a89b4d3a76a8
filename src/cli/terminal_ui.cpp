#include "cli/terminal_ui.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive/format.h"
#include "cli/secret_input.h"
#include "cli/text_escape.h"
#include "crypto/digest.h"
#include "ops/jobs.h"

namespace tess::cli {

namespace {

constexpr const char* kProgramName = "tessarine-cli";
constexpr std::string_view kPasswordMismatchCaption = "Passwords do not Match";
constexpr int kBarWidth = 30;

int terminalWidth() {
    winsize ws{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 80;
}

void writeOut(std::FILE* stream, const std::string& text) { std::fwrite(text.data(), 1, text.size(), stream); }

// True when the file at `path` does not begin as an archive does (its first
// bytes differ from the signature), so a short or damaged header is not the
// problem: it was never an archive.
bool lacksSignature(const std::string& path) {
    std::uint8_t bytes[4] = {};
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    const std::size_t got = std::fread(bytes, 1, sizeof bytes, f);
    std::fclose(f);
    for (std::size_t i = 0; i < got; ++i)
        if (bytes[i] != ((kArchiveSignature >> (8 * i)) & 0xFF)) return true;
    return false;
}

// The core's open failure "ERRNO: <n> Error Opening <path>" as a terminal
// says it: "cannot open <path>: <the system's reason>". Empty for other texts.
std::string openFailure(std::string_view text) {
    constexpr std::string_view kErrno = "ERRNO: ";
    constexpr std::string_view kOpening = " Error Opening ";
    if (text.substr(0, kErrno.size()) != kErrno) return {};
    const std::size_t at = text.find(kOpening);
    if (at == std::string_view::npos) return {};
    const int error = std::atoi(std::string(text.substr(kErrno.size(), at - kErrno.size())).c_str());
    return "cannot open " + escapeForTerminal(text.substr(at + kOpening.size())) + ": " + std::strerror(error);
}

// Result lines of files that could not be read (or not read whole: they
// changed each time) are errors: they go to standard error.
bool isReadFailure(std::string_view line) {
    const std::string_view changed = kChangedWhileRead.substr(0, kChangedWhileRead.size() - 2);  // without "\r\n"
    if (line.size() >= changed.size() && line.substr(line.size() - changed.size()) == changed) return true;
    if (line.empty() || line.back() != ')') return false;
    for (std::size_t at = line.find(kCouldNotBeRead); at != std::string_view::npos;
         at = line.find(kCouldNotBeRead, at + 1))
        if (line.substr(at + kCouldNotBeRead.size()).starts_with(" (")) return true;
    return false;
}

// The first line of the file named for a secret ("password", "lock key"),
// or nullopt after saying why it cannot serve.
std::optional<SecretString> secretFromFile(const std::string& file, std::string_view what, std::size_t maxLength) {
    SecretLine line = readFirstLine(file, maxLength);
    const std::string prefix = std::string(kProgramName) + ": ";
    const std::string named = " file " + escapeForTerminal(file);
    switch (line.problem) {
        case SecretLine::Problem::None:
            return std::move(line.text);
        case SecretLine::Problem::Unreadable:
            writeOut(stderr, prefix + "cannot read the " + std::string(what) + named + ": " +
                                 std::strerror(line.error != 0 ? line.error : EIO) + "\n");
            break;
        case SecretLine::Problem::TooLong:
            writeOut(stderr, prefix + "cannot use the " + std::string(what) + named +
                                 ": its first line is longer than " + std::to_string(maxLength) +
                                 " bytes, the longest a " + std::string(what) + " may be\n");
            break;
        case SecretLine::Problem::HasNul:
            writeOut(stderr, prefix + "cannot use the " + std::string(what) + named +
                                 ": its first line holds a NUL byte, which would end the " + std::string(what) +
                                 " there\n");
            break;
    }
    return std::nullopt;
}

}  // namespace

TerminalUi::TerminalUi(const CliOptions& options)
    : options_(options),
      progressOnTerminal_(isatty(STDERR_FILENO) == 1),
      outputOnTerminal_(isatty(STDOUT_FILENO) == 1) {}

bool TerminalUi::promptPassword(PasswordRecord& record) {
    SecretString password;
    SecretString confirmation;
    bool typedNothing = false;  // the terminal entry fell back to the default password
    if (options_.passwordFile) {
        if (!passwordFromFile_) {
            passwordFromFile_ = secretFromFile(*options_.passwordFile, "password", kMaxPasswordLength);
            if (!passwordFromFile_) {
                secretMissing_ = true;
                secretExplained_ = true;
                return false;
            }
        }
        password = *passwordFromFile_;
        confirmation = *passwordFromFile_;
    } else if (stdinIsTerminal()) {
        // As in the Password dialog, which opens filled with the default
        // password: leaving the entries empty keeps what the record holds.
        std::optional<SecretString> typed = readHiddenLine("Password (Enter for the default): ");
        if (!typed) return false;
        typedNothing = typed->empty();
        password = typedNothing ? record.password : *typed;
        if (options_.command == Command::Add) {
            std::optional<SecretString> again = readHiddenLine("Confirm password: ");
            if (!again) return false;
            confirmation = again->empty() ? record.confirmation : *again;
        } else {
            confirmation = password;
        }
    } else {
        secretMissing_ = true;
        return false;
    }
    if (options_.command == Command::Add && !warnedEmpty_ && (password.empty() || typedNothing)) {
        warnedEmpty_ = true;
        writeOut(stderr, std::string(kProgramName) +
                             (password.empty() ? ": warning: the password is empty"
                                               : ": warning: no password typed, so the default password is used") +
                             ": anyone can open these members\n");
    }
    record.password = password;
    record.confirmation = confirmation;
    // One password serves every operation of the run: the next key set-up
    // takes it from the record instead of asking again.
    record.remember = 1;
    return true;
}

bool TerminalUi::promptText(std::string_view, std::string_view prompt, SecretString& text, std::size_t maxLength) {
    std::optional<SecretString> answer;
    if (options_.lockKeyFile) {
        answer = secretFromFile(*options_.lockKeyFile, "lock key", maxLength);
        secretExplained_ = !answer;
    } else if (stdinIsTerminal()) {
        answer = readHiddenLine(std::string(prompt) + ": ");
        if (answer && answer->view().find('\0') != std::string_view::npos) {
            writeOut(stderr, std::string(kProgramName) + ": a lock key may not contain a NUL byte\n");
            answer.reset();
            secretExplained_ = true;
        }
    }
    if (!answer) {
        secretMissing_ = true;
        return false;
    }
    text = answer->view().substr(0, maxLength);
    return true;
}

bool TerminalUi::promptSaveAs(std::string&) { return false; }  // archives are always named here

bool TerminalUi::runAddFilesDialog(AddFilesRecord& record) {
    if (nextAddFolder_.empty()) return false;
    record.directory = nextAddFolder_;
    record.mask = options_.mask;
    record.recurse = options_.recurse ? 1 : 0;
    record.saveFolderInfo = options_.keepPaths ? 1 : 0;
    return true;
}

bool TerminalUi::runExtractDialog(ExtractRecord& record) {
    record.folder = options_.outputDir;
    record.useFolderNames = options_.usePaths ? 1 : 0;
    record.overwrite = options_.overwrite ? 1 : 0;
    return true;
}

void TerminalUi::messageBox(std::string_view text, std::string_view caption, MessageIcon icon) {
    if (progressShown_) writeOut(stderr, "\r\033[K");
    const std::string prefix = std::string(kProgramName) + ": ";
    // A warning does not end anything: one line says so, as the tool's own warnings do.
    if (icon == MessageIcon::Warning) return writeOut(stderr, prefix + "warning: " + escapeLines(text) + "\n");
    if (const std::string failure = openFailure(text); !failure.empty())
        return writeOut(stderr, prefix + failure + "\n");
    const bool badSignature = text == headerCheckMessage(HeaderCheck::BadSignature);
    if (badSignature || (text == archiveDefectMessage(ArchiveDefect::TooShort) && lacksSignature(options_.archive)))
        return writeOut(stderr, prefix + escapeForTerminal(options_.archive) +
                                    ": not a Tessarine archive: " + escapeForTerminal(text) + "\n");
    std::string line = prefix + escapeForTerminal(caption);
    // The mismatch box's text is the typed confirmation: a dialog may show it,
    // a terminal would leave it in the scrollback.
    if (caption == kPasswordMismatchCaption) text = {};
    if (!text.empty()) line += ": " + escapeLines(text);
    writeOut(stderr, line + "\n");
}

void TerminalUi::watch(JobControl& control) {
    progressShown_ = false;
    if (!progressOnTerminal_) return;
    control.setListener([this](const JobControl& c) {
        progressShown_ = true;
        drawProgress(c.snapshot());
    });
}

void TerminalUi::endProgress() {
    if (progressShown_) {
        writeOut(stderr, "\r\033[K");
        std::fflush(stderr);
    }
    progressShown_ = false;
}

void TerminalUi::drawProgress(const JobControl::Snapshot& snapshot) {
    const int bar = static_cast<int>(std::clamp<long long>(snapshot.percent(), 0, 100));
    const int filled = bar * kBarWidth / 100;
    std::string line = "\r\033[K[" + std::string(static_cast<std::size_t>(filled), '#') +
                       std::string(static_cast<std::size_t>(kBarWidth - filled), ' ') + "] ";
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%% ", bar);
    line += percent;
    const std::string item = escapeForTerminal(snapshot.item);
    const auto room = static_cast<std::size_t>(std::max(0, terminalWidth() - kBarWidth - 9));
    if (item.size() <= room)
        line += item;
    else if (room > 3)
        line += "..." + item.substr(item.size() - (room - 3));
    writeOut(stderr, line);
    std::fflush(stderr);
}

void TerminalUi::showResults(std::string_view text) {
    if (progressShown_) writeOut(stderr, "\r\033[K");
    progressShown_ = false;
    writeResultLines(text);
    std::fflush(stdout);
}

void TerminalUi::clearProgressFor(std::FILE* stream) {
    if (!progressShown_ || (stream == stdout && !outputOnTerminal_)) return;
    writeOut(stderr, "\r\033[K");
    progressShown_ = false;
}

void TerminalUi::writeResultLines(std::string_view text) {
    // Standard output carries only the members' bytes with --stdout, and only
    // the JSON objects, which tell each member's outcome, with --json.
    const bool resultsToStderr = options_.toStdout;
    const bool objectsInstead = options_.json;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find("\r\n", start);
        end = end == std::string_view::npos ? text.size() : end;
        const std::string_view line = text.substr(start, end - start);
        start = end + 2;
        std::FILE* stream = stdout;
        line_.clear();
        if (isReadFailure(line) || resultsToStderr) {
            stream = stderr;
            line_ = kProgramName;
            line_ += ": ";
        } else if (objectsInstead) {
            continue;
        }
        appendEscapedForTerminal(line_, line);
        line_ += '\n';
        clearProgressFor(stream);
        std::fwrite(line_.data(), 1, line_.size(), stream);
    }
}

void TerminalUi::writeOutput(std::string_view text) {
    clearProgressFor(stdout);
    std::fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace tess::cli
