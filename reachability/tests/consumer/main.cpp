// A host program built against the installed package: it watches the loopback
// address, which is always reachable and local.
#include <arpa/inet.h>
#include <reachability/Reachability.h>

#include <cstdio>
#include <cstring>

int main() {
  sockaddr_in loopback{};
  loopback.sin_family = AF_INET;
  loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  auto target = brennix::sc::networkReachabilityCreateWithAddress(
      reinterpret_cast<const sockaddr*>(&loopback));
  auto monitor = brennix::Reachability::create(target);
  int reports = 0;
  monitor->whenReachable = [&](brennix::Reachability&) { ++reports; };
  monitor->startNotifier();
  std::printf("ReachabilityPellora %.1f: %s [%s]\n", ReachabilityPelloraVersionNumber,
              monitor->currentReachabilityString().c_str(), monitor->description().c_str());
  bool ok = reports == 1 && monitor->connection() == brennix::Connection::wifi &&
            monitor->description() == "-R -----ld";
  return ok ? 0 : 1;
}
