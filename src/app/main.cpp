// tessarine: the desktop program.
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QTimer>
#include <cstring>

#include "app/brisal_app.h"
#include "app/brisal_window.h"
#include "app/commands.h"
#include "app/find_dialog.h"
#include "app/list_window.h"
#include "dialogs/dialog_factory.h"

namespace {

// Developer option: once the archive named on the command line is open, write
// PNG pictures of the main window (report and list view), the File menu and
// the Find dialog into `dir`, then end.
void takeScreenshots(tess::gui::TBrisalWindow* window, const QString& dir) {
    using namespace tess::gui;
    auto* poll = new QTimer(window);
    poll->setInterval(200);
    QObject::connect(poll, &QTimer::timeout, window, [window, dir, poll] {
        if (window->runner().busy()) return;
        poll->stop();
        QDir().mkpath(dir);
        window->grab().save(dir + QStringLiteral("/main-window.png"));
        window->runCommand(cmd::ListView);
        window->grab().save(dir + QStringLiteral("/main-window-list.png"));
        window->runCommand(cmd::DetailedView);
        QMenu* menu = window->fileMenu();
        menu->popup(window->mapToGlobal(QPoint(0, 0)));
        QTimer::singleShot(300, window, [window, dir, menu] {
            menu->grab().save(dir + QStringLiteral("/file-menu.png"));
            menu->hide();
            window->runCommand(cmd::Find);
            QTimer::singleShot(300, window, [window, dir] {
                if (auto* find = window->findDialog()) {
                    find->grab().save(dir + QStringLiteral("/find-dialog.png"));
                    find->close();
                }
                window->close();
            });
        });
    });
    poll->start();
}

}  // namespace

int main(int argc, char** argv) {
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
    tess::gui::TBrisalApp app(*dialogs);
    if (!app.start(tess::gui::argumentText(argc, argv, first))) return app.exitCode();
    if (!screenshotDir.isEmpty()) takeScreenshots(app.window(), screenshotDir);
    return application.exec();
}
