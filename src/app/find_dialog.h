#pragma once
// The modeless Find dialog: one line of text and Find Next. The search itself
// belongs to the main window; this only hands it the text.
#include <QDialog>

class QLineEdit;

namespace tess::gui {

class FindDialog : public QDialog {
    Q_OBJECT
public:
    // The find-what buffer holds 80 characters and its terminator.
    static constexpr int kMaxText = 80;

    FindDialog(const QString& text, QWidget* parent);
    [[nodiscard]] QString text() const;
    QLineEdit* edit() const { return edit_; }

signals:
    void findNext(const QString& text);

private:
    QLineEdit* edit_;
};

}  // namespace tess::gui
