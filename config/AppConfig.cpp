#include "config/AppConfig.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "core/QelIntParse.h"
#include "core/QelSettings.h"
#include "platform/engine/AtomicFile.h"
#include "platform/engine/Device.h"
#include "platform/engine/Log.h"

namespace qel {

namespace fs = std::filesystem;
using engine::Device;
using engine::RuntimePlatform;

namespace {

std::optional<AppConfig>& Cached() {
  static std::optional<AppConfig> inst;
  return inst;
}

// The configuration text for the log, with the value of every CustomKey
// member (in any letter case, as reading matches it) masked. A text that is
// not JSON cannot be masked reliably and is not shown.
std::string ForLog(std::string_view text) {
  if (json_detail::IsBlank(text)) return std::string(text);
  Json j;
  if (!engine::JsonTextWithinDepth(text, kJsonMaxDepth)) return "(configuration text is nested too deeply; not shown)";
  try {
    j = JsonParse(text);
  } catch (const JsonError&) {
    return "(configuration text is not valid JSON; not shown)";
  }
  if (j.is_object())
    for (auto& item : j.items())
      if (json_detail::KeyEquals(item.key(), "CustomKey", JsonKeyCase::Ignore)) item.value() = "***";
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

AppConfig* AppConfig::Inst() {
  auto& inst = Cached();
  if (!inst) inst = Load();
  return inst ? &*inst : nullptr;
}

void AppConfig::ResetForTest() { Cached().reset(); }

std::optional<AppConfig> AppConfig::Load() {
  const RuntimePlatform platform = Device::Platform();
  if (platform == RuntimePlatform::WindowsEditor || platform == RuntimePlatform::OSXEditor) {
    AppConfig config = DevAppConfig();
    config.UpdateIsChinese();
    return config;
  }
  const char* resource = platform == RuntimePlatform::Android        ? ANDROID_FILE_LOAD_NAME
                         : platform == RuntimePlatform::IPhonePlayer ? iOS_File_LOAD_NAME
                                                                     : nullptr;
  if (!resource) return std::nullopt;
  const std::optional<std::string> text = Device::LoadTextResource(resource);
  if (!text) return std::nullopt;
  engine::Log::Info(ForLog(*text));
  return FromConfigText(*text);
}

std::optional<AppConfig> AppConfig::FromConfigText(std::string_view text) {
  std::optional<AppConfig> config;
  try {
    config = JsonFromText<AppConfig>(text);
  } catch (const JsonSyntaxError& e) {
    // The parser's own message quotes the text near the fault, which may be the key.
    throw JsonError("AppConfig", "configuration text is not valid JSON (at byte " + std::to_string(e.Byte()) + ")");
  }
  if (config) config->UpdateIsChinese();
  return config;
}

std::int32_t AppConfig::GetMajorVersion() const {
  if (!_version) throw FormatError("VERSION is not set");
  return ParseInt32(SplitAtDots(*_version).front());
}

bool AppConfig::IsDevelopmentChannel() const {
  return _channelName && (*_channelName == "Development" || *_channelName == "iOSDevelopment");
}

std::string AppConfig::ToConfigText() const { return "\xEF\xBB\xBF" + JsonToText(*this); }

void AppConfig::WriteConfig(const std::string& name) const {
  // Reachable from the Lua scripts, which arrive as content: only a plain
  // file name inside the resources folder is accepted.
  if (name.empty() || name == "." || name == ".." || name.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos)
    throw std::invalid_argument("WriteConfig: not a plain file name: \"" + name + "\"");
  const std::string text = ToConfigText();
  const fs::path path = fs::path(Device::DataPath()) / "Resources" / name;
  std::string error;
  if (!engine::ReplaceFileAtomically(path, text, &error))
    throw fs::filesystem_error("WriteConfig: " + error, path, std::make_error_code(std::errc::io_error));
}

DevAppConfig::DevAppConfig() {
  SetProductName("青岚：远行");
  SetChannelName("Development");
  SetPrivacy(true);
  SetVERSION("1.0.0");
  SetCustomKey(QelSettings::DevCustomKey());
  SetLang("zh");
}

iOSAppConfig::iOSAppConfig() {
  SetChannelName("iOS");
  SetPrivacy(true);
}

}  // namespace qel
