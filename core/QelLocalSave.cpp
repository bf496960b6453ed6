#include "core/QelLocalSave.h"

#include "core/QelTypeName.h"

#include <cstdlib>
#include <exception>
#include <filesystem>

#include "core/QelSettings.h"
#include "platform/engine/Device.h"
#include "platform/engine/FailureText.h"
#include "platform/save/AtomicFile.h"

namespace qel {

namespace local_save_detail {

std::string FullTypeName(const std::type_info& type) { return DemangledName(type); }

}  // namespace local_save_detail

namespace {

std::string PersistentFile(std::string_view fileName) {
  return (std::filesystem::path(engine::Device::PersistentDataPath()) / std::string(fileName)).string();
}

}  // namespace

std::string QelLocalSave::PATH() { return PersistentFile(DATA_FILE); }

save::SaveSettings QelLocalSave::saveSettings() {
  save::SaveSettings settings = save::SaveSettings::Defaults();
  settings.encryption = save::SaveEncryption::Aes;
  settings.password = QelSettings::SavePassword();
  return settings;
}

void QelLocalSave::LogCurrentFailure(const char* prefix) {
  const auto failure = engine::DescribeCurrentFailure();
  engine::Log::Error(prefix + (failure.message ? failure.kind + ": " + *failure.message : "unknown exception"));
}

bool QelLocalSave::HasKey(std::string_view key) {
  return save::SaveFile::KeyExists(key, PATH(), saveSettings());
}

void QelLocalSave::Remove(std::string_view key) {
  try {
    save::SaveFile::DeleteKey(key, PATH(), saveSettings());
  } catch (...) {
    // Removal is best effort by contract; an unreadable file stays untouched.
  }
}

void QelLocalSave::DeleteData() { save::SaveFile::DeleteFile(PATH()); }

std::optional<std::vector<std::uint8_t>> QelLocalSave::LoadBytesFromPersistentPath(std::string_view fileName) {
  const std::string path = PersistentFile(fileName);
  engine::Log::Info("尝试加载数据: " + path);
  std::optional<std::vector<std::uint8_t>> data;
  try {
    data = save::ReadWholeFile(path);
  } catch (...) {
    return std::nullopt;
  }
  if (!data) return std::nullopt;
  engine::Log::Info("数据加载完成: data is null: False");
  return data;
}

void QelLocalSave::WriteBytesToPersistentPath(std::string_view fileName, const std::vector<std::uint8_t>& bytes) {
  const std::string path = PersistentFile(fileName);
  save::WriteFileAtomically(path, bytes);
  engine::Log::Info("保存数据: " + path);
}

}  // namespace qel
