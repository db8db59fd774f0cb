// A driver whose forms call it back, for the engine's callback tests.
#include "host/drivers/CallbackDriver.h"

#include <cstddef>

#include "platform/Library/UefiLib.h"

namespace host::drivers {

namespace {

constexpr UINT64 kSignature = 0x4B4C4241434C4443ULL;  // "CDLCABLK"

// The protocol inside the driver's context, by the signature that guards it.
template <typename Context>
Context *ContextOf(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This) {
  // This points at the access member, so stepping back by that member's offset gives the enclosing
  // Context. With the 8-byte signature in front, an access at 0x1008 belongs to a Context at
  // 0x1000.
  auto *C = reinterpret_cast<Context *>(reinterpret_cast<UINTN>(This) - offsetof(Context, access));
  return C->signature == kSignature ? C : nullptr;
}

}  // namespace

CallbackDriver::CallbackDriver(std::vector<UINT8> PackageList) : mPackageList(std::move(PackageList)) {
  mContext.signature = kSignature;
  mContext.access = {ExtractConfig, RouteConfig, Callback};
  // The protocol functions are static, so this pointer is their way back to the instance. The
  // address of mContext.access is what gets published, which is why the class cannot be copied.
  mContext.owner = this;
}

CallbackDriver::~CallbackDriver() { mContext.signature = 0; }

EFI_STATUS CallbackDriver::Start() {
  VOID *Interface = nullptr;
  // Looked up before anything is installed, so a missing database needs no undoing.
  EFI_STATUS Status = gBS->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, &Interface);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  auto *Database = static_cast<EFI_HII_DATABASE_PROTOCOL *>(Interface);
  // A null mHandle makes the core create a new handle. The protocol goes on before the package
  // list, so the forms' driver handle can already answer config access when they are published.
  Status = gBS->InstallMultipleProtocolInterfaces(&mHandle, &gEfiHiiConfigAccessProtocolGuid, &mContext.access, nullptr);
  if (EFI_ERROR(Status)) {
    mHandle = nullptr;
    return Status;
  }
  // Must be set before NewPackageList, or RemoveAccess would answer EFI_NOT_STARTED and undo
  // nothing.
  mAccessInstalled = true;
  Status = Database->NewPackageList(Database, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(mPackageList.data()),
                                    mHandle, &mHiiHandle);
  if (EFI_ERROR(Status)) {
    (void)RemoveAccess();  // Undoing our own install.
    // Taking the last protocol off a handle destroys it, so the old value must not be kept.
    mHandle = nullptr;
    mHiiHandle = nullptr;
  }
  return Status;
}

EFI_STATUS CallbackDriver::RemoveAccess() {
  if (!mAccessInstalled) {
    return EFI_NOT_STARTED;
  }
  // Cleared before the uninstall, so a second call gets EFI_NOT_STARTED whatever the core answers
  // here.
  mAccessInstalled = false;
  return gBS->UninstallMultipleProtocolInterfaces(mHandle, &gEfiHiiConfigAccessProtocolGuid, &mContext.access, nullptr);
}

EFI_STATUS EFIAPI CallbackDriver::ExtractConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, const CHAR16 *Request,
                                                EFI_STRING *Progress, EFI_STRING *Results) {
  // The driver keeps no store of its own.
  if (Progress != nullptr) *Progress = const_cast<CHAR16 *>(Request);
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI CallbackDriver::RouteConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, const CHAR16 *Configuration,
                                              EFI_STRING *Progress) {
  if (Progress != nullptr) *Progress = const_cast<CHAR16 *>(Configuration);
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI CallbackDriver::Callback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, EFI_BROWSER_ACTION Action,
                                           EFI_QUESTION_ID QuestionId, UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
                                           EFI_BROWSER_ACTION_REQUEST *ActionRequest) {
  Context *C = ContextOf<Context>(This);
  if (C == nullptr || Value == nullptr || ActionRequest == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  CallbackDriver *Self = C->owner;
  CallbackCall Call{Action, QuestionId, Type, {}, {}};
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(Value);
  // The value is copied before the answer runs, so the record keeps what the browser passed in
  // even when the answer changes it.
  Call.value.assign(Bytes, Bytes + sizeof(EFI_IFR_TYPE_VALUE));
  if (Type == EFI_IFR_TYPE_STRING && Self->readString) {
    Call.text = Self->readString(Self->mHiiHandle, Value->string);
  }
  // Runs before the record is stored, so what the observer adds to Call is kept in calls.
  if (Self->observer) {
    Self->observer(Call);
  }
  Self->calls.push_back(Call);
  // The answer gets the stored record, a reference that lasts until calls next grows. Without an
  // answer, Value and ActionRequest stay untouched.
  return Self->answer ? Self->answer(Self->calls.back(), Value, ActionRequest) : EFI_SUCCESS;
}

}  // namespace host::drivers
