#pragma once
// What the benchmark programs share so that their figures hold still on a
// machine other work shares: runs pinned to one core, variants that take
// turns (A, B, A, B ...) after a warm-up, each ratio reported as the median
// of the ratios of its pairs with the lowest and highest, fresh processes
// for runs whose heap must start empty, and the memory of a process.
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tess::bench {

// --- one core ---
// Pins this process (and the children it starts later) to one processor: the
// one BENCH_CPU names, else the last one it may run on. Returns its number,
// or -1 when the affinity could not be set (the figures then say so).
int pinToOneCore();
// The processor pinToOneCore() chose, or -1.
int pinnedCore();

// --- clocks ---
double wallSeconds();       // monotonic
double threadCpuSeconds();  // this thread's user + system time

// --- memory of this process, in KiB (from /proc/self/status) ---
long residentKiB();  // VmRSS
long peakKiB();      // VmHWM
// Lowers the peak to what is resident now, so that a later peakKiB() shows
// the peak of what ran in between. False where the kernel refuses.
bool resetPeak();
// Memory while something is held: what is resident now and the peak since
// the start, each beyond the resident size at the start.
class MemoryProbe {
public:
    MemoryProbe();  // resets the peak and takes the baseline
    [[nodiscard]] long baselineKiB() const { return baseline_; }
    [[nodiscard]] long grownKiB() const { return residentKiB() - baseline_; }
    [[nodiscard]] long peakGrownKiB() const { return peakKiB() - baseline_; }

private:
    long baseline_;
};

// --- ratios ---
struct Spread {
    double median = 0;
    double low = 0;
    double high = 0;
    std::size_t count = 0;
};
Spread spreadOf(std::vector<double> values);
double medianOf(std::vector<double> values);

// "ratio LABEL = 1.42 (1.35–1.49, 7 pairs)", and after it "  goal GOAL" when
// one is given (for example "≤ 10.5").
std::string ratioLine(std::string_view label, const std::vector<double>& pairRatios, std::string_view goal = {});
// The pair ratios a[i] / b[i].
std::vector<double> pairRatios(const std::vector<double>& a, const std::vector<double>& b);
// "LABEL = VALUE UNIT  goal GOAL (met|missed)"; `atMost` tells the goal's
// direction; a goal of 0 prints none.
std::string figureLine(std::string_view label, double value, std::string_view unit, double goal = 0, bool atMost = true,
                       int decimals = 2);

// Runs each variant once per round, in the order given, `warmups` rounds
// unrecorded first, then `rounds` recorded ones: result[v][r] is variant v's
// figure in round r. Neighbouring runs meet the same load, so the ratio of
// two variants is taken round by round.
std::vector<std::vector<double>> interleave(int warmups, int rounds,
                                            const std::vector<std::function<double()>>& variants);

// --- children ---
// A finished child process: its standard output, wall time, user + system
// time, exit status (-1 when it did not exit normally).
struct ChildRun {
    std::string output;
    double wallSeconds = 0;
    double cpuSeconds = 0;
    int status = -1;
};
// Runs `argv` (argv[0] a path) with standard input from /dev/null, standard
// output captured (or sent to `outputFile` when one is given) and standard
// error passed through. Its peak memory is not reported: the kernel counts
// into it the memory of the process that started it, so a child that needs
// its peak measures it itself (residentKiB/peakKiB) and prints it.
ChildRun runChild(const std::vector<std::string>& argv, const std::string& outputFile = {});
// This program again, with `arguments`: a fresh process with an empty heap.
ChildRun runSelf(const std::vector<std::string>& arguments);
// "key=value" lines printed by a child, as numbers.
std::map<std::string, double> parseFigures(const std::string& output);
// One "key=value" line for the parent to read.
void printFigure(std::string_view key, double value);

// --- where generated archives are kept ---
// BENCH_DATA_DIR, else the build tree's bench-data folder; made when missing.
std::string dataDirectory();
// Load of the machine: "load average 1.52 1.61 1.70".
std::string loadText();

}  // namespace tess::bench
