// The emulated board's setup driver.
#include "host/drivers/BoardSetupDriver.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/Library/UefiLib.h"

namespace host::drivers {

namespace {

// {7B59104A-C00D-4158-87FF-F04D6396A915}: the package list carries the setup formset's GUID.
constexpr EFI_GUID kBoardSetupListGuid = {0x7B59104A, 0xC00D, 0x4158, {0x87, 0xFF, 0xF0, 0x4D, 0x63, 0x96, 0xA9, 0x15}};

// Assembles a little-endian 24-bit number, as a package header stores its length: bytes 04 00 00
// give 4, C3 01 00 give 451. The caller must make sure three bytes can be read.
uint32_t Read24(const UINT8 *at) { return at[0] | (at[1] << 8) | (at[2] << 16); }

}  // namespace

// An unreadable file and an empty one look the same to the caller; BoardSetupPackageList turns
// both down by size.
std::vector<UINT8> ReadBoardFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return {};
  }
  return std::vector<UINT8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<UINT8> BoardSetupPackageList(const std::vector<UINT8> &forms, const std::vector<UINT8> &strings) {
  // The size test comes first so that the header bytes can be read. The buffer must be exactly one
  // FORMS package, and 24 is a 20-byte list header plus a 4-byte END package.
  if (forms.size() < 6 || Read24(forms.data()) != forms.size() || forms[3] != EFI_HII_PACKAGE_FORMS ||
      strings.size() < 24) {
    return {};
  }
  uint32_t listLength = 0;
  std::memcpy(&listLength, strings.data() + 16, 4);
  // The list may be shorter than its buffer; bytes past listLength are ignored.
  if (listLength > strings.size() || listLength < 24) {
    return {};
  }
  // Room for the list header: the GUID goes in now, the length at offset 16 once the size is
  // known.
  std::vector<UINT8> list(20, 0);
  std::memcpy(list.data(), &kBoardSetupListGuid, sizeof(kBoardSetupListGuid));
  list.insert(list.end(), forms.begin(), forms.end());
  for (size_t at = 20; at + 4 <= listLength;) {
    uint32_t length = Read24(strings.data() + at);
    UINT8 type = strings[at + 3];
    // A length below 4 would stall the walk, and one past the rest of the list would copy out of
    // bounds. The loop condition keeps at below listLength, so the subtraction cannot wrap.
    if (length < 4 || length > listLength - at) {
      return {};
    }
    if (type == EFI_HII_PACKAGE_END) {
      break;
    }
    list.insert(list.end(), strings.begin() + at, strings.begin() + at + length);
    at += length;
  }
  const UINT8 end[4] = {4, 0, 0, EFI_HII_PACKAGE_END};
  list.insert(list.end(), end, end + 4);
  // Forms of 100 bytes and one string package of 60 give 20 + 100 + 60 + 4 = 184.
  uint32_t total = static_cast<uint32_t>(list.size());
  std::memcpy(list.data() + 16, &total, 4);
  return list;
}

BoardSetupDriver::BoardSetupDriver(const std::vector<UINT8> &forms, const std::vector<UINT8> &strings)
    : mPackageList(BoardSetupPackageList(forms, strings)) {
  VarstoreDriverOptions options;
  options.instance = 0x5E;
  options.bufferGuid = kSetupVariableGuid;
  options.bufferName = "Setup";
  options.bufferSize = kSetupVariableSize;
  options.persist = true;
  options.packageList = mPackageList;
  mDriver = std::make_unique<VarstoreDriver>(std::move(options));
}

EFI_STATUS BoardSetupDriver::Start() {
  // Tested before the variable is touched, so damaged packages leave NVRAM unchanged.
  if (mPackageList.empty()) {
    return EFI_INVALID_PARAMETER;
  }
  // A board's platform driver writes its store on the first boot, so that the variable exists
  // for everyone who reads it directly; a stored one is taken as it is.
  if (gRT != nullptr) {
    EFI_GUID guid = kSetupVariableGuid;
    std::vector<UINT8> stored(kSetupVariableSize);
    UINTN size = stored.size();
    EFI_STATUS status = gRT->GetVariable(const_cast<CHAR16 *>(u"Setup"), &guid, nullptr, &size, stored.data());
    // The read is just a probe and its bytes are dropped. Any result but EFI_NOT_FOUND, other
    // errors included, writes nothing and goes on to the store's Start.
    if (status == EFI_NOT_FOUND) {
      status = gRT->SetVariable(const_cast<CHAR16 *>(u"Setup"), &guid,
                                EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                                mDriver->buffer.size(), mDriver->buffer.data());
      if (EFI_ERROR(status)) {
        return status;
      }
    }
  }
  return mDriver->Start();
}

void BoardSetupDriver::Stop() { mDriver->Stop(); }

}  // namespace host::drivers
