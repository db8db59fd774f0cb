// Network namespaces, veth pairs and background servers for the board's network tests.
#include "host/net/Namespace.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

namespace host::net {

namespace {

// Builds throwaway networks by running the `ip` tool through the shell, where exit code 0 counts
// as success. A TestNetwork makes two namespaces and joins them with a veth pair; sockets and
// servers are then placed inside. Entering a namespace affects the calling thread, so sockets are
// made on a short-lived thread and servers in a forked child, and the caller stays where it was.
// Destructors undo the work, and each Create or Start first clears what the object held.
int RunShell(const std::string &command) {
  std::string quiet = command + " >/dev/null 2>&1";
  int status = std::system(quiet.c_str());
  // A command ended by a signal has no exit code and counts as not run.
  if (status == -1 || !WIFEXITED(status)) {
    return -1;
  }
  return WEXITSTATUS(status);
}

// Makes text one shell word. Nothing is special inside single quotes except the quote itself, so
// that one closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string Quote(const std::string &text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace

bool CanMakeNamespaces(std::string *reason) {
  if (geteuid() != 0) {
    if (reason != nullptr) {
      *reason = "network namespaces need root";
    }
    return false;
  }
  // -1 means not tried yet. The probe runs once per process, while the root check above is
  // repeated on each call.
  static int cached = -1;
  if (cached < 0) {
    // The process id keeps test programs running in parallel from probing with the same name.
    std::string name = "fwprobe" + std::to_string(getpid());
    cached = RunShell("ip netns add " + name) == 0 ? 1 : 0;
    RunShell("ip netns del " + name);
  }
  if (cached == 0 && reason != nullptr) {
    *reason = "`ip netns add` does not work here";
  }
  return cached == 1;
}

Namespace::~Namespace() { Destroy(); }

bool Namespace::Create(const std::string &name, std::string *error) {
  Destroy();
  RunShell("ip netns del " + name);  // A leftover of a killed run.
  if (RunShell("ip netns add " + name) != 0) {
    if (error != nullptr) {
      *error = "cannot make network namespace " + name;
    }
    return false;
  }
  // Stored after success alone, so Destroy never tries to remove a namespace that this object did
  // not make.
  mName = name;
  Run("ip link set lo up");
  return true;
}

// Does nothing without a name, so repeated calls are harmless. With no processes inside, `xargs
// -r` skips the kill.
void Namespace::Destroy() {
  if (!mName.empty()) {
    // Processes still inside would keep the namespace alive: end them first.
    RunShell("ip netns pids " + mName + " | xargs -r kill -9");
    RunShell("ip netns del " + mName);
    mName.clear();
  }
}

std::string Namespace::path() const { return "/run/netns/" + mName; }

int Namespace::Run(const std::string &command) const {
  return RunShell("ip netns exec " + mName + " sh -c " + Quote(command));
}

// A thread of its own is used because setns moves just the calling thread. The join makes it fine
// for fn to use the caller's locals, but an exception leaving fn would end the process.
bool RunInNamespace(const std::string &nsPath, const std::function<void()> &fn) {
  bool entered = false;
  std::thread worker([&] {
    int fd = open(nsPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      return;
    }
    if (setns(fd, CLONE_NEWNET) == 0) {
      entered = true;
      fn();
    }
    close(fd);
  });
  worker.join();
  return entered;
}

int SocketInNamespace(const std::string &nsPath, int domain, int type, int protocol) {
  int fd = -1;
  int error = 0;
  if (!RunInNamespace(nsPath, [&] {
        fd = socket(domain, type | SOCK_CLOEXEC, protocol);
        // errno is per thread, so the worker's value is carried over and set again in the caller.
        error = errno;
      })) {
    // Reported for every failure to enter, whatever its cause.
    errno = ENOENT;
    return -1;
  }
  if (fd < 0) {
    errno = error;
  }
  return fd;
}

// Process id and index keep names apart: process 1234 with index 3 gets fwb-1234-3 and fwp-1234-3.
bool TestNetwork::Create(int index, std::string *error) {
  std::string tag = std::to_string(getpid()) + "-" + std::to_string(index);
  return CreateNamed("fwb-" + tag, "fwp-" + tag, index, error);
}

bool TestNetwork::CreateNamed(const std::string &boardName, const std::string &peerName, int index,
                              std::string *error) {
  std::string tag = boardName;
  // Indexes wrap after 250, so 251 shares the subnet of 0.
  subnet = "198.18." + std::to_string(index % 251);
  peerAddress = subnet + ".1";
  if (!board.Create(boardName, error) || !peer.Create(peerName, error)) {
    Destroy();
    return false;
  }
  // Both ends are made inside the board's namespace and the peer's end is moved across, so no
  // interface ever appears in the host's own namespace.
  bool ok = board.Run("ip link add " + ifname + " type veth peer name " + peerIfname) == 0 &&
            board.Run("ip link set " + peerIfname + " netns " + peer.name()) == 0 &&
            board.Run("ip link set " + ifname + " up") == 0 &&
            peer.Run("ip addr add " + peerAddress + "/24 dev " + peerIfname) == 0 &&
            peer.Run("ip link set " + peerIfname + " up") == 0;
  // The chain stops at the first command that fails. The board's end is brought up without an
  // address; that is left to its user.
  if (!ok) {
    if (error != nullptr) {
      *error = "cannot make the veth pair of test network " + tag;
    }
    Destroy();
    return false;
  }
  return true;
}

void TestNetwork::Destroy() {
  board.Destroy();
  peer.Destroy();
}

BackgroundProcess::~BackgroundProcess() { Stop(); }

// True means the fork worked. A namespace that cannot be entered or a missing program shows up
// later as the child's exit code, 126 or 127. argv must name at least the program.
bool BackgroundProcess::Start(const Namespace &ns, const std::vector<std::string> &argv, const std::string &logPath) {
  Stop();
  std::string nsPath = ns.path();
  pid_t pid = fork();
  if (pid < 0) {
    return false;
  }
  if (pid == 0) {
    int fd = open(nsPath.c_str(), O_RDONLY);
    if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) {
      _exit(126);
    }
    int out = open(logPath.empty() ? "/dev/null" : logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    int in = open("/dev/null", O_RDONLY);
    if (in >= 0) {
      dup2(in, 0);
    }
    // Puts the server in a process group of its own, which Stop can then kill together with the
    // server's children.
    setpgid(0, 0);
    std::vector<char *> args;
    for (const std::string &arg : argv) {
      args.push_back(const_cast<char *>(arg.c_str()));
    }
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  mPid = pid;
  return true;
}

void BackgroundProcess::Stop() {
  if (mPid > 0) {
    // The negative id addresses the whole group. The second kill covers a child that has not
    // reached setpgid yet, and waitpid then reaps it so that no zombie remains.
    kill(-mPid, SIGKILL);
    kill(mPid, SIGKILL);
    waitpid(mPid, nullptr, 0);
    mPid = -1;
  }
}

}  // namespace host::net
