#pragma once
// The program's help: an HTML document compiled into the program, shown in
// one help window the program owns, and the F1 / Shift+F1 keys that open it
// at the topic of whatever the user is pointing at.
//
// Widgets and QActions name their topic with the dynamic property "helpId"
// (an int). On actions it is a command id, on dialog controls a ControlHelp;
// the two number ranges overlap (2001, 2002 and 2009 are both a Help menu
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

// The help ids of the dialogs' controls, and of each dialog as a whole (its
// Help button). The command ids of the menus are app/commands.h's Command.
enum class ControlHelp : int {
    Diamond2 = 2000,
    Blowfish = 2001,
    Md5 = 2002,
    Sha1 = 2003,
    Ripemd160 = 2004,
    Cast128 = 2005,
    Des = 2006,
    ModeCbc = 2007,
    ModeEcb = 2008,
    ModeOfb = 2009,
    ScrambleNames = 2010,
    ExtendedInformation = 2011,
    Compression = 2012,
    Password = 2013,
    ConfirmPassword = 2014,
    RememberPassword = 2015,
    ConfigurationDialog = 2016,
    PasswordDialog = 2017,
    AddFilesDialog = 2020,
    AddDirectoryName = 2021,
    AddFileMask = 2022,
    AddRecurseFolders = 2023,
    AddSaveFolderInfo = 2024,
    AddSelectFolder = 2025,
    ExtractDialog = 2030,
    ExtractPath = 2031,
    ExtractUseFolderNames = 2032,
    ExtractOverwrite = 2033,
    ExtractSelectFolder = 2034,
};

constexpr int helpIdOf(ControlHelp id) { return static_cast<int>(id); }
inline void setHelpId(QWidget* widget, ControlHelp id) { setHelpId(widget, helpIdOf(id)); }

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
