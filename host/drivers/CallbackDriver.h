// A driver of the emulated board whose forms call it back: it publishes a package list (the
// caller's FORMS and string packages) on a handle of its own with EFI_HII_CONFIG_ACCESS_PROTOCOL,
// and its Callback records every call (action, question, value type, the value's bytes and, for
// a string value, the text it names, with what the browser's flags said during the call) and
// answers as the test scripts it: a status, a changed value, an action request.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/Protocol/HiiConfigAccess.h"
#include "platform/Protocol/HiiDatabase.h"

namespace host::drivers {

struct CallbackCall {
  EFI_BROWSER_ACTION action;
  EFI_QUESTION_ID questionId;
  UINT8 type;
  std::vector<UINT8> value;  // The first 22 bytes.
  std::u16string text;       // The text of a string value's id in the package, read during the call.
};

class CallbackDriver {
 public:
  // Answers one call: may change the value and set the request; returns the call's status.
  using Answer = std::function<EFI_STATUS(const CallbackCall &, EFI_IFR_TYPE_VALUE *, EFI_BROWSER_ACTION_REQUEST *)>;
  // Reads what the browser says during a call (its flags, its callback context) into the record.
  using Observer = std::function<void(CallbackCall &)>;

  explicit CallbackDriver(std::vector<UINT8> PackageList);
  ~CallbackDriver();
  CallbackDriver(const CallbackDriver &) = delete;
  CallbackDriver &operator=(const CallbackDriver &) = delete;

  /**
    Installs the handle with the config-access protocol and publishes the package list.

    @retval EFI_SUCCESS  Published.
    @retval other        The core's or the HII database's failure; nothing is left.
  **/
  EFI_STATUS Start();
  // Takes the config-access protocol away (the package list stays): calls find no driver.
  EFI_STATUS RemoveAccess();

  EFI_HANDLE DriverHandle() const { return mHandle; }
  EFI_HII_HANDLE HiiHandle() const { return mHiiHandle; }

  std::vector<CallbackCall> calls;
  Answer answer;      // Null: every call succeeds and changes nothing.
  Observer observer;  // Null: nothing more is recorded.
  // Reads a string of the package; installed by the test (the engine's reader, for example).
  std::function<std::u16string(EFI_HII_HANDLE, EFI_STRING_ID)> readString;

 private:
  struct Context {
    UINT64 signature;
    EFI_HII_CONFIG_ACCESS_PROTOCOL access;
    CallbackDriver *owner;
  };
  static EFI_STATUS EFIAPI ExtractConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Request,
                                         EFI_STRING *Progress, EFI_STRING *Results);
  static EFI_STATUS EFIAPI RouteConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Configuration,
                                       EFI_STRING *Progress);
  static EFI_STATUS EFIAPI Callback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, EFI_BROWSER_ACTION Action,
                                    EFI_QUESTION_ID QuestionId, UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
                                    EFI_BROWSER_ACTION_REQUEST *ActionRequest);

  Context mContext{};
  std::vector<UINT8> mPackageList;
  EFI_HANDLE mHandle = nullptr;
  EFI_HII_HANDLE mHiiHandle = nullptr;
  bool mAccessInstalled = false;
};

}  // namespace host::drivers
