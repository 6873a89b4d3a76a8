#pragma once
// The progress window of a running job: what is being done, how far it is,
// and a Cancel button. It is modeless; the job's owner creates, updates and
// destroys it.
#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tess::gui {

class TProgressDlgClient : public QDialog {
    Q_OBJECT
public:
    explicit TProgressDlgClient(QWidget* parent = nullptr);

    void setItemText(const QString& text);
    // Shows "<percent> percent done" with the value as given and moves the bar
    // to the value clamped to 0..100.
    void setPercent(long long percent);
    // The bar's value, 0..100.
    [[nodiscard]] int currentPercent() const;

    [[nodiscard]] QString itemText() const { return itemText_; }
    [[nodiscard]] QString percentText() const;
    [[nodiscard]] QProgressBar* bar() const { return bar_; }
    [[nodiscard]] QPushButton* cancelButton() const { return cancel_; }

signals:
    // Cancel, Esc or the window's close button. The window stays open until
    // its owner closes it when the job has ended.
    void cancelRequested();

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showElidedItemText();

    QString itemText_;
    QLabel* item_ = nullptr;
    QLabel* percent_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

// Moves a top-level window to the middle of the primary screen, keeping its
// size: (screen - window) / 2 in each direction.
void centreOnScreen(QWidget* window);

}  // namespace tess::gui
