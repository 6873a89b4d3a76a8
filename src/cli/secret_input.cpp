#include "cli/secret_input.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iterator>
#include <optional>

namespace tess::cli {

namespace {

// While a hidden prompt waits, these signals first give the terminal its
// echo back, then do what they did before the prompt: the program's own
// handler (a cancel request, which also ends the prompt), or the default
// (the program ends, the terminal as the user had it).
constexpr int kPromptSignals[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP};
struct sigaction beforePrompt[std::size(kPromptSignals)];
termios savedTerminal{};
volatile std::sig_atomic_t echoOff = 0;

void restoreTerminal() {
    if (echoOff) tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
    echoOff = 0;
}

extern "C" void restoreThenForward(int signal, siginfo_t* info, void* context) {
    restoreTerminal();
    for (std::size_t i = 0; i < std::size(kPromptSignals); ++i) {
        if (kPromptSignals[i] != signal) continue;
        const struct sigaction& before = beforePrompt[i];
        if ((before.sa_flags & SA_SIGINFO) != 0) return before.sa_sigaction(signal, info, context);
        if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) return before.sa_handler(signal);
        // The default action, now that the terminal is as it was.
        sigaction(signal, &before, nullptr);
        sigset_t just;
        sigemptyset(&just);
        sigaddset(&just, signal);
        sigprocmask(SIG_UNBLOCK, &just, nullptr);
        raise(signal);
        return;
    }
}

// Installs restoreThenForward for the prompt's signals that are not ignored,
// and puts back what was there when it goes.
class PromptSignals {
public:
    PromptSignals() {
        for (std::size_t i = 0; i < std::size(kPromptSignals); ++i) {
            sigaction(kPromptSignals[i], nullptr, &beforePrompt[i]);
            if (beforePrompt[i].sa_handler == SIG_IGN && (beforePrompt[i].sa_flags & SA_SIGINFO) == 0) continue;
            struct sigaction action {};
            action.sa_sigaction = restoreThenForward;
            sigemptyset(&action.sa_mask);
            for (const int other : kPromptSignals) sigaddset(&action.sa_mask, other);
            // No SA_RESTART: the read gives up when a handler asked for a cancel.
            action.sa_flags = SA_SIGINFO;
            sigaction(kPromptSignals[i], &action, nullptr);
            installed_[i] = true;
        }
    }
    ~PromptSignals() {
        for (std::size_t i = 0; i < std::size(kPromptSignals); ++i)
            if (installed_[i]) sigaction(kPromptSignals[i], &beforePrompt[i], nullptr);
    }
    PromptSignals(const PromptSignals&) = delete;
    PromptSignals& operator=(const PromptSignals&) = delete;

private:
    bool installed_[std::size(kPromptSignals)] = {};
};

// A line being read, in secret memory that is wiped as it grows and goes.
class LineBuffer {
public:
    void push(char c) { text_.push_back(c); }
    SecretString take() {
        if (!text_.empty() && text_.view().back() == '\r') text_.pop_back();
        return std::move(text_);
    }

private:
    SecretString text_;
};

}  // namespace

bool stdinIsTerminal() { return isatty(STDIN_FILENO) == 1; }

SecretLine readFirstLine(const std::string& path, std::size_t maxLength) {
    SecretLine result;
    // Read straight into secret memory: a stream's buffer would be freed
    // with the password still in it.
    const int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        result.problem = SecretLine::Problem::Unreadable;
        result.error = errno;
        return result;
    }
    LineBuffer line;
    char chunk[256];
    // One byte more than the longest secret leaves room for a "\r" before the
    // line end; a line longer than that is refused without being read on.
    std::size_t count = 0;
    bool nul = false;
    bool ended = false;
    bool tooLong = false;
    int error = 0;
    while (!ended && !tooLong) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) error = errno;
        if (got <= 0) break;
        for (ssize_t i = 0; i < got && !ended; ++i) {
            if (chunk[i] == '\n') {
                ended = true;
            } else if (++count > maxLength + 1) {
                tooLong = true;
                break;
            } else {
                nul = nul || chunk[i] == '\0';
                line.push(chunk[i]);
            }
        }
    }
    secureWipe(chunk, sizeof chunk);
    close(fd);
    SecretString text = line.take();
    if (error != 0) {
        result.problem = SecretLine::Problem::Unreadable;
        result.error = error;
    } else if (tooLong || text.size() > maxLength) {
        result.problem = SecretLine::Problem::TooLong;
    } else if (nul) {
        result.problem = SecretLine::Problem::HasNul;
    } else {
        result.text = std::move(text);
    }
    return result;
}

std::optional<SecretString> readHiddenLine(std::string_view prompt) {
    std::fwrite(prompt.data(), 1, prompt.size(), stderr);
    std::fflush(stderr);
    std::optional<PromptSignals> signals;
    const bool terminal = tcgetattr(STDIN_FILENO, &savedTerminal) == 0;
    if (terminal) {
        termios quiet = savedTerminal;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        quiet.c_lflag |= ECHONL;
        signals.emplace();
        echoOff = 1;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    LineBuffer line;
    bool gotAny = false;
    bool interrupted = false;
    char c = 0;
    for (;;) {
        const ssize_t got = read(STDIN_FILENO, &c, 1);
        if (got < 0) {
            // A signal whose handler asked for a cancel, or a failed read:
            // what was typed so far is no answer.
            interrupted = true;
            break;
        }
        if (got == 0) break;
        gotAny = true;
        if (c == '\n') break;
        line.push(c);
    }
    if (terminal) restoreTerminal();
    signals.reset();  // after the terminal: a signal now finds it as the user had it
    if (interrupted || !gotAny) return std::nullopt;
    return line.take();
}

}  // namespace tess::cli
