// Opening an archive of many members through the document, each run in a
// fresh process pinned to one core: the open (with the catalogue copy and
// listing), the texts of every row, the status summary and one look-up, in
// CPU time; the memory the open archive holds; for 10,000, 100,000 and
// 1,000,000 members, and for 100,000 members that all share one key.
//
// Look-ups are indexed, so ten times the members should cost about ten times
// as much: "scaling open 100k/10k" and "scaling open 1M/100k" show it. A
// crafted archive whose members all share one key must open as fast as one
// with distinct keys: "ratio open dup-100k/unique-100k" stays near 1.
//
// Memory: each run reads its own resident size (VmRSS in /proc/self/status)
// before the document is made, again once the archive is open and its peak
// (VmHWM) at the end. "bytes per member" is what the open archive holds
// beyond that baseline and beyond the catalogue's own bytes, divided by the
// members.
//
// The archives are kept in build/bench-data (BENCH_DATA_DIR); BENCH_PAIRS
// sets the rounds after the warm-up (default 5).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "archive/document.h"
#include "archive/silent_user_interface.h"
#include "platform/workdir.h"
#include "support/bench_archive.h"
#include "support/bench_support.h"

namespace {

using namespace tess;
using namespace tess::bench;
namespace fs = std::filesystem;

class QuietUi : public SilentUserInterface {
public:
    void messageBox(std::string_view text, std::string_view caption, MessageIcon) override {
        std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
                     static_cast<int>(text.size()), text.data());
    }
};

// The child: one open + all row texts + status summary + one look-up, with
// the memory figures, printed as key=value lines.
int runOnce(const std::string& archive, long members) {
    const auto scratch = ScopedWorkDirectory::create().value();
    const fs::path workDir = scratch->path() / "work";
    if (const Result<void> made = ensurePrivateDirectory(workDir); !made) {
        std::fprintf(stderr, "%s\n", made.error().subject.c_str());
        return 1;
    }
    QuietUi ui;
    SettingsFile settings;
    const MemoryProbe memory;
    ArchiveDocument doc(ui, settings, workDir);
    const double wallStart = wallSeconds();
    const double start = threadCpuSeconds();
    if (!doc.openArchive(archive)) return 1;
    const double opened = threadCpuSeconds();
    const long openKiB = memory.grownKiB();
    std::size_t textBytes = 0;
    for (std::size_t row = 0; row < doc.members().size(); ++row)
        for (int column = 1; column <= 4; ++column) textBytes += doc.rowText(row, column).size();
    const double listed = threadCpuSeconds();
    doc.refreshStatus();
    const double summed = threadCpuSeconds();
    const Result<std::optional<EntryHeader>> first = doc.store().lookUpSaved(doc.members().keyAt(0));
    const bool found = first.ok() && first->has_value();
    const double stop = threadCpuSeconds();
    const double wallStop = wallSeconds();
    if (doc.statusCount() != members || textBytes == 0 || !found) return 2;
    printFigure("open", opened - start);
    printFigure("texts", listed - opened);
    printFigure("status", summed - listed);
    printFigure("find", stop - summed);
    printFigure("total", stop - start);
    printFigure("wall", wallStop - wallStart);
    printFigure("catalogue_bytes", static_cast<double>(doc.store().header().catalogueLength));
    printFigure("base_kib", static_cast<double>(memory.baselineKiB()));
    printFigure("open_kib", static_cast<double>(openKiB));
    printFigure("peak_kib", static_cast<double>(memory.peakGrownKiB()));
    doc.close();
    return 0;
}

struct Case {
    const char* label;
    std::string archive;
    long members;
    std::vector<std::map<std::string, double>> runs;
};

double median(const Case& c, const char* key) {
    std::vector<double> values;
    for (const auto& run : c.runs) values.push_back(run.at(key));
    return medianOf(values);
}

std::vector<double> series(const Case& c, const char* key) {
    std::vector<double> values;
    for (const auto& run : c.runs) values.push_back(run.at(key));
    return values;
}

void print(const Case& c) {
    std::printf(
        "%s: open+list+status+find = %.1f ms CPU (open %.1f, row texts %.1f, status %.1f, find %.2f; wall %.1f)\n",
        c.label, median(c, "total") * 1000, median(c, "open") * 1000, median(c, "texts") * 1000,
        median(c, "status") * 1000, median(c, "find") * 1000, median(c, "wall") * 1000);
    const double openBytes = median(c, "open_kib") * 1024;
    const double perMember = (openBytes - median(c, "catalogue_bytes")) / static_cast<double>(c.members);
    std::printf("%s: memory while open %.1f MB, peak %.1f MB beyond %.1f MB before the open; catalogue %.1f MB\n",
                c.label, openBytes / 1e6, median(c, "peak_kib") * 1024 / 1e6, median(c, "base_kib") * 1024 / 1e6,
                median(c, "catalogue_bytes") / 1e6);
    std::printf("%s\n", figureLine(std::string(c.label) + ": bytes per member", perMember, "",
                                   c.members == 1000000 ? 60 : 0, true, 1)
                            .c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--child") return runOnce(argv[2], std::strtol(argv[3], nullptr, 10));
    if (argc != 1) {
        std::fprintf(stderr, "usage: open_bench\n");
        return 2;
    }
    const int core = pinToOneCore();
    const char* pairsText = std::getenv("BENCH_PAIRS");
    const int pairs = pairsText ? std::max(1, std::atoi(pairsText)) : 5;

    Case small{"10k members", cachedBenchArchive(10000), 10000, {}};
    Case large{"100k members", cachedBenchArchive(100000), 100000, {}};
    Case million{"1M members", cachedBenchArchive(1000000), 1000000, {}};
    const auto scratch = ScopedWorkDirectory::create().value();
    Case same{"100k members, one key", (scratch->path() / "dup-100k.kxa").string(), 100000, {}};
    writeBenchArchive(same.archive, 100000, true);
    std::printf("archives in %s; the one-key archive in %s\n", dataDirectory().c_str(), scratch->path().c_str());
    std::printf("each run a fresh process on processor %d; 1 warm-up round, then %d rounds\n", core, pairs);

    // The cases take turns, so that neighbouring runs meet the same load from
    // the rest of the machine; each ratio is taken within a round.
    std::vector<std::function<double()>> variants;
    for (Case* c : {&small, &large, &same, &million}) {
        variants.push_back([c] {
            const ChildRun run = runSelf({"--child", c->archive, std::to_string(c->members)});
            if (run.status != 0) {
                std::fprintf(stderr, "the run on %s failed (%d)\n", c->archive.c_str(), run.status);
                std::exit(1);
            }
            c->runs.push_back(parseFigures(run.output));
            return c->runs.back().at("total");
        });
    }
    interleave(1, pairs, variants);
    for (Case* c : {&small, &large, &same, &million}) c->runs.erase(c->runs.begin());  // the warm-up

    print(small);
    print(large);
    print(same);
    print(million);
    std::printf("%s\n", figureLine("open+list 1M (CPU)", median(million, "total"), "s", 0).c_str());
    std::printf("%s\n", ratioLine("scaling open 100k/10k", pairRatios(series(large, "total"), series(small, "total")),
                                  "no higher than before the change")
                            .c_str());
    std::printf("%s\n",
                ratioLine("open dup-100k/unique-100k", pairRatios(series(same, "total"), series(large, "total")),
                          "no higher than before the change")
                    .c_str());
    std::printf("%s\n", ratioLine("scaling open 1M/100k", pairRatios(series(million, "total"), series(large, "total")),
                                  "\u2264 10.5")
                            .c_str());
    std::printf("(%s)\n", loadText().c_str());
    return 0;
}
