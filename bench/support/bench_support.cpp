/*
 * Supplies Linux process plumbing for the benchmarks: pinning to one processor, monotonic and
 * thread CPU clocks, resident memory read from /proc, and spawning this same executable as a child
 * whose standard output is captured. A child reports results with printFigure as key=value lines.
 * The parent starts it through runSelf, reads the whole output through a pipe and turns it into a
 * map with parseFigures. interleave runs the variants in a fixed order each round, and spreadOf,
 * pairRatios and ratioLine reduce the collected series to medians and ranges. The only shared
 * state is the processor recorded by pinToOneCore.
 */
#include "support/bench_support.h"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

// Passed to posix_spawn so the child inherits variables such as BENCH_CPU and BENCH_DATA_DIR.
extern char** environ;

namespace tess::bench {

namespace {

// Stays -1 until pinToOneCore succeeds.
int gPinned = -1;

// Matches only a line where the field name is followed directly by ':'. strtol skips the spaces
// and stops at " kB", so "VmRSS:   123456 kB" yields 123456. Returns -1 when no line matches.
long statusField(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':')
            return std::strtol(line.c_str() + length + 1, nullptr, 10);
    return -1;
}

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Two decimals, or more for small values so that they do not print as 0.00.
std::string ratioText(double value) { return fixed(value, std::fabs(value) < 0.1 && value != 0 ? 3 : 2); }

}  // namespace

// BENCH_CPU picks the processor; a non-numeric value reads as 0, and a processor outside the
// allowed set makes sched_setaffinity fail. On any failure the function returns -1 and leaves
// gPinned unchanged.
int pinToOneCore() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return -1;
    int cpu = -1;
    if (const char* chosen = std::getenv("BENCH_CPU"); chosen && *chosen) {
        cpu = std::atoi(chosen);
    } else {
        // The last allowed processor wins: with 0 to 7 allowed, this picks 7.
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &allowed)) cpu = c;
    }
    if (cpu < 0 || cpu >= CPU_SETSIZE) return -1;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) {
        std::fprintf(stderr, "could not pin to processor %d: %s\n", cpu, std::strerror(errno));
        return -1;
    }
    gPinned = cpu;
    return cpu;
}

int pinnedCore() { return gPinned; }

double wallSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Counts only the calling thread, so work done on other threads does not appear in these times.
double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

long residentKiB() { return statusField("VmRSS"); }
long peakKiB() { return statusField("VmHWM"); }

bool resetPeak() {
    // Writing 5 sets the peak resident size back to the current one.
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    // Reports whether the write succeeded; on failure the peak still covers earlier use.
    return static_cast<bool>(clear);
}

MemoryProbe::MemoryProbe() {
    // The peak is reset before the baseline is taken, so later peak readings start from this
    // point.
    resetPeak();
    baseline_ = residentKiB();
}

// Sorts its own copy and returns the default Spread for no values. With an even count the median
// averages the middle two values: {1,2,3,4} gives 2.5.
Spread spreadOf(std::vector<double> values) {
    Spread s;
    if (values.empty()) return s;
    std::sort(values.begin(), values.end());
    s.count = values.size();
    s.low = values.front();
    s.high = values.back();
    const std::size_t mid = values.size() / 2;
    s.median = values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
    return s;
}

double medianOf(std::vector<double> values) { return spreadOf(std::move(values)).median; }

// For ratios {0.9, 1.0, 1.2} this prints "ratio x = 1.00 (0.90–1.20, 3 pairs)", followed by the
// goal when one is given.
std::string ratioLine(std::string_view label, const std::vector<double>& pairRatios, std::string_view goal) {
    const Spread s = spreadOf(pairRatios);
    std::string line("ratio ");
    line.append(label).append(" = ");
    if (s.count == 0) return line.append("n/a");
    line.append(ratioText(s.median)).append(" (").append(ratioText(s.low)).append("\u2013");
    line.append(ratioText(s.high)).append(", ").append(std::to_string(s.count));
    line.append(s.count == 1 ? " pair)" : " pairs)");
    if (!goal.empty()) line.append("  goal ").append(goal);
    return line;
}

// Pairs values by index up to the shorter series and skips any pair whose divisor is zero or
// negative.
std::vector<double> pairRatios(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (b[i] > 0) ratios.push_back(a[i] / b[i]);
    return ratios;
}

std::string figureLine(std::string_view label, double value, std::string_view unit, double goal, bool atMost,
                       int decimals) {
    std::string line(label);
    line.append(" = ").append(fixed(value, decimals));
    if (!unit.empty()) line.append(" ").append(unit);
    // A goal of zero or less prints no goal and no met or missed verdict.
    if (goal > 0) {
        const bool met = atMost ? value <= goal : value >= goal;
        line.append("  goal ").append(atMost ? "\u2264 " : "\u2265 ").append(fixed(goal, decimals));
        if (!unit.empty()) line.append(" ").append(unit);
        line.append(met ? " (met)" : " (missed)");
    }
    return line;
}

std::vector<std::vector<double>> interleave(int warmups, int rounds,
                                            const std::vector<std::function<double()>>& variants) {
    std::vector<std::vector<double>> results(variants.size());
    // Warm-up rounds run every variant but keep nothing, so each results[v] holds `rounds` figures
    // in round order.
    for (int round = 0; round < warmups + rounds; ++round)
        for (std::size_t v = 0; v < variants.size(); ++v) {
            const double figure = variants[v]();
            if (round >= warmups) results[v].push_back(figure);
        }
    return results;
}

ChildRun runChild(const std::vector<std::string>& argv, const std::string& outputFile) {
    ChildRun run;
    int fds[2] = {-1, -1};
    // With no output file, the pipe's ends close on exec; only the copy made on standard output
    // survives in the child.
    if (outputFile.empty() && ::pipe2(fds, O_CLOEXEC) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input comes from /dev/null, and a named output file is created or truncated with
    // mode 0600.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (outputFile.empty())
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const double start = wallSeconds();
    pid_t child = -1;
    const int spawned = posix_spawn(&child, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must close, or the read loop would never see end of file.
    if (outputFile.empty()) ::close(fds[1]);
    if (spawned != 0) {
        std::fprintf(stderr, "cannot start %s: %s\n", args[0], std::strerror(spawned));
        if (outputFile.empty()) ::close(fds[0]);
        return run;
    }
    if (outputFile.empty()) {
        char buffer[65536];
        // Reads to end of file before waiting, so a child that fills the pipe cannot block
        // forever; EINTR is retried.
        for (;;) {
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n > 0) {
                run.output.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            break;
        }
        ::close(fds[0]);
    }
    int status = 0;
    rusage usage{};
    // wait4 also returns the child's user and system CPU time.
    while (::wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.wallSeconds = wallSeconds() - start;
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    };
    run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    // A child ended by a signal reports -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

ChildRun runSelf(const std::vector<std::string>& arguments) {
    // /proc/self/exe names this executable whatever argv[0] or the current folder are.
    std::vector<std::string> argv{std::filesystem::read_symlink("/proc/self/exe").string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runChild(argv);
}

// Splits at the first '=' and keeps a line only if a number follows it; a later duplicate key
// replaces an earlier one. "open=0.0123" maps open to 0.0123.
std::map<std::string, double> parseFigures(const std::string& output) {
    std::map<std::string, double> figures;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos || eq == 0) continue;
        char* end = nullptr;
        const double value = std::strtod(line.c_str() + eq + 1, &end);
        if (end != line.c_str() + eq + 1) figures[line.substr(0, eq)] = value;
    }
    return figures;
}

void printFigure(std::string_view key, double value) {
    std::printf("%.*s=%.9g\n", static_cast<int>(key.size()), key.data(), value);
    // The flush sends each figure to the pipe at once, so no line is lost if the child exits
    // early.
    std::fflush(stdout);
}

std::string dataDirectory() {
    const char* chosen = std::getenv("BENCH_DATA_DIR");
    // BENCH_DATA_DIR overrides the built-in default; failure to create the folder is ignored here.
    const std::string dir = chosen && *chosen ? chosen : TESS_BENCH_DATA_DIR;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir;
}

std::string loadText() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return "load average " + one + " " + five + " " + fifteen;
}

}  // namespace tess::bench
