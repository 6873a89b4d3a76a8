/*
 * Builds the Add Files and Extract dialogs around a shared FolderField. FolderField runs a
 * replaceable chooser, brings the result into the record's trailing-separator form, and writes
 * both the read-only edit and the record string it is bound to. Each dialog's exec runs the
 * chooser first, while the dialog is still hidden, and only then shows the dialog. The folder
 * therefore reaches the record when it is chosen, whereas accept copies only the remaining
 * controls. NewFolderChooser, the default chooser for Extract, is a QFileDialog that keeps its
 * choose button usable for typed names and creates missing folders when accepted.
 */
#include "dialogs/folder_dialogs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <filesystem>
#include <system_error>
#include <utility>

#include "dialogs/dialog_support.h"
#include "dialogs/help.h"

namespace tess::gui {

namespace {

// Limits both the folder edit and the Add Files mask edit to this many characters.
constexpr int kFolderFieldLimit = 512;

QLineEdit* makeFolderEdit(QWidget* parent, int id) {
    auto* edit = new QLineEdit(parent);
    setControlId(edit, id);
    edit->setMaxLength(kFolderFieldLimit);
    // Only the chooser sets the folder; typing here would change nothing.
    edit->setReadOnly(true);
    // At least 150 horizontal dialog units wide, so a long path stays readable.
    edit->setMinimumWidth(dluX(edit->font(), 150));
    return edit;
}

QCheckBox* makeCheck(QWidget* parent, int id, const char* text) {
    auto* check = new QCheckBox(QString::fromLatin1(text), parent);
    setControlId(check, id);
    return check;
}

QPushButton* makeSelectButton(QWidget* parent, int id) {
    auto* button = new QPushButton(QStringLiteral("Select System Folder"), parent);
    setControlId(button, id);
    // Not auto-default, so giving this button focus does not take the default role away from OK.
    button->setAutoDefault(false);
    return button;
}

QString startFolder(const std::string& recorded) {
    const QString last = toQString(recorded);
    // Falls back to the home folder when no folder is recorded or the recorded one is no longer a
    // directory. QFileInfo accepts the record's trailing separator.
    return !last.isEmpty() && QFileInfo(last).isDir() ? last : QDir::homePath();
}

}  // namespace

QString chooseExistingFolder(QWidget* parent, const QString& title, const QString& start) {
    // ShowDirsOnly lists folders only. A cancelled dialog returns an empty string, which callers
    // treat as Cancel.
    return QFileDialog::getExistingDirectory(parent, title, start, QFileDialog::ShowDirsOnly);
}

NewFolderChooser::NewFolderChooser(QWidget* parent, const QString& title, const QString& start)
    : QFileDialog(parent, title, start) {
    // Directory mode lets the dialog return a folder path, including one that is typed.
    setFileMode(QFileDialog::Directory);
    setOption(QFileDialog::ShowDirsOnly, true);
    // Only Qt's own chooser has these; the desktop's takes care of itself.
    auto* buttons = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    nameEdit_ = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    // These children exist only in Qt's own widget dialog. When they are missing, chooseButton_
    // stays null, no filter is installed, and the dialog behaves as usual. chooseButton_ is only
    // set when nameEdit_ was also found, so the filter can rely on both.
    if (buttons && nameEdit_) chooseButton_ = buttons->button(QDialogButtonBox::Open);
    if (chooseButton_) chooseButton_->installEventFilter(this);
}

bool NewFolderChooser::eventFilter(QObject* watched, QEvent* event) {
    // When Qt greys the button while the name field holds non-blank text, the button is re-enabled
    // from a zero-delay timer. That runs after the current event has been handled, so Qt's own
    // enabled-state update is not undone by it.
    if (watched == chooseButton_ && event->type() == QEvent::EnabledChange && !chooseButton_->isEnabled() &&
        !nameEdit_->text().trimmed().isEmpty())
        QTimer::singleShot(0, chooseButton_, [button = chooseButton_] { button->setEnabled(true); });
    // Never consumes the event; it only reacts to it.
    return QFileDialog::eventFilter(watched, event);
}

void NewFolderChooser::accept() {
    const QStringList chosen = selectedFiles();
    // Only the first selected path is considered. An empty selection goes straight to the normal
    // accept.
    if (!chosen.isEmpty() && !chosen.constFirst().isEmpty()) {
        const std::filesystem::path folder = toStdString(chosen.constFirst());
        std::error_code ec;
        if (!std::filesystem::is_directory(folder, ec)) {
            // Creates every missing level. Example: choosing /data/a/b when /data/a does not exist
            // creates both a and b.
            std::filesystem::create_directories(folder, ec);
            if (ec) {
                QMessageBox::warning(
                    this, windowTitle(),
                    QStringLiteral("The folder \"%1\" could not be created: %2.")
                        .arg(QDir::toNativeSeparators(chosen.constFirst()), QString::fromStdString(ec.message())));
                // Returning without the base accept keeps the dialog open with the user's entry
                // intact after the warning.
                return;
            }
        }
    }
    QFileDialog::accept();
}

QString chooseOrCreateFolder(QWidget* parent, const QString& title, const QString& start) {
    NewFolderChooser dialog(parent, title, start);
    // A cancelled dialog or an empty selection gives an empty string, which FolderField handles as
    // Cancel.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().constFirst();
}

std::string folderRecordText(const QString& chosen) {
    if (chosen.isEmpty()) return {};
    const QFileInfo info(chosen);
    if (!info.isDir()) return {};
    // Relative input is resolved against the current directory, and cleanPath removes ".." and
    // uses '/'. Example: "/home/u/docs/../pics" becomes "/home/u/pics/". "/" already ends in '/',
    // so it gets no second separator.
    std::string text = toStdString(QDir::cleanPath(info.absoluteFilePath()));
    if (text.empty() || text.back() != '/') text.push_back('/');
    return text;
}

FolderField::FolderField(QDialog* dialog, QLineEdit* edit, QString title, std::string& target, FolderChooser chooser)
    : QObject(dialog),
      dialog_(dialog),
      edit_(edit),
      title_(std::move(title)),
      target_(target),
      chooser_(std::move(chooser)) {}

void FolderField::choose() {
    // Before the dialog is on screen the chooser belongs to the dialog's owner.
    QWidget* owner = dialog_->isVisible() ? dialog_ : dialog_->parentWidget();
    // The chooser opens at the recorded folder, or at the home folder when there is none.
    const QString chosen = chooser_(owner, title_, startFolder(target_));
    // The record is overwritten on every run. A cancelled chooser gives an empty folder, and the
    // edit then reads "Invalid Folder".
    target_ = folderRecordText(chosen);
    edit_->clear();
    // The edit shows native separators without the trailing one. Example: the record holds
    // "C:/Data/" and the edit shows "C:\Data".
    edit_->setText(target_.empty() ? QString::fromLatin1(kInvalidFolder)
                                   : QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(chosen).absoluteFilePath())));
}

AddFilesDialog::AddFilesDialog(AddFilesRecord& record, QWidget* parent, FolderChooser chooser)
    : QDialog(parent), record_(record) {
    setWindowTitle(QStringLiteral("Add Files"));
    // The Help button reads this id from the dialog when it is clicked.
    setHelpId(this, ControlHelp::AddFilesDialog);

    // The control numbers let findControl and tests reach each widget, for example as
    // "control102".
    folderEdit_ = makeFolderEdit(this, 102);
    setHelpId(folderEdit_, ControlHelp::AddDirectoryName);
    select_ = makeSelectButton(this, 106);
    setHelpId(select_, ControlHelp::AddSelectFolder);
    maskEdit_ = new QLineEdit(QStringLiteral("*.*"), this);
    setControlId(maskEdit_, 103);
    setHelpId(maskEdit_, ControlHelp::AddFileMask);
    maskEdit_->setMaxLength(kFolderFieldLimit);
    auto* options = new QGroupBox(QStringLiteral("Options"), this);
    setControlId(options, 108);
    recurse_ = makeCheck(options, 104, "Recurse Folders");
    setHelpId(recurse_, ControlHelp::AddRecurseFolders);
    saveFolderInfo_ = makeCheck(options, 107, "Save Folder Info");
    setHelpId(saveFolderInfo_, ControlHelp::AddSaveFolderInfo);
    const DialogButtons buttons = makeDialogButtons(this, QStringLiteral("Ok"));
    // Binds the chooser to record_.directory, so choosing writes the record immediately, before
    // OK.
    folder_ =
        new FolderField(this, folderEdit_, QString::fromLatin1(kAddFolderTitle), record_.directory, std::move(chooser));
    // "Select System Folder" runs the same chooser again, now parented to the visible dialog.
    connect(select_, &QPushButton::clicked, folder_, &FolderField::choose);

    auto* folderLabel = new QLabel(QStringLiteral("Directory Name"), this);
    folderLabel->setBuddy(folderEdit_);
    auto* maskLabel = new QLabel(QStringLiteral("File Mask"), this);
    maskLabel->setBuddy(maskEdit_);

    auto* optionsLayout = new QHBoxLayout(options);
    optionsLayout->addWidget(recurse_);
    optionsLayout->addWidget(saveFolderInfo_);
    optionsLayout->addStretch(1);

    auto* grid = new QGridLayout;
    grid->addWidget(folderLabel, 0, 0);
    grid->addWidget(folderEdit_, 0, 1);
    grid->addWidget(select_, 0, 2);
    grid->addWidget(maskLabel, 1, 0);
    grid->addWidget(maskEdit_, 1, 1);
    // The options group spans all three columns. Column 1 stretches, so the edits take up any
    // extra width.
    grid->addWidget(options, 2, 0, 1, 3);
    grid->setColumnStretch(1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addStretch(1);
    layout->addLayout(buttonRow(buttons));

    setTabOrder(folderEdit_, select_);
    setTabOrder(select_, maskEdit_);
    setTabOrder(maskEdit_, recurse_);
    setTabOrder(recurse_, saveFolderInfo_);
    setTabOrder(saveFolderInfo_, buttons.ok);
    setTabOrder(buttons.ok, buttons.cancel);
    setTabOrder(buttons.cancel, buttons.help);
    // Focus starts on the mask, since the folder has already been chosen before the dialog
    // appears.
    maskEdit_->setFocus();

    // Nominally 302 by 120 dialog units, or larger when the contents need more room.
    resizeToDialogUnits(this, 302, 120);
}

int AddFilesDialog::exec() {
    // The dialog is still hidden here, so the chooser is parented to the dialog's owner.
    folder_->choose();
    return QDialog::exec();
}

void AddFilesDialog::accept() {
    // The folder is not copied here because the chooser already wrote it. The check boxes are
    // stored as 1 or 0.
    record_.mask = toStdString(maskEdit_->text());
    record_.recurse = recurse_->isChecked() ? 1 : 0;
    record_.saveFolderInfo = saveFolderInfo_->isChecked() ? 1 : 0;
    QDialog::accept();
}

ExtractDialog::ExtractDialog(ExtractRecord& record, QWidget* parent, FolderChooser chooser)
    : QDialog(parent), record_(record) {
    setWindowTitle(QStringLiteral("Extract to directory"));
    setHelpId(this, ControlHelp::ExtractDialog);

    folderEdit_ = makeFolderEdit(this, 102);
    setHelpId(folderEdit_, ControlHelp::ExtractPath);
    select_ = makeSelectButton(this, 107);
    setHelpId(select_, ControlHelp::ExtractSelectFolder);
    auto* options = new QGroupBox(QStringLiteral("Options"), this);
    setControlId(options, 105);
    useFolderNames_ = makeCheck(options, 103, "Use folder names");
    setHelpId(useFolderNames_, ControlHelp::ExtractUseFolderNames);
    overwrite_ = makeCheck(options, 104, "Overwrite existing files");
    setHelpId(overwrite_, ControlHelp::ExtractOverwrite);
    const DialogButtons buttons = makeDialogButtons(this);
    folder_ = new FolderField(this, folderEdit_, QString::fromLatin1(kExtractFolderTitle), record_.folder,
                              std::move(chooser));
    connect(select_, &QPushButton::clicked, folder_, &FolderField::choose);

    auto* folderLabel = new QLabel(QStringLiteral("Path"), this);
    folderLabel->setBuddy(folderEdit_);

    auto* optionsLayout = new QHBoxLayout(options);
    optionsLayout->addWidget(useFolderNames_);
    optionsLayout->addWidget(overwrite_);
    optionsLayout->addStretch(1);

    auto* grid = new QGridLayout;
    grid->addWidget(folderLabel, 0, 0);
    grid->addWidget(folderEdit_, 0, 1);
    grid->addWidget(select_, 0, 2);
    grid->addWidget(options, 1, 0, 1, 3);
    grid->setColumnStretch(1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addStretch(1);
    layout->addLayout(buttonRow(buttons));

    setTabOrder(folderEdit_, select_);
    setTabOrder(select_, useFolderNames_);
    setTabOrder(useFolderNames_, overwrite_);
    setTabOrder(overwrite_, buttons.ok);
    setTabOrder(buttons.ok, buttons.cancel);
    setTabOrder(buttons.cancel, buttons.help);
    // Focus starts on OK, so Enter accepts the chosen folder at once.
    buttons.ok->setFocus();

    // Nominally 259 by 107 dialog units, or larger when the contents need more room.
    resizeToDialogUnits(this, 259, 107);
}

int ExtractDialog::exec() {
    folder_->choose();
    return QDialog::exec();
}

void ExtractDialog::accept() {
    // Only the two options are copied; the chooser has already set the folder.
    record_.useFolderNames = useFolderNames_->isChecked() ? 1 : 0;
    record_.overwrite = overwrite_->isChecked() ? 1 : 0;
    QDialog::accept();
}

}  // namespace tess::gui
