/*
 * Opens a file with the desktop's default application and returns a code that openFailureText
 * turns into a message. open checks that the file exists, then asks the look-up tool about each
 * MIME type of the file, and only then hands the file to QDesktopServices.
 */
#include "app/file_opener.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace tess::gui {

// Any code without its own message, kUnknownFailure included, falls to the default text.
const char* openFailureText(int code) {
    switch (code) {
        case 0:
            return "The system is out of memory or resources.";
        case 2:
            return "The specified file was not found.";
        case 3:
            return "The specified path was not found.";
        case 11:
            return "The .EXE file is invalid (non-Win32 .EXE or error in .EXE image).";
        case 26:
            return "A sharing violation occurred.";
        case 27:
            return "The filename association is incomplete or invalid.";
        case 28:
            return "The DDE transaction could not be completed because the request timed out.";
        case 29:
            return "The DDE transaction failed.";
        case 30:
            return "The DDE transaction could not be completed because other DDE transactions were being processed.";
        case 31:
            return "This file does not have a program associated with it for performing this action.  Create an "
                   "association in My Computer by clicking View and then clicking Options.";
        default:
            return "Unkown error return code.";
    }
}

DesktopFileOpener::DesktopFileOpener(QString lookupProgram, QString openProgram)
    : lookupProgram_(std::move(lookupProgram)), openProgram_(std::move(openProgram)) {}

// The file's own type comes first, then every type it inherits from.
QStringList DesktopFileOpener::mimeTypesFor(const QString& path) {
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    QStringList names{type.name()};
    names += type.allAncestors();
    return names;
}

// Types are tried in order, and the first one with a non-empty default on normal exit 0 gives
// true. A non-zero exit or empty output moves on to the next type. An empty list gives false.
std::optional<bool> DesktopFileOpener::hasDefaultApplication(const QStringList& types) const {
    for (const QString& type : types) {
        QProcess lookup;
        // A program and an argument list: no shell sees the type name.
        lookup.start(lookupProgram_, {QStringLiteral("query"), QStringLiteral("default"), type});
        // A tool that does not start within 5 s, or does not finish within 10 s, makes the whole
        // answer unknown rather than false. A hung process is killed and reaped for up to 1 s.
        if (!lookup.waitForStarted(5000)) return std::nullopt;
        lookup.closeWriteChannel();
        if (!lookup.waitForFinished(10000)) {
            lookup.kill();
            lookup.waitForFinished(1000);
            return std::nullopt;
        }
        if (lookup.exitStatus() == QProcess::NormalExit && lookup.exitCode() == 0 &&
            !lookup.readAllStandardOutput().trimmed().isEmpty())
            return true;
    }
    return false;
}

int DesktopFileOpener::open(const QString& path) {
    // A folder or missing path fails here before any tool is run.
    if (!QFileInfo(path).isFile()) return kFileNotFound;
    const std::optional<bool> known = hasDefaultApplication(mimeTypesFor(path));
    // Only a definite "none registered" stops here. An unknown answer still lets the desktop try.
    if (known == false) return kNoAssociation;
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(path))) return kOpened;
    // Without the desktop's tools for file types no application can be found
    // for the file: that is what the user needs to hear, not an unknown error.
    const bool toolsPresent = known.has_value() && !QStandardPaths::findExecutable(openProgram_).isEmpty();
    // kUnknownFailure only when the look-up ran and the open tool is on PATH. If the look-up could
    // not run, or the tool is absent, the failure is reported as no association.
    return toolsPresent ? kUnknownFailure : kNoAssociation;
}

}  // namespace tess::gui
