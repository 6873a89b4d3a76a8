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
// Deleting one member of 1,000,000 and saving, as a person does it in the
// window: the archive is open already (not timed), the member's row is
// selected, then the Delete job and the Save job run until the saved archive
// is durable (timed in wall-clock time, since the save waits for the disk).
// It takes turns with copying the archive file once and making the copy
// durable (fsync): "ratio delete-save(open)/copy". Each round deletes from a
// fresh copy of the archive, made (and synced) before the timing starts.
// bench/million.sh times the whole command-line run instead, the open
// included. `open_bench delete-save` runs this case alone.
//
// The archives are kept in build/bench-data (BENCH_DATA_DIR); BENCH_PAIRS
// sets the rounds after the warm-up (default 5; at least 5 for delete-save).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/document.h"
#include "archive/silent_user_interface.h"
#include "ops/jobs.h"
#include "platform/job_control.h"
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

// A scratch folder of the run with a private working folder in it for a
// document; a line on standard error when it cannot be made.
struct Scratch {
    std::unique_ptr<ScopedWorkDirectory> dir;
    fs::path work;
};
std::optional<Scratch> scratchWithWorkFolder() {
    Result<std::unique_ptr<ScopedWorkDirectory>> dir = ScopedWorkDirectory::create();
    if (!dir) {
        std::fprintf(stderr, "%s\n", dir.error().subject.c_str());
        return std::nullopt;
    }
    Scratch scratch{std::move(*dir), {}};
    scratch.work = scratch.dir->path() / "work";
    if (const Result<void> made = ensurePrivateDirectory(scratch.work); !made) {
        std::fprintf(stderr, "%s\n", made.error().subject.c_str());
        return std::nullopt;
    }
    return scratch;
}

// The child: one open + all row texts + status summary + one look-up, with
// the memory figures, printed as key=value lines.
int runOnce(const std::string& archive, long members) {
    const std::optional<Scratch> scratch = scratchWithWorkFolder();
    if (!scratch) return 1;
    const fs::path& workDir = scratch->work;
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

// Answers the password dialog of the Delete job as the person would.
class PasswordUi : public QuietUi {
public:
    bool promptPassword(PasswordRecord& record) override {
        record.password = SecretString(std::string_view(kBenchPassword));
        record.confirmation = record.password;
        return true;
    }
};

// The member deleted: one in the middle of the catalogue.
constexpr const char* kDeletedKey = "\\DIR500\\FILE500000.TXT";

bool syncFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// The child: opens `archive` (not timed), selects the row of kDeletedKey,
// then runs the Delete job and the Save job as the window does; the time
// until the saved archive is durable, then that of listing it again.
int deleteSaveOnce(const std::string& archive, long members) {
    const std::optional<Scratch> scratch = scratchWithWorkFolder();
    if (!scratch) return 1;
    const fs::path& workDir = scratch->work;
    PasswordUi ui;
    SettingsFile settings;
    ArchiveDocument doc(ui, settings, workDir);
    if (!doc.openArchive(archive) || doc.statusCount() != members) return 1;
    MemberList& rows = doc.members();
    rows.selectAll(false);
    std::size_t row = 0;
    while (row < rows.size() && rows.keyAt(row) != kDeletedKey) ++row;
    if (row == rows.size()) return 2;
    rows.setSelected(row, true);
    JobControl control;

    const double start = wallSeconds();
    const double cpuStart = threadCpuSeconds();
    const std::unique_ptr<Job> remove = makeDeleteJob(doc);
    if (runJobInline(doc, *remove, control).succeeded != 1) return 3;
    const double deleted = wallSeconds();
    // The Save job as runJobInline runs it, with the moment its run (the
    // save, fsync included) ends: the window then reopens the archive.
    const std::unique_ptr<CloseJob> save = makeCloseJob(doc, AfterClose::Reopen);
    if (!save->prepare() || !doc.beginJob()) return 4;
    save->run(control);
    const double durable = wallSeconds();
    const double cpuDurable = threadCpuSeconds();
    doc.endJob();
    save->finish();
    const double reopened = wallSeconds();
    if (!save->closed() || save->saveFailed() || doc.statusCount() != members - 1) return 5;
    printFigure("delete", deleted - start);
    printFigure("save", durable - deleted);
    printFigure("delete_save", durable - start);
    printFigure("delete_save_cpu", cpuDurable - cpuStart);
    printFigure("reopen", reopened - durable);
    doc.close();
    return 0;
}

// The child: copies `from` to `to` and makes the copy durable, timed.
int copyOnce(const std::string& from, const std::string& to) {
    const double start = wallSeconds();
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec || !syncFile(to)) return 1;
    printFigure("copy", wallSeconds() - start);
    return 0;
}

// A fresh copy of `from` at `to`, on the disk before any timing starts.
void freshCopy(const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec || !syncFile(to)) {
        std::fprintf(stderr, "cannot copy %s to %s\n", from.c_str(), to.c_str());
        std::exit(1);
    }
}

double childFigure(const std::vector<std::string>& arguments, const char* key) {
    const ChildRun run = runSelf(arguments);
    const std::map<std::string, double> figures = parseFigures(run.output);
    if (run.status != 0 || figures.count(key) == 0) {
        std::fprintf(stderr, "the run %s %s failed (%d)\n", arguments[0].c_str(), arguments[1].c_str(), run.status);
        std::exit(1);
    }
    return figures.at(key);
}

// Delete one of 1M and save, taking turns with a copy of the archive file.
void deleteSave(int pairs) {
    const std::string archive = cachedBenchArchive(1000000);
    const auto scratch = ScopedWorkDirectory::create().value();
    const std::string work = (scratch->path() / "work.kxa").string();
    const std::string copy = (scratch->path() / "copy.kxa").string();
    const std::uintmax_t size = fs::file_size(archive);
    std::printf("delete one of 1M and save: %s, copies in %s; 1 warm-up round, then %d rounds\n", archive.c_str(),
                scratch->path().c_str(), pairs);
    std::vector<std::map<std::string, double>> runs;
    std::vector<double> copies;
    const std::vector<std::function<double()>> variants{
        [&] {
            freshCopy(archive, work);
            const ChildRun run = runSelf({"--delete-save", work, "1000000"});
            const std::map<std::string, double> figures = parseFigures(run.output);
            // One member of 16 bytes and its 110-byte entry are gone.
            if (run.status != 0 || figures.count("delete_save") == 0 || fs::file_size(work) != size - 126) {
                std::fprintf(stderr, "the delete and save on %s failed (%d)\n", work.c_str(), run.status);
                std::exit(1);
            }
            runs.push_back(figures);
            return figures.at("delete_save");
        },
        [&] {
            std::error_code ec;
            fs::remove(copy, ec);
            copies.push_back(childFigure({"--copy", archive, copy}, "copy"));
            return copies.back();
        },
    };
    const std::vector<std::vector<double>> rounds = interleave(1, pairs, variants);
    runs.erase(runs.begin());  // the warm-up
    copies.erase(copies.begin());
    auto medianOfKey = [&](const char* key) {
        std::vector<double> values;
        for (const auto& run : runs) values.push_back(run.at(key));
        return medianOf(values);
    };
    std::printf(
        "delete one of 1M and save (open already): wall %.3f s (delete %.3f, save until durable %.3f; CPU %.3f s); "
        "copy and fsync: wall %.3f s; then the window lists the saved archive again in %.3f s (medians)\n",
        medianOfKey("delete_save"), medianOfKey("delete"), medianOfKey("save"), medianOfKey("delete_save_cpu"),
        medianOf(copies), medianOfKey("reopen"));
    std::printf(
        "%s\n",
        ratioLine("delete-save(open)/copy", pairRatios(rounds[0], rounds[1]), "\u2264 1.5 (wall clock)").c_str());
    std::printf("(%s)\n", loadText().c_str());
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
    if (argc == 4 && std::string(argv[1]) == "--delete-save")
        return deleteSaveOnce(argv[2], std::strtol(argv[3], nullptr, 10));
    if (argc == 4 && std::string(argv[1]) == "--copy") return copyOnce(argv[2], argv[3]);
    const bool deleteSaveOnly = argc == 2 && std::string(argv[1]) == "delete-save";
    if (argc != 1 && !deleteSaveOnly) {
        std::fprintf(stderr, "usage: open_bench [delete-save]\n");
        return 2;
    }
    const int core = pinToOneCore();
    const char* pairsText = std::getenv("BENCH_PAIRS");
    const int pairs = pairsText ? std::max(1, std::atoi(pairsText)) : 5;
    if (deleteSaveOnly) {
        std::printf("each run a fresh process on processor %d\n", core);
        deleteSave(std::max(5, pairs));
        return 0;
    }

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
    deleteSave(std::max(5, pairs));
    return 0;
}
