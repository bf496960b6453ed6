// A growable list of 32-bit integers handed between the engine and scripts as
// one object (scripts change it in place). Indices count from 0; a read or a
// removal out of range throws std::out_of_range.
#pragma once

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace qel::engine {

class IntList {
 public:
  IntList() = default;
  explicit IntList(std::vector<std::int32_t> values) : _values(std::move(values)) {}

  int Count() const { return static_cast<int>(_values.size()); }
  std::int32_t Get(int index) const { return _values.at(Checked(index)); }
  void Set(int index, std::int32_t value) { _values.at(Checked(index)) = value; }
  void Add(std::int32_t value) { _values.push_back(value); }
  void Insert(int index, std::int32_t value) {
    if (index < 0 || index > Count()) throw std::out_of_range("index out of range");
    _values.insert(_values.begin() + index, value);
  }
  // Removes the first occurrence; false when there is none.
  bool Remove(std::int32_t value) {
    auto it = std::find(_values.begin(), _values.end(), value);
    if (it == _values.end()) return false;
    _values.erase(it);
    return true;
  }
  void RemoveAt(int index) { _values.erase(_values.begin() + Checked(index)); }
  void Clear() { _values.clear(); }
  bool Contains(std::int32_t value) const { return IndexOf(value) >= 0; }
  int IndexOf(std::int32_t value) const {
    auto it = std::find(_values.begin(), _values.end(), value);
    return it == _values.end() ? -1 : static_cast<int>(it - _values.begin());
  }
  const std::vector<std::int32_t>& Values() const { return _values; }

 private:
  std::size_t Checked(int index) const {
    if (index < 0 || index >= Count()) throw std::out_of_range("index out of range");
    return static_cast<std::size_t>(index);
  }
  std::vector<std::int32_t> _values;
};

}  // namespace qel::engine
