// tessarine: the desktop program.
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QTimer>
#include <cstring>

#include "app/application.h"
#include "app/commands.h"
#include "app/find_dialog.h"
#include "app/main_window.h"
#include "app/member_list_view.h"
#include "dialogs/dialog_factory.h"
#include "dialogs/password_dialog.h"
#include "dialogs/results_window.h"
#include "platform/secret.h"

namespace {

// The results window of a real Test of every member (the Password dialog is
// accepted as it opens, with the password it shows), then the end.
void takeResultsWindowScreenshot(tess::gui::MainWindow* window, const QString& dir) {
    using namespace tess::gui;
    // The modal windows of the run are answered from a timer, which keeps
    // running inside their own event loops.
    auto* answer = new QTimer(window);
    answer->setInterval(300);
    QObject::connect(answer, &QTimer::timeout, window, [window, dir, answer] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* password = qobject_cast<PasswordDialog*>(modal)) {
            password->accept();
        } else if (auto* results = qobject_cast<ResultsWindow*>(modal)) {
            results->grab().save(dir + QStringLiteral("/results-window.png"));
            results->accept();
        } else if (!window->runner().busy() && !modal) {
            answer->stop();
            window->close();
        }
    });
    answer->start();
    window->runCommand(Command::SelectAll);
    window->runCommand(Command::Test);
}

// Developer option: once the archive named on the command line is open, write
// PNG pictures of the main window (report and list view), the File menu, the
// Find dialog and the results window into `dir`, then end.
void takeScreenshots(tess::gui::MainWindow* window, const QString& dir) {
    using namespace tess::gui;
    auto* poll = new QTimer(window);
    poll->setInterval(200);
    QObject::connect(poll, &QTimer::timeout, window, [window, dir, poll] {
        if (window->runner().busy()) return;
        poll->stop();
        QDir().mkpath(dir);
        window->grab().save(dir + QStringLiteral("/main-window.png"));
        window->runCommand(Command::ListView);
        window->grab().save(dir + QStringLiteral("/main-window-list.png"));
        window->runCommand(Command::DetailedView);
        QMenu* menu = window->fileMenu();
        menu->popup(window->mapToGlobal(QPoint(0, 0)));
        QTimer::singleShot(300, window, [window, dir, menu] {
            menu->grab().save(dir + QStringLiteral("/file-menu.png"));
            menu->hide();
            window->runCommand(Command::Find);
            QTimer::singleShot(300, window, [window, dir] {
                if (auto* find = window->findDialog()) {
                    find->grab().save(dir + QStringLiteral("/find-dialog.png"));
                    find->close();
                }
                takeResultsWindowScreenshot(window, dir);
            });
        });
    });
    poll->start();
}

}  // namespace

int main(int argc, char** argv) {
    // Passwords are held from the first dialog on: no core dump may keep them.
    tess::keepSecretsOutOfCoreDumps();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessarine"));
    QApplication::setApplicationVersion(QStringLiteral(TESS_VERSION));

    int first = 1;
    QString screenshotDir;
    if (argc > 2 && std::strcmp(argv[1], "--screenshot") == 0) {
        screenshotDir = QString::fromLocal8Bit(argv[2]);
        first = 3;
    }

    auto dialogs = tess::gui::makeWidgetDialogFactory();
    tess::gui::Application app(*dialogs);
    if (!app.start(tess::gui::argumentText(argc, argv, first))) return app.exitCode();
    if (!screenshotDir.isEmpty()) takeScreenshots(app.window(), screenshotDir);
    return application.exec();
}
