#include "app/main_window.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QTreeView>
#include <QUrl>

#include "app/application.h"
#include "app/commands.h"
#include "app/file_opener.h"
#include "app/find_dialog.h"
#include "app/keyboard_leds.h"
#include "app/member_list_view.h"
#include "app/qt_user_interface.h"
#include "app/recent_files.h"
#include "archive/document.h"
#include "dialogs/dialog_factory.h"
#include "dialogs/dialog_support.h"
#include "dialogs/help.h"
#include "platform/workdir.h"

namespace tess::gui {

namespace {

QString escapeAmpersands(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

}  // namespace

MainWindow::MainWindow(DialogFactory& dialogs, Application& app, const std::filesystem::path& settingsDir,
                       std::unique_ptr<ScopedWorkDirectory> workDir)
    : dialogs_(dialogs), app_(app), workDir_(std::move(workDir)) {
    setWindowTitle(QStringLiteral("Tessarine"));
    setWindowIcon(programIcon());
    setAcceptDrops(true);
    // At a large scale the usual size may not fit: never larger than the
    // screen's free area, with room for the frame.
    QSize size(720, 480);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size() - QSize(48, 64));
    resize(size);

    settingsLoaded_ = settings_.load(settingsDir);
    ui_ = makeQtUserInterface(this, dialogs_);
    doc_ = std::make_unique<ArchiveDocument>(*ui_, settings_, workDir_->path());
    // An archive another process is changing is still shown, for reading.
    doc_->setReadOnlyWhenBusy(true);
    runner_.setDocument(doc_.get());

    const bool extended = (settings_.record.optionFlags & kOptionExtendedInfo) != 0;
    list_ = new MemberListView(*doc_, extended, this);
    setCentralWidget(list_);

    opener_ = std::make_unique<DesktopFileOpener>();
    ui_->onStatus = [this](const QString& text) { showStatusText(text); };
    ui_->onTitle = [this](const QString& title) {
        // The title is set as an archive opens and cleared as it closes: the
        // moment to learn whether this archive may be changed.
        readOnly_ = !title.isEmpty() && doc_->isReadOnly();
        if (title.isEmpty())
            setWindowTitle(QStringLiteral("Tessarine"));
        else
            setWindowTitle(readOnly_ ? title + QStringLiteral(" (read-only)") : title);
        updateCommandStates();
    };
    ui_->onListChanged = [this] { list_->reload(); };

    buildMenus();
    buildToolBar();
    buildStatusBar();

    // The filter field has no menu item: Ctrl+L, or typing in the list.
    auto* filterKey = new QShortcut(QKeySequence(QStringLiteral("Ctrl+L"), QKeySequence::PortableText), this);
    connect(filterKey, &QShortcut::activated, list_, &MemberListView::focusFilter);
    // The list, not the filter above it, has the keys when the window opens.
    list_->currentView()->setFocus();

    connect(list_, &MemberListView::rowActivated, this, &MainWindow::viewSelectedMember);
    connect(list_, &MemberListView::contextMenuRequested, this, [this](const QPoint& pos) {
        updateCommandStates();
        contextMenu_->popup(pos);
    });
    connect(&runner_, &JobRunner::progressItem, this, [this](const QString& item) {
        // A save names each member it copies ("updating: ..."): shown in the
        // status bar as well as in the progress window. A job without a
        // progress window (deleting) shows its items there alone.
        const Job* job = runner_.currentJob();
        if (!item.isEmpty() && job && (dynamic_cast<const CloseJob*>(job) || !job->showsProgress()))
            showStatusText(item);
    });
    connect(&runner_, &JobRunner::busyChanged, this, [this](bool busy) {
        updateCommandStates();
        if (!busy && closeAfterJob_) {
            closeAfterJob_ = false;
            QTimer::singleShot(0, this, &QWidget::close);
        }
    });
    doc_->refreshStatus();
    updateCommandStates();
}

MainWindow::~MainWindow() {
    // The list reads the document while it is torn down (a last layout or
    // paint): it goes before the document the members below own.
    ui_->onStatus = nullptr;
    ui_->onTitle = nullptr;
    ui_->onListChanged = nullptr;
    delete takeCentralWidget();
    list_ = nullptr;
}

void MainWindow::buildMenus() {
    std::map<std::string, QMenu*> menus;
    for (const char* name : {"File", "Action", "View", "Edit", "Search", "Help"}) {
        QString title = QString::fromLatin1(name);
        title.prepend(QLatin1Char('&'));
        menus[name] = menuBar()->addMenu(title);
    }
    for (const auto& command : commandTable()) {
        QMenu* menu = menus[command.menu];
        if (command.id == Command::Separator) {
            menu->addSeparator();
            continue;
        }
        auto* action = menu->addAction(QString::fromLatin1(command.text));
        action->setProperty(kHelpIdProperty, helpIdOf(command.id));
        if (command.hint) action->setStatusTip(QString::fromLatin1(command.hint));
        if (const char* keys = shortcutKeys(command.id))
            action->setShortcut(QKeySequence(QString::fromLatin1(keys), QKeySequence::PortableText));
        connect(action, &QAction::triggered, this, [this, id = command.id] { onCommand(id); });
        addAction(action);  // shortcuts work wherever the focus is in the window
        actions_[command.id] = action;
    }
    fileMenu_ = menus["File"];
    exitAction_ = actions_[Command::Exit];
    connect(fileMenu_, &QMenu::aboutToShow, this, &MainWindow::rebuildRecentMenu);
    for (auto& [name, menu] : menus) connect(menu, &QMenu::aboutToShow, this, &MainWindow::updateCommandStates);

    contextMenu_ = new QMenu(QStringLiteral("Action"), this);
    for (const auto& [id, text] :
         {std::pair{Command::Add, "&Add"}, {Command::Extract, "&Extract"}, {Command::Test, "&Test"}}) {
        auto* item = contextMenu_->addAction(QString::fromLatin1(text));
        item->setProperty(kHelpIdProperty, helpIdOf(id));
        item->setStatusTip(actions_[id]->statusTip());
        connect(item, &QAction::triggered, this, [this, id = id] { onCommand(id); });
        // Same enabling as the menu bar's item.
        connect(actions_[id], &QAction::enabledChanged, item, &QAction::setEnabled);
        item->setEnabled(actions_[id]->isEnabled());
    }
}

void MainWindow::buildToolBar() {
    auto* bar = addToolBar(QStringLiteral("Toolbar"));
    bar->setObjectName(QStringLiteral("Toolbar"));
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    QFont font = bar->font();
    font.setPointSize(10);
    font.setBold(false);
    font.setItalic(false);
    bar->setFont(font);
    for (Command id : toolbarCommands()) {
        if (id == Command::Separator) {
            bar->addSeparator();
            continue;
        }
        QAction* action = actions_.at(id);
        const QString fallback = QStringLiteral(":/icons/toolbar/%1.svg").arg(QLatin1String(fallbackIconName(id)));
        action->setIcon(QIcon::fromTheme(QLatin1String(themeIconName(id)), QIcon(fallback)));
        action->setIconVisibleInMenu(false);
        bar->addAction(action);
    }
}

namespace {

// The status bar's summary: where the whole text does not fit (a long path
// at a large scale), the middle of it gives way, so that its start and the
// counts at its end stay readable, and the whole text is its tooltip.
// text() stays the whole text. Whether it fits is measured when it is painted
// or resized, not at each text: a job may show a running count a million
// times before the window paints again.
class SummaryLabel : public QLabel {
public:
    using QLabel::QLabel;

    void showText(const QString& text) { setText(text); }
    // The room the text is drawn in.
    [[nodiscard]] QRect textRect() const {
        const int indent = frameWidth() > 0 ? fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 : 0;
        return contentsRect().adjusted(indent + margin(), margin(), -margin(), -margin());
    }
    [[nodiscard]] bool fits() const { return fontMetrics().horizontalAdvance(text()) <= textRect().width(); }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        updateToolTip(fits());
    }
    void paintEvent(QPaintEvent* event) override {
        const bool whole = fits();
        updateToolTip(whole);
        if (whole) return QLabel::paintEvent(event);
        QPainter painter(this);
        drawFrame(&painter);
        const QRect room = textRect();
        style()->drawItemText(&painter, room, Qt::AlignLeft | Qt::AlignVCenter, palette(), isEnabled(),
                              fontMetrics().elidedText(text(), Qt::ElideMiddle, room.width()), foregroundRole());
    }

private:
    void updateToolTip(bool whole) {
        const QString tip = whole ? QString() : text();
        if (toolTip() != tip) setToolTip(tip);
    }
};

}  // namespace

void MainWindow::buildStatusBar() {
    summary_ = new SummaryLabel(this);
    summary_->setObjectName(QStringLiteral("summary"));
    summary_->setFrameShape(QFrame::Panel);
    summary_->setFrameShadow(QFrame::Sunken);
    statusBar()->addWidget(summary_, 1);
    for (auto [label, text] : {std::pair{&caps_, "CAPS"}, {&num_, "NUM"}, {&scroll_, "SCRL"}}) {
        *label = new QLabel(QString::fromLatin1(text), this);
        (*label)->setFrameShape(QFrame::Panel);
        (*label)->setFrameShadow(QFrame::Sunken);
        (*label)->setAlignment(Qt::AlignCenter);
        // As wide as its own text, blank or not, so that the summary has the
        // rest and a lock turned on or off moves nothing.
        const int width = (*label)->fontMetrics().horizontalAdvance(QString::fromLatin1(text)) +
                          2 * (*label)->frameWidth() + (*label)->fontMetrics().horizontalAdvance(QLatin1Char('x'));
        (*label)->setFixedWidth(width);
        statusBar()->addPermanentWidget(*label);
    }
    keyboardLedTimer_.setInterval(500);
    connect(&keyboardLedTimer_, &QTimer::timeout, this, &MainWindow::updateKeyboardLeds);
    keyboardLedTimer_.start();
    updateKeyboardLeds();
}

void MainWindow::updateKeyboardLeds() {
    const KeyboardLeds leds = readKeyboardLeds();
    const auto show = [](QLabel* label, const std::optional<bool>& state, const char* text) {
        // Unknown: the pane keeps its text, greyed. Known: the text shows only while on.
        label->setEnabled(state.has_value());
        label->setText(!state || *state ? QString::fromLatin1(text) : QString());
    };
    show(caps_, leds.caps, "CAPS");
    show(num_, leds.num, "NUM");
    show(scroll_, leds.scroll, "SCRL");
}

QAction* MainWindow::action(Command id) const {
    const auto it = actions_.find(id);
    return it == actions_.end() ? nullptr : it->second;
}

FindDialog* MainWindow::findDialog() const { return find_; }

bool MainWindow::isCommandEnabled(Command id) const {
    if (recentFileSlot(id)) return !runner_.busy();
    const CommandInfo* command = findCommand(id);
    if (!command) return false;
    if (command->touchesArchive && runner_.busy()) return false;
    if (readOnly_ && doc_->isOpen()) {
        switch (id) {
            case Command::Add:
            case Command::Delete:
            case Command::MoveArchive:
            case Command::RenameArchive:
            case Command::DeleteArchive:
                return false;
            default:
                break;
        }
    }
    switch (command->availability) {
        case Availability::Always:
            return true;
        case Availability::Never:
            return false;
        case Availability::Open:
            return doc_->isOpen();
        case Availability::Modified:
            return doc_->isOpen() && doc_->isModified();
        case Availability::NamedFile:
            return doc_->isOpen() && doc_->fileCommandsAvailable();
    }
    return false;
}

void MainWindow::updateCommandStates() {
    for (auto& [id, action] : actions_) action->setEnabled(isCommandEnabled(id));
    for (QAction* action : recentActions_)
        if (!action->isSeparator()) action->setEnabled(!runner_.busy());
}

void MainWindow::rebuildRecentMenu() {
    for (QAction* action : recentActions_) {
        fileMenu_->removeAction(action);
        delete action;
    }
    recentActions_.clear();
    const auto entries = app_.recentFiles().entries();
    for (int i = 0; i < RecentFiles::kCapacity; ++i) {
        const std::string& path = entries[static_cast<std::size_t>(i)];
        if (path.empty()) continue;
        const QString text = QStringLiteral("&%1 %2").arg(i + 1).arg(escapeAmpersands(QString::fromStdString(path)));
        auto* action = new QAction(text, fileMenu_);
        action->setProperty(kHelpIdProperty, helpIdOf(recentFileCommand(i)));
        action->setEnabled(!runner_.busy());
        connect(action, &QAction::triggered, this, [this, i] { app_.openRecent(i); });
        fileMenu_->insertAction(exitAction_, action);
        recentActions_.push_back(action);
    }
    if (!recentActions_.empty()) {
        auto* separator = new QAction(fileMenu_);
        separator->setSeparator(true);
        fileMenu_->insertAction(exitAction_, separator);
        recentActions_.push_back(separator);
    }
}

void MainWindow::runCommand(Command id) {
    updateCommandStates();
    if (const std::optional<int> slot = recentFileSlot(id)) {
        if (isCommandEnabled(id)) app_.openRecent(*slot);
        return;
    }
    if (QAction* a = action(id); a && a->isEnabled()) a->trigger();
}

void MainWindow::startJob(std::unique_ptr<Job> job, JobRunner::Done done) {
    // The window shows a job's result lines and counts, never the outcome of
    // each member: a test of a million members would keep a million of them.
    if (job) job->keepMemberOutcomes(false);
    runner_.start(std::move(job), std::move(done));
}

void MainWindow::runCloseJob(AfterClose after, const std::string& path, std::function<void(CloseJob&)> done) {
    startJob(makeCloseJob(*doc_, after, path), [this, after, path, done = std::move(done)](Job& job) {
        auto& close = static_cast<CloseJob&>(job);
        // A new archive is listed as soon as it has a name; an archive opened
        // right after it stays the most recent entry.
        if (!close.savedAs().empty()) {
            app_.recentFiles().add(absolutePath(close.savedAs()));
            if (after == AfterClose::Open && !path.empty()) app_.recentFiles().add(absolutePath(path));
        }
        if (done) done(close);
    });
}

void MainWindow::addFiles(std::vector<std::string> paths) {
    // A drop adds like the Add command, so it is refused where Add is greyed.
    if (!isCommandEnabled(Command::Add) || paths.empty()) return;
    startJob(makeAddFilesJob(*doc_, std::move(paths)));
}

void MainWindow::setFileOpener(std::unique_ptr<FileOpener> opener) { opener_ = std::move(opener); }

void MainWindow::showStatusText(const QString& text) {
    static_cast<SummaryLabel*>(summary_)->showText(text);
    emit statusTextShown(text);
}

void MainWindow::onCommand(Command id) {
    if (!isCommandEnabled(id)) return;
    switch (id) {
        case Command::NewArchive:
        case Command::OpenArchive:
        case Command::HelpContents:
        case Command::UsingHelp:
        case Command::About:
            app_.command(id);
            break;
        case Command::Close:
            runCloseJob(AfterClose::Nothing);
            break;
        case Command::Save:
            runCloseJob(AfterClose::Reopen);
            break;
        case Command::Exit:
            startExit();
            break;
        case Command::Add:
            startJob(makeAddFolderJob(*doc_));
            break;
        case Command::Extract:
            startJob(makeExtractJob(*doc_));
            break;
        case Command::Test:
            startJob(makeTestJob(*doc_));
            break;
        case Command::Delete:
            deleteMembers();
            break;
        case Command::SelectAll:
            list_->selectAll(true);
            break;
        case Command::DeselectAll:
            list_->selectAll(false);
            break;
        case Command::ListView:
            list_->setReportPresentation(false);
            break;
        case Command::DetailedView:
            list_->setReportPresentation(true);
            break;
        case Command::Configuration:
            // The columns follow the new setting at the next start only.
            dialogs_.options(this, settings_.record);
            break;
        case Command::Find:
            showFind();
            break;
        case Command::FindNext:
            findNext();
            break;
        case Command::CopyArchive:
            copyArchive();
            break;
        case Command::MoveArchive:
            moveArchive();
            break;
        case Command::DeleteArchive:
            deleteArchive();
            break;
        case Command::RenameArchive:
            renameArchive();
            break;
        default:
            break;
    }
    updateCommandStates();
}

void MainWindow::deleteMembers() {
    // The members go at the next save, but nothing in the window brings them
    // back: ask first. With nothing selected there is nothing to lose.
    const std::size_t count = doc_->members().selectedRows().size();
    if (count > 0) {
        const std::string text = "Delete the " + std::to_string(count) + " selected " +
                                 (count == 1 ? "member" : "members") + " from the archive?";
        if (!dialogs_.question(this, text, "Delete")) return;
    }
    startJob(makeDeleteJob(*doc_));
}

void MainWindow::viewSelectedMember() {
    if (runner_.busy()) return;
    // The entry of the row itself: an archive made elsewhere may hold its key twice.
    const std::optional<std::size_t> row = doc_->members().lastSelectedRow();
    auto job = makeViewJob(*doc_, row ? doc_->members().memberAt(*row) : MemberEntry{});
    startJob(std::move(job), [this](Job& finished) {
        const std::string& path = static_cast<ViewJob&>(finished).outputPath();
        if (path.empty()) return;  // the job has said why
        const int code = opener_->open(QString::fromStdString(path));
        if (code < FileOpener::kOpened) dialogs_.message(this, openFailureText(code), path, MessageIcon::Error);
    });
}

void MainWindow::startExit() {
    if (runner_.busy()) {
        if (!exiting_) {
            closeAfterJob_ = true;
            runner_.requestCancel();
        }
        return;
    }
    exiting_ = true;
    runCloseJob(AfterClose::Exit, {}, [this](CloseJob& job) {
        exiting_ = false;
        if (!job.closed()) return;  // Save As cancelled: keep working
        closingAllowed_ = true;
        app_.closing();
        QTimer::singleShot(0, this, &QWidget::close);
    });
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (closingAllowed_) {
        if (find_) find_->close();
        event->accept();
        return;
    }
    event->ignore();
    startExit();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (!runner_.busy() && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    if (dropMimeData(*event->mimeData())) event->acceptProposedAction();
}

bool MainWindow::dropMimeData(const QMimeData& mime) {
    if (runner_.busy()) return false;
    std::vector<std::string> paths;
    for (const QUrl& url : mime.urls())
        if (const QString path = url.toLocalFile(); !path.isEmpty()) paths.push_back(path.toStdString());
    if (paths.empty()) return false;
    app_.dropFiles(std::move(paths));
    return true;
}

void MainWindow::showFind() {
    if (find_) return;
    find_ = new FindDialog(findText_, this);
    connect(find_, &FindDialog::findNext, this, [this](const QString& text) {
        findText_ = text;
        runSearch();
    });
    find_->show();
}

void MainWindow::findNext() {
    if (find_) findText_ = find_->text();
    runSearch();
}

void MainWindow::runSearch() {
    // The find text is kept upper-cased, as the search leaves it.
    findText_ = QString::fromStdString(upperAscii(findText_.toStdString()));
    const std::string target = findText_.toStdString();
    constexpr std::size_t kCellText = 255;
    std::vector<int> matches;
    const auto& rows = doc_->members();
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::string_view key = rows.keyAt(r);
        if (key.size() != target.size() && !(key.size() > kCellText && target.size() == kCellText)) continue;
        // No copy per row: a million rows are compared in place.
        if (equalsUpperAscii(key.substr(0, kCellText), target)) matches.push_back(static_cast<int>(r));
    }
    list_->selectRows(matches);
}

}  // namespace tess::gui
