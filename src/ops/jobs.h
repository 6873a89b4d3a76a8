#pragma once
// The jobs every front end runs (see ops/job.h for how a job is driven).
// Each works on the rows selected in the document's member list when it is
// prepared; the selection may change while it runs.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive/catalogue.h"
#include "ops/job.h"
#include "ops/member_names.h"

namespace tess {

class ArchiveDocument;

// What adding does with a file whose member key (the key it would be stored
// under, letter case ignored) is already taken.
enum class SameKey {
    Refuse,   // key + " already exists": the file is not added
    Replace,  // the saved members of that key are dropped and the file added;
              // a key added since the open is still refused
};

// What the command line asks of an add beyond what the desktop program does.
struct AddOptions {
    // Also hidden and read-only files (and, with recurse, hidden folders);
    // links and special files never.
    bool allFiles = false;
    // Files named one by one: the path string each one gets, one per path
    // ("\DOCS\" or ""). Empty: the folder part of each path, as a drop does.
    std::vector<std::string> pathStrings;
    // Folder add with Save Folder Info: the path string of the chosen folder
    // itself ("\DOCS\"); its subfolders add their names below it. Empty: the
    // folder's whole path.
    std::string folderPathString;
    // Files named one by one with scrambled names: show each stored name in a
    // message box (the drop on the window does).
    bool showStoredNames = true;
    // A file whose key is already taken.
    SameKey sameKey = SameKey::Refuse;
    // Files named one by one: a result line sums up what was left out
    // ("skipped 2 hidden, 1 link"). The command line says it on standard
    // error instead.
    bool summariseSkipped = true;
};

// Add Files: password, then the Add Files dialog, then the folder walk.
// Files it cannot read are reported as result lines; files the attribute rule
// leaves out go to the outcome's `skipped` list.
std::unique_ptr<Job> makeAddFolderJob(ArchiveDocument& doc, AddOptions options = {});
// Files named one by one (a drop on the window, the command line). Their last
// component may hold wildcards. A path naming a folder adds the files in it
// as the Add Files dialog's defaults would (mask "*.*", no subfolders, no
// folder path); a result line names the folders in it that were not entered.
// Files the attribute rule leaves out go to the outcome's `skipped` list, and
// a path that names nothing gets a result line. One password for them all;
// with several paths, or a folder, the result lines come in one window.
std::unique_ptr<Job> makeAddFilesJob(ArchiveDocument& doc, std::vector<std::string> paths, AddOptions options = {});

// A member stored from a stream (standard input) read to its end, named as
// the user typed it; dated when the input ended. Its entry is written only
// once the whole input has been read and encrypted; input beyond what the
// format's 32-bit offsets can hold makes it " too large, not added".
std::unique_ptr<Job> makeAddStreamJob(ArchiveDocument& doc, std::FILE* source, NewMemberName name,
                                      SameKey sameKey = SameKey::Refuse);

// The result-line phrase after a file or folder that could not be read; the
// reason follows in brackets.
inline constexpr std::string_view kCouldNotBeRead = " could not be read";
// The result-line phrase after a file that changed each time it was read.
inline constexpr std::string_view kChangedWhileRead = " changed while it was being read, not added\r\n";
// The selected members: extract (Extract dialog), test, delete.
std::unique_ptr<Job> makeExtractJob(ArchiveDocument& doc);
// The selected members' bytes one after another to `out` (a pipeline's
// standard output), in list order. A member whose verifier refuses the
// password writes nothing; one whose CRC-32 differs has its bytes written as
// decrypted and is reported " failed integrity test". When `out` cannot be
// written to, the members after that one are not processed.
std::unique_ptr<Job> makeExtractToStreamJob(ArchiveDocument& doc, std::FILE* out);
std::unique_ptr<Job> makeTestJob(ArchiveDocument& doc);
std::unique_ptr<Job> makeDeleteJob(ArchiveDocument& doc);

// One member extracted to the private viewing folder, to be opened with the
// desktop's application for it.
class ViewJob : public DocumentJob {
public:
    using DocumentJob::DocumentJob;
    // The written file's path after a successful finish(), else empty.
    [[nodiscard]] virtual const std::string& outputPath() const = 0;
};
std::unique_ptr<ViewJob> makeViewJob(ArchiveDocument& doc, MemberEntry member);

// Closing the open archive (saving it when modified; Save As is asked in
// prepare() for an unnamed one), then what the command asks for.
enum class AfterClose {
    Nothing,  // Close
    Reopen,   // Save: reopen the same archive
    New,      // New: open a fresh unnamed archive
    Open,     // Open, recent files, drops, command line: open `path`
    Exit,     // Exit and closing the main window: write the settings once
};
class CloseJob : public DocumentJob {
public:
    using DocumentJob::DocumentJob;
    // False when the close was abandoned (Save As cancelled): the archive is
    // still open and modified. Valid after finish().
    [[nodiscard]] virtual bool closed() const = 0;
    // True when a save was attempted and failed (the user was told why).
    [[nodiscard]] virtual bool saveFailed() const = 0;
    // The name a new archive was saved under (Save As); empty otherwise.
    [[nodiscard]] virtual const std::string& savedAs() const {
        static const std::string none;
        return none;
    }
};
std::unique_ptr<CloseJob> makeCloseJob(ArchiveDocument& doc, AfterClose after, std::string path = {});

}  // namespace tess
