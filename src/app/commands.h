#pragma once
// The command ids shared by the menus, the toolbar and the help topics, with
// their menu texts and status-bar hints.
#include <optional>
#include <span>

namespace tess::gui {

// The numbers are the program's help-context ids: every menu item carries its
// command's number as its "helpId", and the help document's table of command
// topics (dialogs/help.cpp, which cannot see this header) lists the same
// numbers. Keep every number as it is.
enum class Command : int {
    Separator = 0,  // a divider in a menu or the toolbar, not a command
    NewArchive = 24331,
    OpenArchive = 24332,
    Close = 24339,
    Save = 24333,
    Information = 9300,
    CreateShortCut = 9304,
    MoveArchive = 9301,
    CopyArchive = 9302,
    RenameArchive = 9305,
    DeleteArchive = 9303,
    FirstRecent = 31990,  // to 31993: the entries of the recent-files list, newest first
    Exit = 24310,
    Add = 9001,
    Extract = 9000,
    Delete = 9003,
    Test = 9002,
    SelectAll = 9004,
    DeselectAll = 9005,
    ListView = 9203,
    DetailedView = 9204,
    Configuration = 9205,
    Undo = 24321,
    Cut = 24322,
    Copy = 24323,
    Paste = 24324,
    ClearAll = 24326,
    EditDelete = 24325,
    Find = 24351,
    FindNext = 24353,
    HelpContents = 2001,
    UsingHelp = 2002,
    About = 2009,
};

// A command's help-context id: its number.
constexpr int helpIdOf(Command command) { return static_cast<int>(command); }
// The command that opens entry `slot` (0 for the newest) of the recent-files list.
Command recentFileCommand(int slot);
// The entry of the recent-files list `command` opens, if it is one of those.
std::optional<int> recentFileSlot(Command command);

// When a command may run.
enum class Availability {
    Always,
    Never,      // no handler: always greyed
    Open,       // an archive is open
    Modified,   // the archive is modified
    NamedFile,  // the archive was opened from a named file
};

struct CommandInfo {
    Command id;
    const char* menu;  // "File", "Action", ...; null for separators
    const char* text;  // menu text, "\t" before the accelerator text
    const char* hint;  // status-bar hint
    Availability availability;
    bool touchesArchive;  // greyed while a job runs
};

// Every menu item in menu order, separators included.
std::span<const CommandInfo> commandTable();
const CommandInfo* findCommand(Command id);

// The key sequence of a command ("Ctrl+N", portable text), or null.
const char* shortcutKeys(Command id);

// Toolbar buttons left to right, separators included.
std::span<const Command> toolbarCommands();
// The freedesktop theme icon name and the bundled fallback of a toolbar command.
const char* themeIconName(Command id);
const char* fallbackIconName(Command id);

}  // namespace tess::gui
