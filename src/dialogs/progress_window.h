#pragma once
// The progress window of a running job: what is being done, how far it is,
// and a Cancel button. It is modeless; the job's owner creates, updates and
// destroys it.
#include <QDialog>
#include <QElapsedTimer>
#include <cstdint>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tess::gui {

class ProgressWindow : public QDialog {
    Q_OBJECT
public:
    explicit ProgressWindow(QWidget* parent = nullptr);

    void setItemText(const QString& text);
    // Shows "<percent> percent done" with the value as given and moves the bar
    // to the value clamped to 0..100.
    void setPercent(long long percent);
    // The bar's value, 0..100.
    [[nodiscard]] int currentPercent() const;
    // The bytes done of the total, with an estimate of the time left once the
    // work has run long enough to tell. A total of 1 with nothing done means
    // the total is not known yet: the line stays empty.
    void setAmounts(std::uint64_t done, std::uint64_t total);
    [[nodiscard]] QString amountsText() const;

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
    QLabel* amounts_ = nullptr;
    QElapsedTimer amountsClock_;  // runs from the first known total
    std::uint64_t amountsStart_ = 0;
    std::uint64_t amountsTotal_ = 0;
    std::uint64_t amountsLast_ = 0;
    QProgressBar* bar_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

// "512 bytes", "12.4 MB", "400 MB", "1.5 GB": decimal units, three figures at most.
QString byteSizeText(std::uint64_t bytes);
// Seconds left at the rate seen since `startDone` bytes were done `elapsed`
// seconds ago; none in the first stretch of the work, before anything moved,
// or once everything is done.
std::optional<double> secondsLeft(std::uint64_t done, std::uint64_t total, std::uint64_t startDone, double elapsed);
// "a few seconds left", "about 20 seconds left", "about 3 minutes left",
// "about 1 hour 20 minutes left".
QString timeLeftText(double seconds);
// "12.4 MB of 400 MB", with ", about 20 seconds left" when there is an estimate.
QString amountsLine(std::uint64_t done, std::uint64_t total, std::optional<double> left);

// Moves a top-level window to the middle of the primary screen, keeping its
// size: (screen - window) / 2 in each direction.
void centreOnScreen(QWidget* window);

}  // namespace tess::gui
