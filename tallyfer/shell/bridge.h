// The call bridge between a page and the native services bound to it. Pure C++, so
// dispatching can be tested without a web view.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace webshell {

// 32-bit FNV-1a: the identifier a page uses for a bound method's qualified name.
constexpr std::uint32_t Fnv1a32(std::string_view text) {
  std::uint32_t hash = 2166136261u;
  for (char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

// What a bound method answers: a record travels as JSON, a text as itself.
struct CallResult {
  enum class Kind { Json, Text };
  Kind kind;
  std::string body;

  static CallResult Json(std::string json) { return {Kind::Json, std::move(json)}; }
  static CallResult Text(std::string text) { return {Kind::Text, std::move(text)}; }
};

// Thrown by argument decoding; any std::exception a method throws fails the call
// with its what() text unchanged.
class CallError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// `stop` is requested when the application ends: a method that may run for long
// should give up then, since nobody waits for its answer any more.
using Method = std::function<CallResult(const nlohmann::json& args, std::stop_token stop)>;

struct CallOutcome {
  bool ok;
  CallResult::Kind kind;  // meaningful when ok
  std::string text;       // the result body, or the failure message
};

class Bindings {
 public:
  // Binds `method` under "<package>.<type>.<method>"; returns its identifier.
  // Throws std::logic_error when two names share an identifier.
  std::uint32_t Bind(std::string_view package, std::string_view type, std::string_view method,
                     Method function);

  // Runs the call; never throws. Safe to call from several threads once binding is done.
  CallOutcome Call(std::uint32_t id, std::string_view argumentsJson,
                   std::stop_token stop = {}) const;

  // The qualified name bound under `id`, or "" when none is.
  std::string NameOf(std::uint32_t id) const;
  std::vector<std::pair<std::uint32_t, std::string>> List() const;

 private:
  struct Entry {
    std::string name;
    Method function;
  };
  std::map<std::uint32_t, Entry> methods_;
};

// Argument helpers for bound methods: clear messages on a wrong count or type.
void ExpectArgumentCount(const nlohmann::json& args, std::size_t count);
std::string TextArgument(const nlohmann::json& args, std::size_t index);

}  // namespace webshell
