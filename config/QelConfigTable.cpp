#include "config/QelConfigTable.h"

#include <cstddef>
#include <exception>

#include "core/QelSingleton.h"
#include "platform/address/AddressFacility.h"
#include "platform/engine/FailureText.h"

namespace qel::config_table_detail {

namespace {

// FlatBuffers reads scalars in place; bundle payloads may start anywhere.
constexpr std::uintptr_t kTableAlignment = 8;

[[noreturn]] void Fail(const std::string& tableName, const std::string& address, const std::string& reason) {
  const std::string message = "Table " + tableName + " cannot be loaded from " + address + ": " + reason;
  engine::Log::Error(message);
  throw ConfigTableError(message);
}

std::string Reason(const std::exception_ptr& e) { return engine::DescribeFailure(e).message.value_or("unknown failure"); }

}  // namespace

std::string SimpleName(const std::type_info& type) { return ShortTypeName(type); }

engine::Task<void> LoadTableFile(std::shared_ptr<IQelConfigTableBase> keepAlive, std::string tableName,
                                 std::function<void(TableBuffer)> onData) {
  (void)keepAlive;
  const std::string address = "ConfigBytes/" + tableName;
  engine::Ref<engine::TextAsset> asset;
  std::exception_ptr failure;
  try {
    asset = co_await address::AddressFacility::Instance().LoadAssetAsync<engine::TextAsset>(address).GetTask();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) Fail(tableName, address, Reason(failure));
  if (!asset) Fail(tableName, address, "no table file at this address");

  TableBuffer buffer = asset->Bytes();
  std::vector<std::uint8_t> aligned;
  if (reinterpret_cast<std::uintptr_t>(buffer.data()) % kTableAlignment != 0) {
    aligned.assign(buffer.begin(), buffer.end());
    buffer = TableBuffer(aligned.data(), aligned.size());
  }
  try {
    onData(buffer);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) Fail(tableName, address, Reason(failure));
  engine::Log::Info("Table " + tableName + " Loaded!");
}

}  // namespace qel::config_table_detail
