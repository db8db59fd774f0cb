// The call log and scripted results of the test fakes of the screens, boot and update seams.
// Every fake records its name; tests read the order and set what a fake returns.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fakes {

// Names of the fakes called since the test started, in call order.
std::vector<std::string> &Calls();

// Results by fake name; a fake without an entry returns 0 (success, no action).
std::map<std::string, uint64_t> &Results();

// Records a call and returns the fake's scripted result.
uint64_t Record(const char *name);

// The arguments of the last call of a fake that takes pointers, by fake name.
std::map<std::string, std::vector<const void *>> &Arguments();

}  // namespace fakes
