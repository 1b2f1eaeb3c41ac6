#pragma once
// The object type of kelm::Json: members stay in the order they were added (request
// bodies are written in a fixed order, charts keep the service's order), as with
// nlohmann::ordered_map, but a key is found through a hash index instead of a scan of
// every member. The scan made reading an object of n members cost n²/2 key
// comparisons: minutes for a reply of a few megabytes.
//
// Behaves as ordered_map does wherever kelm::Json can tell: emplace and insert keep
// the member already there, operator[] reaches it (so when a text names a key twice,
// the later value wins and stays at the place of the first), erase keeps the order
// of the rest, and two objects are equal when they hold the same members in the same
// order.
//
// The index is keyed with Qt's per-process random hash seed, so a service cannot
// send keys chosen to fall into one slot. Objects of a few members, most of them,
// keep no index: a scan is quicker there.

#include <QHashFunctions>
#include <algorithm>
#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace kelm::json_detail {

// KeyEqual compares two keys as string views; tests swap it for one that counts.
template <class Key, class T, class IgnoredLess = std::less<Key>,
          class Allocator = std::allocator<std::pair<const Key, T>>, class KeyEqual = std::equal_to<std::string_view>>
class IndexedOrderedMap : private std::vector<std::pair<const Key, T>, Allocator> {
  using Container = std::vector<std::pair<const Key, T>, Allocator>;
  static_assert(std::is_same_v<Key, std::string>, "keys are hashed as text");

  // Keys given as other text types (string_view, literals) are looked up without a copy.
  template <class K>
  static constexpr bool kOtherKey =
      std::is_convertible_v<K, std::string_view> && !std::is_same_v<std::remove_cvref_t<K>, Key>;
  template <class It>
  static constexpr bool kIterator = std::input_iterator<It>;

 public:
  using key_type = Key;
  using mapped_type = T;
  using value_type = typename Container::value_type;
  using allocator_type = typename Container::allocator_type;
  using size_type = typename Container::size_type;
  using difference_type = typename Container::difference_type;
  using reference = typename Container::reference;
  using const_reference = typename Container::const_reference;
  using pointer = typename Container::pointer;
  using const_pointer = typename Container::const_pointer;
  using iterator = typename Container::iterator;
  using const_iterator = typename Container::const_iterator;
  using reverse_iterator = typename Container::reverse_iterator;
  using const_reverse_iterator = typename Container::const_reverse_iterator;
  // Transparent, as ordered_map's: basic_json then offers the same overloads for
  // string_view keys as it does for nlohmann::ordered_json.
  using key_compare = std::equal_to<>;

  using Container::begin;
  using Container::capacity;
  using Container::cbegin;
  using Container::cend;
  using Container::crbegin;
  using Container::crend;
  using Container::empty;
  using Container::end;
  using Container::get_allocator;
  using Container::max_size;
  using Container::rbegin;
  using Container::rend;
  using Container::size;

  IndexedOrderedMap() = default;
  explicit IndexedOrderedMap(const Allocator &alloc) : Container(alloc) {}
  template <class It, std::enable_if_t<kIterator<It>, int> = 0>
  IndexedOrderedMap(It first, It last, const Allocator &alloc = Allocator()) : Container(alloc) {
    insert(first, last);
  }
  IndexedOrderedMap(std::initializer_list<value_type> init, const Allocator &alloc = Allocator())
      : IndexedOrderedMap(init.begin(), init.end(), alloc) {}

  std::pair<iterator, bool> emplace(const key_type &key, T &&t) { return emplace_key(key, std::move(t)); }
  template <class K, std::enable_if_t<kOtherKey<K> || std::is_same_v<std::remove_cvref_t<K>, Key>, int> = 0>
  std::pair<iterator, bool> emplace(K &&key, T &&t) {
    return emplace_key(std::forward<K>(key), std::move(t));
  }

  T &operator[](const key_type &key) { return emplace(key, T{}).first->second; }
  template <class K, std::enable_if_t<kOtherKey<K> || std::is_same_v<std::remove_cvref_t<K>, Key>, int> = 0>
  T &operator[](K &&key) {
    return emplace(std::forward<K>(key), T{}).first->second;
  }
  const T &operator[](const key_type &key) const { return at(key); }
  template <class K, std::enable_if_t<kOtherKey<K>, int> = 0>
  const T &operator[](K &&key) const {
    return at(std::forward<K>(key));
  }

  T &at(const key_type &key) { return Container::operator[](existing(key)).second; }
  const T &at(const key_type &key) const { return Container::operator[](existing(key)).second; }
  template <class K, std::enable_if_t<kOtherKey<K>, int> = 0>
  T &at(K &&key) {
    return Container::operator[](existing(std::string_view(key))).second;
  }
  template <class K, std::enable_if_t<kOtherKey<K>, int> = 0>
  const T &at(K &&key) const {
    return Container::operator[](existing(std::string_view(key))).second;
  }

  iterator find(const key_type &key) { return at_position(position(key)); }
  const_iterator find(const key_type &key) const { return at_position(position(key)); }
  template <class K, std::enable_if_t<kOtherKey<K>, int> = 0>
  iterator find(K &&key) {
    return at_position(position(std::string_view(key)));
  }
  template <class K, std::enable_if_t<kOtherKey<K>, int> = 0>
  const_iterator find(K &&key) const {
    return at_position(position(std::string_view(key)));
  }

  size_type count(const key_type &key) const { return position(key) == kNone ? 0 : 1; }
  template <class K, std::enable_if_t<kOtherKey<K>, int> = 0>
  size_type count(K &&key) const {
    return position(std::string_view(key)) == kNone ? 0 : 1;
  }

  size_type erase(const key_type &key) { return erase_view(key); }
  template <class K, std::enable_if_t<kOtherKey<K>, int> = 0>
  size_type erase(K &&key) {
    return erase_view(std::string_view(key));
  }
  iterator erase(iterator pos) { return erase(pos, std::next(pos)); }
  iterator erase(iterator first, iterator last) {
    if (first == last) return first;
    const difference_type removed = std::distance(first, last);
    const difference_type offset = std::distance(Container::begin(), first);
    // Keys are const, so the members after the gap are rebuilt in place one step up.
    for (iterator it = first; std::next(it, removed) != Container::end(); ++it) {
      it->~value_type();
      new (&*it) value_type{std::move(*std::next(it, removed))};
    }
    Container::resize(size() - static_cast<size_type>(removed));
    rebuild_index();
    return Container::begin() + offset;
  }

  std::pair<iterator, bool> insert(value_type &&value) { return emplace(value.first, std::move(value.second)); }
  std::pair<iterator, bool> insert(const value_type &value) {
    const size_type at = position(value.first);
    if (at != kNone) return {Container::begin() + static_cast<difference_type>(at), false};
    Container::push_back(value);
    index_last();
    return {std::prev(Container::end()), true};
  }
  template <class It, std::enable_if_t<kIterator<It>, int> = 0>
  void insert(It first, It last) {
    for (; first != last; ++first) insert(value_type(*first));
  }

  void clear() noexcept {
    Container::clear();
    slots_.clear();
  }

  void swap(IndexedOrderedMap &other) noexcept {
    Container::swap(other);
    slots_.swap(other.slots_);
  }

  friend bool operator==(const IndexedOrderedMap &a, const IndexedOrderedMap &b) {
    return static_cast<const Container &>(a) == static_cast<const Container &>(b);
  }
  friend auto operator<=>(const IndexedOrderedMap &a, const IndexedOrderedMap &b) {
    return static_cast<const Container &>(a) <=> static_cast<const Container &>(b);
  }

 private:
  static constexpr size_type kNone = std::numeric_limits<size_type>::max();
  // Up to this many members a scan is cheaper than hashing the key.
  static constexpr size_type kScanMembers = 8;

  // One slot of the open-addressing index: the member's position plus one (0 marks a
  // free slot) and the high bits of its key's hash, so that only keys whose hashes
  // agree are compared.
  struct Slot {
    std::uint32_t position_plus_one = 0;
    std::uint32_t hash = 0;
  };

  static std::size_t hash_of(std::string_view key) {
    return qHashBits(key.data(), key.size(), QHashSeed::globalSeed());
  }

  // The slot's place already stands for the low bits.
  static std::uint32_t high_bits(std::size_t h) { return static_cast<std::uint32_t>(h >> (sizeof(std::size_t) * 4)); }

  std::string_view key_at(size_type pos) const { return Container::operator[](pos).first; }

  size_type position(std::string_view key) const {
    if (slots_.empty()) {
      for (size_type pos = 0; pos < size(); ++pos)
        if (equal_(key_at(pos), key)) return pos;
      return kNone;
    }
    const std::size_t h = hash_of(key);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
      const Slot &slot = slots_[i];
      if (slot.position_plus_one == 0) return kNone;
      const size_type pos = slot.position_plus_one - 1;
      if (slot.hash == high_bits(h) && equal_(key_at(pos), key)) return pos;
    }
  }

  iterator at_position(size_type pos) {
    return pos == kNone ? Container::end() : Container::begin() + static_cast<difference_type>(pos);
  }
  const_iterator at_position(size_type pos) const {
    return pos == kNone ? Container::end() : Container::begin() + static_cast<difference_type>(pos);
  }

  size_type existing(std::string_view key) const {
    const size_type pos = position(key);
    if (pos == kNone) throw std::out_of_range("key not found");
    return pos;
  }

  template <class K>
  std::pair<iterator, bool> emplace_key(K &&key, T &&t) {
    const size_type at = position(std::string_view(key));
    if (at != kNone) return {Container::begin() + static_cast<difference_type>(at), false};
    Container::emplace_back(std::piecewise_construct, std::forward_as_tuple(std::forward<K>(key)),
                            std::forward_as_tuple(std::move(t)));
    index_last();
    return {std::prev(Container::end()), true};
  }

  size_type erase_view(std::string_view key) {
    const size_type pos = position(key);
    if (pos == kNone) return 0;
    erase(Container::begin() + static_cast<difference_type>(pos));
    return 1;
  }

  void place(size_type pos) {
    const std::size_t h = hash_of(key_at(pos));
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = h & mask;
    while (slots_[i].position_plus_one != 0) i = (i + 1) & mask;
    slots_[i] = Slot{static_cast<std::uint32_t>(pos + 1), high_bits(h)};
  }

  // Keeps the index at most half full, so a probe ends after a slot or two.
  void index_last() {
    if (size() >= std::numeric_limits<std::uint32_t>::max()) throw std::length_error("object too large");
    if (slots_.empty() ? size() > kScanMembers : size() * 2 > slots_.size()) {
      rebuild_index();
    } else if (!slots_.empty()) {
      place(size() - 1);
    }
  }

  void rebuild_index() {
    slots_.clear();
    if (size() <= kScanMembers) return;
    slots_.assign(std::bit_ceil(size() * 4), Slot{});
    for (size_type pos = 0; pos < size(); ++pos) place(pos);
  }

  std::vector<Slot> slots_;
  [[no_unique_address]] KeyEqual equal_{};
};

}  // namespace kelm::json_detail
