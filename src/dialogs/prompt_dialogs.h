#pragma once
// The one-line masked prompt of the lock and unlock keys, and the Save As
// dialog of a new archive.
#include <QDialog>
#include <QString>
#include <cstddef>
#include <string>

#include "platform/secret.h"

class QLineEdit;

namespace tess::gui {

class SecretPromptDialog : public QDialog {
    Q_OBJECT
public:
    // Opens with `text` in the edit; accept() writes the edit back into it.
    SecretPromptDialog(const QString& caption, const QString& prompt, SecretString& text, std::size_t maxLength,
                       QWidget* parent = nullptr);
    ~SecretPromptDialog() override;

    void accept() override;
    [[nodiscard]] QLineEdit* edit() const { return edit_; }

private:
    SecretString& text_;
    QLineEdit* edit_ = nullptr;
};

// A one-line plain text prompt (Rename File). Opens with `text` in the edit
// and its first `selected` characters selected (all of them when negative);
// accept() writes the edit back into it.
class LinePromptDialog : public QDialog {
    Q_OBJECT
public:
    LinePromptDialog(const QString& caption, const QString& prompt, QString& text, int selected,
                     QWidget* parent = nullptr);

    void accept() override;
    [[nodiscard]] QLineEdit* edit() const { return edit_; }

private:
    QString& text_;
    QLineEdit* edit_ = nullptr;
};

inline constexpr const char* kArchiveFilter = "Tessarine Files (*.kxa)";

// What the Save As dialog's answer becomes: an absolute path, with ".kxa"
// added when the name has no extension.
QString completeSaveAsPath(const QString& chosen);

// Runs the Save As dialog. `path` holds the proposal on entry and the
// absolute chosen path on OK.
bool runSaveAsDialog(QWidget* parent, std::string& path);

}  // namespace tess::gui
