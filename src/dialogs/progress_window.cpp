#include "dialogs/progress_window.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <iterator>

#include "dialogs/dialog_support.h"

namespace tess::gui {

ProgressWindow::ProgressWindow(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Progress"));
    setModal(false);

    bar_ = new QProgressBar(this);
    setControlId(bar_, 101);
    bar_->setRange(0, 100);
    bar_->setValue(0);
    bar_->setTextVisible(false);

    item_ = new QLabel(this);
    setControlId(item_, 16000);
    // Long paths are shortened in the middle instead of widening the window.
    item_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    item_->setMinimumWidth(0);
    item_->setTextFormat(Qt::PlainText);

    percent_ = new QLabel(QStringLiteral("0 percent done"), this);
    setControlId(percent_, 16001);
    percent_->setTextFormat(Qt::PlainText);

    amounts_ = new QLabel(this);
    amounts_->setObjectName(QStringLiteral("amounts"));
    amounts_->setTextFormat(Qt::PlainText);

    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    setControlId(cancel_, 2);
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, &ProgressWindow::cancelRequested);

    auto* lines = new QVBoxLayout;
    lines->addWidget(percent_);
    lines->addWidget(amounts_);
    auto* bottom = new QHBoxLayout;
    bottom->addLayout(lines, 1);
    bottom->addWidget(cancel_, 0, Qt::AlignBottom);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(bar_);
    layout->addWidget(item_);
    layout->addLayout(bottom);

    resizeToDialogUnits(this, 253, 46);
}

void ProgressWindow::setItemText(const QString& text) {
    itemText_ = text;
    item_->setToolTip(text);
    showElidedItemText();
}

void ProgressWindow::setPercent(long long percent) {
    percent_->setText(QStringLiteral("%1 percent done").arg(percent));
    const int clamped = static_cast<int>(std::clamp(percent, 0LL, 100LL));
    if (bar_->value() != clamped) bar_->setValue(clamped);
}

void ProgressWindow::setAmounts(std::uint64_t done, std::uint64_t total) {
    if (done == 0 && total <= 1) {
        amounts_->clear();
        return;
    }
    // The rate is measured from the moment the total was known: a pre-scan
    // before it would make the first estimate far too long. A new total, or
    // counters going back, start a new stretch of work to measure.
    if (!amountsClock_.isValid() || total != amountsTotal_ || done < amountsLast_) {
        amountsClock_.start();
        amountsStart_ = done;
        amountsTotal_ = total;
    }
    amountsLast_ = done;
    const double elapsed = static_cast<double>(amountsClock_.nsecsElapsed()) / 1e9;
    amounts_->setText(amountsLine(done, total, secondsLeft(done, total, amountsStart_, elapsed)));
}

QString ProgressWindow::amountsText() const { return amounts_->text(); }

int ProgressWindow::currentPercent() const { return bar_->value(); }

QString ProgressWindow::percentText() const { return percent_->text(); }

void ProgressWindow::reject() {
    // Esc asks the job to stop; the owner closes the window when it has.
    emit cancelRequested();
}

void ProgressWindow::closeEvent(QCloseEvent* event) {
    if (event->spontaneous()) {
        // The title bar's close button: a cancel request, not a hidden window
        // with a job still running behind it.
        event->ignore();
        emit cancelRequested();
        return;
    }
    // The owner closing it when the job has ended.
    event->accept();
}

void ProgressWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    showElidedItemText();
}

void ProgressWindow::showElidedItemText() {
    const QFontMetrics metrics(item_->font());
    item_->setText(metrics.elidedText(itemText_, Qt::ElideMiddle, std::max(item_->width(), 1)));
}

namespace {
// No estimate before the work has run this long: the first moments (opening
// files, filling caches) say little about the rate.
constexpr double kEstimateAfterSeconds = 1.5;
}  // namespace

QString byteSizeText(std::uint64_t bytes) {
    if (bytes < 1000) return QStringLiteral("%1 %2").arg(bytes).arg(bytes == 1 ? "byte" : "bytes");
    static const char* const units[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(bytes) / 1000.0;
    std::size_t unit = 0;
    // Rounded as shown: 999.96 kB reads "1.0 MB", not "1000 kB".
    while (value >= 999.5 && unit + 1 < std::size(units)) {
        value /= 1000.0;
        ++unit;
    }
    const int decimals = value < 99.95 ? 1 : 0;
    return QStringLiteral("%1 %2").arg(QString::number(value, 'f', decimals), QLatin1String(units[unit]));
}

std::optional<double> secondsLeft(std::uint64_t done, std::uint64_t total, std::uint64_t startDone, double elapsed) {
    if (elapsed < kEstimateAfterSeconds || done <= startDone || done >= total) return std::nullopt;
    const double rate = static_cast<double>(done - startDone) / elapsed;
    return static_cast<double>(total - done) / rate;
}

QString timeLeftText(double seconds) {
    if (seconds < 10) return QStringLiteral("a few seconds left");
    const long long fives = std::llround(seconds / 5) * 5;
    if (fives < 60) return QStringLiteral("about %1 seconds left").arg(fives);
    const long long minutes = std::llround(seconds / 60);
    if (minutes < 60) return QStringLiteral("about %1 %2 left").arg(minutes).arg(minutes == 1 ? "minute" : "minutes");
    const long long hours = minutes / 60;
    const long long rest = minutes % 60;
    QString text = QStringLiteral("about %1 %2").arg(hours).arg(hours == 1 ? "hour" : "hours");
    if (rest > 0) text += QStringLiteral(" %1 %2").arg(rest).arg(rest == 1 ? "minute" : "minutes");
    return text + QStringLiteral(" left");
}

QString amountsLine(std::uint64_t done, std::uint64_t total, std::optional<double> left) {
    QString text = QStringLiteral("%1 of %2").arg(byteSizeText(done), byteSizeText(total));
    if (left) text += QStringLiteral(", ") + timeLeftText(*left);
    return text;
}

void centreOnScreen(QWidget* window) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->geometry();
    const QSize size = window->frameGeometry().size();
    window->move(area.x() + area.width() / 2 - size.width() / 2, area.y() + area.height() / 2 - size.height() / 2);
}

}  // namespace tess::gui
