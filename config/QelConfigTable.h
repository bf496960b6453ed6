// The generic base of every configuration table class: one current instance
// per class, rows held by id, and the load of the class's table file from the
// content address "ConfigBytes/<tableName>". The file's bytes reach the
// class's row reader only as one whole buffer; rows keep copies, never views.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "config/IQelConfigTableBase.h"
#include "config/NumberParsers.h"
#include "config/TableFormat.h"
#include "platform/engine/Log.h"
#include "platform/engine/Math.h"
#include "platform/engine/Task.h"

namespace qel {

namespace config_table_detail {
// "qel::LanguageConfigTable" -> "LanguageConfigTable".
std::string SimpleName(const std::type_info& type);
// Loads "ConfigBytes/<tableName>" and hands its bytes to `onData`; logs
// "Table <name> Loaded!" after it. Any failure is logged naming the table and
// completes the task with a ConfigTableError. `keepAlive` holds the table
// while the load waits.
engine::Task<void> LoadTableFile(std::shared_ptr<IQelConfigTableBase> keepAlive, std::string tableName,
                                 std::function<void(TableBuffer)> onData);
}  // namespace config_table_detail

// T is the table class itself (class T : public QelConfigTable<T, V>), V its row record.
template <class T, class V>
class QelConfigTable : public IQelConfigTableBase {
 public:
  using Row = std::shared_ptr<V>;

  // A new, empty instance that becomes the class's current one, replacing any
  // earlier one (which keeps its rows but is no longer reached through Inst()).
  // The way to make a table: an instance made otherwise is never current.
  static std::shared_ptr<T> New() {
    auto table = std::make_shared<T>();
    _inst = table;
    return table;
  }

  // The current instance; made (empty, and logged "<class> Created!") when there is none.
  static std::shared_ptr<T> Inst() {
    if (!_inst) {
      New();
      engine::Log::Info(config_table_detail::SimpleName(typeid(T)) + " Created!");
    }
    return _inst;
  }
  // Whether the class has no current instance; makes none.
  static bool IsNull() { return !_inst; }
  void GetInstance() {}

  // The row stored under `id`, or null.
  Row Get(int id) const {
    const auto it = dataDict.find(id);
    return it == dataDict.end() ? nullptr : it->second;
  }

  // Loads "ConfigBytes/<tableName()>" into this instance. Completes when the
  // rows are in place, or with a ConfigTableError; rows read before a failure stay.
  engine::Task<void> LoadConfigTable() override {
    return config_table_detail::LoadTableFile(weak_from_this().lock(), tableName(),
                                              [this](TableBuffer buffer) { OnDataLoaded(buffer); });
  }

  // x and y from the first two numbers of a text such as "1.5,2"; (0, 0) for
  // no text. Throws std::out_of_range when the text holds fewer than two.
  static engine::Vec2 ParseVector2(std::optional<std::string_view> text) { return ::qel::ParseVector2(text); }

  // Forgets the current instance, so the next Inst() makes one (tests).
  static void ResetForTest() { _inst.reset(); }

  // The rows in the order they were added.
  std::vector<Row> dataList;

 protected:
  QelConfigTable() = default;

  // The table's name and the last part of its address; every table overrides it.
  virtual std::string tableName() const { return "UnOverride"; }
  // The row reader: gets the whole table file, not yet verified, so it reads
  // only through the GetRootAs... readers, which verify the buffer first.
  virtual void OnDataLoaded(TableBuffer buffer) { (void)buffer; }

  // Adds a row under `id`; a repeated id is logged as an error and the row
  // already stored stays.
  void Add(int id, Row item) {
    if (dataDict.count(id)) {
      engine::Log::Error("Duplicate " + config_table_detail::SimpleName(typeid(V)) +
                         " config id: " + std::to_string(id));
      return;
    }
    dataDict.emplace(id, item);
    dataList.push_back(std::move(item));
  }

  static std::optional<std::vector<std::int32_t>> ParseIntArray(std::optional<std::string_view> text) {
    return ::qel::ParseIntArray(text);
  }
  static std::optional<std::vector<float>> ParseFloatArray(std::optional<std::string_view> text) {
    return ::qel::ParseFloatArray(text);
  }

  std::unordered_map<int, Row> dataDict;

 private:
  static inline std::shared_ptr<T> _inst;
};

}  // namespace qel
