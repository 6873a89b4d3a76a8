#pragma once
// The About box and the reader of the version data built into the program.
#include <QDialog>
#include <map>
#include <optional>
#include <string>

class QLabel;

namespace tess::gui {

// Reads named strings ("ProductName", "ProductVersion", "LegalCopyright",
// "SpecialBuild") from a version block. The default block is the one compiled
// into the program; an empty reader stands for a program without one.
class VersionInfo {
public:
    using Block = std::map<std::string, std::string>;

    // The program's own version data.
    VersionInfo();
    // Given data; nullopt makes an empty reader.
    explicit VersionInfo(std::optional<Block> block);

    [[nodiscard]] bool empty() const { return !block_.has_value(); }
    [[nodiscard]] std::optional<std::string> productName() const { return value("ProductName"); }
    [[nodiscard]] std::optional<std::string> productVersion() const { return value("ProductVersion"); }
    [[nodiscard]] std::optional<std::string> legalCopyright() const { return value("LegalCopyright"); }
    [[nodiscard]] std::optional<std::string> specialBuild() const { return value("SpecialBuild"); }

    // The block compiled into this program.
    static Block programBlock();

private:
    [[nodiscard]] std::optional<std::string> value(const char* name) const;

    std::optional<Block> block_;
};

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr, const VersionInfo& version = VersionInfo());

    [[nodiscard]] QString productLine() const;
    [[nodiscard]] QString legalLine() const;
    [[nodiscard]] QString specialBuildLine() const;

private:
    QLabel* product_ = nullptr;
    QLabel* legal_ = nullptr;
    QLabel* special_ = nullptr;
};

}  // namespace tess::gui
