// Small helpers shared by the core's tests: GUIDs made up for the tests and device-path builders.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/Library/UefiLib.h"
#include "platform/Protocol/DevicePath.h"

namespace coretest {

inline EFI_GUID TestGuid(uint32_t Number) {
  return EFI_GUID{0x5EED0000u + Number, 0x1234, 0x5678, {0x9A, 0xBC, 0xDE, 0xF0, 0x12, 0x34, 0x56, 0x78}};
}

// A device path of vendor-like hardware nodes, each carrying one byte of payload, then the end.
class DevicePathBuilder {
 public:
  DevicePathBuilder &Node(uint8_t Payload) {
    mBytes.insert(mBytes.end(), {HARDWARE_DEVICE_PATH, 0x04, 5, 0, Payload});
    return *this;
  }
  std::vector<uint8_t> Build() const {
    std::vector<uint8_t> Bytes = mBytes;
    Bytes.insert(Bytes.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
    return Bytes;
  }

 private:
  std::vector<uint8_t> mBytes;
};

inline EFI_DEVICE_PATH_PROTOCOL *AsPath(std::vector<uint8_t> &Bytes) {
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Bytes.data());
}

}  // namespace coretest
