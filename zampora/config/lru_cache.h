#pragma once

// Values kept within a budget of bytes, the least recently used dropped first to make
// room. The pictures of the composer's shared cache and those zampora-render --batch keeps
// for its lines both live in one. Not safe to use from several threads: its owner locks.

#include <cstddef>
#include <functional>
#include <list>
#include <unordered_map>
#include <utility>

namespace zampora {

template <typename Key, typename Value, typename Hash = std::hash<Key>>
class LruCache {
 public:
  explicit LruCache(std::size_t budgetBytes) : budget_(budgetBytes) {}

  // The value kept under `key`, which becomes the most recently used; nullptr when none.
  Value* find(const Key& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return nullptr;
    order_.splice(order_.begin(), order_, it->second);
    return &it->second->value;
  }

  // Keeps `value` under `key` as the most recently used, counted as `bytes`, in place of
  // what the key held; the least recently used go until it fits. A value larger than the
  // whole budget is not kept (and the key then holds nothing). Whether it was kept.
  bool put(const Key& key, Value value, std::size_t bytes) {
    erase(key);
    if (bytes > budget_) return false;
    trimTo(budget_ - bytes);
    order_.push_front(Entry{key, std::move(value), bytes});
    index_.emplace(key, order_.begin());
    used_ += bytes;
    return true;
  }

  // Whether the key held a value.
  bool erase(const Key& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return false;
    used_ -= it->second->bytes;
    order_.erase(it->second);
    index_.erase(it);
    return true;
  }

  // Drops values, least recently used first, until at most `bytes` are kept.
  void trimTo(std::size_t bytes) {
    while (used_ > bytes && !order_.empty()) {
      used_ -= order_.back().bytes;
      index_.erase(order_.back().key);
      order_.pop_back();
    }
  }

  void clear() {
    index_.clear();
    order_.clear();
    used_ = 0;
  }

  std::size_t size() const { return index_.size(); }
  std::size_t bytes() const { return used_; }
  std::size_t budget() const { return budget_; }

 private:
  struct Entry {
    Key key;
    Value value;
    std::size_t bytes;
  };
  std::size_t budget_;
  std::size_t used_ = 0;
  std::list<Entry> order_;  // most recently used first
  std::unordered_map<Key, typename std::list<Entry>::iterator, Hash> index_;
};

}  // namespace zampora
