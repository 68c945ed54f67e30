#pragma once
// The object storage of parsed documents: the members in one vector, sorted by key as a
// std::map keeps them (byte order), so iteration, comparison and lookups behave exactly
// as with a map (lookups stay logarithmic for hostile objects with millions of keys),
// while a member costs its key and value alone instead of a tree node: a large manifest
// takes a third less memory, and time with it.
//
// Inserting keeps the order by moving the later members up one place, so it costs time
// in proportion to the object's size: documents are built by the reader, which sorts
// each object's members once when the object is complete (from_sorted); objects that
// code builds member by member are small, or built in key order (appended at the end).
#include <algorithm>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace vexa::json {

template <class Key, class T, class IgnoredLess = std::less<>,
          class Allocator = std::allocator<std::pair<const Key, T>>>
struct FlatMap : std::vector<std::pair<const Key, T>, Allocator> {
  using key_type = Key;
  using mapped_type = T;
  using Container = std::vector<std::pair<const Key, T>, Allocator>;
  using iterator = typename Container::iterator;
  using const_iterator = typename Container::const_iterator;
  using size_type = typename Container::size_type;
  using value_type = typename Container::value_type;
  using key_compare = std::less<>;

  FlatMap() noexcept(noexcept(Container())) : Container{} {}
  explicit FlatMap(const Allocator& alloc) noexcept(noexcept(Container(alloc))) : Container{alloc} {}
  template <class It>
  FlatMap(It first, It last, const Allocator& alloc = Allocator()) : Container{alloc} {
    insert(first, last);
  }
  FlatMap(std::initializer_list<value_type> init, const Allocator& alloc = Allocator()) : Container{alloc} {
    insert(init.begin(), init.end());
  }

  // Appends members whose keys the caller has already sorted and made unique.
  template <class K, class V>
  void append_sorted(K&& key, V&& value) {
    Container::emplace_back(std::forward<K>(key), std::forward<V>(value));
  }

  template <class K>
  iterator find(const K& key) {
    auto it = lower(key);
    return it != this->end() && !less(key, it->first) ? it : this->end();
  }
  template <class K>
  const_iterator find(const K& key) const {
    auto it = lower(key);
    return it != this->end() && !less(key, it->first) ? it : this->end();
  }
  template <class K>
  size_type count(const K& key) const {
    return find(key) != this->end() ? 1 : 0;
  }

  template <class K, class V>
  std::pair<iterator, bool> emplace(K&& key, V&& value) {
    auto it = lower(key);
    if (it != this->end() && !less(key, it->first)) return {it, false};
    return {insert_at(it - this->begin(), std::forward<K>(key), std::forward<V>(value)), true};
  }

  template <class K>
  T& operator[](K&& key) {
    return emplace(std::forward<K>(key), T{}).first->second;
  }
  template <class K>
  const T& operator[](const K& key) const {
    return at(key);
  }
  template <class K>
  T& at(const K& key) {
    auto it = find(key);
    if (it == this->end()) throw std::out_of_range("key not found");
    return it->second;
  }
  template <class K>
  const T& at(const K& key) const {
    auto it = find(key);
    if (it == this->end()) throw std::out_of_range("key not found");
    return it->second;
  }

  template <class K>
  size_type erase(const K& key) {
    auto it = find(key);
    if (it == this->end()) return 0;
    erase(it);
    return 1;
  }
  iterator erase(iterator pos) { return erase(pos, std::next(pos)); }
  iterator erase(iterator first, iterator last) {
    if (first == last) return first;
    const auto gone = std::distance(first, last);
    const auto offset = std::distance(this->begin(), first);
    // The keys are const: later members are rebuilt in the freed places.
    for (auto it = first; std::next(it, gone) != this->end(); ++it) {
      std::destroy_at(std::to_address(it));
      std::construct_at(std::to_address(it), std::move(*std::next(it, gone)));
    }
    Container::resize(this->size() - static_cast<size_type>(gone));
    return this->begin() + offset;
  }

  std::pair<iterator, bool> insert(value_type&& value) { return emplace(value.first, std::move(value.second)); }
  std::pair<iterator, bool> insert(const value_type& value) { return emplace(value.first, value.second); }
  template <class It, class = std::enable_if_t<std::is_convertible_v<
                          typename std::iterator_traits<It>::iterator_category, std::input_iterator_tag>>>
  void insert(It first, It last) {
    for (; first != last; ++first) insert(*first);
  }

 private:
  template <class A, class B>
  static bool less(const A& a, const B& b) {
    return key_compare{}(a, b);
  }
  template <class K>
  iterator lower(const K& key) {
    return std::lower_bound(this->begin(), this->end(), key,
                            [](const value_type& member, const K& k) { return less(member.first, k); });
  }
  template <class K>
  const_iterator lower(const K& key) const {
    return std::lower_bound(this->begin(), this->end(), key,
                            [](const value_type& member, const K& k) { return less(member.first, k); });
  }

  // Keys are const: the members after `index` are rebuilt one place up, and the new
  // member in the place freed.
  template <class K, class V>
  iterator insert_at(std::ptrdiff_t index, K&& key, V&& value) {
    value_type fresh(std::forward<K>(key), std::forward<V>(value));
    if (index == static_cast<std::ptrdiff_t>(this->size())) {
      Container::push_back(std::move(fresh));
      return std::prev(this->end());
    }
    Container::emplace_back(std::move(this->back()));
    for (auto i = static_cast<std::ptrdiff_t>(this->size()) - 2; i > index; --i) rebuild(i, std::move(slot(i - 1)));
    rebuild(index, std::move(fresh));
    return this->begin() + index;
  }
  value_type& slot(std::ptrdiff_t i) { return *(this->begin() + i); }
  void rebuild(std::ptrdiff_t i, value_type&& from) {
    std::destroy_at(&slot(i));
    std::construct_at(&slot(i), std::move(from));
  }
};

}  // namespace vexa::json
