#pragma once
// Opening a file with the desktop's application for its type. The result is a
// small code so the window can say why an open failed: the desktop reports
// little beyond success, so the opener checks the two causes it can tell
// apart (the file is gone, nothing is registered for its type) before asking.
#include <QString>
#include <QStringList>
#include <optional>

namespace tess::gui {

class FileOpener {
public:
    // Above this, the open was started; at or below it, a failure code.
    static constexpr int kOpened = 33;
    static constexpr int kFileNotFound = 2;
    static constexpr int kNoAssociation = 31;
    static constexpr int kUnknownFailure = -1;  // "Unkown error return code."

    virtual ~FileOpener() = default;
    virtual int open(const QString& path) = 0;
};

// The message shown for a failure code (the window's message box text).
const char* openFailureText(int code);

// The real opener: the file must exist; the default application for its
// MIME type (or one of the types it inherits from) is looked up with
// `xdg-mime query default TYPE`; then QDesktopServices opens it. When the
// look-up tool cannot be run the question is left to the desktop, and an open
// that fails without the desktop's tools (`xdg-open`) counts as "no program
// associated".
class DesktopFileOpener : public FileOpener {
public:
    explicit DesktopFileOpener(QString lookupProgram = QStringLiteral("xdg-mime"),
                               QString openProgram = QStringLiteral("xdg-open"));
    int open(const QString& path) override;

    // The MIME type names tried for `path`, most specific first.
    static QStringList mimeTypesFor(const QString& path);
    // True when an application is registered for one of `types`; empty when
    // the look-up tool could not be run.
    [[nodiscard]] std::optional<bool> hasDefaultApplication(const QStringList& types) const;

private:
    QString lookupProgram_;
    QString openProgram_;
};

}  // namespace tess::gui
