#pragma once
// The results window: the report lines of a finished operation, read-only.
#include <QDialog>
#include <string_view>

class QPlainTextEdit;

namespace tess::gui {

class ResultsWindow : public QDialog {
    Q_OBJECT
public:
    // Keeps its own copy of the report, whose lines end in "\r\n".
    explicit ResultsWindow(std::string_view report, QWidget* parent = nullptr);

    [[nodiscard]] QPlainTextEdit* textBox() const { return text_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPlainTextEdit* text_ = nullptr;
};

// The report as display lines: "\r\n" (and a lone "\r") become line breaks.
QString reportToDisplayText(std::string_view report);

}  // namespace tess::gui
