#pragma once
// TEMPORARY: a plain progress window with the API of the dialogs branch's
// TProgressDlgClient, so the program runs before that branch is merged; this
// folder is deleted at the merge.
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

class TProgressDlgClient : public QDialog {
    Q_OBJECT
public:
    explicit TProgressDlgClient(QWidget* parent = nullptr) : QDialog(parent) {
        setWindowTitle(QStringLiteral("Progress"));
        auto* layout = new QVBoxLayout(this);
        bar_ = new QProgressBar(this);
        bar_->setRange(0, 100);
        bar_->setValue(0);
        item_ = new QLabel(this);
        item_->setMinimumWidth(360);
        percent_ = new QLabel(this);
        auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
        layout->addWidget(bar_);
        layout->addWidget(item_);
        layout->addWidget(percent_);
        layout->addWidget(cancel, 0, Qt::AlignRight);
        connect(cancel, &QPushButton::clicked, this, &TProgressDlgClient::cancelRequested);
    }
    void setItemText(const QString& text) { item_->setText(text); }
    void setPercent(long long percent) {
        percent_->setText(QStringLiteral("%1 percent done").arg(percent));
        bar_->setValue(static_cast<int>(percent < 0 ? 0 : percent > 100 ? 100 : percent));
    }

signals:
    void cancelRequested();

private:
    QProgressBar* bar_;
    QLabel* item_;
    QLabel* percent_;
};
