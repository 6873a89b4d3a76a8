#pragma once
// The Add Files and Extract dialogs. Both take their folder from the desktop's
// folder chooser, which opens by itself when the dialog runs and again on
// "Select System Folder"; the folder edit only shows the choice.
#include <QDialog>
#include <QFileDialog>
#include <QString>
#include <functional>
#include <string>

#include "archive/user_interface.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace tess::gui {

// Asks for an existing folder; an empty result means cancelled. Replaceable
// so tests can answer it.
using FolderChooser = std::function<QString(QWidget* parent, const QString& title, const QString& start)>;
// Qt's folder chooser (the desktop's own where it offers one).
QString chooseExistingFolder(QWidget* parent, const QString& title, const QString& start);
// The same chooser where a folder that does not exist yet may be typed (a
// name or a path): accepting creates it, with any folders above it that are
// missing. Where a destination is chosen.
QString chooseOrCreateFolder(QWidget* parent, const QString& title, const QString& start);

// The dialog behind chooseOrCreateFolder().
class NewFolderChooser : public QFileDialog {
    Q_OBJECT
public:
    NewFolderChooser(QWidget* parent, const QString& title, const QString& start);
    // Creates the chosen folder when it is missing; stays open, having said
    // why, when it cannot be created.
    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Qt's own chooser greys its button while the typed folder does not
    // exist; here it may be pressed whenever a name is typed.
    QPushButton* chooseButton_ = nullptr;
    QLineEdit* nameEdit_ = nullptr;
};

inline constexpr const char* kAddFolderTitle = "Select a folder to add:";
// The Extract dialog shares the Add Files dialog's folder chooser, title and all.
inline constexpr const char* kExtractFolderTitle = kAddFolderTitle;
inline constexpr const char* kInvalidFolder = "Invalid Folder";

// The record's form of a chosen folder: the path with one trailing separator
// (a root such as "/" keeps its own). Empty when `chosen` is not an existing
// folder.
std::string folderRecordText(const QString& chosen);

// The folder row and the chooser both dialogs share.
class FolderField : public QObject {
    Q_OBJECT
public:
    FolderField(QDialog* dialog, QLineEdit* edit, QString title, std::string& target, FolderChooser chooser);
    // Runs the chooser and writes the edit and the record's folder at once.
    void choose();

private:
    QDialog* dialog_;
    QLineEdit* edit_;
    QString title_;
    std::string& target_;
    FolderChooser chooser_;
};

class AddFilesDialog : public QDialog {
    Q_OBJECT
public:
    explicit AddFilesDialog(AddFilesRecord& record, QWidget* parent = nullptr,
                            FolderChooser chooser = chooseExistingFolder);

    // Opens the folder chooser before the dialog itself appears.
    int exec() override;
    void accept() override;
    // "Select System Folder".
    void chooseFolder() { folder_->choose(); }

    [[nodiscard]] QLineEdit* folderEdit() const { return folderEdit_; }
    [[nodiscard]] QLineEdit* maskEdit() const { return maskEdit_; }
    [[nodiscard]] QCheckBox* recurseBox() const { return recurse_; }
    [[nodiscard]] QCheckBox* saveFolderInfoBox() const { return saveFolderInfo_; }
    [[nodiscard]] QPushButton* selectFolderButton() const { return select_; }

private:
    AddFilesRecord& record_;
    FolderField* folder_ = nullptr;
    QLineEdit* folderEdit_ = nullptr;
    QLineEdit* maskEdit_ = nullptr;
    QCheckBox* recurse_ = nullptr;
    QCheckBox* saveFolderInfo_ = nullptr;
    QPushButton* select_ = nullptr;
};

class ExtractDialog : public QDialog {
    Q_OBJECT
public:
    explicit ExtractDialog(ExtractRecord& record, QWidget* parent = nullptr,
                           FolderChooser chooser = chooseOrCreateFolder);

    int exec() override;
    void accept() override;
    void chooseFolder() { folder_->choose(); }

    [[nodiscard]] QLineEdit* folderEdit() const { return folderEdit_; }
    [[nodiscard]] QCheckBox* useFolderNamesBox() const { return useFolderNames_; }
    [[nodiscard]] QCheckBox* overwriteBox() const { return overwrite_; }
    [[nodiscard]] QPushButton* selectFolderButton() const { return select_; }

private:
    ExtractRecord& record_;
    FolderField* folder_ = nullptr;
    QLineEdit* folderEdit_ = nullptr;
    QCheckBox* useFolderNames_ = nullptr;
    QCheckBox* overwrite_ = nullptr;
    QPushButton* select_ = nullptr;
};

}  // namespace tess::gui
