#pragma once
// TEMPORARY: declaration of the help window the help branch provides; this
// folder is deleted when that branch is merged.
class QApplication;
class QWidget;

namespace tess::gui {

class HelpSystem {
public:
    static HelpSystem& instance();
    void install(QApplication&);
    void showContents(QWidget*);
    void showUsingHelp(QWidget*);
    void showTopic(int helpId, QWidget*);
    void enterContextMode();
    void close();
};

}  // namespace tess::gui
