#include "app/commands.h"

#include <array>

namespace tess::gui {

namespace {

using A = Availability;

constexpr std::array kCommands{
    CommandInfo{cmd::NewArchive, "File", "&New Archive...", "Creates a new archive", A::Always, true},
    CommandInfo{cmd::OpenArchive, "File", "&Open Archive...", "Opens an existing archive", A::Always, true},
    CommandInfo{cmd::Close, "File", "&Close", "Closes the archive", A::Open, true},
    CommandInfo{cmd::Save, "File", "&Save", "Saves the archive", A::Modified, true},
    CommandInfo{0, "File", nullptr, nullptr, A::Never, false},
    CommandInfo{cmd::Information, "File", "&Information..", "Archive information", A::Never, true},
    CommandInfo{cmd::CreateShortCut, "File", "Create S&hortCut", "Create a shortcut to this archive", A::Never, true},
    CommandInfo{0, "File", nullptr, nullptr, A::Never, false},
    CommandInfo{cmd::MoveArchive, "File", "&Move Archive", "Moves the archive to a new location", A::NamedFile, true},
    CommandInfo{cmd::CopyArchive, "File", "Cop&y Archive", "Copies the archive to a new location", A::NamedFile, true},
    CommandInfo{cmd::RenameArchive, "File", "&Rename Archive", "Renames the archive", A::NamedFile, true},
    CommandInfo{cmd::DeleteArchive, "File", "&Delete Archive", "Deletes the archive", A::NamedFile, true},
    CommandInfo{0, "File", nullptr, nullptr, A::Never, false},
    CommandInfo{cmd::Exit, "File", "E&xit\tCtrl+Q, Alt+F4", "Quits Tessarine and prompts to autosaves the archive",
                A::Always, false},
    CommandInfo{cmd::Add, "Action", "&Add", "Adds files to the archive", A::Open, true},
    CommandInfo{cmd::Extract, "Action", "&Extract", "Extracts selected files from the archive", A::Open, true},
    CommandInfo{cmd::Delete, "Action", "&Delete", "Deletes selected files from the archive", A::Open, true},
    CommandInfo{cmd::Test, "Action", "&Test", "Tests selected files in the archive", A::Open, true},
    CommandInfo{0, "Action", nullptr, nullptr, A::Never, false},
    CommandInfo{cmd::SelectAll, "Action", "Select All", "Select all files", A::Always, false},
    CommandInfo{cmd::DeselectAll, "Action", "Deselect All", "Deselect all selected files", A::Always, false},
    CommandInfo{cmd::ListView, "View", "L&ist view", "Lists items in an archive", A::Always, false},
    CommandInfo{cmd::DetailedView, "View", "&Detailed view", "Display detailed information about items", A::Always,
                false},
    CommandInfo{0, "View", nullptr, nullptr, A::Never, false},
    CommandInfo{cmd::Configuration, "View", "&Configuration", nullptr, A::Always, true},
    CommandInfo{cmd::Undo, "Edit", "&Undo\tAlt+BkSp", "Reverses the last operation", A::Never, false},
    CommandInfo{0, "Edit", nullptr, nullptr, A::Never, false},
    CommandInfo{cmd::Cut, "Edit", "Cu&t\tShift+Del", "Cuts the selection and puts it on the Clipboard", A::Never,
                false},
    CommandInfo{cmd::Copy, "Edit", "&Copy\tCtrl+Ins", "Copies the selection and puts it on the Clipboard", A::Never,
                false},
    CommandInfo{cmd::Paste, "Edit", "&Paste\tShift+Ins", "Inserts the Clipboard contents at the insertion point",
                A::Never, false},
    CommandInfo{0, "Edit", nullptr, nullptr, A::Never, false},
    CommandInfo{cmd::ClearAll, "Edit", "Clear &All\tCtrl+Del", "Clears the active document", A::Never, false},
    CommandInfo{cmd::EditDelete, "Edit", "&Delete\tDel", "Deletes the selection", A::Never, false},
    CommandInfo{cmd::Find, "Search", "&Find...", "Finds the specified text", A::Always, false},
    CommandInfo{cmd::FindNext, "Search", "&Next\tF3", "Finds the next match", A::Always, false},
    CommandInfo{cmd::HelpContents, "Help", "&Contents", "Help table of contents", A::Always, false},
    CommandInfo{cmd::UsingHelp, "Help", "&Using help", "Help on using online Help", A::Always, false},
    CommandInfo{0, "Help", nullptr, nullptr, A::Never, false},
    CommandInfo{cmd::About, "Help", "&About...", "About Tessarine", A::Always, false},
};

constexpr std::array kToolbar{
    cmd::NewArchive, cmd::OpenArchive, cmd::Save, cmd::Close,        0,        cmd::Add, cmd::Extract, cmd::Delete, 0,
    cmd::Find,       cmd::FindNext,    0,         cmd::HelpContents, cmd::Exit};

struct IconNames {
    int id;
    const char* theme;
    const char* fallback;
};
constexpr std::array kIcons{
    IconNames{cmd::NewArchive, "document-new", "new"},
    IconNames{cmd::OpenArchive, "document-open", "open"},
    IconNames{cmd::Save, "document-save", "save"},
    IconNames{cmd::Close, "window-close", "close"},
    IconNames{cmd::Add, "list-add", "add"},
    IconNames{cmd::Extract, "archive-extract", "extract"},
    IconNames{cmd::Delete, "edit-delete", "delete"},
    IconNames{cmd::Find, "edit-find", "find"},
    IconNames{cmd::FindNext, "go-down", "find-next"},
    IconNames{cmd::HelpContents, "help-contents", "help"},
    IconNames{cmd::Exit, "application-exit", "exit"},
};

// The usual keys of a Linux desktop, shown beside the menu items. Exit names
// its keys in its text, with the window manager's Alt+F4.
struct Shortcut {
    int id;
    const char* keys;
};
constexpr std::array kShortcuts{
    Shortcut{cmd::NewArchive, "Ctrl+N"},
    Shortcut{cmd::OpenArchive, "Ctrl+O"},
    Shortcut{cmd::Save, "Ctrl+S"},
    Shortcut{cmd::Close, "Ctrl+W"},
    Shortcut{cmd::Exit, "Ctrl+Q"},
    Shortcut{cmd::SelectAll, "Ctrl+A"},
    Shortcut{cmd::DeselectAll, "Ctrl+Shift+A"},
    Shortcut{cmd::Find, "Ctrl+F"},
    Shortcut{cmd::FindNext, "F3"},
};

const IconNames* icons(int id) {
    for (const auto& entry : kIcons)
        if (entry.id == id) return &entry;
    return nullptr;
}

}  // namespace

std::span<const CommandInfo> commandTable() { return kCommands; }

const CommandInfo* findCommand(int id) {
    for (const auto& command : kCommands)
        if (command.id == id && id != 0) return &command;
    return nullptr;
}

std::span<const int> toolbarCommands() { return kToolbar; }

const char* shortcutKeys(int id) {
    for (const auto& entry : kShortcuts)
        if (entry.id == id) return entry.keys;
    return nullptr;
}

const char* themeIconName(int id) {
    const auto* entry = icons(id);
    return entry ? entry->theme : "";
}

const char* fallbackIconName(int id) {
    const auto* entry = icons(id);
    return entry ? entry->fallback : "";
}

}  // namespace tess::gui
