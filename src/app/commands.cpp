/*
 * Holds the constant tables behind the menus, toolbar, shortcuts and toolbar icons, and answers
 * lookups on them by Command id. The tables are constexpr arrays searched linearly, so the order
 * within each one is the display order. Recent-file commands appear in none of these tables; they
 * are numbered from Command::FirstRecent and mapped to and from list slots.
 */
#include "app/commands.h"

#include <array>

#include "app/recent_files.h"

namespace tess::gui {

namespace {

using A = Availability;

// Rows are in menu order and grouped by their menu string. Separator rows carry their menu's name
// but null text and hint. Several rows (Information, CreateShortCut and every Edit entry) are
// Availability::Never and so stay greyed. Configuration has a null hint.
constexpr std::array kCommands{
    CommandInfo{Command::NewArchive, "File", "&New Archive...", "Creates a new archive", A::Always, true},
    CommandInfo{Command::OpenArchive, "File", "&Open Archive...", "Opens an existing archive", A::Always, true},
    CommandInfo{Command::Close, "File", "&Close", "Closes the archive", A::Open, true},
    CommandInfo{Command::Save, "File", "&Save", "Saves the archive", A::Modified, true},
    CommandInfo{Command::Separator, "File", nullptr, nullptr, A::Never, false},
    CommandInfo{Command::Information, "File", "&Information..", "Archive information", A::Never, true},
    CommandInfo{Command::CreateShortCut, "File", "Create S&hortCut", "Create a shortcut to this archive", A::Never,
                true},
    CommandInfo{Command::Separator, "File", nullptr, nullptr, A::Never, false},
    CommandInfo{Command::MoveArchive, "File", "&Move Archive", "Moves the archive to a new location", A::NamedFile,
                true},
    CommandInfo{Command::CopyArchive, "File", "Cop&y Archive", "Copies the archive to a new location", A::NamedFile,
                true},
    CommandInfo{Command::RenameArchive, "File", "&Rename Archive", "Renames the archive", A::NamedFile, true},
    CommandInfo{Command::DeleteArchive, "File", "&Delete Archive", "Deletes the archive", A::NamedFile, true},
    CommandInfo{Command::Separator, "File", nullptr, nullptr, A::Never, false},
    CommandInfo{Command::Exit, "File", "E&xit\tCtrl+Q, Alt+F4", "Quits Tessarine and prompts to autosaves the archive",
                A::Always, false},
    CommandInfo{Command::Add, "Action", "&Add", "Adds files to the archive", A::Open, true},
    CommandInfo{Command::Extract, "Action", "&Extract", "Extracts selected files from the archive", A::Open, true},
    CommandInfo{Command::Delete, "Action", "&Delete", "Deletes selected files from the archive", A::Open, true},
    CommandInfo{Command::Test, "Action", "&Test", "Tests selected files in the archive", A::Open, true},
    CommandInfo{Command::Separator, "Action", nullptr, nullptr, A::Never, false},
    CommandInfo{Command::SelectAll, "Action", "Select All", "Select all files", A::Always, false},
    CommandInfo{Command::DeselectAll, "Action", "Deselect All", "Deselect all selected files", A::Always, false},
    CommandInfo{Command::ListView, "View", "L&ist view", "Lists items in an archive", A::Always, false},
    CommandInfo{Command::DetailedView, "View", "&Detailed view", "Display detailed information about items", A::Always,
                false},
    CommandInfo{Command::Separator, "View", nullptr, nullptr, A::Never, false},
    CommandInfo{Command::Configuration, "View", "&Configuration", nullptr, A::Always, true},
    CommandInfo{Command::Undo, "Edit", "&Undo\tAlt+BkSp", "Reverses the last operation", A::Never, false},
    CommandInfo{Command::Separator, "Edit", nullptr, nullptr, A::Never, false},
    CommandInfo{Command::Cut, "Edit", "Cu&t\tShift+Del", "Cuts the selection and puts it on the Clipboard", A::Never,
                false},
    CommandInfo{Command::Copy, "Edit", "&Copy\tCtrl+Ins", "Copies the selection and puts it on the Clipboard", A::Never,
                false},
    CommandInfo{Command::Paste, "Edit", "&Paste\tShift+Ins", "Inserts the Clipboard contents at the insertion point",
                A::Never, false},
    CommandInfo{Command::Separator, "Edit", nullptr, nullptr, A::Never, false},
    CommandInfo{Command::ClearAll, "Edit", "Clear &All\tCtrl+Del", "Clears the active document", A::Never, false},
    CommandInfo{Command::EditDelete, "Edit", "&Delete\tDel", "Deletes the selection", A::Never, false},
    CommandInfo{Command::Find, "Search", "&Find...", "Finds the specified text", A::Always, false},
    CommandInfo{Command::FindNext, "Search", "&Next\tF3", "Finds the next match", A::Always, false},
    CommandInfo{Command::HelpContents, "Help", "&Contents", "Help table of contents", A::Always, false},
    CommandInfo{Command::UsingHelp, "Help", "&Using help", "Help on using online Help", A::Always, false},
    CommandInfo{Command::Separator, "Help", nullptr, nullptr, A::Never, false},
    CommandInfo{Command::About, "Help", "&About...", "About Tessarine", A::Always, false},
};

using C = Command;
// Left-to-right toolbar order. Each non-separator id here has an entry in kIcons.
constexpr std::array kToolbar{C::NewArchive, C::OpenArchive, C::Save,         C::Close,     C::Separator,
                              C::Add,        C::Extract,     C::Delete,       C::Separator, C::Find,
                              C::FindNext,   C::Separator,   C::HelpContents, C::Exit};

// A toolbar command's freedesktop theme icon name and the name of the bundled icon used when the
// theme lacks it.
struct IconNames {
    Command id;
    const char* theme;
    const char* fallback;
};
// Only commands on the toolbar have icon names; any other id finds no entry.
constexpr std::array kIcons{
    IconNames{Command::NewArchive, "document-new", "new"},
    IconNames{Command::OpenArchive, "document-open", "open"},
    IconNames{Command::Save, "document-save", "save"},
    IconNames{Command::Close, "window-close", "close"},
    IconNames{Command::Add, "list-add", "add"},
    IconNames{Command::Extract, "archive-extract", "extract"},
    IconNames{Command::Delete, "edit-delete", "delete"},
    IconNames{Command::Find, "edit-find", "find"},
    IconNames{Command::FindNext, "go-down", "find-next"},
    IconNames{Command::HelpContents, "help-contents", "help"},
    IconNames{Command::Exit, "application-exit", "exit"},
};

// The usual keys of a Linux desktop, shown beside the menu items. Exit names
// its keys in its text, with the window manager's Alt+F4.
struct Shortcut {
    Command id;
    const char* keys;
};
// A command without a row here has no key sequence, and shortcutKeys returns null for it.
constexpr std::array kShortcuts{
    Shortcut{Command::NewArchive, "Ctrl+N"},
    Shortcut{Command::OpenArchive, "Ctrl+O"},
    Shortcut{Command::Save, "Ctrl+S"},
    Shortcut{Command::Close, "Ctrl+W"},
    Shortcut{Command::Exit, "Ctrl+Q"},
    Shortcut{Command::SelectAll, "Ctrl+A"},
    Shortcut{Command::DeselectAll, "Ctrl+Shift+A"},
    Shortcut{Command::Find, "Ctrl+F"},
    Shortcut{Command::FindNext, "F3"},
};

// Returns the first matching row, or null when the command has none.
const IconNames* icons(Command id) {
    for (const auto& entry : kIcons)
        if (entry.id == id) return &entry;
    return nullptr;
}

}  // namespace

// Does no range check: slot 0 gives FirstRecent (31990) and slot 3 gives 31993. recentFileSlot is
// the checked inverse.
Command recentFileCommand(int slot) { return static_cast<Command>(static_cast<int>(Command::FirstRecent) + slot); }

// Subtracts FirstRecent and accepts only results in [0, RecentFiles::kCapacity). FirstRecent + 2
// gives 2, while About (2009) gives a negative slot and nullopt.
std::optional<int> recentFileSlot(Command command) {
    const int slot = static_cast<int>(command) - static_cast<int>(Command::FirstRecent);
    if (slot < 0 || slot >= RecentFiles::kCapacity) return std::nullopt;
    return slot;
}

// The span views a static array and stays valid for the whole run.
std::span<const CommandInfo> commandTable() { return kCommands; }

// Separator is refused even though the table has many separator rows, so
// findCommand(Command::Separator) is null. Recent-file commands are not in the table and also give
// null.
const CommandInfo* findCommand(Command id) {
    for (const auto& command : kCommands)
        if (command.id == id && id != Command::Separator) return &command;
    return nullptr;
}

// The span views a static array, separators included.
std::span<const Command> toolbarCommands() { return kToolbar; }

// Returns null, not an empty string, when the command has no keys.
const char* shortcutKeys(Command id) {
    for (const auto& entry : kShortcuts)
        if (entry.id == id) return entry.keys;
    return nullptr;
}

// Returns an empty string, not null, for a command without icon names.
const char* themeIconName(Command id) {
    const auto* entry = icons(id);
    return entry ? entry->theme : "";
}

// Returns an empty string, not null, for a command without icon names.
const char* fallbackIconName(Command id) {
    const auto* entry = icons(id);
    return entry ? entry->fallback : "";
}

}  // namespace tess::gui
