// A driver that reports controller health, for the engine's driver-health tests.
#include "host/drivers/HealthDriver.h"

#include <algorithm>
#include <cstring>

#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/DevicePath.h"

namespace host::drivers {

namespace {

constexpr UINT64 kSignature = 0x48544C4145484453ULL;  // "SDHEALTH"
// A repair with a notification reports (1, 3), (2, 3) and (3, 3).
constexpr UINTN kRepairSteps = 3;

// A template: VendorPath overwrites the last two bytes, so the zero at the end is never used as it
// stands.
const EFI_GUID kPathGuid = {0x1B7D0C44, 0x29E8, 0x4F3A, {0x86, 0x5D, 0x71, 0x0E, 0x2A, 0xC9, 0x53, 0x00}};

// Builds a 24-byte device path: a 20-byte vendor node (4 of header, 16 of GUID) and a 4-byte end
// node. Kind keeps the driver (0xDD), controllers (0xC0) and children (0xC1) apart when their
// Index is the same.
std::vector<UINT8> VendorPath(UINT8 Kind, UINT8 Index) {
  EFI_GUID Guid = kPathGuid;
  Guid.Data4[6] = Kind;
  Guid.Data4[7] = Index;
  std::vector<UINT8> Path = {HARDWARE_DEVICE_PATH, 4 /* vendor */, 20, 0};
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(&Guid);
  Path.insert(Path.end(), Bytes, Bytes + sizeof(EFI_GUID));
  Path.insert(Path.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
  return Path;
}

}  // namespace

HealthDriver::HealthDriver(HealthDriverOptions Options) : mOptions(std::move(Options)) {
  mLanguages = mOptions.languages;
  mContext.signature = kSignature;
  mContext.health = {GetHealthStatus, Repair};
  // The protocol points into mLanguages, so that string must not change while the driver is in
  // use.
  mContext.names = {GetDriverName, GetControllerName, const_cast<CHAR8 *>(mLanguages.c_str())};
  // The two null handles are filled in by Start, once the driver has a handle.
  mContext.binding = {Supported, BindingStart, BindingStop, 0x10, nullptr, nullptr};
  mContext.owner = this;
  mDevicePath = VendorPath(0xDD, 0);
}

HealthDriver::~HealthDriver() { Stop(); }

EFI_STATUS HealthDriver::Start() {
  // Both protocols go on in one call, so a failure leaves neither of them. The null mHandle makes
  // the core create the handle.
  EFI_STATUS Status = gBS->InstallMultipleProtocolInterfaces(&mHandle, &gEfiDriverHealthProtocolGuid, &mContext.health,
                                                             &gEfiDriverBindingProtocolGuid, &mContext.binding, nullptr);
  if (EFI_ERROR(Status)) {
    mHandle = nullptr;
    return Status;
  }
  // Controllers are bound by AddController's connect, so Start must come before it; Start itself
  // connects nothing.
  mContext.binding.ImageHandle = mHandle;
  mContext.binding.DriverBindingHandle = mHandle;
  if (mOptions.componentName) {
    Status = gBS->InstallProtocolInterface(&mHandle, &gEfiComponentName2ProtocolGuid, EFI_NATIVE_INTERFACE,
                                           &mContext.names);
  }
  // Skipped when the name protocol failed, so the first failure is the status returned.
  if (!EFI_ERROR(Status) && mOptions.devicePath) {
    Status = gBS->InstallProtocolInterface(&mHandle, &gEfiDevicePathProtocolGuid, EFI_NATIVE_INTERFACE,
                                           mDevicePath.data());
  }
  return Status;
}

void HealthDriver::Stop() {
  // With no handle there is nothing to disconnect, and with no boot services there is no one to
  // ask; either way the handle is just forgotten.
  if (mHandle == nullptr || gBS == nullptr) {
    mHandle = nullptr;
    return;
  }
  // Naming mHandle limits the disconnect to this driver; the core then calls BindingStop, which
  // needs mHandle still set.
  for (EFI_HANDLE Controller : mControllers) {
    (void)gBS->DisconnectController(Controller, mHandle, nullptr);  // A board being shut down may have none left.
  }
  mControllers.clear();
  mHandle = nullptr;
}

EFI_HANDLE HealthDriver::AddController(UINT8 Index) {
  EFI_HANDLE Controller = nullptr;
  // The path needs a lasting buffer before the install, but its key, the handle, exists only
  // afterwards. It waits under the null key; after a failed install it stays there until the next
  // call overwrites it.
  std::vector<UINT8> &Path = mPaths[nullptr];
  Path = VendorPath(0xC0, Index);
  if (EFI_ERROR(gBS->InstallMultipleProtocolInterfaces(&Controller, &gEfiDevicePathProtocolGuid, Path.data(),
                                                       &kHealthMarkerGuid, &mMarker, nullptr))) {
    return nullptr;
  }
  // Moving the vector hands over its heap buffer, so the installed address stays good. Adding a
  // map entry does not disturb the Path reference, but the erase ends it and so must come after
  // the move.
  mPaths[Controller] = std::move(Path);
  mPaths.erase(nullptr);
  // The device path must stay where it was installed: the map's node keeps its vector's buffer.
  mControllerNames[Controller] = u"Controller " + std::u16string(1, static_cast<char16_t>(u'0' + Index));
  // Path, name and list entry are in place before the connect, which can call back into this
  // driver. The handle is returned even if nothing binds; starts shows whether BindingStart
  // succeeded.
  mControllers.push_back(Controller);
  (void)gBS->ConnectController(Controller, nullptr, nullptr, FALSE);  // Binds this driver.
  return Controller;
}

EFI_HANDLE HealthDriver::AddChild(EFI_HANDLE Controller, UINT8 Index) {
  EFI_HANDLE Child = nullptr;
  // The path waits under the null key as in AddController, and its buffer likewise survives the
  // move.
  std::vector<UINT8> &Path = mPaths[nullptr];
  Path = VendorPath(0xC1, Index);
  if (EFI_ERROR(gBS->InstallMultipleProtocolInterfaces(&Child, &gEfiDevicePathProtocolGuid, Path.data(), nullptr))) {
    return nullptr;
  }
  mPaths[Child] = std::move(Path);
  mPaths.erase(nullptr);
  VOID *Interface = nullptr;
  (void)gBS->OpenProtocol(Controller, const_cast<EFI_GUID *>(&kHealthMarkerGuid), &Interface, mHandle, Child,
                          EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);  // Marks the child as this driver's.
  // Remembered so that BindingStart can open the marker for this child again after a disconnect.
  mChildren.emplace_back(Controller, Child);
  mControllerNames[Child] = u"Child " + std::u16string(1, static_cast<char16_t>(u'0' + Index));
  return Child;
}

// Steps back from the protocol to the Context around it. Each protocol needs its own offset: on a
// 64-bit build health lies at 8, names at 24 and binding at 48, so the wrong helper would look for
// the signature in the wrong place.
HealthDriver *HealthDriver::FromHealth(EFI_DRIVER_HEALTH_PROTOCOL *This) {
  auto *C = reinterpret_cast<Context *>(reinterpret_cast<UINT8 *>(This) - offsetof(Context, health));
  return C->signature == kSignature ? C->owner : nullptr;
}
HealthDriver *HealthDriver::FromNames(EFI_COMPONENT_NAME2_PROTOCOL *This) {
  auto *C = reinterpret_cast<Context *>(reinterpret_cast<UINT8 *>(This) - offsetof(Context, names));
  return C->signature == kSignature ? C->owner : nullptr;
}
HealthDriver *HealthDriver::FromBinding(EFI_DRIVER_BINDING_PROTOCOL *This) {
  auto *C = reinterpret_cast<Context *>(reinterpret_cast<UINT8 *>(This) - offsetof(Context, binding));
  return C->signature == kSignature ? C->owner : nullptr;
}

EFI_STATUS EFIAPI HealthDriver::GetHealthStatus(EFI_DRIVER_HEALTH_PROTOCOL *This, EFI_HANDLE Controller,
                                                EFI_HANDLE Child, EFI_DRIVER_HEALTH_STATUS *Status,
                                                EFI_DRIVER_HEALTH_HII_MESSAGE **Messages, EFI_HII_HANDLE *Form) {
  HealthDriver *Self = FromHealth(This);
  if (Self == nullptr || Status == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Cleared before the lookups, so the optional outputs are null when the answer is
  // EFI_UNSUPPORTED.
  if (Messages != nullptr) *Messages = nullptr;
  if (Form != nullptr) *Form = nullptr;
  // No controller means the driver itself is asked about; the health table is not consulted.
  if (Controller == nullptr) {
    if (!Self->reportsDriverStatus) return EFI_UNSUPPORTED;
    *Status = Self->driverStatus;
    return EFI_SUCCESS;
  }
  // The pair must match exactly: an entry for (controller, null) does not answer for that
  // controller's children.
  auto Found = Self->health.find({Controller, Child});
  if (Found == Self->health.end()) {
    return EFI_UNSUPPORTED;
  }
  const HealthEntry &Entry = Found->second;
  *Status = Entry.status;
  if (Messages != nullptr && !Entry.messages.empty()) {
    // One element more than there are messages: the zeroed last one, with its null HII handle,
    // ends the list. Two messages take three elements, numbered 0 and 1 before the end. The list
    // is a pool copy that passes to the caller.
    auto *List = static_cast<EFI_DRIVER_HEALTH_HII_MESSAGE *>(
        AllocateZeroPool((Entry.messages.size() + 1) * sizeof(EFI_DRIVER_HEALTH_HII_MESSAGE)));
    if (List == nullptr) return EFI_OUT_OF_RESOURCES;
    for (size_t Index = 0; Index < Entry.messages.size(); Index++) {
      List[Index] = {Entry.messages[Index].first, Entry.messages[Index].second, Index};
    }
    *Messages = List;
  }
  if (Form != nullptr) *Form = Entry.form;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HealthDriver::Repair(EFI_DRIVER_HEALTH_PROTOCOL *This, EFI_HANDLE Controller, EFI_HANDLE Child,
                                       EFI_DRIVER_HEALTH_REPAIR_NOTIFY Notify) {
  HealthDriver *Self = FromHealth(This);
  if (Self == nullptr) return EFI_INVALID_PARAMETER;
  auto Found = Self->health.find({Controller, Child});
  if (Found == Self->health.end()) return EFI_UNSUPPORTED;
  // Noted before the outcome is known, so failed repairs are listed too, while pairs without an
  // entry are not.
  Self->repairs.emplace_back(Controller, Child);
  for (UINTN Step = 1; Step <= kRepairSteps; Step++) {
    // Without a notification the steps leave no trace in progress.
    if (Notify != nullptr) {
      Self->progress.emplace_back(Step, kRepairSteps);
      (void)Notify(Step, kRepairSteps);  // The progress display's answer changes nothing.
    }
  }
  // A failing repair still reports all its steps, but leaves the status as it was and does not run
  // onRepair. Found is used after the notifications, so they must not erase this entry.
  if (EFI_ERROR(Found->second.repairStatus)) return Found->second.repairStatus;
  Found->second.status = Found->second.afterRepair;
  if (Self->onRepair) Self->onRepair(Controller, Child);
  return EFI_SUCCESS;
}

bool HealthDriver::FirstLanguage(const CHAR8 *Language) const {
  if (Language == nullptr) return false;
  // "en-US;fr-FR" gives "en-US"; with no semicolon, find returns npos and the whole string is
  // taken. The match is exact, so fr-FR is refused although the protocol lists it.
  std::string First = mLanguages.substr(0, mLanguages.find(';'));
  return First == reinterpret_cast<const char *>(Language);
}

EFI_STATUS EFIAPI HealthDriver::GetDriverName(EFI_COMPONENT_NAME2_PROTOCOL *This, CHAR8 *Language, CHAR16 **Name) {
  HealthDriver *Self = FromNames(This);
  if (Self == nullptr || Name == nullptr) return EFI_INVALID_PARAMETER;
  // An empty driverName makes a driver that publishes the protocol but has no name to give.
  if (!Self->FirstLanguage(Language) || Self->mOptions.driverName.empty()) return EFI_UNSUPPORTED;
  *Name = const_cast<CHAR16 *>(Self->mOptions.driverName.c_str());
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HealthDriver::GetControllerName(EFI_COMPONENT_NAME2_PROTOCOL *This, EFI_HANDLE Controller,
                                                  EFI_HANDLE Child, CHAR8 *Language, CHAR16 **Name) {
  HealthDriver *Self = FromNames(This);
  if (Self == nullptr || Name == nullptr) return EFI_INVALID_PARAMETER;
  if (!Self->FirstLanguage(Language)) return EFI_UNSUPPORTED;
  // A child, when given, is looked up instead of its controller. The name returned points into the
  // map, so it belongs to the driver and must not be freed.
  auto Found = Self->mControllerNames.find(Child != nullptr ? Child : Controller);
  if (Found == Self->mControllerNames.end()) return EFI_UNSUPPORTED;
  *Name = const_cast<CHAR16 *>(Found->second.c_str());
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HealthDriver::Supported(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                                          EFI_DEVICE_PATH_PROTOCOL *) {
  HealthDriver *Self = FromBinding(This);
  if (Self == nullptr) return EFI_UNSUPPORTED;
  VOID *Interface = nullptr;
  // Opening BY_DRIVER tests both that the marker is there and that no driver holds it. A
  // controller this driver already manages fails here, so it is not started twice.
  EFI_STATUS Status = gBS->OpenProtocol(Controller, const_cast<EFI_GUID *>(&kHealthMarkerGuid), &Interface,
                                        Self->mHandle, Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR(Status)) return Status;
  (void)gBS->CloseProtocol(Controller, const_cast<EFI_GUID *>(&kHealthMarkerGuid), Self->mHandle, Controller);
  // The test open had to be closed again, or the same open in BindingStart would fail.
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HealthDriver::BindingStart(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                                             EFI_DEVICE_PATH_PROTOCOL *) {
  HealthDriver *Self = FromBinding(This);
  if (Self == nullptr) return EFI_UNSUPPORTED;
  VOID *Interface = nullptr;
  // This open is kept while the controller is managed; BindingStop closes it.
  EFI_STATUS Status = gBS->OpenProtocol(Controller, const_cast<EFI_GUID *>(&kHealthMarkerGuid), &Interface,
                                        Self->mHandle, Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR(Status)) return Status;
  // BindingStop closed the children's opens but left their handles, so a reconnect has to restore
  // the link for each child of this controller.
  for (const auto &[Parent, Child] : Self->mChildren) {
    if (Parent == Controller) {
      (void)gBS->OpenProtocol(Controller, const_cast<EFI_GUID *>(&kHealthMarkerGuid), &Interface, Self->mHandle, Child,
                              EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);  // The child is this driver's again.
    }
  }
  // The same interface as on the driver's handle, so FromHealth finds the same driver through
  // either one.
  if (Self->mOptions.healthOnController) {
    (void)gBS->InstallProtocolInterface(&Controller, &gEfiDriverHealthProtocolGuid, EFI_NATIVE_INTERFACE,
                                        &Self->mContext.health);  // Reported on the driver's handle either way.
  }
  Self->starts++;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HealthDriver::BindingStop(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN Children,
                                            EFI_HANDLE *ChildBuffer) {
  HealthDriver *Self = FromBinding(This);
  if (Self == nullptr) return EFI_UNSUPPORTED;
  // The core stops a controller with children in two calls: first with the child list, then with a
  // count of zero. The first call only closes the children's opens.
  if (Children != 0) {
    for (UINTN Index = 0; Index < Children; Index++) {
      (void)gBS->CloseProtocol(Controller, const_cast<EFI_GUID *>(&kHealthMarkerGuid), Self->mHandle,
                               ChildBuffer[Index]);  // The child handle stays for the next start.
    }
    return EFI_SUCCESS;
  }
  // Mirrors BindingStart: the health protocol comes off before the marker is released.
  if (Self->mOptions.healthOnController) {
    (void)gBS->UninstallProtocolInterface(Controller, &gEfiDriverHealthProtocolGuid,
                                          &Self->mContext.health);  // Installed by Start.
  }
  (void)gBS->CloseProtocol(Controller, const_cast<EFI_GUID *>(&kHealthMarkerGuid), Self->mHandle, Controller);
  // Reached only by the call without children, so a controller with children still counts as one
  // stop.
  Self->stops++;
  return EFI_SUCCESS;
}

}  // namespace host::drivers
