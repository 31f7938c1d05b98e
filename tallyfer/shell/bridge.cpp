/*
 * Keeps the table of methods a page can call, keyed by the FNV-1a hash of each qualified name, and
 * runs a call by id. Call parses the argument text as a JSON array, invokes the bound function and
 * turns every outcome, thrown exceptions included, into a CallOutcome. The argument helpers throw
 * CallError, which Call reports under the method's name.
 */
#include "bridge.h"

namespace webshell {

std::uint32_t Bindings::Bind(std::string_view package, std::string_view type,
                             std::string_view method, Method function) {
  std::string name;
  name.append(package).append(".").append(type).append(".").append(method);
  const std::uint32_t id = Fnv1a32(name);
  // try_emplace leaves an existing entry untouched, so binding the same name twice, or two names
  // that hash alike, throws instead of replacing the first.
  auto [it, inserted] = methods_.try_emplace(id, Entry{name, std::move(function)});
  if (!inserted) {
    throw std::logic_error("cannot bind " + name + ": identifier " + std::to_string(id) +
                           " is already used by " + it->second.name);
  }
  return id;
}

CallOutcome Bindings::Call(std::uint32_t id, std::string_view argumentsJson,
                           std::stop_token stop) const {
  auto it = methods_.find(id);
  if (it == methods_.end()) {
    return {false, CallResult::Kind::Text,
            "unknown method identifier " + std::to_string(id) + ": nothing is bound under it"};
  }
  const std::string& name = it->second.name;
  nlohmann::json args;
  // Any parse failure, empty text included, becomes a failed outcome before the method runs.
  try {
    args = nlohmann::json::parse(argumentsJson);
  } catch (const nlohmann::json::exception& error) {
    return {false, CallResult::Kind::Text,
            "invalid arguments for " + name + ": not JSON (" + error.what() + ")"};
  }
  if (!args.is_array()) {
    return {false, CallResult::Kind::Text,
            "invalid arguments for " + name + ": expected a JSON array"};
  }
  try {
    CallResult result = it->second.function(args, std::move(stop));
    return {true, result.kind, std::move(result.body)};
  } catch (const CallError& error) {
    return {false, CallResult::Kind::Text,
            "invalid arguments for " + name + ": " + std::string(error.what())};
  } catch (const std::exception& error) {
    return {false, CallResult::Kind::Text, error.what()};
  } catch (...) {
    return {false, CallResult::Kind::Text, name + " failed with an unknown error"};
  }
}

std::string Bindings::NameOf(std::uint32_t id) const {
  auto it = methods_.find(id);
  return it == methods_.end() ? std::string() : it->second.name;
}

// Ordered by identifier, as the map is, not by name.
std::vector<std::pair<std::uint32_t, std::string>> Bindings::List() const {
  std::vector<std::pair<std::uint32_t, std::string>> list;
  for (const auto& [id, entry] : methods_) list.emplace_back(id, entry.name);
  return list;
}

void ExpectArgumentCount(const nlohmann::json& args, std::size_t count) {
  if (args.size() != count) {
    throw CallError("expected " + std::to_string(count) + " argument" + (count == 1 ? "" : "s") +
                    ", got " + std::to_string(args.size()));
  }
}

// The message counts from 1: index 0 reports "argument 1 must be text". A missing argument is
// reported the same way as a wrong type.
std::string TextArgument(const nlohmann::json& args, std::size_t index) {
  if (index >= args.size() || !args[index].is_string()) {
    throw CallError("argument " + std::to_string(index + 1) + " must be text");
  }
  return args[index].get<std::string>();
}

}  // namespace webshell
