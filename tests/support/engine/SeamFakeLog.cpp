// The call log of the seam fakes; cleared with every test's state reset.
#include "tests/support/engine/SeamFakeLog.h"

#include "host/core/HostCore.h"

namespace fakes {

// Each container is a function-local static, built on first use, so static initialisers in other
// files can reach it in any order. Record appends to one and reads another; the registered reset
// empties all three.
std::vector<std::string> &Calls() {
  static std::vector<std::string> calls;
  return calls;
}

std::map<std::string, uint64_t> &Results() {
  static std::map<std::string, uint64_t> results;
  return results;
}

std::map<std::string, std::vector<const void *>> &Arguments() {
  static std::map<std::string, std::vector<const void *>> arguments;
  return arguments;
}

uint64_t Record(const char *name) {
  Calls().emplace_back(name);
  // Searching with find keeps an unscripted name from gaining an entry.
  auto found = Results().find(name);
  return found == Results().end() ? 0 : found->second;
}

namespace {

const bool sRegistered = [] {
  host::RegisterStateReset("seam-fakes", [] {
    Calls().clear();
    Results().clear();
    Arguments().clear();
  });
  return true;
}();

}  // namespace

}  // namespace fakes
