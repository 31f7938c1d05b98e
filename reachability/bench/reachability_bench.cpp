// Measures, in a network namespace of its own:
//   1. the time from a link going down (or up) to the monitor's callback;
//   2. how often an idle, running monitor's threads wake up in 10 seconds.
// Usage: reachability_bench [rounds [idle-seconds]]   (needs root)
// The namespace is removed at the end, after a failure, and on SIGINT, SIGTERM
// or SIGHUP.
#include <signal.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "reachability/Reachability.h"
#include "tests/netns.h"

using Clock = std::chrono::steady_clock;

namespace {

struct Waiter {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::pair<brennix::Connection, Clock::time_point>> reports;

  std::pair<brennix::Connection, Clock::time_point> waitFor(std::size_t n) {
    std::unique_lock lock(mutex);
    if (!cv.wait_for(lock, std::chrono::seconds(10), [&] { return reports.size() >= n; })) {
      throw std::runtime_error("no report within 10 s");
    }
    return reports[n - 1];
  }
};

// Voluntary plus involuntary context switches of each thread but the calling one.
std::map<std::string, long> switchesByThread() {
  std::map<std::string, long> result;
  std::string self = std::to_string(gettid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string tid = entry.path().filename();
    if (tid == self) continue;
    std::ifstream status(entry.path() / "status");
    std::string line;
    long total = 0;
    while (std::getline(status, line)) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
          line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
        total += std::stol(line.substr(line.find(':') + 1));
      }
    }
    result[tid] = total;
  }
  return result;
}

constexpr const char* kUsage =
    "Usage: reachability_bench [rounds [idle-seconds]]\n"
    "Times how fast a running monitor reports a link going down and up, and counts\n"
    "the wake-ups of an idle monitor, in a network namespace it makes and removes.\n"
    "  rounds        link changes of each kind to time, 2 to 100000 (default 50)\n"
    "  idle-seconds  how long to watch the idle monitor, 1 to 3600 (default 10)\n"
    "Needs the rights to make network namespaces (root: CAP_SYS_ADMIN and CAP_NET_ADMIN).\n";

// A whole decimal number within [low, high], or nothing.
std::optional<int> parseCount(std::string_view text, int low, int high) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

// The namespace while it exists, so that a signal can still remove it.
std::mutex gNamespaceMutex;
std::unique_ptr<brennix::testing::NetNamespace> gNamespace;  // guarded by gNamespaceMutex
std::string gNamespaceName;                                  // guarded by gNamespaceMutex

// SIGINT, SIGTERM and SIGHUP are blocked in every thread and taken here: the
// namespace is removed (from this thread, which never entered it) before the
// program ends with the usual status of that signal.
void waitForSignals(sigset_t signals) {
  int signal = 0;
  while (sigwait(&signals, &signal) != 0) {
  }
  std::lock_guard lock(gNamespaceMutex);
  if (!gNamespaceName.empty()) {
    brennix::testing::NetNamespace::remove(gNamespaceName);
    std::fprintf(stderr, "reachability_bench: interrupted; removed namespace %s\n",
                 gNamespaceName.c_str());
  }
  std::_Exit(128 + signal);
}

void removeNamespace() {
  std::lock_guard lock(gNamespaceMutex);
  gNamespace.reset();
  gNamespaceName.clear();
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5)];
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 50;
  int idleSeconds = 10;
  if (argc > 1 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc > 3) {
    std::fprintf(stderr, "reachability_bench: too many arguments\n%s", kUsage);
    return 2;
  }
  // The optional arguments in order: what each is called, its range, where it goes.
  struct Count {
    const char* name;
    int low, high;
    int* value;
  };
  const Count counts[] = {{"rounds", 2, 100000, &rounds}, {"idle-seconds", 1, 3600, &idleSeconds}};
  for (int i = 1; i < argc; ++i) {
    const Count& c = counts[i - 1];
    auto value = parseCount(argv[i], c.low, c.high);
    if (!value) {
      std::fprintf(stderr,
                   "reachability_bench: %s must be a whole number from %d to %d, not \"%s\"\n%s",
                   c.name, c.low, c.high, argv[i], kUsage);
      return 2;
    }
    *c.value = *value;
  }
  if (std::string why = brennix::testing::NetNamespace::unavailableReason(); !why.empty()) {
    std::fprintf(stderr, "reachability_bench: cannot make a network namespace: %s\n", why.c_str());
    return 1;
  }

  // Blocked before any other thread starts, so that every thread inherits it.
  sigset_t signals;
  sigemptyset(&signals);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, s);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread(waitForSignals, signals).detach();

  try {
    {
      std::lock_guard lock(gNamespaceMutex);
      gNamespace = std::make_unique<brennix::testing::NetNamespace>();
      gNamespaceName = gNamespace->name();
    }
    auto& ns = *gNamespace;
    ns.ip({"link", "add", "veth0", "type", "veth", "peer", "name", "peer0"});
    ns.ip({"addr", "add", "10.200.0.2/24", "dev", "veth0"});
    ns.ip({"link", "set", "veth0", "up"});
    ns.ip({"link", "set", "peer0", "up"});
    ns.ip({"route", "add", "default", "via", "10.200.0.1", "dev", "veth0"});
    ns.enter();

    auto monitor = brennix::Reachability::create();
    Waiter waiter;
    auto record = [&](brennix::Reachability& r) {
      auto now = Clock::now();
      std::lock_guard lock(waiter.mutex);
      waiter.reports.emplace_back(r.connection(), now);
      waiter.cv.notify_all();
    };
    monitor->whenReachable = record;
    monitor->whenUnreachable = record;
    monitor->startNotifier();
    std::size_t n = 1;
    waiter.waitFor(n);

    std::vector<double> down, up;
    for (int i = 0; i < rounds; ++i) {
      auto t0 = Clock::now();
      brennix::testing::NetNamespace::setLinkUp("peer0", false);
      auto [c1, t1] = waiter.waitFor(++n);
      if (c1 != brennix::Connection::unavailable) throw std::runtime_error("expected unavailable");
      down.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
      auto t2 = Clock::now();
      brennix::testing::NetNamespace::setLinkUp("peer0", true);
      auto [c2, t3] = waiter.waitFor(++n);
      if (c2 != brennix::Connection::wifi) throw std::runtime_error("expected wifi");
      up.push_back(std::chrono::duration<double, std::milli>(t3 - t2).count());
    }

    // The same through the `ip` program, as an administrator would do it; this
    // adds the start of a process to each figure.
    std::vector<double> viaIp, ipRun;
    for (int i = 0; i < rounds / 2; ++i) {
      auto t0 = Clock::now();
      ns.ip({"link", "set", "peer0", "down"});
      auto [c1, t1] = waiter.waitFor(++n);
      if (c1 != brennix::Connection::unavailable) throw std::runtime_error("expected unavailable");
      viaIp.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
      auto t2 = Clock::now();
      ns.ip({"link", "set", "peer0", "up"});
      ipRun.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t2).count());
      waiter.waitFor(++n);
    }

    // The last link change still has kernel work coming (IPv6 link-local
    // address and its duplicate-address check, about a second later): those are
    // real events. Let them pass before measuring idleness.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    auto before = switchesByThread();
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
    auto after = switchesByThread();
    long wakeups = 0;
    std::string perThread;
    for (const auto& [tid, count] : after) {
      wakeups += count - before[tid];
      perThread += " " + std::to_string(count - before[tid]);
    }

    utsname u{};
    uname(&u);
    std::string cpu;
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);) {
      if (line.rfind("model name", 0) == 0) {
        cpu = line.substr(line.find(':') + 2);
        break;
      }
    }
    std::printf("machine: %s %s, %s, %u cores\n", u.sysname, u.release, cpu.c_str(),
                std::thread::hardware_concurrency());
    std::printf(
        "link down -> whenUnreachable (%d rounds): median %.3f ms, p90 %.3f ms, max %.3f ms\n",
        rounds, percentile(down, 0.5), percentile(down, 0.9), percentile(down, 1.0));
    std::printf(
        "link up   -> whenReachable   (%d rounds): median %.3f ms, p90 %.3f ms, max %.3f ms\n",
        rounds, percentile(up, 0.5), percentile(up, 0.9), percentile(up, 1.0));
    std::printf(
        "`ip link set peer0 down` started -> whenUnreachable (%d rounds): median %.3f ms, p90 "
        "%.3f ms, max %.3f ms\n",
        rounds / 2, percentile(viaIp, 0.5), percentile(viaIp, 0.9), percentile(viaIp, 1.0));
    std::printf("  (one run of `ip link set` alone, start to exit: median %.3f ms)\n",
                percentile(ipRun, 0.5));
    std::printf(
        "idle running monitor, %d s: %zu threads, %ld context switches in total (per thread:%s)\n",
        idleSeconds, after.size(), wakeups, perThread.c_str());
    monitor->stopNotifier();
    monitor.reset();
    removeNamespace();
    return 0;
  } catch (const std::exception& e) {
    removeNamespace();
    std::fprintf(stderr, "reachability_bench: %s\n", e.what());
    return 1;
  }
}
