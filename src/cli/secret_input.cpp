#include "cli/secret_input.h"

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

class LineBuffer {
public:
    ~LineBuffer() { secureWipe(text_.data(), text_.size()); }
    void push(char c) { text_.push_back(c); }
    SecretString take() {
        if (!text_.empty() && text_.back() == '\r') text_.pop_back();
        return SecretString(std::string_view(text_));
    }

private:
    std::string text_;
};

}  // namespace

bool stdinIsTerminal() { return isatty(STDIN_FILENO) == 1; }

SecretLine readFirstLine(const std::string& path, std::size_t maxLength) {
    SecretLine result;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        result.problem = SecretLine::Problem::Unreadable;
        result.error = errno;
        return result;
    }
    LineBuffer line;
    // One byte more than the longest secret leaves room for a "\r" before the
    // line end; a line longer than that is refused without being read on.
    std::size_t count = 0;
    bool nul = false;
    for (int c = std::fgetc(f); c != EOF && c != '\n'; c = std::fgetc(f)) {
        if (++count > maxLength + 1) break;
        nul = nul || c == '\0';
        line.push(static_cast<char>(c));
    }
    const bool failed = std::ferror(f) != 0;
    const int error = errno;
    std::fclose(f);
    SecretString text = line.take();
    if (failed) {
        result.problem = SecretLine::Problem::Unreadable;
        result.error = error;
    } else if (count > maxLength + 1 || text.size() > maxLength) {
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
