// Opening a 100,000-member archive in the main window (open, list, first
// paint) against `tessarine-cli list` of the same archive, which formats and
// prints every row. The window must not do per-row work up front.
// Then the filter above the list: each keystroke, typed and erased, until the
// list is painted again, against the 100 ms a keystroke may take; and the
// search behind it alone over 1,000,000 keys.
#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/main_window.h"
#include "app/member_list_view.h"
#include "archive/catalogue.h"
#include "archive/document.h"
#include "dialogs/dialog_factory.h"
#include "support/archive_builder.h"

namespace {

constexpr int kMembers = 100000;
constexpr int kRuns = 3;
constexpr double kKeystrokeBudgetMs = 100.0;

class NoDialogs : public tess::gui::DialogFactory {
public:
    bool password(QWidget*, tess::PasswordRecord&) override { return false; }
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
    void results(QWidget*, std::string_view) override {}
    void about(QWidget*) override {}
    QString openArchive(QWidget*) override { return {}; }
    QString folder(QWidget*, const QString&, const QString&) override { return {}; }
    bool linePrompt(QWidget*, const QString&, const QString&, QString&, int) override { return false; }
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QTemporaryDir home;
    const std::string dir = home.path().toStdString();
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(dir));
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(dir));

    tess::test::ArchiveRecipe recipe;
    recipe.members.reserve(kMembers);
    for (int i = 0; i < kMembers; ++i) {
        tess::test::MemberRecipe member;
        member.path = "\\DIR" + std::to_string(i % 100) + "\\";
        member.name = "FILE" + std::to_string(i) + ".TXT";
        member.content = "x";
        recipe.members.push_back(std::move(member));
    }
    const std::string archive = dir + "/big.kxa";
    tess::test::writeBytes(archive, tess::test::buildArchive(recipe));

    std::vector<double> cli;
    const std::string command = std::string("'") + TESS_CLI_PATH + "' list '" + archive + "' > /dev/null";
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer timer;
        timer.start();
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "tessarine-cli list failed\n");
            return 1;
        }
        cli.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }

    std::vector<double> gui;
    NoDialogs dialogs;
    for (int run = 0; run < kRuns; ++run) {
        tess::gui::Application app(dialogs);
        if (!app.start("")) return 1;
        auto* window = app.window();
        QApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        app.openArchiveFile(archive);
        while (window->runner().busy()) QApplication::processEvents(QEventLoop::AllEvents, 5);
        window->repaint();
        QApplication::processEvents();
        gui.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        if (window->document().members().size() != static_cast<std::size_t>(kMembers)) {
            std::fprintf(stderr, "the window shows %zu rows\n", window->document().members().size());
            return 1;
        }
    }
    const double guiMs = median(gui);
    const double cliMs = median(cli);
    std::printf("members = %d\ngui-open median ms = %.1f\ncli-list median ms = %.1f\n", kMembers, guiMs, cliMs);
    std::printf("ratio gui-open/cli-list = %.2f\n", guiMs / cliMs);

    // Typing "file12" into the filter and erasing it key by key: the first
    // key shows every row, the later ones fewer, each erased key searches
    // every row again.
    std::vector<double> keystrokes;
    {
        tess::gui::Application app(dialogs);
        if (!app.start("")) return 1;
        auto* window = app.window();
        app.openArchiveFile(archive);
        while (window->runner().busy()) QApplication::processEvents(QEventLoop::AllEvents, 5);
        window->repaint();
        QApplication::processEvents();
        tess::gui::MemberListView& list = window->memberListView();
        QLineEdit* filter = list.filterEdit();
        filter->setFocus();
        const auto press = [&](int key, const QString& text) {
            QElapsedTimer timer;
            timer.start();
            QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
            QApplication::sendEvent(filter, &down);
            QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
            QApplication::sendEvent(filter, &up);
            QApplication::processEvents();
            list.currentView()->viewport()->repaint();
            keystrokes.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        };
        const QString typed = QStringLiteral("file12");
        for (const QChar c : typed) press(c.toUpper().unicode(), QString(c));
        const int shown = list.model().rowCount();
        for (qsizetype i = 0; i < typed.size(); ++i) press(Qt::Key_Backspace, {});
        if (shown != 1111 || list.model().rowCount() != kMembers) {
            std::fprintf(stderr, "the filter shows %d rows, then %d\n", shown, list.model().rowCount());
            return 1;
        }
    }
    const double worst = *std::max_element(keystrokes.begin(), keystrokes.end());
    std::printf("filter keystroke 100k: median %.1f ms, worst %.1f ms (%zu keys)\n", median(keystrokes), worst,
                keystrokes.size());
    std::printf("ratio filter-keystroke-worst/100ms = %.2f\n", worst / kKeystrokeBudgetMs);

    // The filter's own work over a million keys: folding them once after the
    // rows change, then the search each keystroke makes.
    tess::MemberList million;
    for (int i = 0; i < 1000000; ++i)
        million.insertTop("\\DIR" + std::to_string(i % 1000) + "\\FILE" + std::to_string(i) + ".TXT");
    std::vector<double> builds;
    std::vector<double> searches;
    std::size_t found = 0;
    tess::FoldedKeys folded;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer timer;
        timer.start();
        folded.build(million);
        builds.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        timer.restart();
        found = folded.rowsContaining("FILE12").size();
        searches.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::printf(
        "filter keys 1M: fold median %.1f ms (once per change of the rows), search median %.1f ms (%zu found)\n",
        median(builds), median(searches), found);
    std::printf("ratio filter-search-1M/100ms = %.2f\n", median(searches) / kKeystrokeBudgetMs);
    return 0;
}
