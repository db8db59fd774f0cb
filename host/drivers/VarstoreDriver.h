// A driver of the emulated board that owns a buffer store and a name/value store and answers
// configuration requests for them as a real driver does: it publishes a package list whose
// FORMS package declares both stores, on a handle of its own with a device path and
// EFI_HII_CONFIG_ACCESS_PROTOCOL.
//
// ExtractConfig answers a <ConfigRequest> of either store (a header-only request, or a null one,
// with the whole store) with the request's own ConfigHdr; RouteConfig takes a <ConfigResp> into
// the store. A request for another store, device path or name is refused with EFI_NOT_FOUND and
// Progress at the section's start; bad syntax with EFI_INVALID_PARAMETER. The buffer store can be
// kept in an NVRAM variable of its own GUID and name, as drivers do, so that it survives a reboot
// of the board.
//
// Tests script the faults of real drivers: a refusal status for either call, a short reply
// (fewer bytes than asked for), or a reply text of their own (another store's header, a missing
// element).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Protocol/HiiConfigAccess.h"
#include "platform/Protocol/HiiDatabase.h"

namespace host::drivers {

struct NameValueDefinition {
  std::u16string name;
  UINT16 width = 0;  // Bytes; wider than 8 holds a UTF-16 string.
};

struct VarstoreDriverOptions {
  UINT8 instance = 0;  // Goes into the device path, the package-list and formset GUIDs.
  EFI_GUID bufferGuid = {0x3C1B7E52, 0x8A64, 0x4F0D, {0x9E, 0x21, 0x5B, 0x70, 0xC4, 0x18, 0xA3, 0x6F}};
  std::string bufferName = "DriverData";
  UINT16 bufferSize = 16;
  EFI_GUID nameValueGuid = {0x71D2A90E, 0x4B35, 0x46C8, {0xA0, 0x5F, 0x2E, 0x93, 0x18, 0x6B, 0xD7, 0x04}};
  std::vector<NameValueDefinition> names;  // Empty: no name/value store.
  bool persist = false;                    // The buffer store lives in an NVRAM variable.
  std::vector<std::u16string> strings;     // Further strings of the package, ids from 3 on.
  std::vector<UINT8> packageList;          // Published instead of the built list when not empty.
};

class VarstoreDriver {
 public:
  explicit VarstoreDriver(VarstoreDriverOptions Options = {});
  ~VarstoreDriver();
  VarstoreDriver(const VarstoreDriver &) = delete;
  VarstoreDriver &operator=(const VarstoreDriver &) = delete;

  /**
    Installs the handle and publishes the package list; a persisted buffer store is read from
    its variable.

    @retval EFI_SUCCESS  Published.
    @retval other        The failing status of the core or the HII database; nothing is left.
  **/
  EFI_STATUS Start();
  void Stop();

  EFI_HANDLE DriverHandle() const { return mHandle; }
  EFI_HII_HANDLE HiiHandle() const { return mHiiHandle; }
  const std::vector<UINT8> &DevicePath() const { return mDevicePath; }
  const VarstoreDriverOptions &Options() const { return mOptions; }
  // The ConfigHdr of a store as the driver writes it (lower-case hex).
  std::u16string BufferConfigHeader() const;
  std::u16string NameValueConfigHeader(const std::u16string &Name = u"") const;
  // The id of further string N (0-based) of the package.
  static EFI_STRING_ID StringId(UINTN N) { return static_cast<EFI_STRING_ID>(3 + N); }

  // The stores: the buffer, and each name's value (little-endian, its width long).
  std::vector<UINT8> buffer;
  std::map<std::u16string, std::vector<UINT8>> values;

  // What the driver was asked, in order (a null request is recorded as an empty string).
  std::vector<std::u16string> extractRequests;
  std::vector<std::u16string> routeRequests;

  // Scripted faults.
  EFI_STATUS extractStatus = EFI_SUCCESS;  // ExtractConfig refuses with it (Progress at the start).
  EFI_STATUS routeStatus = EFI_SUCCESS;    // RouteConfig refuses with it; the stores stay.
  std::optional<UINTN> replyBytes;         // Answer at most this many bytes of a block or value.
  std::optional<std::u16string> replyText; // Answer exactly this text.
  // Runs inside ExtractConfig and RouteConfig, before the answer.
  std::function<void()> onCall;

 private:
  struct Context {
    UINT64 signature;
    EFI_HII_CONFIG_ACCESS_PROTOCOL access;
    VarstoreDriver *owner;
  };
  static VarstoreDriver *FromThis(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This);
  // Each in both forms of the request parameter (a plain and a read-only string), so that the
  // protocol table takes whichever its declaration names.
  static EFI_STATUS EFIAPI ExtractConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Request,
                                         EFI_STRING *Progress, EFI_STRING *Results);
  static EFI_STATUS EFIAPI ExtractConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, CHAR16 *Request,
                                         EFI_STRING *Progress, EFI_STRING *Results);
  static EFI_STATUS EFIAPI RouteConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Configuration,
                                       EFI_STRING *Progress);
  static EFI_STATUS EFIAPI RouteConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, CHAR16 *Configuration,
                                       EFI_STRING *Progress);
  static EFI_STATUS EFIAPI Callback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, EFI_BROWSER_ACTION Action,
                                    EFI_QUESTION_ID QuestionId, UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
                                    EFI_BROWSER_ACTION_REQUEST *ActionRequest);
  EFI_STATUS ExtractOne(const std::u16string &Request, UINTN &Fault, std::u16string &Out);
  EFI_STATUS RouteOne(const std::u16string &Config, UINTN &Fault);
  EFI_STATUS Persist();
  std::u16string EncodeValue(const std::vector<UINT8> &Value) const;
  bool DecodeValue(const std::u16string &Digits, UINTN Width, std::vector<UINT8> &Out) const;
  std::u16string VariableName() const;

  VarstoreDriverOptions mOptions;
  Context mContext{};
  std::vector<UINT8> mDevicePath;
  std::vector<UINT8> mPackageList;
  EFI_HANDLE mHandle = nullptr;
  EFI_HII_HANDLE mHiiHandle = nullptr;
};

}  // namespace host::drivers
