// The process-wide application configuration: channel, version, language and
// the texts the Lua scripts read. Loaded once, on first use, from the running
// platform's configuration resource (development defaults in the editor);
// absent (null) where there is none. Also writes configuration texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/QelJson.h"

namespace qel {

class AppConfig {
 public:
  static constexpr const char* iOS_FILE_NAME = "iOSAppConfig.json";
  static constexpr const char* ANDROID_FILE_NAME = "AndroidAppConfig.json";

  // A free-standing record, every text unset and both flags false; not the shared one.
  AppConfig() = default;

  // The shared configuration, loaded on first use; null while none can be
  // loaded (the next access tries again). A text that is not valid JSON, or
  // whose values do not fit, is a JsonError to the caller.
  static AppConfig* Inst();
  // Forgets the shared configuration so the next Inst() loads again (tests).
  static void ResetForTest();

  // The first piece of VERSION. Throws FormatError when it is unset or not a
  // 32-bit decimal integer.
  std::int32_t GetMajorVersion() const;
  bool IsDevelopmentChannel() const;
  void Init() const {}
  // Writes this record as a configuration text to "<data folder>/Resources/<name>",
  // replacing the file. `name` must be a plain file name (std::invalid_argument
  // otherwise); file-system errors go to the caller.
  void WriteConfig(const std::string& name) const;

  // The configuration text of a record: compact JSON with a UTF-8 byte-order mark.
  std::string ToConfigText() const;
  // The record of a configuration text (keys matched ignoring case, IsChinese
  // recomputed), or nothing for an empty text or the JSON value null. Throws JsonError.
  static std::optional<AppConfig> FromConfigText(std::string_view text);

  const std::optional<std::string>& BundleName() const { return _bundleName; }
  void SetBundleName(std::optional<std::string> v) { _bundleName = std::move(v); }
  const std::optional<std::string>& ChannelName() const { return _channelName; }
  void SetChannelName(std::optional<std::string> v) { _channelName = std::move(v); }
  const std::optional<std::string>& ProductName() const { return _productName; }
  void SetProductName(std::optional<std::string> v) { _productName = std::move(v); }
  bool Privacy() const { return _privacy; }
  void SetPrivacy(bool v) { _privacy = v; }
  const std::optional<std::string>& MarketUrl() const { return _marketUrl; }
  void SetMarketUrl(std::optional<std::string> v) { _marketUrl = std::move(v); }
  const std::optional<std::string>& CustomKey() const { return _customKey; }
  void SetCustomKey(std::optional<std::string> v) { _customKey = std::move(v); }
  const std::optional<std::string>& Lang() const { return _lang; }
  void SetLang(std::optional<std::string> v) { _lang = std::move(v); }
  const std::optional<std::string>& VERSION() const { return _version; }
  void SetVERSION(std::optional<std::string> v) { _version = std::move(v); }
  const std::optional<std::string>& GameIdentifier() const { return _gameIdentifier; }
  void SetGameIdentifier(std::optional<std::string> v) { _gameIdentifier = std::move(v); }
  bool IsChinese() const { return _isChinese; }

 private:
  friend struct JsonMap<AppConfig>;

  static constexpr const char* iOS_File_LOAD_NAME = "iOSAppConfig";
  static constexpr const char* ANDROID_FILE_LOAD_NAME = "AndroidAppConfig";

  static std::optional<AppConfig> Load();
  void UpdateIsChinese() { _isChinese = _lang && *_lang == "zh"; }

  std::optional<std::string> _bundleName;
  std::optional<std::string> _channelName;
  std::optional<std::string> _productName;
  bool _privacy = false;
  std::optional<std::string> _marketUrl;
  std::optional<std::string> _customKey;
  std::optional<std::string> _lang;
  std::optional<std::string> _version;
  std::optional<std::string> _gameIdentifier;
  bool _isChinese = false;
};

// The development defaults used inside the editor. CustomKey comes from the
// DEV_CUSTOM_KEY setting (SettingsError when no settings are loaded).
class DevAppConfig : public AppConfig {
 public:
  DevAppConfig();
};

// Channel "iOS" with privacy on.
class iOSAppConfig : public AppConfig {
 public:
  iOSAppConfig();
};

template <>
struct JsonMap<AppConfig> {
  static constexpr const char* Name = "AppConfig";
  static constexpr JsonKeyCase KeyCase = JsonKeyCase::Ignore;
  static constexpr auto Fields = std::make_tuple(
      JsonKey("BundleName", &AppConfig::_bundleName), JsonKey("ChannelName", &AppConfig::_channelName),
      JsonKey("ProductName", &AppConfig::_productName), JsonKey("Privacy", &AppConfig::_privacy),
      JsonKey("MarketUrl", &AppConfig::_marketUrl), JsonKey("CustomKey", &AppConfig::_customKey),
      JsonKey("Lang", &AppConfig::_lang), JsonKey("VERSION", &AppConfig::_version),
      JsonKey("GameIdentifier", &AppConfig::_gameIdentifier), JsonWriteOnlyKey("IsChinese", &AppConfig::_isChinese));
};

}  // namespace qel
