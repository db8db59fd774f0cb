// A driver for tests and the emulated board that owns a formset: it publishes a package list
// (one FORMS package, strings in en-US and fr-FR) on a handle of its own with a device path and
// EFI_HII_CONFIG_ACCESS_PROTOCOL, keeps a 16-byte buffer store and a name/value store, and records
// every configuration request and every callback for tests to inspect.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/Protocol/HiiConfigAccess.h"
#include "platform/Protocol/HiiDatabase.h"

namespace host::hii {

class HiiTestDriver {
 public:
  // The formset's stores and questions.
  static const EFI_GUID kFormsetGuid;
  static const EFI_GUID kBufferStoreGuid;  // VARSTORE 1 "TestData", 16 bytes.
  static const EFI_GUID kNameValueGuid;    // VARSTORE_NAME_VALUE 2: "Alpha" (2 bytes), "Beta" (4).
  static const EFI_GUID kEfiStoreGuid;     // VARSTORE_EFI 3 "TestEfi", 4 bytes.
  static constexpr UINT16 kBufferSize = 16;
  static constexpr EFI_QUESTION_ID kOneOfQuestion = 0x100;     // Buffer offset 0, 1 byte.
  static constexpr EFI_QUESTION_ID kCheckBoxQuestion = 0x101;  // Buffer offset 1.
  static constexpr EFI_QUESTION_ID kNumericQuestion = 0x102;   // Buffer offset 2, 2 bytes.
  static constexpr EFI_QUESTION_ID kStringQuestion = 0x103;    // Buffer offset 8, 4 characters.
  static constexpr EFI_QUESTION_ID kAlphaQuestion = 0x110;     // Name/value "Alpha".
  static constexpr EFI_QUESTION_ID kBetaQuestion = 0x111;      // Name/value "Beta".
  static constexpr EFI_QUESTION_ID kActionQuestion = 0x120;
  static constexpr EFI_QUESTION_ID kRefQuestion = 0x121;       // To form 2.
  static constexpr EFI_QUESTION_ID kDateQuestion = 0x130;      // Form 2, RTC storage.

  struct CallbackRecord {
    EFI_BROWSER_ACTION action;
    EFI_QUESTION_ID questionId;
    UINT8 type;
    EFI_IFR_TYPE_VALUE value;
  };

  // Instance tells two drivers apart: it goes into the device path and the package list GUID.
  // Forms replaces the driver's own FORMS package (FormsPackage()) when given.
  explicit HiiTestDriver(UINT8 Instance = 0, std::vector<UINT8> Forms = {});
  ~HiiTestDriver();
  HiiTestDriver(const HiiTestDriver &) = delete;
  HiiTestDriver &operator=(const HiiTestDriver &) = delete;

  /**
    Installs the handle (device path, config access) and publishes the package list.

    @retval EFI_SUCCESS  Published.
    @retval other        The failing status of the core or the HII database; nothing is left.
  **/
  EFI_STATUS Start();
  void Stop();

  EFI_HANDLE DriverHandle() const { return mHandle; }
  EFI_HII_HANDLE HiiHandle() const { return mHiiHandle; }
  const std::vector<UINT8> &DevicePath() const { return mDevicePath; }
  const std::vector<UINT8> &Packages() const { return mPackageList; }
  // The IFR of the formset, for tests that update the package list.
  static std::vector<UINT8> FormsPackage();

  // The ConfigHdr of the buffer store or the name/value store.
  std::u16string BufferConfigHeader() const;
  std::u16string NameValueConfigHeader() const;

  // The stores, the records and the answers tests can set.
  std::vector<UINT8> buffer;
  std::map<std::u16string, std::vector<UINT8>> nameValues;  // Little-endian values.
  std::vector<std::u16string> extractRequests;
  std::vector<std::u16string> routeRequests;
  std::vector<CallbackRecord> callbacks;
  EFI_STATUS callbackStatus = EFI_SUCCESS;
  EFI_BROWSER_ACTION_REQUEST actionRequest = EFI_BROWSER_ACTION_REQUEST_NONE;
  // Runs inside Callback after the record is taken; may change the value.
  std::function<void(EFI_BROWSER_ACTION, EFI_QUESTION_ID, EFI_IFR_TYPE_VALUE *)> onCallback;

 private:
  struct Context {
    UINT64 signature;
    EFI_HII_CONFIG_ACCESS_PROTOCOL access;
    HiiTestDriver *owner;
  };
  static HiiTestDriver *FromThis(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This);
  static EFI_STATUS EFIAPI ExtractConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This,
                                         const CHAR16 *Request, EFI_STRING *Progress,
                                         EFI_STRING *Results);
  static EFI_STATUS EFIAPI RouteConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This,
                                       const CHAR16 *Configuration, EFI_STRING *Progress);
  static EFI_STATUS EFIAPI Callback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This,
                                    EFI_BROWSER_ACTION Action, EFI_QUESTION_ID QuestionId,
                                    UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
                                    EFI_BROWSER_ACTION_REQUEST *ActionRequest);
  EFI_STATUS ExtractOne(const std::u16string &Request, UINTN &Fault, std::u16string &Out);
  EFI_STATUS RouteOne(const std::u16string &Config, UINTN &Fault);

  Context mContext{};
  std::vector<UINT8> mDevicePath;
  std::vector<UINT8> mPackageList;
  EFI_HANDLE mHandle = nullptr;
  EFI_HII_HANDLE mHiiHandle = nullptr;
};

}  // namespace host::hii
