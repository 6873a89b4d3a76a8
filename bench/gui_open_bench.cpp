// The main window with large archives, each run a fresh process pinned to one
// core (with QT_QPA_PLATFORM=offscreen when there is no display):
//  * 100,000 members: open, list and first paint against `tessarine-cli
//    list` of the same archive, which formats and prints every row, taking
//    turns ("ratio gui-open/cli-list"); the window must not do per-row work
//    up front. Then each keystroke in the filter, typed and erased.
//  * 1,000,000 members: open and first paint, the peak memory of the whole
//    program, scrolling (to the end, to the middle, a page), Select All,
//    Deselect All, Find of one name and each keystroke in the filter, every
//    one until the list is painted again, beside its goal.
//  * Test of every member in the window (100,000 and 1,000,000): the peak
//    memory of the whole program, open and test, with the results text the
//    results window is handed.
// A person looks at the list before the first command: after the first paint
// the event loop runs for half a second (kSettleMs) before the steps are
// timed, so what the window does in idle time after an open is done or under
// way, as it would be for someone reaching for the keyboard.
// The archives are kept in build/bench-data (BENCH_DATA_DIR); BENCH_PAIRS sets
// the rounds of the ratio after the warm-up (default 5), BENCH_RUNS the runs
// of the 1,000,000-member window (default 3).
#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "app/application.h"
#include "app/commands.h"
#include "app/main_window.h"
#include "app/member_list_view.h"
#include "archive/document.h"
#include "dialogs/dialog_factory.h"
#include "support/bench_archive.h"
#include "support/bench_support.h"

namespace {

using namespace tess::bench;
namespace fs = std::filesystem;

// Typed into the filter and erased key by key: the first keys show every row,
// the later ones fewer (100 rows at the end, of 100,000 or 1,000,000); each
// erased key searches every row again.
constexpr const char* kFilterText = "file0012";
constexpr int kFilterShown = 100;
constexpr int kSettleMs = 500;

class NoDialogs : public tess::gui::DialogFactory {
public:
    // The password of the bench archives, when set; else the dialog is cancelled.
    bool answerPassword = false;
    // What the results window would show.
    std::size_t resultBytes = 0;
    std::size_t passedLines = 0;

    bool password(QWidget*, tess::PasswordRecord& record) override {
        if (!answerPassword) return false;
        record.password = tess::SecretString(std::string_view(kBenchPassword));
        record.confirmation = record.password;
        return true;
    }
    bool secretPrompt(QWidget*, std::string_view, std::string_view, tess::SecretString&, std::size_t) override {
        return false;
    }
    bool saveAs(QWidget*, std::string&) override { return false; }
    bool addFiles(QWidget*, tess::AddFilesRecord&) override { return false; }
    bool extract(QWidget*, tess::ExtractRecord&) override { return false; }
    bool options(QWidget*, tess::SettingsRecord&) override { return false; }
    void message(QWidget*, std::string_view text, std::string_view, tess::MessageIcon) override {
        std::fprintf(stderr, "message: %.*s\n", static_cast<int>(text.size()), text.data());
    }
    bool question(QWidget*, std::string_view, std::string_view) override { return false; }
    Answer questionWithCancel(QWidget*, std::string_view, std::string_view) override { return Answer::Cancel; }
    void results(QWidget*, std::string_view text) override {
        resultBytes += text.size();
        for (std::size_t at = 0; (at = text.find(" passed integrity test\r\n", at)) != std::string_view::npos; ++at)
            ++passedLines;
    }
    void about(QWidget*) override {}
    QString openArchive(QWidget*) override { return {}; }
    QString folder(QWidget*, const QString&, const QString&) override { return {}; }
    bool linePrompt(QWidget*, const QString&, const QString&, QString&, int) override { return false; }
};

// The offscreen platform warns at every window it cannot size by hints.
void quietMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.contains(QStringLiteral("propagateSizeHints"))) return;
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

double msSince(const QElapsedTimer& timer) { return static_cast<double>(timer.nsecsElapsed()) / 1e6; }

std::size_t selectedCount(const tess::MemberList& rows) {
    std::size_t count = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) count += rows.isSelected(r) ? 1 : 0;
    return count;
}

// The child: opens `archive` in a new window and prints its figures as
// key=value lines; with `work`, also the commands on the open list; with
// `test`, a test of every member instead.
int runWindow(const std::string& archive, std::size_t rows, bool work, bool test = false) {
    NoDialogs dialogs;
    dialogs.answerPassword = test;
    tess::gui::Application app(dialogs);
    if (!app.start("")) return 1;
    tess::gui::MainWindow* window = app.window();
    QApplication::processEvents();
    printFigure("base_kib", static_cast<double>(residentKiB()));

    QElapsedTimer timer;
    timer.start();
    app.openArchiveFile(archive);
    while (window->runner().busy()) QApplication::processEvents(QEventLoop::AllEvents, 5);
    window->repaint();
    QApplication::processEvents();
    printFigure("open_ms", msSince(timer));
    printFigure("open_peak_kib", static_cast<double>(peakKiB()));
    if (window->document().members().size() != rows) {
        std::fprintf(stderr, "the window shows %zu rows\n", window->document().members().size());
        return 1;
    }
    if (test) {
        QElapsedTimer t;
        t.start();
        window->runCommand(tess::gui::Command::SelectAll);
        window->runCommand(tess::gui::Command::Test);
        while (window->runner().busy()) QApplication::processEvents(QEventLoop::AllEvents, 20);
        printFigure("test_ms", msSince(t));
        printFigure("test_peak_kib", static_cast<double>(peakKiB()));
        printFigure("test_result_bytes", static_cast<double>(dialogs.resultBytes));
        if (dialogs.passedLines != rows) {
            std::fprintf(stderr, "the results tell of %zu members passed\n", dialogs.passedLines);
            return 1;
        }
        return 0;
    }
    if (!work) return 0;
    QEventLoop settle;
    QTimer::singleShot(kSettleMs, &settle, &QEventLoop::quit);
    settle.exec();

    tess::gui::MemberListView& list = window->memberListView();
    QAbstractItemView* view = list.currentView();
    // One step until the list is painted again.
    const auto timed = [&](const char* key, const std::function<void()>& step) {
        QElapsedTimer t;
        t.start();
        step();
        QApplication::processEvents();
        view->viewport()->repaint();
        printFigure(key, msSince(t));
    };
    QScrollBar* bar = view->verticalScrollBar();
    timed("scroll_end_ms", [&] { view->scrollToBottom(); });
    timed("scroll_middle_ms", [&] { bar->setValue(bar->maximum() / 2); });
    timed("scroll_page_ms", [&] { bar->triggerAction(QAbstractSlider::SliderPageStepAdd); });
    const tess::MemberList& members = window->document().members();
    timed("select_all_ms", [&] { window->runCommand(tess::gui::Command::SelectAll); });
    if (selectedCount(members) != rows) {
        std::fprintf(stderr, "Select All selected %zu rows\n", selectedCount(members));
        return 1;
    }
    timed("deselect_all_ms", [&] { window->runCommand(tess::gui::Command::DeselectAll); });
    if (selectedCount(members) != 0) {
        std::fprintf(stderr, "Deselect All left %zu rows selected\n", selectedCount(members));
        return 1;
    }
    timed("find_ms", [&] {
        window->setFindText(QString::fromStdString(tess::bench::benchMemberKey(rows / 2)));
        window->runSearch();
    });
    if (selectedCount(members) != 1) {
        std::fprintf(stderr, "Find selected %zu rows\n", selectedCount(members));
        return 1;
    }

    QLineEdit* filter = list.filterEdit();
    filter->setFocus();
    std::vector<double> keys;
    const auto press = [&](int key, const QString& text) {
        QElapsedTimer t;
        t.start();
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(filter, &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(filter, &up);
        QApplication::processEvents();
        list.currentView()->viewport()->repaint();
        keys.push_back(msSince(t));
    };
    const QString typed = QString::fromLatin1(kFilterText);
    for (const QChar c : typed) press(c.toUpper().unicode(), QString(c));
    const int shown = list.model().rowCount();
    for (qsizetype i = 0; i < typed.size(); ++i) press(Qt::Key_Backspace, {});
    if (shown != kFilterShown || list.model().rowCount() != static_cast<int>(rows)) {
        std::fprintf(stderr, "the filter shows %d rows, then %d\n", shown, list.model().rowCount());
        return 1;
    }
    printFigure("filter_median_ms", medianOf(keys));
    printFigure("filter_worst_ms", *std::max_element(keys.begin(), keys.end()));
    printFigure("filter_first_ms", keys.front());
    printFigure("filter_keys", static_cast<double>(keys.size()));
    printFigure("peak_kib", static_cast<double>(peakKiB()));
    return 0;
}

std::map<std::string, double> windowRun(const std::string& archive, std::size_t rows, const char* mode) {
    const ChildRun run = runSelf({"--child", mode, archive, std::to_string(rows)});
    if (run.status != 0) {
        std::fprintf(stderr, "the window's run on %s failed (%d)\n", archive.c_str(), run.status);
        std::exit(1);
    }
    return parseFigures(run.output);
}

int envNumber(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::max(1, std::atoi(text)) : fallback;
}

void line(const std::string& text) { std::printf("%s\n", text.c_str()); }

}  // namespace

int main(int argc, char** argv) {
    // No display: the offscreen platform draws all the same.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (argc == 5 && std::string(argv[1]) == "--child") {
        qInstallMessageHandler(quietMessages);
        QApplication application(argc, argv);
        const std::string mode = argv[2];
        return runWindow(argv[3], static_cast<std::size_t>(std::strtoull(argv[4], nullptr, 10)), mode == "work",
                         mode == "test");
    }
    if (argc != 1) {
        std::fprintf(stderr, "usage: gui_open_bench\n");
        return 2;
    }
    const int core = pinToOneCore();
    const int pairs = envNumber("BENCH_PAIRS", 5);
    const int runs = envNumber("BENCH_RUNS", 3);
    // The settings, the recent files and the single-instance lock of the runs
    // go to a folder of their own.
    std::string home = (fs::temp_directory_path() / "tess-gui-bench-XXXXXX").string();
    if (!::mkdtemp(home.data())) return 1;
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", home.c_str(), 1);

    const std::string archive100k = cachedBenchArchive(100000);
    const std::string archive1M = cachedBenchArchive(1000000);
    std::printf("archives in %s; each run a fresh process on processor %d\n", dataDirectory().c_str(), core);

    // 100,000 members: the window against the command line, taking turns.
    const std::vector<std::string> cliList{TESS_CLI_PATH, "list", archive100k};
    const auto rounds = interleave(1, pairs,
                                   {[&] { return windowRun(archive100k, 100000, "open").at("open_ms"); },
                                    [&] {
                                        const ChildRun run = runChild(cliList, "/dev/null");
                                        if (run.status != 0) {
                                            std::fprintf(stderr, "tessarine-cli list failed\n");
                                            std::exit(1);
                                        }
                                        return run.wallSeconds * 1000;
                                    }});
    std::printf("members = 100000\ngui-open median ms = %.1f\ncli-list median ms = %.1f\n", medianOf(rounds[0]),
                medianOf(rounds[1]));
    line(ratioLine("gui-open/cli-list", pairRatios(rounds[0], rounds[1]), "no higher than before the change"));
    const auto filter100k = windowRun(archive100k, 100000, "work");
    std::printf("filter keystroke 100k: median %.1f ms, worst %.1f ms, first %.1f ms (%.0f keys)\n",
                filter100k.at("filter_median_ms"), filter100k.at("filter_worst_ms"), filter100k.at("filter_first_ms"),
                filter100k.at("filter_keys"));
    line(figureLine("filter keystroke 100k worst", filter100k.at("filter_worst_ms"), "ms", 100, true, 1));
    std::fflush(stdout);

    // 1,000,000 members: the figures of each run, then their medians.
    std::vector<std::map<std::string, double>> million;
    for (int run = 0; run < runs; ++run) million.push_back(windowRun(archive1M, 1000000, "work"));
    const auto median = [&](const char* key) {
        std::vector<double> values;
        for (const auto& m : million) values.push_back(m.at(key));
        return medianOf(values);
    };
    std::printf("1M members, median of %d runs (%.0f MB resident before the open):\n", runs,
                median("base_kib") * 1024 / 1e6);
    line(figureLine("  open+first paint 1M", median("open_ms") / 1000, "s", 1.0));
    line(figureLine("  peak memory 1M after the open", median("open_peak_kib") * 1024 / 1e6, "MB", 250, true, 0));
    line(figureLine("  peak memory 1M in all", median("peak_kib") * 1024 / 1e6, "MB", 250, true, 0));
    line(figureLine("  scroll to the end 1M", median("scroll_end_ms"), "ms", 100, true, 1));
    line(figureLine("  scroll to the middle 1M", median("scroll_middle_ms"), "ms", 100, true, 1));
    line(figureLine("  scroll a page 1M", median("scroll_page_ms"), "ms", 100, true, 1));
    line(figureLine("  Select All 1M", median("select_all_ms"), "ms", 100, true, 1));
    line(figureLine("  Deselect All 1M", median("deselect_all_ms"), "ms", 100, true, 1));
    line(figureLine("  Find 1M", median("find_ms"), "ms", 100, true, 1));
    line(figureLine("  filter keystroke 1M median", median("filter_median_ms"), "ms", 100, true, 1));
    line(figureLine("  filter keystroke 1M worst", median("filter_worst_ms"), "ms", 100, true, 1));
    line(figureLine("  filter keystroke 1M first", median("filter_first_ms"), "ms", 100, true, 1));

    // A test of every member in the window, once at each size.
    for (const auto& [archive, rows, label] : {std::tuple{archive100k, 100000, "100k"}, {archive1M, 1000000, "1M"}}) {
        const auto tested = windowRun(archive, static_cast<std::size_t>(rows), "test");
        std::printf("test of all %s in the window: %.2f s, results text %.1f MB\n", label, tested.at("test_ms") / 1000,
                    tested.at("test_result_bytes") / 1e6);
        // No goal of its own: the 250 MB are the open's and browsing's, and a
        // test holds every result line for the results window on top.
        line(figureLine(std::string("  peak memory test of all ") + label + " in the window",
                        tested.at("test_peak_kib") * 1024 / 1e6, "MB", 0, true, 0) +
             " (the open's peak and the result lines for the results window)");
    }
    std::printf("(%s)\n", loadText().c_str());
    std::error_code ec;
    fs::remove_all(home, ec);
    return 0;
}
