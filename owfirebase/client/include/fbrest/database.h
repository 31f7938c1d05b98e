// Firebase Realtime Database over its REST interface. Requests carry the signed-in
// user's ID token. Callbacks run on the HTTP client thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fbrest/error.h"
#include "fbrest/value.h"

namespace fbrest {

class App;
class Database;

// One location's value as read, with its children in the order the read asked for
// (by key when it asked for none).
class DataSnapshot {
 public:
  DataSnapshot(std::string key, Value value, std::vector<DataSnapshot> children = {});
  const std::string& key() const { return key_; }
  const Value& value() const { return value_; }
  bool hasChildren() const { return !children_.empty(); }
  const std::vector<DataSnapshot>& children() const { return children_; }

  // The children of `value` ordered by the value of their child `orderByChild`
  // (ties by key), or by key when that is empty.
  static std::vector<DataSnapshot> orderedChildren(const Value& value,
                                                   const std::string& orderByChild);

 private:
  std::string key_;
  Value value_;
  std::vector<DataSnapshot> children_;
};

class DatabaseQuery;

class DatabaseReference {
 public:
  using CompletionCallback = std::function<void(OptionalError)>;

  // Another location under this one; `path` may hold several keys separated by "/".
  // An invalid path gives a reference whose operations fail with kInvalidPath.
  DatabaseReference child(std::string_view path) const;
  // A child with a new generated key (nothing is written).
  DatabaseReference childByAutoId() const;

  // The last key of the path; empty for the root.
  std::string key() const;
  std::string path() const;  // "/a/b", "/" for the root
  bool isValid() const { return !problem_; }
  const std::optional<std::string>& problem() const { return problem_; }

  void setValue(Value value, CompletionCallback done = nullptr) const;
  // Writes the given children, leaving the others.
  void updateChildValues(Value values, CompletionCallback done = nullptr) const;
  void removeValue(CompletionCallback done = nullptr) const;

  DatabaseQuery queryOrderedByChild(std::string key) const;
  // Reads the whole value once.
  void observeSingleEvent(std::function<void(DataSnapshot)> withValue,
                          std::function<void(Error)> withCancel) const;

 private:
  friend class Database;
  friend class DatabaseQuery;
  DatabaseReference(std::shared_ptr<App> app, std::vector<std::string> keys,
                    std::optional<std::string> problem = std::nullopt);
  void write(const char* method, std::optional<Value> body, CompletionCallback done) const;

  std::shared_ptr<App> app_;
  std::vector<std::string> keys_;
  std::optional<std::string> problem_;
};

class DatabaseQuery {
 public:
  // Bounds that leave out records whose ordering value equals them.
  DatabaseQuery queryStartingAfterValue(Value value) const;
  DatabaseQuery queryEndingBeforeValue(Value value) const;

  void observeSingleEvent(std::function<void(DataSnapshot)> withValue,
                          std::function<void(Error)> withCancel) const;

 private:
  friend class DatabaseReference;
  explicit DatabaseQuery(DatabaseReference ref, std::string orderBy)
      : ref_(std::move(ref)), orderBy_(std::move(orderBy)) {}
  DatabaseReference ref_;
  std::string orderBy_;
  std::optional<Value> startAfter_;
  std::optional<Value> endBefore_;
};

class Database {
 public:
  // The default app's instance.
  static Database& database();
  explicit Database(std::shared_ptr<App> app) : app_(std::move(app)) {}
  DatabaseReference reference() const;

 private:
  std::shared_ptr<App> app_;
};

}  // namespace fbrest
