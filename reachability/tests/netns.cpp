/*
 * Creates named network namespaces for tests by running the ip tool, and removes them again. It
 * can also move the calling thread into one of them and back, give a namespace its own hosts file
 * through a private mount namespace and a bind mount, and flip a link's up flag with a raw
 * rtnetlink request. Each name joins the process id with a process-wide counter, so concurrent
 * processes and repeated fixtures get distinct names. unavailableReason returns an empty string
 * when namespaces can be made here, and otherwise a readable reason.
 */
#include "tests/netns.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <utility>

// Handed to posix_spawnp so that each command inherits this process's environment.
extern char** environ;

namespace brennix::testing {
namespace {

// Shared by every constructor, so two namespaces in one process never get the same name.
std::atomic<int> gCounter{0};

// Spawns argv[0], found through PATH, with its standard error sent into a pipe, and collects
// everything written there into *errors. Returns the exit status, or -1 when the pipe, the spawn
// or a normal exit fails.
int run(const std::vector<std::string>& argv, std::string* errors) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int pipefd[2];
  if (::pipe2(pipefd, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Duplicating onto descriptor 2 clears close-on-exec there, so the child keeps only that end.
  // Closing the parent's write end afterwards lets read reach end of file once the child exits.
  posix_spawn_file_actions_adddup2(&actions, pipefd[1], 2);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipefd[1]);
  char buffer[512];
  ssize_t n;
  while ((n = ::read(pipefd[0], buffer, sizeof buffer)) > 0) errors->append(buffer, n);
  ::close(pipefd[0]);
  // posix_spawnp returns the error number itself rather than setting errno, and on failure the
  // collected text is replaced by that message.
  if (rc != 0) {
    *errors = std::string("cannot start ") + args[0] + ": " + std::strerror(rc);
    return -1;
  }
  int status = 0;
  // waitpid is retried after a signal interrupts it. A child killed by a signal yields -1.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string joined(const std::vector<std::string>& argv) {
  std::string s;
  for (const auto& a : argv) s += (s.empty() ? "" : " ") + a;
  return s;
}

// Any non-zero result throws, naming the whole command and the child's error output.
void mustRun(const std::vector<std::string>& argv) {
  std::string errors;
  if (run(argv, &errors) != 0) {
    throw std::runtime_error("`" + joined(argv) + "` failed: " + errors);
  }
}

}  // namespace

// If bringing lo up fails, the new namespace is deleted before rethrowing, so a failed constructor
// leaves no namespace behind.
NetNamespace::NetNamespace()
    : name_("brx-reach-" + std::to_string(::getpid()) + "-" + std::to_string(gCounter++)) {
  mustRun({"ip", "netns", "add", name_});
  try {
    ip({"link", "set", "lo", "up"});
  } catch (...) {
    std::string ignored;
    run({"ip", "netns", "del", name_}, &ignored);
    throw;
  }
}

// Returns the thread to the namespace it came from before deleting this one, since the deletion
// does not move the thread out.
NetNamespace::~NetNamespace() {
  if (entered_ && home_ >= 0) ::setns(home_, CLONE_NEWNET);
  if (home_ >= 0) ::close(home_);
  remove(name_);
}

// Deletes the namespace only when its mount point exists. Errors while removing the /etc/netns
// directory are ignored.
void NetNamespace::remove(const std::string& name) {
  std::string ignored;
  if (std::filesystem::exists("/var/run/netns/" + name))
    run({"ip", "netns", "del", name}, &ignored);
  std::error_code ec;
  std::filesystem::remove_all("/etc/netns/" + name, ec);
}

std::string NetNamespace::unavailableReason() {
  // `ip netns add` mounts the namespace (CAP_SYS_ADMIN); links and routes in it
  // need CAP_NET_ADMIN.
  std::ifstream status("/proc/self/status");
  std::uint64_t effective = 0;
  for (std::string line; std::getline(status, line);) {
    // Skips the 7 characters of "CapEff:"; the rest is hexadecimal, and stoull skips the leading
    // whitespace.
    if (line.rfind("CapEff:", 0) == 0) effective = std::stoull(line.substr(7), nullptr, 16);
  }
  std::string missing;
  for (auto [bit, name] :
       {std::pair{CAP_SYS_ADMIN, "CAP_SYS_ADMIN"}, std::pair{CAP_NET_ADMIN, "CAP_NET_ADMIN"}}) {
    if (!(effective & (std::uint64_t{1} << bit)))
      missing += missing.empty() ? name : std::string(" and ") + name;
  }
  if (!missing.empty()) {
    return "making network namespaces needs root (CAP_SYS_ADMIN and CAP_NET_ADMIN); this "
           "process lacks " +
           missing;
  }
  // Capabilities are not enough where a container or a security policy forbids
  // new namespaces; try it in a child that then ends.
  pid_t child = ::fork();
  if (child < 0) return std::string("cannot start a process to try: ") + std::strerror(errno);
  // The child's exit status carries the errno from unshare, so the parent can print it; 0 means
  // the namespace was made.
  if (child == 0) ::_exit(::unshare(CLONE_NEWNET) == 0 ? 0 : errno);
  int wstatus = 0;
  while (::waitpid(child, &wstatus, 0) < 0 && errno == EINTR) {
  }
  // Only a normal non-zero exit counts as a refusal; a child ended by a signal falls through to
  // the empty answer.
  if (WIFEXITED(wstatus) && WEXITSTATUS(wstatus) != 0) {
    return std::string("this system refuses new network namespaces (unshare: ") +
           std::strerror(WEXITSTATUS(wstatus)) + ")";
  }
  return "";
}

void NetNamespace::ip(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{"ip", "-n", name_};
  argv.insert(argv.end(), args.begin(), args.end());
  mustRun(argv);
}

void NetNamespace::enter() {
  // The thread's own namespace is recorded once, so repeated enters still return to the original.
  // thread-self is used because setns moves only the calling thread.
  if (home_ < 0) home_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  int fd = ::open(("/var/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    throw std::runtime_error("cannot open namespace " + name_ + ": " + std::strerror(errno));
  int rc = ::setns(fd, CLONE_NEWNET);
  // errno is saved before close can overwrite it.
  int err = errno;
  ::close(fd);
  if (rc != 0)
    throw std::runtime_error("cannot enter namespace " + name_ + ": " + std::strerror(err));
  entered_ = true;
}

// Writes the hosts file, then gives the caller a private mount namespace and binds the file over
// /etc/hosts. Returns false only when that unshare fails, in which case the file has still been
// written.
bool NetNamespace::useOwnHostsFile(const std::string& contents) {
  std::filesystem::create_directories("/etc/netns/" + name_);
  ownHosts_ = true;
  writeHostsFile(contents);
  if (::unshare(CLONE_NEWNS) != 0) return false;
  // Keep the bind mount below out of the machine's own mount table.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_SLAVE, nullptr) != 0) {
    throw std::runtime_error(std::string("cannot make / a slave mount: ") + std::strerror(errno));
  }
  std::string hosts = "/etc/netns/" + name_ + "/hosts";
  if (::mount(hosts.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0) {
    throw std::runtime_error("cannot bind " + hosts + " onto /etc/hosts: " + std::strerror(errno));
  }
  return true;
}

void NetNamespace::writeHostsFile(const std::string& contents) const {
  // Truncating keeps the file (and so the bind mount) in place.
  std::ofstream out("/etc/netns/" + name_ + "/hosts", std::ios::trunc);
  out << contents;
  if (!out.flush()) throw std::runtime_error("cannot write the namespace's hosts file");
}

void NetNamespace::setLinkUp(const std::string& interface, bool up) {
  // The index is looked up in the calling thread's current namespace, so the namespace must be
  // entered first.
  unsigned index = if_nametoindex(interface.c_str());
  if (index == 0) throw std::runtime_error("no link named " + interface);
  int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) throw std::runtime_error("cannot open rtnetlink");
  struct {
    nlmsghdr header;
    ifinfomsg body;
  } request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = RTM_NEWLINK;
  // NLM_F_ACK makes the kernel answer with an error message even on success, where its error field
  // is 0.
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK;
  request.header.nlmsg_seq = 1;
  request.body.ifi_family = AF_UNSPEC;
  request.body.ifi_index = static_cast<int>(index);
  // ifi_change limits the change to IFF_UP, leaving the link's other flags as they are.
  request.body.ifi_change = IFF_UP;
  request.body.ifi_flags = up ? IFF_UP : 0;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  ssize_t sent = ::sendto(fd, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel),
                          sizeof kernel);
  alignas(nlmsghdr) char answer[1024];
  // recv is skipped when the send failed, and n becomes -1.
  ssize_t n = sent < 0 ? -1 : ::recv(fd, answer, sizeof answer, 0);
  ::close(fd);
  // Anything shorter than a header plus nlmsgerr is treated as no answer.
  if (n < static_cast<ssize_t>(NLMSG_LENGTH(sizeof(nlmsgerr)))) {
    throw std::runtime_error("no answer to the link change");
  }
  auto* h = reinterpret_cast<nlmsghdr*>(answer);
  if (h->nlmsg_type == NLMSG_ERROR) {
    // The kernel reports failure as a negative errno, hence the negation for strerror.
    int error = static_cast<nlmsgerr*>(NLMSG_DATA(h))->error;
    if (error != 0)
      throw std::runtime_error("link change refused: " + std::string(std::strerror(-error)));
  }
}

}  // namespace brennix::testing
