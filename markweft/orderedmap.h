// An insertion-ordered map with the semantics of a dictionary that keeps its
// keys in the order they were first added: assigning to an existing key keeps
// its place, erasing a key and adding it again moves it to the end.
//
// Entries live in a vector, so iteration is in order and cheap; lookups are
// linear, which is right for the small records it holds (attributes, style
// keys, configuration options).  Equality ignores order, as dictionary
// equality does.
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <cstring>
#include <optional>
#include <string_view>
#include <type_traits>
#include <stdexcept>
#include <utility>
#include <vector>

namespace markweft {

template <typename K, typename V>
class OrderedMap {
 public:
  using value_type = std::pair<K, V>;
  using container = std::vector<value_type>;
  using iterator = typename container::iterator;
  using const_iterator = typename container::const_iterator;

  OrderedMap() = default;
  OrderedMap(std::initializer_list<value_type> init) {
    for (auto& kv : init) set(kv.first, kv.second);
  }

  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  void clear() { items_.clear(); }
  void reserve(std::size_t n) { items_.reserve(n); }
  void swap(OrderedMap& o) noexcept { items_.swap(o.items_); }

  iterator begin() { return items_.begin(); }
  iterator end() { return items_.end(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }

  template <typename Q>
  iterator find(const Q& key) {
    return items_.begin() + static_cast<std::ptrdiff_t>(findIndex(key));
  }
  template <typename Q>
  const_iterator find(const Q& key) const {
    return items_.begin() + static_cast<std::ptrdiff_t>(findIndex(key));
  }
  template <typename Q>
  bool contains(const Q& key) const {
    return find(key) != items_.end();
  }

  // The value for `key`, or no value.
  template <typename Q>
  const V* getptr(const Q& key) const {
    auto it = find(key);
    return it == items_.end() ? nullptr : &it->second;
  }
  template <typename Q>
  V* getptr(const Q& key) {
    auto it = find(key);
    return it == items_.end() ? nullptr : &it->second;
  }
  template <typename Q>
  std::optional<V> get(const Q& key) const {
    auto it = find(key);
    if (it == items_.end()) return std::nullopt;
    return it->second;
  }
  template <typename Q>
  V get(const Q& key, const V& dflt) const {
    auto it = find(key);
    return it == items_.end() ? dflt : it->second;
  }

  // Sets `key`; an existing key keeps its place.
  void set(const K& key, V value) {
    auto it = find(key);
    if (it != items_.end())
      it->second = std::move(value);
    else
      items_.emplace_back(key, std::move(value));
  }
  // The same, keeping a new key by moving it.
  void set(K&& key, V value) {
    auto it = find(key);
    if (it != items_.end())
      it->second = std::move(value);
    else
      items_.emplace_back(std::move(key), std::move(value));
  }

  // Adds `key` at the end without looking for it: the caller knows it is
  // absent.
  template <typename KK, typename VV>
  void emplace_back(KK&& key, VV&& value) {
    items_.emplace_back(std::forward<KK>(key), std::forward<VV>(value));
  }

  // The value for `key`, added (default-constructed, at the end) when absent.
  V& operator[](const K& key) {
    auto it = find(key);
    if (it != items_.end()) return it->second;
    items_.emplace_back(key, V{});
    return items_.back().second;
  }

  // Throws std::out_of_range when `key` is absent.
  template <typename Q>
  const V& at(const Q& key) const {
    auto it = find(key);
    if (it == items_.end()) throw std::out_of_range("OrderedMap::at");
    return it->second;
  }
  template <typename Q>
  V& at(const Q& key) {
    auto it = find(key);
    if (it == items_.end()) throw std::out_of_range("OrderedMap::at");
    return it->second;
  }

  // Removes `key`; returns whether it was there.
  template <typename Q>
  bool erase(const Q& key) {
    auto it = find(key);
    if (it == items_.end()) return false;
    items_.erase(it);
    return true;
  }

  // Removes and returns the value for `key`, or no value.
  template <typename Q>
  std::optional<V> pop(const Q& key) {
    auto it = find(key);
    if (it == items_.end()) return std::nullopt;
    V v = std::move(it->second);
    items_.erase(it);
    return v;
  }

  std::vector<K> keys() const {
    std::vector<K> out;
    out.reserve(items_.size());
    for (auto& kv : items_) out.push_back(kv.first);
    return out;
  }

  // Dictionary equality: same keys with equal values, in any order.
  friend bool operator==(const OrderedMap& a, const OrderedMap& b) {
    if (a.size() != b.size()) return false;
    for (auto& kv : a.items_) {
      auto it = b.find(kv.first);
      if (it == b.items_.end() || !(it->second == kv.second)) return false;
    }
    return true;
  }

 private:
  // Index of `key`, or size() when absent.  Text keys compare by length and
  // then bytes in line: the library's out-of-line compare costs more than
  // the short keys it is handed here.
  template <typename Q>
  std::size_t findIndex(const Q& key) const {
    const std::size_t n = items_.size();
    if constexpr (std::is_convertible_v<const K&, std::string_view> && std::is_convertible_v<const Q&, std::string_view>) {
      const std::string_view q(key);
      for (std::size_t i = 0; i < n; ++i) {
        const std::string_view k(items_[i].first);
        if (k.size() == q.size() && (q.empty() || std::memcmp(k.data(), q.data(), q.size()) == 0)) return i;
      }
    } else {
      for (std::size_t i = 0; i < n; ++i)
        if (items_[i].first == key) return i;
    }
    return n;
  }

  container items_;
};

}  // namespace markweft
