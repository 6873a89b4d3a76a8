/*
 * Two modal one-line prompts and the Save As flow. SecretPromptDialog shows a masked edit bound to
 * the caller's SecretString, which it writes only on OK, and it wipes the edit's text when
 * destroyed. LinePromptDialog is a plain edit, also written back only on OK, that opens with only
 * part of its text selected. completeSaveAsPath() turns a chooser's answer into an absolute path
 * ending in ".kxa". runSaveAsDialog() loops over the chooser until it gets an answer it can accept
 * or the user cancels.
 */
#include "dialogs/prompt_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "dialogs/dialog_support.h"

namespace tess::gui {

SecretPromptDialog::SecretPromptDialog(const QString& caption, const QString& prompt, SecretString& text,
                                       std::size_t maxLength, QWidget* parent)
    : QDialog(parent), text_(text) {
    setWindowTitle(caption);

    auto* label = new QLabel(prompt, this);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    edit_ = new QLineEdit(this);
    edit_->setEchoMode(QLineEdit::Password);
    // The same maxLength goes to the edit's own character limit and to the validator, so input is
    // held to both.
    edit_->setMaxLength(static_cast<int>(maxLength));
    edit_->setValidator(new Utf8LengthValidator(maxLength, edit_));
    // Opens with the caller's current value, so a key already set shows as dots and can be kept by
    // pressing OK.
    edit_->setText(toQString(text));
    label->setBuddy(edit_);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(ok);
    buttonRow->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(edit_);
    layout->addStretch(1);
    layout->addLayout(buttonRow);

    edit_->setFocus();
    resizeToDialogUnits(this, 200, 60);
}

SecretPromptDialog::~SecretPromptDialog() {
    // Runs on OK and on Cancel alike; after an OK, text_ already holds its own converted copy from
    // accept().
    wipeText(edit_->text());
    edit_->clear();
}

void SecretPromptDialog::accept() {
    // Only OK writes back; Cancel leaves the caller's value exactly as it was passed in.
    text_ = toSecret(edit_->text());
    QDialog::accept();
}

LinePromptDialog::LinePromptDialog(const QString& caption, const QString& prompt, QString& text, int selected,
                                   QWidget* parent)
    : QDialog(parent), text_(text) {
    setWindowTitle(caption);

    auto* label = new QLabel(prompt, this);
    label->setTextFormat(Qt::PlainText);
    edit_ = new QLineEdit(text, this);
    edit_->setMinimumWidth(dluX(edit_->font(), 160));
    label->setBuddy(edit_);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(ok);
    buttonRow->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(edit_);
    layout->addStretch(1);
    layout->addLayout(buttonRow);

    // Typing replaces the selected part only: for a file name, the name and
    // not its extension.
    const int length = static_cast<int>(text.size());
    // With "report.txt" and selected 6, "report" is selected; 20 is clamped to the length, 10, and
    // any negative value selects everything.
    edit_->setSelection(0, selected < 0 ? length : std::min(selected, length));
    edit_->setFocus();
}

void LinePromptDialog::accept() {
    text_ = edit_->text();
    QDialog::accept();
}

QString completeSaveAsPath(const QString& chosen) {
    // An empty answer stays empty instead of being made absolute.
    if (chosen.isEmpty()) return {};
    QString path = QFileInfo(chosen).absoluteFilePath();
    // "/home/a/backup" becomes "/home/a/backup.kxa"; "/home/a/backup.old" keeps its own extension.
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".kxa");
    return path;
}

bool runSaveAsDialog(QWidget* parent, std::string& path) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QString::fromLatin1(kArchiveFilter));
    dialog.setDefaultSuffix(QStringLiteral("kxa"));
    const QFileInfo proposal(toQString(path));
    // When the proposal's folder exists, the chooser opens there with the proposed name filled in.
    if (!path.empty() && proposal.absoluteDir().exists()) {
        dialog.setDirectory(proposal.absolutePath());
        dialog.selectFile(proposal.fileName());
    } else {
        // The process works in the temporary directory; start somewhere the
        // user knows instead.
        dialog.setDirectory(QDir::homePath());
        // The folder is missing, so only the proposed name is kept.
        if (!path.empty()) dialog.selectFile(proposal.fileName());
    }
    for (;;) {
        // Cancel or an empty selection returns false and leaves path unchanged.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
        const QString chosen = dialog.selectedFiles().constFirst();
        const QString complete = completeSaveAsPath(chosen);
        // A chooser that ignored the default extension has not asked about
        // replacing the name we complete it to.
        if (complete != QFileInfo(chosen).absoluteFilePath() && QFileInfo::exists(complete)) {
            const auto answer = QMessageBox::question(parent, dialog.windowTitle(),
                                                      QStringLiteral("%1 already exists.\nDo you want to replace it?")
                                                          .arg(QDir::toNativeSeparators(complete)),
                                                      QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
            // No reopens the same chooser, with its settings intact, instead of giving up.
            if (answer != QMessageBox::Yes) continue;
        }
        // path is written only here, on success.
        path = toStdString(complete);
        return true;
    }
}

}  // namespace tess::gui
