// Where passwords come from: a password file's first line comes back with no
// copy of it left behind in freed memory; the hidden prompt on a terminal
// gives back the signal handlers and the echo it found, also when a signal
// ends it.
#include "cli/secret_input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdlib>
#include <string>

#include "support/archive_builder.h"

namespace tess::cli {
namespace {

namespace fs = std::filesystem;

// ---- a password file ----

// The password is kept masked in the test, so that the test's own copy is
// never what a search of memory finds.
constexpr char kMask = 0x5A;
constexpr std::size_t kLength = 48;
using Masked = std::array<char, kLength>;

Masked maskedPassword() {
    Masked masked{};
    const int random = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    for (char& c : masked) {
        unsigned char byte = 0;
        EXPECT_EQ(::read(random, &byte, 1), 1);
        c = static_cast<char>(('a' + byte % 26) ^ kMask);
    }
    ::close(random);
    return masked;
}

// Whether the heap of this process holds bytes [from, from + count) of the
// password. The heap is read through /proc/self/mem into memory outside it,
// and compared masked.
bool heapHolds(const Masked& masked, std::size_t from, std::size_t count) {
    char maps[1 << 16];
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    const ssize_t got = ::read(fd, maps, sizeof maps - 1);
    ::close(fd);
    if (got <= 0) return false;
    maps[got] = '\0';
    const char* heap = ::strstr(maps, "[heap]");
    if (heap == nullptr) return false;
    const char* line = heap;
    while (line > maps && line[-1] != '\n') --line;
    char* end = nullptr;
    const auto start = std::strtoull(line, &end, 16);
    const auto stop = std::strtoull(end + 1, nullptr, 16);
    const std::size_t size = stop - start;
    auto* copy = static_cast<char*>(::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    const ssize_t read = ::pread(mem, copy, size, static_cast<off_t>(start));
    ::close(mem);
    bool found = false;
    if (read > 0) {
        for (ssize_t i = 0; i < read; ++i) copy[i] = static_cast<char>(copy[i] ^ kMask);
        found = ::memmem(copy, static_cast<std::size_t>(read), masked.data() + from, count) != nullptr;
    }
    ::munmap(copy, size);
    return found;
}

TEST(PasswordFileTest, TheLineIsReadWithoutLeavingACopyInFreedMemory) {
    test::TempDir dir;
    const Masked masked = maskedPassword();
    const fs::path file = dir / "pw";
    {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        for (const char m : masked) {
            const char c = static_cast<char>(m ^ kMask);
            ASSERT_EQ(::write(fd, &c, 1), 1);
        }
        ASSERT_EQ(::write(fd, "\r\nsecond line\n", 14), 14);
        ::close(fd);
    }
    // Past the first 16 bytes, which the allocator overwrites in a freed block.
    constexpr std::size_t kFrom = 16;
    constexpr std::size_t kCount = 24;
    {
        const SecretLine read = readFirstLine(file.string(), 247);
        const std::optional<SecretString>& line = read.text;
        ASSERT_TRUE(line.has_value());
        ASSERT_EQ(line->size(), kLength);
        for (std::size_t i = 0; i < kLength; ++i) ASSERT_EQ(line->view()[i], static_cast<char>(masked[i] ^ kMask));
        EXPECT_FALSE(heapHolds(masked, kFrom, kCount)) << "the password is on the heap while it is held";
    }
    EXPECT_FALSE(heapHolds(masked, kFrom, kCount)) << "a copy of the password was freed without being wiped";
    EXPECT_EQ(readFirstLine((dir / "missing").string(), 247).problem, SecretLine::Problem::Unreadable);
    EXPECT_EQ(readFirstLine(dir.path().string(), 247).problem, SecretLine::Problem::Unreadable);
}

// ---- the hidden prompt on a terminal ----

struct Terminal {
    int master = -1;
    int slave = -1;  // the parent's own descriptor of the terminal, to look at it
    std::string slavePath;
};

Terminal openTerminal() {
    Terminal t;
    t.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(t.master, 0);
    EXPECT_EQ(::grantpt(t.master), 0);
    EXPECT_EQ(::unlockpt(t.master), 0);
    t.slavePath = ::ptsname(t.master);
    t.slave = ::open(t.slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(t.slave, 0);
    return t;
}

bool echoOn(int fd) {
    termios t{};
    return ::tcgetattr(fd, &t) == 0 && (t.c_lflag & ECHO) != 0;
}

// Waits (up to ten seconds) until the prompt has turned the echo off.
bool waitForEchoOff(int fd) {
    for (int i = 0; i < 1000; ++i) {
        if (!echoOn(fd)) return true;
        ::usleep(10000);
    }
    return false;
}

volatile std::sig_atomic_t handled = 0;
extern "C" void countSignal(int) { handled = handled + 1; }

// In the child: the terminal as standard input, the program's own handler for
// SIGINT and SIGTERM (as the command-line tool installs for a cancel), no core
// files.
void becomePromptingChild(const Terminal& t) {
    const int slave = ::open(t.slavePath.c_str(), O_RDWR | O_NOCTTY);
    if (slave < 0 || ::dup2(slave, STDIN_FILENO) < 0) ::_exit(90);
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    struct sigaction action {};
    action.sa_handler = countSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    ::signal(SIGQUIT, SIG_DFL);
    ::signal(SIGHUP, SIG_DFL);
    ::close(STDERR_FILENO);  // the prompt's text is not the test's
}

TEST(HiddenPromptTest, TheProgramsHandlersAndTheEchoComeBackAfterThePrompt) {
    const Terminal t = openTerminal();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        becomePromptingChild(t);
        const std::optional<SecretString> line = readHiddenLine("Password: ");
        if (!line || line->view() != "typed") ::_exit(2);
        for (const int signal : {SIGINT, SIGTERM}) {
            struct sigaction now {};
            ::sigaction(signal, nullptr, &now);
            if (now.sa_handler != countSignal) ::_exit(3);
        }
        if (!echoOn(STDIN_FILENO)) ::_exit(4);
        // A Ctrl-C now is the program's to handle, not the end of it.
        ::raise(SIGINT);
        ::raise(SIGTERM);
        ::_exit(handled == 2 ? 0 : 5);
    }
    ASSERT_TRUE(waitForEchoOff(t.slave));
    ASSERT_EQ(::write(t.master, "typed\n", 6), 6);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ::close(t.master);
    ::close(t.slave);
}

struct SignalCase {
    int signal;
    bool handledByProgram;  // else the default action ends the program
};

// A signal while the prompt waits: the echo is back either way; the program's
// own handler runs and the prompt gives up with no answer, or the default
// action ends the program.
TEST(HiddenPromptTest, ASignalAtThePromptGivesTheTerminalItsEchoBack) {
    for (const SignalCase c :
         {SignalCase{SIGINT, true}, SignalCase{SIGTERM, true}, SignalCase{SIGQUIT, false}, SignalCase{SIGHUP, false}}) {
        SCOPED_TRACE(::strsignal(c.signal));
        const Terminal t = openTerminal();
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            becomePromptingChild(t);
            const std::optional<SecretString> line = readHiddenLine("Password: ");
            ::_exit(!line && handled == 1 ? 0 : 6);
        }
        ASSERT_TRUE(waitForEchoOff(t.slave));
        ASSERT_EQ(::write(t.master, "half", 4), 4);  // typed, not yet entered
        ::usleep(20000);
        ASSERT_EQ(::kill(child, c.signal), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(echoOn(t.slave));
        if (c.handledByProgram) {
            ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
            EXPECT_EQ(WEXITSTATUS(status), 0) << "the prompt went on, or gave back what was half typed";
        } else {
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(WTERMSIG(status), c.signal);
        }
        ::close(t.master);
        ::close(t.slave);
    }
}

}  // namespace
}  // namespace tess::cli
