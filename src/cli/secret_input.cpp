#include "cli/secret_input.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

namespace tess::cli {

namespace {

// The terminal settings to put back if the user interrupts a hidden prompt;
// otherwise the shell would be left without echo.
termios savedTerminal{};
volatile std::sig_atomic_t echoOff = 0;

void restoreAndRaise(int signal) {
    if (echoOff) tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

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

std::optional<SecretString> readFirstLine(const std::string& path) {
    // Read straight into secret memory: a stream's buffer would be freed
    // with the password still in it.
    const int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    LineBuffer line;
    char chunk[256];
    bool failed = false;
    bool ended = false;
    while (!ended) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            failed = got < 0;
            break;
        }
        for (ssize_t i = 0; i < got && !ended; ++i) {
            if (chunk[i] == '\n')
                ended = true;
            else
                line.push(chunk[i]);
        }
    }
    secureWipe(chunk, sizeof chunk);
    close(fd);
    if (failed) return std::nullopt;
    return line.take();
}

std::optional<SecretString> readHiddenLine(std::string_view prompt) {
    std::fwrite(prompt.data(), 1, prompt.size(), stderr);
    std::fflush(stderr);
    const bool terminal = tcgetattr(STDIN_FILENO, &savedTerminal) == 0;
    if (terminal) {
        termios quiet = savedTerminal;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        quiet.c_lflag |= ECHONL;
        std::signal(SIGINT, restoreAndRaise);
        std::signal(SIGTERM, restoreAndRaise);
        echoOff = 1;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    LineBuffer line;
    bool gotAny = false;
    char c = 0;
    while (read(STDIN_FILENO, &c, 1) == 1) {
        gotAny = true;
        if (c == '\n') break;
        line.push(c);
    }
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
        echoOff = 0;
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
    }
    if (!gotAny) return std::nullopt;
    return line.take();
}

}  // namespace tess::cli
