/*
 * Reads and writes a remote JSON database through its REST interface. DatabaseReference holds a
 * key path, or a recorded path problem. setValue, updateChildValues and removeValue go through
 * write as PUT, PATCH and DELETE; observeSingleEvent on a reference or a DatabaseQuery goes
 * through readOnce. Each request is first queued on the process-wide Sequencer, then withAddress
 * builds its URL with the user's token, then HttpClient sends it. Each job calls its Finished
 * before the caller's callback runs, so the next queued request can leave. Errors found before
 * sending are handed back through later, on the HTTP client's thread, rather than inside the
 * caller's call.
 */
#include "fbrest/database.h"

#include <brennix/log.h>

#include <algorithm>
#include <deque>
#include <mutex>

#include "fbrest/app.h"
#include "fbrest/auth.h"
#include "fbrest/http.h"
#include "fbrest/path.h"
#include "fbrest/push_id.h"

namespace fbrest {
namespace {

// Database requests leave one after the other, each once the one before has been
// answered, as they would over the service's single connection: a merge queued after
// a set must not overtake it on another connection.
class Sequencer {
 public:
  using Finished = std::function<void()>;
  using Job = std::function<void(Finished)>;

  // Allocated once and never deleted, so jobs still queued or answering at exit still find a live
  // sequencer.
  static Sequencer& shared() {
    static Sequencer* s = new Sequencer();
    return *s;
  }

  // Only the caller that finds the sequencer idle runs the job, on its own thread; from then on
  // each Finished pulls the next job, so one submit may end up starting several queued jobs.
  void submit(Job job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
      // A job is already in flight, and its Finished will reach this one.
      if (busy_) return;
      busy_ = true;
    }
    runNext();
  }

 private:
  // busy_ drops to false only when the queue is found empty under the lock, so submit and runNext
  // cannot both start a job at once.
  void runNext() {
    Job job;
    {
      std::lock_guard lock(mutex_);
      if (jobs_.empty()) {
        busy_ = false;
        return;
      }
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // The job must call Finished exactly once: never, and every later request waits forever;
    // twice, and two jobs run together.
    job([this] { runNext(); });
  }

  std::mutex mutex_;
  std::deque<Job> jobs_;
  bool busy_ = false;
};

// Queued on the HTTP client's thread and run on its next pass, so a callback never fires inside
// the call that caused it.
void later(std::function<void()> task) { HttpClient::shared().dispatch(std::move(task)); }

Error databaseError(long code, std::string message) {
  return Error{std::string(kDatabaseErrorDomain), code, std::move(message)};
}

// tooLarge is tested first because such a response also carries a transportError. After that comes
// a transport failure, then the HTTP status: 401 and 403 become permission denied, and any other
// status a server error. When the body is a JSON object with a string "error", that text is
// appended; for example 403 with {"error":"x"} gives "Permission denied: x".
Error errorFromResponse(const HttpResponse& r) {
  if (r.tooLarge) {
    return databaseError(database_code::kServerError,
                         "The database's answer was not read: " + r.transportError + ".");
  }
  if (!r.transportError.empty()) {
    return databaseError(database_code::kNetworkError,
                         "The database could not be reached (" + r.transportError + ").");
  }
  std::string detail;
  Value j = parseAnswer(r.body, 4);
  if (j.is_object() && j.contains("error") && j["error"].is_string()) {
    detail = j["error"].get<std::string>();
  }
  if (r.status == 401 || r.status == 403) {
    return databaseError(database_code::kPermissionDenied,
                         "Permission denied" + (detail.empty() ? "" : ": " + detail));
  }
  return databaseError(database_code::kServerError, "The database answered HTTP " +
                                                        std::to_string(r.status) +
                                                        (detail.empty() ? "" : ": " + detail));
}

// The value of `child` at the "/"-separated path `orderBy`, null when absent.
Value orderingValue(const Value& child, const std::vector<std::string>& orderBy) {
  // Walks one key per level and stops at the first non-object or missing key. For example,
  // {"a","b"} on {"a":{"b":3}} gives 3, and on {"a":5} gives null; an empty path returns the child
  // itself.
  const Value* v = &child;
  for (const auto& k : orderBy) {
    if (!v->is_object()) return nullptr;
    auto it = v->find(k);
    if (it == v->end()) return nullptr;
    v = &*it;
  }
  return *v;
}

// Object members come in the object's iteration order; array elements are keyed by their index, so
// [null,"x"] gives only ("1","x"). A scalar or null has no entries.
std::vector<std::pair<std::string, Value>> entries(const Value& value) {
  std::vector<std::pair<std::string, Value>> out;
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) out.emplace_back(it.key(), it.value());
  } else if (value.is_array()) {
    // The service answers a dictionary with keys 0..n as a list; holes come back as null.
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (!value[i].is_null()) out.emplace_back(std::to_string(i), value[i]);
    }
  }
  return out;
}

// Where a request goes: the location's REST address and the parameters every
// request to it carries (the user's token, the emulator's namespace).
struct Address {
  // The location's REST URL, ending in ".json".
  std::string location;
  std::vector<std::pair<std::string, std::string>> common;

  // Extra parameters come before the common ones. The first gets '?' and the rest '&', and only
  // values are percent-encoded. For example, location L with extra (orderBy, v) and common (auth,
  // T) gives L?orderBy=v&auth=T, with v encoded.
  std::string url(const std::vector<std::pair<std::string, std::string>>& extra = {}) const {
    std::string out = location;
    char sep = '?';
    for (const auto* list : {&extra, &common}) {
      for (const auto& [k, v] : *list) {
        out += sep + k + "=" + percentEncode(v);
        sep = '&';
      }
    }
    return out;
  }
};

using Continuation = std::function<void(Address)>;

// Builds the request address with the current user's token (refreshed when needed).
void withAddress(const std::shared_ptr<App>& app, const std::vector<std::string>& keys,
                 Continuation next, std::function<void(Error)> failNow) {
  // Deferred so failNow never runs before withAddress has returned.
  auto fail = [failNow](Error e) { later([failNow, e] { failNow(e); }); };
  if (!app->isConfigured()) {
    return fail(databaseError(database_code::kNotConfigured,
                              "Firebase is not configured: start the library with its "
                              "GoogleService-Info.plist first."));
  }
  const auto& o = app->options();
  std::string base = o.databaseRequestBase();
  if (base.empty()) {
    return fail(databaseError(database_code::kNotConfigured,
                              "The Firebase configuration names no database (DATABASE_URL)."));
  }
  // Every request of a location shares this address; the query parameters are only added in url().
  Address address{base + encodePathForUrl(keys) + ".json", {}};
  // The namespace is sent as "ns" only when an emulator host is set.
  if (!o.databaseEmulatorHost.empty()) address.common.emplace_back("ns", o.databaseNamespace());
  // A nullopt token with no error sends the request without "auth".
  app->auth().getIdToken(
      false, [address = std::move(address), next = std::move(next), fail = std::move(fail)](
                 std::optional<std::string> token, OptionalError e) mutable {
        if (e) {
          // An auth network failure stays a network error for the database; any other auth failure
          // is reported as an invalid token.
          bool offline = e->domain == kAuthErrorDomain && e->code == auth_code::kNetworkError;
          return fail(
              databaseError(offline ? database_code::kNetworkError : database_code::kInvalidToken,
                            "The user's credential could not be renewed: " + e->message));
        }
        // A signed-in user's request never leaves without the user's token: the
        // database would take it for an anonymous visitor's.
        if (token && token->empty()) {
          return fail(databaseError(database_code::kInvalidToken,
                                    "The user's credential could not be renewed: the "
                                    "authentication service handed out no token."));
        }
        if (token) address.common.emplace_back("auth", *token);
        next(std::move(address));
      });
}

// Whether the service refused a query because the location has no index rule for
// the child it orders by ("Index not defined, add \".indexOn\": ...").
bool missingIndex(const HttpResponse& r) {
  // Only a real HTTP answer counts: status 400 whose body holds the service's index message.
  return r.transportError.empty() && r.status == 400 &&
         r.body.find("Index not defined") != std::string::npos;
}

// One read's parameters; a default ReadQuery reads the whole location unordered and unbounded.
struct ReadQuery {
  bool ordered = false;  // ordered by a child (the bounds only apply then)
  // "/"-separated child path, split with splitPath.
  std::string orderBy;
  std::optional<Value> startAfter;
  std::optional<Value> endBefore;
};

// Checks the path, order key and bounds, then queues the read on the Sequencer. When the service
// has no index, it reads again without query parameters. The answer is turned into a DataSnapshot
// whose children are sorted and filtered here.
void readOnce(const std::shared_ptr<App>& app, const std::vector<std::string>& keys,
              const std::optional<std::string>& problem, const ReadQuery& q,
              std::function<void(DataSnapshot)> withValue, std::function<void(Error)> withCancel) {
  auto cancel = [withCancel](Error e) { later([withCancel, e] { withCancel(e); }); };
  if (problem) return cancel(databaseError(database_code::kInvalidPath, *problem));
  std::string orderProblem;
  // Starts as an empty list so an unordered read passes the check below; splitPath gives nullopt
  // for a bad path.
  std::optional<std::vector<std::string>> orderKeys = std::vector<std::string>{};
  if (q.ordered) orderKeys = splitPath(q.orderBy, &orderProblem);
  // An empty key would order by nothing and so read every record.
  if (!orderKeys || (q.ordered && orderKeys->empty())) {
    return cancel(databaseError(database_code::kInvalidPath,
                                "invalid child key to order by \"" +
                                    (isValidUtf8(q.orderBy) ? q.orderBy : "(not UTF-8)") + "\"" +
                                    (orderProblem.empty() ? "" : ": " + orderProblem)));
  }
  // Each bound that is present is checked with valueProblem; the first problem cancels the read.
  for (const auto* bound : {&q.startAfter, &q.endBefore}) {
    if (!*bound) continue;
    if (auto why = valueProblem(**bound)) {
      return cancel(databaseError(database_code::kInvalidPath, "invalid range bound: " + *why));
    }
  }
  std::vector<std::pair<std::string, std::string>> query;
  if (q.ordered) {
    // The child key is sent JSON-encoded, so a goes out as "a", quotes included, before
    // percent-encoding.
    query.emplace_back("orderBy", Value(q.orderBy).dump());
    // The service's bounds include their value; the equal ones are dropped below.
    if (q.startAfter) query.emplace_back("startAt", q.startAfter->dump());
    if (q.endBefore) query.emplace_back("endAt", q.endBefore->dump());
  }
  // The snapshot's key is the last path key, empty at the root.
  std::string key = keys.empty() ? std::string() : keys.back();
  std::string where;
  for (const auto& k : keys) where += "/" + k;
  // Used only in the log line of the no-index fallback.
  if (where.empty()) where = "/";
  auto ordering = *orderKeys;
  // Turns an answer into the snapshot; the same for a query's answer and for the
  // whole location read when the service has no index for the query.
  auto deliver = [key, q, ordering, withValue, withCancel](const HttpResponse& r) {
    if (!r.ok()) return withCancel(errorFromResponse(r));
    std::string why;
    Value value = parseAnswer(r.body, kMaxValueDepth, &why);
    if (value.is_discarded()) {
      return withCancel(databaseError(database_code::kServerError,
                                      "The database's answer could not be used: " + why + "."));
    }
    std::vector<DataSnapshot> children;
    for (auto& child : DataSnapshot::orderedChildren(value, q.orderBy)) {
      if (q.ordered) {
        Value v = orderingValue(child.value(), ordering);
        // Bounds are strict. With startAfter 5, a child whose ordering value is 5 is dropped and
        // one with 6 is kept; endBefore drops equal values the same way.
        if (q.startAfter && compareValues(v, *q.startAfter) <= 0) continue;
        if (q.endBefore && compareValues(v, *q.endBefore) >= 0) continue;
      }
      children.push_back(std::move(child));
    }
    // Rebuilds an object or array from the surviving children, so filtered-out ones vanish from
    // value() too. Array indices become object keys, and no survivors gives null. A scalar passes
    // unchanged.
    Value ordered = value;
    if (value.is_object() || value.is_array()) {
      ordered = children.empty() ? Value(nullptr) : Value::object();
      for (const auto& c : children) ordered[c.key()] = c.value();
    }
    withValue(DataSnapshot(key, std::move(ordered), std::move(children)));
  };
  // Everything is captured by copy, because the job runs after readOnce has returned.
  Sequencer::shared().submit([=](Sequencer::Finished finished) {
    withAddress(
        app, keys,
        [query, where, q, deliver, finished](Address address) {
          HttpRequest request;
          request.url = address.url(query);
          HttpClient::shared().send(std::move(request), [=](HttpResponse r) {
            // finished runs before deliver, so the next queued request can leave while the caller
            // handles this answer.
            if (!q.ordered || !missingIndex(r)) {
              finished();
              return deliver(r);
            }
            // The service only runs queries on indexed children; the whole location
            // is read instead and filtered here, as the bounds are applied anyway.
            brennix::logLine("fbrest", "Database: no index on \"" + q.orderBy + "\" at " + where +
                                           ": reading the whole location; add \".indexOn\": \"" +
                                           q.orderBy + "\" there in the database rules");
            HttpRequest whole;
            // Same address with only the common parameters: the whole location, with no query.
            whole.url = address.url();
            HttpClient::shared().send(std::move(whole), [deliver, finished](HttpResponse all) {
              finished();
              deliver(all);
            });
          });
        },
        [withCancel, finished](Error e) {
          // The sequencer moves on even when no request was sent.
          finished();
          withCancel(std::move(e));
        });
  });
}

}  // namespace

DataSnapshot::DataSnapshot(std::string key, Value value, std::vector<DataSnapshot> children)
    : key_(std::move(key)), value_(std::move(value)), children_(std::move(children)) {}

// Sorts entries by their value at orderBy, with ties broken by compareKeys on the names. An empty
// or invalid orderBy makes every value null, so the order comes from the names alone. For example,
// {"x":{"n":2},"y":{"n":1}} ordered by "n" gives y, then x.
std::vector<DataSnapshot> DataSnapshot::orderedChildren(const Value& value,
                                                        const std::string& orderBy) {
  std::vector<std::string> orderKeys;
  // An orderBy that splitPath rejects becomes empty rather than an error.
  if (!orderBy.empty()) orderKeys = splitPath(orderBy).value_or(std::vector<std::string>{});
  auto items = entries(value);
  std::vector<std::pair<Value, std::size_t>> order;
  for (std::size_t i = 0; i < items.size(); ++i) {
    order.emplace_back(
        orderKeys.empty() ? Value(nullptr) : orderingValue(items[i].second, orderKeys), i);
  }
  std::stable_sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
    int c = compareValues(a.first, b.first);
    if (c != 0) return c < 0;
    return compareKeys(items[a.second].first, items[b.second].first) < 0;
  });
  std::vector<DataSnapshot> out;
  out.reserve(items.size());
  for (const auto& [v, i] : order) {
    auto& [k, childValue] = items[i];
    // Nested levels are built with no orderBy, so they are ordered by name only.
    out.emplace_back(k, childValue, orderedChildren(childValue, {}));
  }
  return out;
}

DatabaseReference::DatabaseReference(std::shared_ptr<App> app, std::vector<std::string> keys,
                                     std::optional<std::string> problem)
    : app_(std::move(app)), keys_(std::move(keys)), problem_(std::move(problem)) {}

// A reference that already has a problem is returned unchanged, so the first problem is the one
// reported. A bad path keeps the old keys and records its problem, which is reported at the next
// request.
DatabaseReference DatabaseReference::child(std::string_view path) const {
  if (problem_) return *this;
  std::string why;
  auto more = splitPath(path, &why);
  if (!more) return DatabaseReference(app_, keys_, why);
  std::vector<std::string> keys = keys_;
  keys.insert(keys.end(), more->begin(), more->end());
  return DatabaseReference(app_, std::move(keys));
}

DatabaseReference DatabaseReference::childByAutoId() const {
  if (problem_) return *this;
  std::vector<std::string> keys = keys_;
  // The generated key is added as one key without splitPath.
  keys.push_back(PushIdGenerator::generate());
  return DatabaseReference(app_, std::move(keys));
}

std::string DatabaseReference::key() const { return keys_.empty() ? std::string() : keys_.back(); }

// For example, keys {"a","b"} give "/a/b".
std::string DatabaseReference::path() const {
  if (keys_.empty()) return "/";
  std::string p;
  for (const auto& k : keys_) p += "/" + k;
  return p;
}

// Checks the reference and the body, then queues the request on the Sequencer. done, when set,
// gets nullopt on success or the Error; a null done is simply skipped.
void DatabaseReference::write(const char* method, std::optional<Value> body,
                              CompletionCallback done) const {
  auto finish = [done](OptionalError e) {
    if (done) done(std::move(e));
  };
  if (problem_) {
    Error e = databaseError(database_code::kInvalidPath, *problem_);
    return later([finish, e] { finish(e); });
  }
  if (body) {
    // Top-level names of a merge may be paths; updateChildValues checked them.
    std::optional<std::string> why;
    // A merge's values are checked one by one, because its top-level names may hold "/"; a PUT
    // body is checked whole. The first problem found stops the loop.
    if (std::string_view(method) == "PATCH" && body->is_object()) {
      for (auto it = body->begin(); it != body->end() && !why; ++it) why = valueProblem(it.value());
    } else {
      why = valueProblem(*body);
    }
    if (why) {
      Error e =
          databaseError(database_code::kInvalidPath, "invalid value at " + path() + ": " + *why);
      return later([finish, e] { finish(e); });
    }
  }
  // Copied so the queued job does not depend on this reference staying alive.
  std::string m = method;
  auto app = app_;
  auto keys = keys_;
  Sequencer::shared().submit(
      [m, app, keys, body = std::move(body), finish](Sequencer::Finished finished) {
        withAddress(
            app, keys,
            [m, body, finish, finished](Address address) {
              HttpRequest request;
              request.method = m;
              request.url = address.url();
              if (body) {
                // Only a request with a body gets the JSON header; removeValue passes none.
                request.headers.push_back("Content-Type: application/json");
                request.body = body->dump();
              }
              HttpClient::shared().send(std::move(request), [finish, finished](HttpResponse r) {
                // Releases the sequencer before reporting, as in readOnce.
                finished();
                if (!r.ok()) return finish(errorFromResponse(r));
                finish(std::nullopt);
              });
            },
            [finish, finished](Error e) {
              finished();
              finish(std::move(e));
            });
      });
}

void DatabaseReference::setValue(Value value, CompletionCallback done) const {
  write("PUT", std::move(value), std::move(done));
}

void DatabaseReference::updateChildValues(Value values, CompletionCallback done) const {
  // With no done, a rejected merge is silently dropped.
  auto reject = [done](Error e) {
    if (done) later([done, e] { done(e); });
  };
  // Rejected with kServerError even though nothing was sent.
  if (!values.is_object()) {
    return reject(databaseError(database_code::kServerError,
                                "Only a dictionary of child values can be merged."));
  }
  for (auto it = values.begin(); it != values.end(); ++it) {
    std::string why;
    // Each name must be non-empty and accepted by splitPath; the first bad name rejects the whole
    // merge.
    if (it.key().empty() || !splitPath(it.key(), &why)) {
      return reject(databaseError(database_code::kInvalidPath,
                                  "invalid child name \"" + it.key() + "\": " + why));
    }
  }
  write("PATCH", std::move(values), std::move(done));
}

void DatabaseReference::removeValue(CompletionCallback done) const {
  write("DELETE", std::nullopt, std::move(done));
}

DatabaseQuery DatabaseReference::queryOrderedByChild(std::string key) const {
  return DatabaseQuery(*this, std::move(key));
}

void DatabaseReference::observeSingleEvent(std::function<void(DataSnapshot)> withValue,
                                           std::function<void(Error)> withCancel) const {
  readOnce(app_, keys_, problem_, ReadQuery{}, std::move(withValue), std::move(withCancel));
}

DatabaseQuery DatabaseQuery::queryStartingAfterValue(Value value) const {
  // Returns a modified copy and leaves this query as it was, so several ranges can be built from
  // one base query.
  DatabaseQuery q = *this;
  q.startAfter_ = std::move(value);
  return q;
}

DatabaseQuery DatabaseQuery::queryEndingBeforeValue(Value value) const {
  DatabaseQuery q = *this;
  q.endBefore_ = std::move(value);
  return q;
}

void DatabaseQuery::observeSingleEvent(std::function<void(DataSnapshot)> withValue,
                                       std::function<void(Error)> withCancel) const {
  readOnce(ref_.app_, ref_.keys_, ref_.problem_, ReadQuery{true, orderBy_, startAfter_, endBefore_},
           std::move(withValue), std::move(withCancel));
}

// The root: no keys, path "/".
DatabaseReference Database::reference() const { return DatabaseReference(app_, {}); }

}  // namespace fbrest
