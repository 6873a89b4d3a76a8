#pragma once
// The program's help: an HTML document compiled into the program, shown in
// one help window the program owns, and the F1 / Shift+F1 keys that open it
// at the topic of whatever the user is pointing at.
//
// Widgets and QActions name their topic with the dynamic property "helpId"
// (an int). On actions it is a command id, on dialog controls a dialog help
// id; the two number ranges overlap (2001, 2002 and 2009 are both a Help menu
// command and a dialog choice), so every lookup says which kind it means.
#include <QPointer>
#include <QRect>
#include <QString>
#include <QUrl>

#include "dialogs/dialog_support.h"

class QApplication;
class QWidget;

namespace tess::gui {

class HelpWindow;
class HelpEventFilter;

// Help ids of the dialogs whose controls carry no fixed id elsewhere: one for
// each dialog as a whole (its Help button) and one per control.
namespace help_id {
inline constexpr int kConfigurationDialog = 2016;
inline constexpr int kPasswordDialog = 2017;
inline constexpr int kAddFilesDialog = 2020;
inline constexpr int kAddDirectoryName = 2021;
inline constexpr int kAddFileMask = 2022;
inline constexpr int kAddRecurseFolders = 2023;
inline constexpr int kAddSaveFolderInfo = 2024;
inline constexpr int kAddSelectFolder = 2025;
inline constexpr int kExtractDialog = 2030;
inline constexpr int kExtractPath = 2031;
inline constexpr int kExtractUseFolderNames = 2032;
inline constexpr int kExtractOverwrite = 2033;
inline constexpr int kExtractSelectFolder = 2034;
}  // namespace help_id

// Where the help window goes: `wanted` made small enough for `available` (a
// screen's free area) with room for a window frame, centred in it.
QRect helpWindowGeometry(const QSize& wanted, const QRect& available);

// Which number range a help id belongs to.
enum class HelpSource {
    Command,  // a menu, toolbar or accelerator command id
    Control,  // a dialog control or dialog help id
};

class HelpSystem {
public:
    static HelpSystem& instance();

    // Adds the application event filter that turns F1, Shift+F1 and Esc into
    // help requests. Calling it again for the same application does nothing.
    void install(QApplication& app);

    void showContents(QWidget* parent);
    void showUsingHelp(QWidget* parent);
    // The topic of a help id; a missing topic shows the contents. The id's
    // kind is taken from `parent`: inside a dialog it is a control id,
    // anywhere else a command id.
    void showTopic(int helpId, QWidget* parent);
    void showTopic(int helpId, QWidget* parent, HelpSource source);

    // Context mode: the What's-This cursor until the next click on a widget
    // or action (which shows that topic instead of doing anything) or Esc.
    void enterContextMode();
    void leaveContextMode();
    [[nodiscard]] bool inContextMode() const;

    // Closes and destroys the help window, if it was opened.
    void close();

    // The page (a "qrc:/help/..." URL, possibly with a fragment) for a help
    // id, or an empty URL when the document has no topic for it.
    [[nodiscard]] static QUrl topicUrl(int helpId, HelpSource source);
    [[nodiscard]] static QUrl contentsUrl();
    [[nodiscard]] static QUrl usingHelpUrl();

    // The help window while it exists (for tests and for placing dialogs).
    [[nodiscard]] QWidget* window() const;
    // The page the help window shows now; empty when there is no window.
    [[nodiscard]] QUrl currentUrl() const;

    HelpSystem(const HelpSystem&) = delete;
    HelpSystem& operator=(const HelpSystem&) = delete;

private:
    HelpSystem() = default;
    ~HelpSystem() = default;
    void show(const QUrl& url, QWidget* parent);

    QPointer<HelpWindow> window_;
    QPointer<HelpEventFilter> filter_;
    bool contextMode_ = false;
};

}  // namespace tess::gui
