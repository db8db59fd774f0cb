// A driver of the emulated board that reports the health of the controllers it manages through
// EFI_DRIVER_HEALTH_PROTOCOL, as storage and network drivers do: it binds to controllers that
// carry its marker protocol (opening it BY_DRIVER), answers GetHealthStatus per controller and
// child from a table the test fills (state, message list, configuration form), repairs with
// progress reports to the caller's notification, and names itself and its controllers through
// EFI_COMPONENT_NAME2_PROTOCOL.
//
// The protocols live on the driver's own handle; with healthOnController the health protocol is
// also installed on every controller the driver starts, as bus drivers that report per device do.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/Protocol/ComponentName.h"
#include "platform/Protocol/DriverBinding.h"
#include "platform/Protocol/DriverHealth.h"

namespace host::drivers {

// The protocol a controller carries for this driver to bind to.
inline constexpr EFI_GUID kHealthMarkerGuid = {0x4C1E2B90, 0x77A3, 0x4D05, {0x9E, 0x61, 0x0A, 0x5B, 0xC8, 0x32, 0xF4, 0x17}};

struct HealthDriverOptions {
  bool componentName = true;      // Publish EFI_COMPONENT_NAME2_PROTOCOL.
  std::string languages = "en-US;fr-FR";
  std::u16string driverName = u"Health Test Driver";  // Answered in the first language only.
  bool devicePath = false;        // Give the driver handle a device path.
  bool healthOnController = false;
};

struct HealthEntry {
  EFI_DRIVER_HEALTH_STATUS status = EfiDriverHealthStatusHealthy;
  std::vector<std::pair<EFI_HII_HANDLE, EFI_STRING_ID>> messages;
  EFI_HII_HANDLE form = nullptr;
  // What a repair leaves, and how it answers.
  EFI_DRIVER_HEALTH_STATUS afterRepair = EfiDriverHealthStatusHealthy;
  EFI_STATUS repairStatus = EFI_SUCCESS;
};

class HealthDriver {
 public:
  explicit HealthDriver(HealthDriverOptions Options = {});
  ~HealthDriver();
  HealthDriver(const HealthDriver &) = delete;
  HealthDriver &operator=(const HealthDriver &) = delete;

  // Installs the driver's protocols on a handle of its own.
  EFI_STATUS Start();
  void Stop();

  // Makes a controller handle with a device path (one vendor node naming Index) and the marker
  // protocol, and connects it; returns the handle.
  EFI_HANDLE AddController(UINT8 Index);
  // Makes a child handle of a controller, opened BY_CHILD_CONTROLLER.
  EFI_HANDLE AddChild(EFI_HANDLE Controller, UINT8 Index);

  EFI_HANDLE DriverHandle() const { return mHandle; }
  const std::vector<UINT8> &ControllerPath(EFI_HANDLE Controller) { return mPaths[Controller]; }

  // The driver's own status (GetHealthStatus without a controller); unset: EFI_UNSUPPORTED.
  bool reportsDriverStatus = true;
  EFI_DRIVER_HEALTH_STATUS driverStatus = EfiDriverHealthStatusHealthy;
  // Health by (controller, child); a pair without an entry is not managed.
  std::map<std::pair<EFI_HANDLE, EFI_HANDLE>, HealthEntry> health;
  // Calls the test reads.
  std::vector<std::pair<UINTN, UINTN>> progress;  // Every RepairNotify (value, limit) given.
  std::vector<std::pair<EFI_HANDLE, EFI_HANDLE>> repairs;
  // Runs inside a successful repair, after the state changed (a repaired device may now serve).
  std::function<void(EFI_HANDLE Controller, EFI_HANDLE Child)> onRepair;
  UINTN starts = 0;
  UINTN stops = 0;

 private:
  struct Context {
    UINT64 signature;
    EFI_DRIVER_HEALTH_PROTOCOL health;
    EFI_COMPONENT_NAME2_PROTOCOL names;
    EFI_DRIVER_BINDING_PROTOCOL binding;
    HealthDriver *owner;
  };
  static HealthDriver *FromHealth(EFI_DRIVER_HEALTH_PROTOCOL *This);
  static HealthDriver *FromNames(EFI_COMPONENT_NAME2_PROTOCOL *This);
  static HealthDriver *FromBinding(EFI_DRIVER_BINDING_PROTOCOL *This);
  static EFI_STATUS EFIAPI GetHealthStatus(EFI_DRIVER_HEALTH_PROTOCOL *This, EFI_HANDLE Controller, EFI_HANDLE Child,
                                           EFI_DRIVER_HEALTH_STATUS *Status, EFI_DRIVER_HEALTH_HII_MESSAGE **Messages,
                                           EFI_HII_HANDLE *Form);
  static EFI_STATUS EFIAPI Repair(EFI_DRIVER_HEALTH_PROTOCOL *This, EFI_HANDLE Controller, EFI_HANDLE Child,
                                  EFI_DRIVER_HEALTH_REPAIR_NOTIFY Notify);
  static EFI_STATUS EFIAPI GetDriverName(EFI_COMPONENT_NAME2_PROTOCOL *This, CHAR8 *Language, CHAR16 **Name);
  static EFI_STATUS EFIAPI GetControllerName(EFI_COMPONENT_NAME2_PROTOCOL *This, EFI_HANDLE Controller,
                                             EFI_HANDLE Child, CHAR8 *Language, CHAR16 **Name);
  static EFI_STATUS EFIAPI Supported(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                                     EFI_DEVICE_PATH_PROTOCOL *Remaining);
  static EFI_STATUS EFIAPI BindingStart(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                                        EFI_DEVICE_PATH_PROTOCOL *Remaining);
  static EFI_STATUS EFIAPI BindingStop(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN Children,
                                       EFI_HANDLE *ChildBuffer);
  bool FirstLanguage(const CHAR8 *Language) const;

  HealthDriverOptions mOptions;
  Context mContext{};
  std::string mLanguages;
  std::vector<UINT8> mDevicePath;
  EFI_HANDLE mHandle = nullptr;
  std::map<EFI_HANDLE, std::vector<UINT8>> mPaths;
  std::map<EFI_HANDLE, std::u16string> mControllerNames;
  std::vector<EFI_HANDLE> mControllers;
  std::vector<std::pair<EFI_HANDLE, EFI_HANDLE>> mChildren;  // (controller, child)
  UINT8 mMarker = 0;  // The marker protocol's interface (its address only matters).
};

}  // namespace host::drivers
