// Times (in CPU time) opening an archive of many members through the document: open (with
// the catalogue copy and listing), the texts of every row, and the status
// summary. Look-ups are indexed, so ten times the members should cost about
// ten times as much; the line "scaling open 100k/10k = X" shows it. A crafted
// archive whose members all share one key must open as fast as one with
// distinct keys: "ratio open dup-100k/unique-100k = X" stays near 1.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/document.h"
#include "archive/format.h"
#include "archive/silent_user_interface.h"
#include "platform/workdir.h"

namespace {

using namespace tess;
namespace fs = std::filesystem;

class QuietUi : public SilentUserInterface {
public:
    void messageBox(std::string_view text, std::string_view caption, MessageIcon) override {
        std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
                     static_cast<int>(text.size()), text.data());
    }
};

// `sameKey`: every member is stored as \DIR\FILE.TXT.
void writeArchive(const fs::path& path, int members, bool sameKey = false) {
    ArchiveComposer composer;
    const std::uint8_t data[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    for (int i = 0; i < members; ++i) {
        EntryHeader header;
        header.flags = makeEntryFlags(Cipher::Blowfish, Hash::Md5, false);
        header.fileSize = sizeof data;
        header.date = 0x58A7;
        header.time = 0x6C32;
        header.attributes = 0x20;
        header.digestLength = 16;
        header.iv[0] = static_cast<std::uint8_t>(i);
        if (sameKey)
            composer.addMember(header, "FILE.TXT", "\\DIR\\", data);
        else
            composer.addMember(header, "FILE" + std::to_string(i) + ".TXT", "\\DIR" + std::to_string(i / 1000) + "\\",
                               data);
    }
    const std::vector<std::uint8_t> bytes = composer.finish(ArchiveHeader{});
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct Timing {
    double open = 0;    // open with catalogue copy and listing
    double texts = 0;   // the four column texts of every row
    double status = 0;  // the status summary
    double find = 0;    // one look-up in the saved catalogue (builds its index)
    [[nodiscard]] double total() const { return open + texts + status + find; }
};

// CPU time of this thread: on a shared machine wall time mostly measures the
// other processes.
double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// One open + all row texts + status summary.
Timing timeOpen(const fs::path& archive, const fs::path& workDir, int members) {
    QuietUi ui;
    SettingsFile settings;
    ArchiveDocument doc(ui, settings, workDir);
    const double start = cpuSeconds();
    if (!doc.openArchive(archive.string())) std::exit(1);
    const double opened = cpuSeconds();
    std::size_t textBytes = 0;
    for (std::size_t row = 0; row < doc.members().size(); ++row)
        for (int column = 1; column <= 4; ++column) textBytes += doc.rowText(row, column).size();
    const double listed = cpuSeconds();
    doc.refreshStatus();
    const double summed = cpuSeconds();
    const Result<std::optional<EntryHeader>> first = doc.store().lookUpSaved(doc.members().keyAt(0));
    const bool found = first.ok() && first->has_value();
    const double stop = cpuSeconds();
    if (doc.statusCount() != members || textBytes == 0 || !found) std::exit(2);
    doc.close();
    return {opened - start, listed - opened, summed - listed, stop - summed};
}

// timeOpen in a child process, so every run starts from a fresh heap as a
// program opening an archive does, whatever the runs before it left behind.
Timing timeOpenFresh(const fs::path& archive, const fs::path& workDir, int members) {
    int fds[2];
    if (::pipe(fds) != 0) std::exit(3);
    const pid_t child = ::fork();
    if (child < 0) std::exit(3);
    if (child == 0) {
        const Timing t = timeOpen(archive, workDir, members);
        const bool sent = ::write(fds[1], &t, sizeof t) == static_cast<ssize_t>(sizeof t);
        ::_exit(sent ? 0 : 4);
    }
    ::close(fds[1]);
    Timing t;
    const bool received = ::read(fds[0], &t, sizeof t) == static_cast<ssize_t>(sizeof t);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!received || !WIFEXITED(status) || WEXITSTATUS(status) != 0) std::exit(5);
    return t;
}

Timing median(std::vector<Timing> runs) {
    std::sort(runs.begin(), runs.end(), [](const Timing& a, const Timing& b) { return a.total() < b.total(); });
    return runs[runs.size() / 2];
}

void print(const char* label, const Timing& t) {
    std::printf("%s: open+list+status+find = %.2f ms (open %.2f, row texts %.2f, status %.2f, find %.2f)\n", label,
                t.total() * 1000, t.open * 1000, t.texts * 1000, t.status * 1000, t.find * 1000);
}

}  // namespace

int main() {
    ScopedWorkDirectory scratch;
    const fs::path workDir = scratch.path() / "work";
    ensurePrivateDirectory(workDir);
    const fs::path small = scratch.path() / "10k.kxa";
    const fs::path large = scratch.path() / "100k.kxa";
    writeArchive(small, 10000);
    writeArchive(large, 100000);
    const fs::path same = scratch.path() / "dup-100k.kxa";
    writeArchive(same, 100000, true);

    // The two sizes take turns, so that both meet the same load from the rest
    // of the machine; each figure is the median of its runs.
    std::vector<Timing> small10k;
    std::vector<Timing> large100k;
    std::vector<Timing> dup100k;
    for (int run = 0; run < 9; ++run) {
        small10k.push_back(timeOpenFresh(small, workDir, 10000));
        large100k.push_back(timeOpenFresh(large, workDir, 100000));
        dup100k.push_back(timeOpenFresh(same, workDir, 100000));
    }
    const Timing t10k = median(small10k);
    const Timing t100k = median(large100k);
    const Timing tdup = median(dup100k);
    print("10k members ", t10k);
    print("100k members", t100k);
    print("100k members, one key", tdup);
    std::printf("scaling open 100k/10k = %.2f\n", t100k.total() / t10k.total());
    std::printf("ratio open dup-100k/unique-100k = %.2f\n", tdup.total() / t100k.total());
    return 0;
}
