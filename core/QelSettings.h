// The deployment settings: one JSON settings file read once at start (the sample
// game ships development values, tests use their own file). Every setting is
// checked when the file is read; a missing file, malformed text, or a missing or
// bad value that must be set is a SettingsError naming the file and the key.
// Reading a setting before a file was loaded is a SettingsError too.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace qel {

class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a setting's value must look like.
enum class SettingCheck {
  HttpsUrl,  // "https://" and a host, no trailing "/"
  Name,      // letters, digits, ".", "_" or "-", not "." or ".."; usable as one path segment
  Key16,     // exactly 16 printable ASCII characters, no blank
  Alnum18,   // exactly 18 ASCII letters and digits
  FilePath,  // a file path without control characters; empty for none
  ByteCount, // a positive decimal number of bytes
  Lower10,   // exactly 10 lowercase ASCII letters
};

// One line per setting: accessor, key in the file, check, default (nullptr: the
// file must set it). Adding a setting is adding a line here. The content
// downloads' limits use ByteCount for their whole seconds as well: a minimum
// rate held for a while, and a cap on the whole request.
#define QEL_SETTINGS(X)                                                  \
  X(RemoteUrl, "REMOTE_URL", SettingCheck::HttpsUrl, nullptr)            \
  X(GameIdentifier, "GAME_IDENTIFER", SettingCheck::Name, "velmorask")   \
  X(StorePageUrl, "STORE_PAGE_URL", SettingCheck::HttpsUrl, nullptr)     \
  X(DevCustomKey, "DEV_CUSTOM_KEY", SettingCheck::Key16, nullptr)            \
  X(AntiAddictionClientId, "ANTI_ADDICTION_CLIENT_ID", SettingCheck::Alnum18, nullptr) \
  X(ServerTimeBaseA, "SERVER_TIME_A_BASE", SettingCheck::HttpsUrl, "")                 \
  X(ServerTimeBaseB, "SERVER_TIME_B_BASE", SettingCheck::HttpsUrl, "")                 \
  X(ServerTimeBaseC, "SERVER_TIME_C_BASE", SettingCheck::HttpsUrl, "")                 \
  X(HttpCaFile, "HTTP_CA_FILE", SettingCheck::FilePath, "")                            \
  X(HttpMaxBodyBytes, "HTTP_MAX_BODY_BYTES", SettingCheck::ByteCount, "268435456")    \
  X(ContentLowSpeedBytes, "CONTENT_LOW_SPEED_BYTES", SettingCheck::ByteCount, "1024")  \
  X(ContentLowSpeedSeconds, "CONTENT_LOW_SPEED_SECONDS", SettingCheck::ByteCount, "15") \
  X(ContentRequestCapSeconds, "CONTENT_REQUEST_CAP_SECONDS", SettingCheck::ByteCount, "3600") \
  X(SavePassword, "SAVE_PASSWORD", SettingCheck::Lower10, nullptr)                     \
  X(StringCipherKey, "STRING_CIPHER_KEY", SettingCheck::Key16, nullptr)                \
  X(StringCipherIv, "STRING_CIPHER_IV", SettingCheck::Key16, nullptr)

class QelSettings {
 public:
  // Reads and checks the settings file; on success its values replace the
  // current ones, on failure the current ones stay and SettingsError is thrown.
  static void Load(const std::string& path);
  // The same for a text already in memory; `source` names it in errors.
  static void LoadFromText(std::string_view text, std::string_view source);
  static bool IsLoaded();
  // Forgets the loaded values (tests).
  static void Unload();

  // Why `value` fails `check`, or empty when it passes.
  static std::string CheckValue(SettingCheck check, std::string_view value);

#define QEL_SETTING_ACCESSOR(name, key, check, def) static const std::string& name();
  QEL_SETTINGS(QEL_SETTING_ACCESSOR)
#undef QEL_SETTING_ACCESSOR
};

}  // namespace qel
