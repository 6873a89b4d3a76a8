/*
 * Keeps a fixed 10-byte settings record in a file and finds the directory that holds it.
 * serializeSettings and parseSettings convert between SettingsRecord and its little-endian bytes;
 * SettingsFile::load opens the file (or creates it with the defaults) and keeps the handle, and
 * save() writes the record back at offset 0 and closes it, so load must come first.
 * readSettingsRecord reads the same record without keeping or creating a file. The default
 * password comes from a separate ini file in the same directory.
 */
#include "archive/settings.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <system_error>

#include "archive/ini_file.h"
#include "archive/user_interface.h"
#include "platform/file_ops.h"

namespace tess {

namespace fs = std::filesystem;

namespace {

// Byte offsets of the three int16 fields and the uint32 flags; together they fill 2+2+2+4 = 10
// bytes, kSettingsRecordSize.
constexpr std::size_t kCipherAt = 0;
constexpr std::size_t kModeAt = 2;
constexpr std::size_t kHashAt = 4;
constexpr std::size_t kFlagsAt = 6;

fs::path executableDirectory() {
    char buffer[PATH_MAX];
    // readlink does not append a terminator, so the string is built from the returned length n; on
    // failure the empty path tells settingsDirectory to skip the executable's directory.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    return fs::path(std::string(buffer, static_cast<std::size_t>(n))).parent_path();
}

fs::path homeDirectory() {
    // HOME is taken only when absolute; otherwise the password database entry of the effective
    // user, and an empty path if neither gives one.
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir) return pw->pw_dir;
    return {};
}

}  // namespace

std::optional<Cipher> cipherOfSetting(int number) noexcept {
    // Setting numbers are 1-based: 1 gives kCiphers[0]; 0, negatives and numbers past the table
    // give nothing.
    if (number < 1 || number > static_cast<int>(kCiphers.size())) return std::nullopt;
    return kCiphers[static_cast<std::size_t>(number - 1)];
}

std::optional<Hash> hashOfSetting(int number) noexcept {
    if (number < 1 || number > static_cast<int>(kHashes.size())) return std::nullopt;
    return kHashes[static_cast<std::size_t>(number - 1)];
}

std::int16_t settingOf(Cipher cipher) noexcept { return static_cast<std::int16_t>(static_cast<int>(cipher) + 1); }

std::int16_t settingOf(Hash hash) noexcept { return static_cast<std::int16_t>(static_cast<int>(hash) + 1); }

void serializeSettings(const SettingsRecord& record, std::uint8_t (&bytes)[kSettingsRecordSize]) noexcept {
    // Low byte first: 1 is stored as 01 00, -1 as FF FF.
    const auto put16 = [&](std::size_t at, std::int16_t v) {
        const auto u = static_cast<std::uint16_t>(v);
        bytes[at] = static_cast<std::uint8_t>(u);
        bytes[at + 1] = static_cast<std::uint8_t>(u >> 8);
    };
    put16(kCipherAt, record.defaultCipher);
    put16(kModeAt, record.defaultMode);
    put16(kHashAt, record.defaultHash);
    // Flags are also low byte first: the default 0x2 becomes 02 00 00 00.
    for (std::size_t i = 0; i < 4; ++i) bytes[kFlagsAt + i] = static_cast<std::uint8_t>(record.optionFlags >> (8 * i));
}

SettingsRecord parseSettings(const std::uint8_t* bytes, std::size_t count) noexcept {
    // Start from the defaults' bytes so that a short file keeps them for the
    // fields it does not cover.
    std::uint8_t full[kSettingsRecordSize];
    serializeSettings(SettingsRecord{}, full);
    // Bytes past `count` keep the defaults: with count 6 the flags stay 0x2; bytes beyond 10 are
    // ignored.
    for (std::size_t i = 0; i < count && i < kSettingsRecordSize; ++i) full[i] = bytes[i];
    const auto get16 = [&](std::size_t at) {
        // The cast back to int16 makes FF FF read as -1, matching put16.
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(full[at] | (full[at + 1] << 8)));
    };
    SettingsRecord record;
    record.defaultCipher = get16(kCipherAt);
    record.defaultMode = get16(kModeAt);
    record.defaultHash = get16(kHashAt);
    record.optionFlags = 0;
    for (std::size_t i = 0; i < 4; ++i) record.optionFlags |= static_cast<std::uint32_t>(full[kFlagsAt + i]) << (8 * i);
    return record;
}

fs::path settingsDirectory() {
    // A cfg beside the executable wins over the XDG and home locations, but only when it already
    // exists.
    if (fs::path exeDir = executableDirectory(); !exeDir.empty() && fileExists(exeDir / kSettingsFileName))
        return exeDir;
    fs::path dir;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
        dir = fs::path(xdg) / "tessarine";
    else
        dir = homeDirectory() / ".config" / "tessarine";
    std::error_code ec;
    fs::create_directories(dir, ec);  // a failure shows up when the file is opened
    return dir;
}

SettingsFile::~SettingsFile() {
    // Only save() writes the record: a run that ends without closing the main
    // window keeps the file as it was.
    if (file_) std::fclose(file_);
}

bool SettingsFile::load(const fs::path& dir) {
    // Closing an earlier handle lets load be called again without leaking it.
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    const fs::path path = dir / kSettingsFileName;
    if (fileExists(path)) {
        // "r+b" keeps the contents so save can overwrite the record in place.
        file_ = std::fopen(path.c_str(), "r+b");
        if (!file_) return false;
        std::uint8_t bytes[kSettingsRecordSize];
        const std::size_t got = std::fread(bytes, 1, sizeof bytes, file_);
        record = parseSettings(bytes, got);
    } else {
        // A missing file is created and the defaults are written and flushed at once; on failure
        // the handle is dropped and load reports false.
        file_ = std::fopen(path.c_str(), "w+b");
        if (!file_) return false;
        record = SettingsRecord{};
        std::uint8_t bytes[kSettingsRecordSize];
        serializeSettings(record, bytes);
        if (!writeAll(file_, bytes, sizeof bytes) || std::fflush(file_) != 0) {
            std::fclose(file_);
            file_ = nullptr;
            return false;
        }
    }
    // Read on every successful load; a missing ini file does not make load fail.
    defaultPassword = readDefaultPassword(dir);
    return true;
}

bool SettingsFile::save() {
    // Nothing open (never loaded, failed or already saved) counts as success.
    if (!file_) return true;
    std::uint8_t bytes[kSettingsRecordSize];
    serializeSettings(record, bytes);
    // The read or initial write moved the position, so the record is written from offset 0.
    bool written = std::fseek(file_, 0, SEEK_SET) == 0 && writeAll(file_, bytes, sizeof bytes).ok();
    // fclose runs even after a failed write, and its own failure also makes the result false.
    written = std::fclose(file_) == 0 && written;
    file_ = nullptr;
    return written;
}

SecretString readDefaultPassword(const fs::path& dir) {
    std::optional<std::string> value = readIniValue(dir / kSettingsIniName, "Settings", "DefaultPassword");
    SecretString password = value ? SecretString(*value) : SecretString(kDefaultPassword);
    // Wipes the plain copy so the password stays only in the SecretString.
    if (value) secureWipe(value->data(), value->size());
    return password;
}

Result<void> loadSettings(UserInterface& ui, SettingsFile& file, const fs::path& dir) {
    if (file.load(dir)) return {};
    // errno is saved before the message box, which could change it.
    const int error = errno;
    ui.messageBox("unable to open config", "FATAL ERROR", MessageIcon::None);
    return Error{ErrorCode::ConfigUnreadable, error, (dir / kSettingsFileName).string()};
}

SettingsRecord readSettingsRecord(const fs::path& dir) {
    // "rb" never creates the file; a missing file yields the defaults and a short one is completed
    // by parseSettings.
    std::FILE* f = std::fopen((dir / kSettingsFileName).c_str(), "rb");
    if (f == nullptr) return SettingsRecord{};
    std::uint8_t bytes[kSettingsRecordSize];
    const std::size_t got = std::fread(bytes, 1, sizeof bytes, f);
    std::fclose(f);
    return parseSettings(bytes, got);
}

}  // namespace tess
