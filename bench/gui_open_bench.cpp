// Opening a 100,000-member archive in the main window (open, list, first
// paint) against `tessarine-cli list` of the same archive, which formats and
// prints every row. The window must not do per-row work up front.
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/brisal_app.h"
#include "app/brisal_window.h"
#include "archive/document.h"
#include "dialogs/dialog_factory.h"
#include "support/archive_builder.h"

namespace {

constexpr int kMembers = 100000;
constexpr int kRuns = 3;

class NoDialogs : public tess::gui::DialogFactory {
public:
    bool password(QWidget*, tess::PasswordRecord&) override { return false; }
    bool text(QWidget*, std::string_view, std::string_view, tess::SecretString&, std::size_t) override { return false; }
    bool saveAs(QWidget*, std::string&) override { return false; }
    bool addFiles(QWidget*, tess::AddFilesRecord&) override { return false; }
    bool extract(QWidget*, tess::ExtractRecord&) override { return false; }
    bool options(QWidget*, tess::SettingsRecord&) override { return false; }
    void message(QWidget*, std::string_view text, std::string_view, tess::MessageIcon) override {
        std::fprintf(stderr, "message: %.*s\n", static_cast<int>(text.size()), text.data());
    }
    bool question(QWidget*, std::string_view, std::string_view) override { return false; }
    void results(QWidget*, std::string_view) override {}
    void about(QWidget*) override {}
    QString openArchive(QWidget*) override { return {}; }
    QString folder(QWidget*, const QString&, const QString&) override { return {}; }
    bool line(QWidget*, const QString&, const QString&, QString&, int) override { return false; }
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
        tess::gui::TBrisalApp app(dialogs);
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
    return 0;
}
