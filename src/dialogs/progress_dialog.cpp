/*
 * Shows a running job's progress in a modeless window: a 0..100 bar, the current item shortened in
 * the middle to the label's width, a "percent done" line and a Cancel button. The owner feeds it
 * through setItemText() and setPercent(). The full item text is kept in itemText_ so that each
 * resize can shorten it again from the whole. Cancel, Esc and the title bar's close button never
 * close the window; each emits cancelRequested(), and only a close that the program itself makes
 * is accepted.
 */
#include "dialogs/progress_dialog.h"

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

#include "dialogs/dialog_support.h"

namespace tess::gui {

TProgressDlgClient::TProgressDlgClient(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Progress"));
    // Modeless, so show() returns at once and the job's owner keeps running while it is up.
    setModal(false);

    bar_ = new QProgressBar(this);
    setControlId(bar_, 101);
    bar_->setRange(0, 100);
    bar_->setValue(0);
    // The number is shown by the label below the bar, not on the bar.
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

    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    setControlId(cancel_, 2);
    // Not auto-default, so Return in the window does not press Cancel.
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, &TProgressDlgClient::cancelRequested);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(percent_, 1);
    bottom->addWidget(cancel_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(bar_);
    layout->addWidget(item_);
    layout->addLayout(bottom);

    resizeToDialogUnits(this, 253, 46);
}

void TProgressDlgClient::setItemText(const QString& text) {
    // The label holds only the shortened copy; the full text is kept here for the next resize, and
    // the tooltip shows it whole.
    itemText_ = text;
    item_->setToolTip(text);
    showElidedItemText();
}

void TProgressDlgClient::setPercent(long long percent) {
    // The label shows the value as passed: 150 reads "150 percent done" while the bar stops at
    // 100, and -5 leaves the bar at 0.
    percent_->setText(QStringLiteral("%1 percent done").arg(percent));
    const int clamped = static_cast<int>(std::clamp(percent, 0LL, 100LL));
    if (bar_->value() != clamped) bar_->setValue(clamped);
}

int TProgressDlgClient::currentPercent() const { return bar_->value(); }

QString TProgressDlgClient::percentText() const { return percent_->text(); }

void TProgressDlgClient::reject() {
    // Esc asks the job to stop; the owner closes the window when it has.
    emit cancelRequested();
}

void TProgressDlgClient::closeEvent(QCloseEvent* event) {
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

void TProgressDlgClient::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    showElidedItemText();
}

void TProgressDlgClient::showElidedItemText() {
    const QFontMetrics metrics(item_->font());
    // At least 1 pixel wide, because the label can be 0 wide before its first layout.
    item_->setText(metrics.elidedText(itemText_, Qt::ElideMiddle, std::max(item_->width(), 1)));
}

void centreOnScreen(QWidget* window) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // With no primary screen the window stays where it is.
    if (!screen) return;
    const QRect area = screen->geometry();
    const QSize size = window->frameGeometry().size();
    // For example, a 1920x1080 screen at (0,0) and a 400x120 frame give move(960 - 200, 540 - 60),
    // that is (760, 480).
    window->move(area.x() + area.width() / 2 - size.width() / 2, area.y() + area.height() / 2 - size.height() / 2);
}

}  // namespace tess::gui
