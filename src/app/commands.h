#pragma once
// The command ids shared by the menus, the toolbar and the help topics, with
// their menu texts and status-bar hints.
#include <span>

namespace tess::gui {

namespace cmd {
inline constexpr int NewArchive = 24331;
inline constexpr int OpenArchive = 24332;
inline constexpr int Close = 24339;
inline constexpr int Save = 24333;
inline constexpr int Information = 9300;
inline constexpr int CreateShortCut = 9304;
inline constexpr int MoveArchive = 9301;
inline constexpr int CopyArchive = 9302;
inline constexpr int RenameArchive = 9305;
inline constexpr int DeleteArchive = 9303;
inline constexpr int FirstRecent = 31990;
inline constexpr int Exit = 24310;
inline constexpr int Add = 9001;
inline constexpr int Extract = 9000;
inline constexpr int Delete = 9003;
inline constexpr int Test = 9002;
inline constexpr int SelectAll = 9004;
inline constexpr int DeselectAll = 9005;
inline constexpr int ListView = 9203;
inline constexpr int DetailedView = 9204;
inline constexpr int Configuration = 9205;
inline constexpr int Undo = 24321;
inline constexpr int Cut = 24322;
inline constexpr int Copy = 24323;
inline constexpr int Paste = 24324;
inline constexpr int ClearAll = 24326;
inline constexpr int EditDelete = 24325;
inline constexpr int Find = 24351;
inline constexpr int FindNext = 24353;
inline constexpr int HelpContents = 2001;
inline constexpr int UsingHelp = 2002;
inline constexpr int About = 2009;
}  // namespace cmd

// When a command may run.
enum class Availability {
    Always,
    Never,      // no handler: always greyed
    Open,       // an archive is open
    Modified,   // the archive is modified
    NamedFile,  // the archive was opened from a named file
};

struct CommandInfo {
    int id;
    const char* menu;  // "File", "Action", ...; null for separators
    const char* text;  // menu text, "\t" before the accelerator text
    const char* hint;  // status-bar hint
    Availability availability;
    bool touchesArchive;  // greyed while a job runs
};

// Every menu item in menu order; an entry with id 0 is a separator.
std::span<const CommandInfo> commandTable();
const CommandInfo* findCommand(int id);

// The key sequence of a command ("Ctrl+N", portable text), or null.
const char* shortcutKeys(int id);

// Toolbar buttons left to right; 0 is a separator.
std::span<const int> toolbarCommands();
// The freedesktop theme icon name and the bundled fallback of a toolbar command.
const char* themeIconName(int id);
const char* fallbackIconName(int id);

}  // namespace tess::gui
