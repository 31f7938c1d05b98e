// A network namespace made for one test or benchmark run, removed again at the
// end (also when the run fails). Commands run `ip` directly, without a shell.
#pragma once

#include <string>
#include <vector>

namespace brennix::testing {

class NetNamespace {
 public:
  // Creates a namespace with a unique name and its loopback link up.
  NetNamespace();
  // Moves the calling thread back to its own namespace and deletes this one.
  ~NetNamespace();
  NetNamespace(const NetNamespace&) = delete;
  NetNamespace& operator=(const NetNamespace&) = delete;

  const std::string& name() const { return name_; }

  // Runs `ip -n <name> <args...>`; throws std::runtime_error with ip's message
  // when it fails.
  void ip(const std::vector<std::string>& args) const;

  // Moves the calling thread into the namespace. Threads it starts afterwards
  // (the monitor's queues and the route watcher) start there too.
  void enter();

  // Gives the process the namespace's own hosts file, /etc/netns/<name>/hosts,
  // in place of /etc/hosts, in a private mount namespace. Only possible while the
  // process has a single thread; returns false otherwise.
  bool useOwnHostsFile(const std::string& contents);
  // Rewrites the namespace's hosts file in place.
  void writeHostsFile(const std::string& contents) const;

  // Why this process cannot make network namespaces (a capability it lacks, or
  // a system that refuses them), or an empty text when it can.
  static std::string unavailableReason();

  // Deletes the namespace `name` and its hosts-file folder, if they exist. The
  // destructor does this; a program ending on a signal calls it directly.
  static void remove(const std::string& name);

  // Sets a link of the namespace up or down from inside it (as `ip link set`
  // does), over rtnetlink. The calling thread must have entered the namespace.
  static void setLinkUp(const std::string& interface, bool up);

 private:
  std::string name_;
  int home_ = -1;  // the namespace the creating thread came from
  bool entered_ = false;
  bool ownHosts_ = false;
};

}  // namespace brennix::testing
