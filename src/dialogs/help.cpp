/*
 * Provides the program's help. A single HelpWindow, created on first need, browses HTML pages from
 * the qrc:/help resources. The HelpSystem singleton maps a help id, together with its source (a
 * menu command or a dialog control), to a page through two fixed tables, and falls back to the
 * contents page for an unknown id. An event filter installed on the whole application turns keys
 * and clicks into requests. F1 walks up from the focused widget to the first help id it finds.
 * Shift+F1 starts context mode, in which the next click, menu item or shortcut names the topic.
 * install must be called on the QApplication before any of this takes effect.
 */
#include "dialogs/help.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>
#include <QTextBrowser>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <optional>

#include "dialogs/dialog_support.h"

namespace tess::gui {

namespace {

struct CommandTopic {
    // Compared as an int against the id that was asked for.
    int id;
    // Several ids may share a page, each with its own fragment.
    const char* page;  // file under :/help, with an optional "#fragment"
};
struct ControlTopic {
    ControlHelp id;
    const char* page;
};

// Every command of the menus, the toolbar and the right-click menu, by the
// numbers of app/commands.h's Command.
constexpr CommandTopic kCommandTopics[] = {
    {24331, "new_archive.html"},
    {24332, "open_archive.html"},
    {24339, "close_archive.html"},
    {24333, "save_archive.html"},
    {9300, "unavailable.html#information"},
    {9304, "unavailable.html#shortcut"},
    {9301, "move_archive.html"},
    {9302, "copy_archive.html"},
    {9305, "rename_archive.html"},
    {9303, "delete_archive.html"},
    {31990, "recent_files.html"},
    {31991, "recent_files.html"},
    {31992, "recent_files.html"},
    {31993, "recent_files.html"},
    {24310, "exit.html"},
    {9001, "add.html"},
    {9000, "extract.html"},
    {9003, "delete_members.html"},
    {9002, "test.html"},
    {9004, "select_all.html"},
    {9005, "deselect_all.html"},
    {9203, "list_view.html"},
    {9204, "detailed_view.html"},
    {9205, "configuration.html"},
    {24321, "edit_menu.html#undo"},
    {24322, "edit_menu.html#cut"},
    {24323, "edit_menu.html#copy"},
    {24324, "edit_menu.html#paste"},
    {24326, "edit_menu.html#clear"},
    {24325, "edit_menu.html#delete"},
    {24351, "find.html"},
    {24353, "find_next.html"},
    {2001, "help_menu.html#contents"},
    {2002, "help_menu.html#using"},
    {2009, "help_menu.html#about"},
};

// Every control of the configuration, Password, Add Files and Extract
// dialogs that has a topic, and the dialogs themselves.
constexpr ControlTopic kControlTopics[] = {
    {ControlHelp::Diamond2, "cipher_diamond2.html"},
    {ControlHelp::Blowfish, "cipher_blowfish.html"},
    {ControlHelp::Md5, "digest_md5.html"},
    {ControlHelp::Sha1, "digest_sha1.html"},
    {ControlHelp::Ripemd160, "digest_ripemd160.html"},
    {ControlHelp::Cast128, "cipher_cast128.html"},
    {ControlHelp::Des, "cipher_des.html"},
    {ControlHelp::ModeCbc, "mode_cbc.html"},
    {ControlHelp::ModeEcb, "mode_ecb.html"},
    {ControlHelp::ModeOfb, "mode_ofb.html"},
    {ControlHelp::ScrambleNames, "option_scramble.html"},
    {ControlHelp::ExtendedInformation, "option_extended.html"},
    {ControlHelp::Compression, "option_compression.html"},
    {ControlHelp::Password, "password_dialog.html#password"},
    {ControlHelp::ConfirmPassword, "password_dialog.html#confirm"},
    {ControlHelp::RememberPassword, "password_dialog.html#remember"},
    {ControlHelp::ConfigurationDialog, "configuration.html"},
    {ControlHelp::PasswordDialog, "password_dialog.html"},
    {ControlHelp::AddFilesDialog, "add_files_dialog.html"},
    {ControlHelp::AddDirectoryName, "add_files_dialog.html#directory"},
    {ControlHelp::AddFileMask, "add_files_dialog.html#mask"},
    {ControlHelp::AddRecurseFolders, "add_files_dialog.html#recurse"},
    {ControlHelp::AddSaveFolderInfo, "add_files_dialog.html#folderinfo"},
    {ControlHelp::AddSelectFolder, "add_files_dialog.html#select"},
    {ControlHelp::ExtractDialog, "extract_dialog.html"},
    {ControlHelp::ExtractPath, "extract_dialog.html#path"},
    {ControlHelp::ExtractUseFolderNames, "extract_dialog.html#usefolders"},
    {ControlHelp::ExtractOverwrite, "extract_dialog.html#overwrite"},
    {ControlHelp::ExtractSelectFolder, "extract_dialog.html#select"},
};

// The fragment stays part of the URL, so the browser scrolls to that anchor.
QUrl helpUrl(const QString& page) { return QUrl(QStringLiteral("qrc:/help/") + page); }

// Sizes the help window to fit the available area of the screen the user is
// looking at (where `near` is, else the active window's, else the primary
// screen) and places it there.
void placeWithinScreen(QWidget* window, const QWidget* near) {
    // Uses the top-level window of `near`, so a control inside a dialog resolves to the dialog's
    // screen.
    const QWidget* anchor = near != nullptr ? near->window() : QApplication::activeWindow();
    QScreen* screen = anchor != nullptr ? anchor->screen() : QGuiApplication::primaryScreen();
    // With no screen at all, the window keeps its default size and position.
    if (screen == nullptr) {
        return;
    }
    // Example: an available area of 1920 by 1040 and a 680 by 540 window place it at (620, 226)
    // with its size unchanged.
    const QRect placed = helpWindowGeometry(window->size(), screen->availableGeometry());
    window->resize(placed.size());
    window->move(placed.topLeft());
}

}  // namespace

QRect helpWindowGeometry(const QSize& wanted, const QRect& available) {
    // Room for the frame a window manager puts around the window, which is
    // not known before the window is shown.
    constexpr int kFrame = 48;
    // The max with 1 keeps the room positive even on a very small area.
    const QSize room(std::max(available.width() - kFrame, 1), std::max(available.height() - kFrame, 1));
    const QSize size = wanted.boundedTo(room);
    // Centred across the full width, but vertically within the height minus the frame, so the
    // frame's extra height does not push the window off the bottom. Example: an 800 by 600 area
    // and a wanted 1000 by 700 give a size of 752 by 552 at (24, 0).
    const int x = available.x() + (available.width() - size.width()) / 2;
    const int y = available.y() + std::max((available.height() - kFrame - size.height()) / 2, 0);
    return {QPoint(x, y), size};
}

namespace {

// The help id an object names, if any (widgets and actions alike).
std::optional<int> topicIdOf(const QObject* object) {
    if (object == nullptr) {
        return std::nullopt;
    }
    const QVariant value = object->property(kHelpIdProperty);
    bool ok = false;
    // Any property that converts to an int counts, 0 included. An id of 0 is in neither table and
    // so opens the contents page.
    const int id = value.toInt(&ok);
    if (!value.isValid() || !ok) {
        return std::nullopt;
    }
    return id;
}

bool insideDialog(const QWidget* widget) {
    // A widget belongs to a dialog when its top-level window is a QDialog. This is what chooses
    // the control table over the command table.
    return widget != nullptr && qobject_cast<const QDialog*>(widget->window()) != nullptr;
}

struct HelpRequest {
    int id = 0;
    HelpSource source = HelpSource::Command;
};

// The nearest widget (itself or an ancestor) that names a topic; a toolbar
// button names the topic of its command.
std::optional<HelpRequest> requestFor(QWidget* widget) {
    for (QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        // A toolbar button's default action is checked first, so the button leads to its command's
        // topic.
        if (auto* button = qobject_cast<QToolButton*>(w); button != nullptr && button->defaultAction() != nullptr) {
            if (auto id = topicIdOf(button->defaultAction())) {
                return HelpRequest{*id, HelpSource::Command};
            }
        }
        if (auto id = topicIdOf(w)) {
            return HelpRequest{*id, insideDialog(w) ? HelpSource::Control : HelpSource::Command};
        }
        // The search stops at the first window it reaches, so a dialog control never inherits the
        // main window's topic.
        if (w->isWindow()) {
            break;
        }
    }
    return std::nullopt;
}

void closeOpenMenus() {
    // Each close makes the next popup down the chain the active one.
    for (int guard = 0; guard < 32; ++guard) {
        QWidget* popup = QApplication::activePopupWidget();
        if (popup == nullptr) {
            break;
        }
        popup->close();
    }
}

bool isPlainHelpKey(const QKeyEvent* key) {
    // The keypad flag is ignored. Any other modifier, such as Ctrl+F1, makes the key neither plain
    // help nor context help.
    const auto mods = key->modifiers() & ~Qt::KeypadModifier;
    return (key->key() == Qt::Key_F1 || key->key() == Qt::Key_Help) && mods == Qt::NoModifier;
}

bool isContextHelpKey(const QKeyEvent* key) {
    const auto mods = key->modifiers() & ~Qt::KeypadModifier;
    return key->key() == Qt::Key_F1 && mods == Qt::ShiftModifier;
}

}  // namespace

class HelpWindow : public QWidget {
public:
    // A top-level window with no parent, so it stays alive after the dialog that asked for it
    // closes.
    HelpWindow() : QWidget(nullptr, Qt::Window) {
        setObjectName(QStringLiteral("helpWindow"));
        setWindowTitle(QObject::tr("Tessarine Help"));
        setWindowIcon(programIcon());
        resize(680, 540);

        auto* bar = new QToolBar(this);
        bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        back_ = bar->addAction(QIcon::fromTheme(QStringLiteral("go-previous")), QObject::tr("&Back"));
        back_->setObjectName(QStringLiteral("helpBack"));
        back_->setShortcut(QKeySequence::Back);
        forward_ = bar->addAction(QIcon::fromTheme(QStringLiteral("go-next")), QObject::tr("&Forward"));
        forward_->setObjectName(QStringLiteral("helpForward"));
        forward_->setShortcut(QKeySequence::Forward);
        QAction* contents = bar->addAction(QIcon::fromTheme(QStringLiteral("go-home")), QObject::tr("&Contents"));
        contents->setObjectName(QStringLiteral("helpContents"));

        browser_ = new QTextBrowser(this);
        browser_->setObjectName(QStringLiteral("helpBrowser"));
        // Links are followed inside the browser itself and are never handed to the desktop's
        // opener.
        browser_->setOpenExternalLinks(false);
        browser_->setOpenLinks(true);

        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(bar);
        layout->addWidget(browser_);

        // Both start greyed out; the browser's history signals enable them once there is somewhere
        // to go.
        back_->setEnabled(false);
        forward_->setEnabled(false);
        QObject::connect(back_, &QAction::triggered, browser_, &QTextBrowser::backward);
        QObject::connect(forward_, &QAction::triggered, browser_, &QTextBrowser::forward);
        QObject::connect(contents, &QAction::triggered, browser_,
                         [this] { browser_->setSource(HelpSystem::contentsUrl()); });
        QObject::connect(browser_, &QTextBrowser::backwardAvailable, back_, &QAction::setEnabled);
        QObject::connect(browser_, &QTextBrowser::forwardAvailable, forward_, &QAction::setEnabled);
        // The title follows the page's own document title, or the plain title when the page has
        // none.
        QObject::connect(browser_, &QTextBrowser::sourceChanged, this, [this] {
            const QString title = browser_->documentTitle();
            setWindowTitle(title.isEmpty() ? QObject::tr("Tessarine Help")
                                           : QObject::tr("Tessarine Help - %1").arg(title));
        });
    }

    void open(const QUrl& url) {
        // Avoids reloading the page that is already on screen.
        if (browser_->source() != url) {
            browser_->setSource(url);
        }
    }
    [[nodiscard]] QUrl source() const { return browser_->source(); }

private:
    QTextBrowser* browser_ = nullptr;
    QAction* back_ = nullptr;
    QAction* forward_ = nullptr;
};

// F1, Shift+F1 and context mode, seen before any widget gets the event.
class HelpEventFilter : public QObject {
public:
    HelpEventFilter(HelpSystem& help, QObject* parent) : QObject(parent), help_(help) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::ShortcutOverride: {
                // Claim the help keys so no shortcut bound to them runs first.
                auto* key = static_cast<QKeyEvent*>(event);
                // Accepting the override means the key then arrives as a KeyPress instead of
                // firing a shortcut. Escape is claimed only in context mode, so dialogs otherwise
                // keep their own Escape.
                if (isPlainHelpKey(key) || isContextHelpKey(key) ||
                    (help_.inContextMode() && key->key() == Qt::Key_Escape)) {
                    event->accept();
                    return true;
                }
                return false;
            }
            case QEvent::KeyPress:
                // A window system delivers a key to the window first and Qt
                // then passes it on to the focused widget: only the widget
                // knows which topic is meant.
                if (!watched->isWidgetType()) return false;
                return keyPress(watched, static_cast<QKeyEvent*>(event));
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
                // Clicks are examined only in context mode. Outside it they always pass through.
                return help_.inContextMode() && watched->isWidgetType() &&
                       mousePress(watched, static_cast<QMouseEvent*>(event));
            case QEvent::MouseButtonRelease:
                // Only the release that follows a help click is dropped, once, so the clicked
                // widget never sees half a click.
                if (swallowFollowUp_ && watched->isWidgetType()) {
                    swallowFollowUp_ = false;
                    return true;
                }
                return false;
            case QEvent::ContextMenu:
                // A right click that asked for help must not also open a context menu. The flag
                // stays set until that click's release.
                return swallowFollowUp_;
            case QEvent::Shortcut:
                // A shortcut pressed in context mode asks about its command.
                if (help_.inContextMode()) {
                    // The Shortcut event arrives at the action the shortcut belongs to, so its
                    // help id is available here.
                    if (auto* action = qobject_cast<QAction*>(watched)) {
                        help_.leaveContextMode();
                        // No parent is given, so the window is placed near the active window.
                        showForAction(action, nullptr);
                        return true;
                    }
                }
                return false;
            default:
                return false;
        }
    }

private:
    bool keyPress(QObject* watched, QKeyEvent* key) {
        if (isContextHelpKey(key)) {
            help_.enterContextMode();
            return true;
        }
        if (help_.inContextMode() && key->key() == Qt::Key_Escape) {
            help_.leaveContextMode();
            return true;
        }
        if (!isPlainHelpKey(key)) {
            return false;
        }
        auto* widget = qobject_cast<QWidget*>(watched);
        if (auto* menu = qobject_cast<QMenu*>(watched)) {
            // The highlighted item is read before the menus are closed, because closing them would
            // lose it.
            QAction* active = menu->activeAction();
            closeOpenMenus();
            showForAction(active, nullptr);
            return true;
        }
        // F1 is always consumed. When nothing up the chain names a topic, the contents page opens
        // instead.
        if (auto request = requestFor(widget)) {
            help_.showTopic(request->id, widget, request->source);
        } else {
            help_.showContents(widget);
        }
        return true;
    }

    bool mousePress(QObject* watched, QMouseEvent* mouse) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget == nullptr || qobject_cast<QMenuBar*>(widget) != nullptr) {
            // Context mode stays on while the menu opens.
            return false;  // the menu opens, and the click on its item is the one that counts
        }
        if (auto* menu = qobject_cast<QMenu*>(widget)) {
            QAction* action = menu->actionAt(mouse->position().toPoint());
            // A separator, an empty spot or a submenu entry lets the click through, and context
            // mode stays on.
            if (action == nullptr || action->isSeparator() || action->menu() != nullptr) {
                return false;
            }
            help_.leaveContextMode();
            swallowFollowUp_ = true;
            closeOpenMenus();
            showForAction(action, nullptr);
            return true;
        }
        // Context mode ends before the help window appears, so the override cursor is restored
        // first.
        help_.leaveContextMode();
        swallowFollowUp_ = true;
        if (auto request = requestFor(widget)) {
            help_.showTopic(request->id, widget, request->source);
        } else {
            help_.showContents(widget);
        }
        return true;
    }

    void showForAction(const QAction* action, QWidget* parent) {
        if (auto id = topicIdOf(action)) {
            help_.showTopic(*id, parent, HelpSource::Command);
        } else {
            help_.showContents(parent);
        }
    }

    HelpSystem& help_;
    bool swallowFollowUp_ = false;  // the rest of a click that asked for help
};

HelpSystem& HelpSystem::instance() {
    // Created on first use and shared by every caller, the event filter included.
    static HelpSystem help;
    return help;
}

void HelpSystem::install(QApplication& app) {
    // A repeated install on the same application does nothing. Installing on a different
    // application adds a new filter.
    if (filter_ != nullptr && filter_->parent() == &app) {
        return;
    }
    // Parented to the application, so the filter is deleted with it.
    filter_ = new HelpEventFilter(*this, &app);
    app.installEventFilter(filter_);
    // Widgets must go before the application object does.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, filter_, [this] { close(); });
}

QUrl HelpSystem::contentsUrl() { return helpUrl(QStringLiteral("contents.html")); }

QUrl HelpSystem::usingHelpUrl() { return helpUrl(QStringLiteral("using_help.html")); }

QUrl HelpSystem::topicUrl(int helpId, HelpSource source) {
    const auto find = [helpId](const auto& table) -> QUrl {
        for (const auto& topic : table) {
            // The first matching entry wins. Several ids, such as the recent-file entries, may
            // lead to the same page.
            if (static_cast<int>(topic.id) == helpId) {
                return helpUrl(QString::fromLatin1(topic.page));
            }
        }
        return {};
    };
    // The source picks the table, so the same number can mean different topics for a command and
    // for a control.
    return source == HelpSource::Command ? find(kCommandTopics) : find(kControlTopics);
}

void HelpSystem::showContents(QWidget* parent) { show(contentsUrl(), parent); }

void HelpSystem::showUsingHelp(QWidget* parent) { show(usingHelpUrl(), parent); }

void HelpSystem::showTopic(int helpId, QWidget* parent) {
    // The source is taken from where the parent sits: inside a dialog means the control table.
    showTopic(helpId, parent, insideDialog(parent) ? HelpSource::Control : HelpSource::Command);
}

void HelpSystem::showTopic(int helpId, QWidget* parent, HelpSource source) {
    const QUrl url = topicUrl(helpId, source);
    // An id that is in neither table opens the contents page instead of an empty page.
    show(url.isEmpty() ? contentsUrl() : url, parent);
}

void HelpSystem::show(const QUrl& url, QWidget* parent) {
    const bool created = window_ == nullptr;
    if (created) {
        window_ = new HelpWindow;
        // Closing by the user only hides the window, so its history and position are kept for the
        // next request.
        window_->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    window_->open(url);
    // Placed only when newly created, so a window the user has moved stays where it was put.
    if (created) placeWithinScreen(window_, parent);
    window_->show();
    window_->raise();
    window_->activateWindow();
    // A modal dialog blocks every window that is not its own; asking for
    // help from one must still give a window the user can scroll and click.
    if (QWindow* handle = window_->windowHandle()) {
        QWidget* modal = QApplication::activeModalWidget();
        const bool modalElsewhere = modal != nullptr && modal != window_;
        // When no other modal window is active, the link is cleared, so the help window is not
        // tied to a dialog that has already closed.
        handle->setTransientParent(modalElsewhere ? modal->windowHandle() : nullptr);
    }
}

void HelpSystem::enterContextMode() {
    // The override cursor is pushed only once. leaveContextMode pops it, so each enter is matched
    // by exactly one restore.
    if (contextMode_) {
        return;
    }
    contextMode_ = true;
    QApplication::setOverrideCursor(QCursor(Qt::WhatsThisCursor));
}

void HelpSystem::leaveContextMode() {
    if (!contextMode_) {
        return;
    }
    contextMode_ = false;
    QApplication::restoreOverrideCursor();
}

bool HelpSystem::inContextMode() const { return contextMode_; }

void HelpSystem::close() {
    leaveContextMode();
    // The next request creates a new window and places it again.
    delete window_.data();
    window_ = nullptr;
}

QWidget* HelpSystem::window() const { return window_.data(); }

// Empty when no help window exists.
QUrl HelpSystem::currentUrl() const { return window_ != nullptr ? window_->source() : QUrl(); }

}  // namespace tess::gui
