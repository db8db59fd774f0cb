// Connecting and disconnecting drivers of the emulated core: ConnectController walks the driver
// binding protocols (Supported, then Start), DisconnectController calls Stop for the children and
// then for the controller.
#include <algorithm>
#include <vector>

#include "host/core/CoreInternal.h"
#include "platform/Protocol/DriverBinding.h"

namespace host::core {

namespace {

EFI_DRIVER_BINDING_PROTOCOL *BindingOf(EFI_HANDLE DriverHandle) {
  VOID *Interface = nullptr;
  if (EFI_ERROR(CoreHandleProtocol(DriverHandle, &gEfiDriverBindingProtocolGuid, &Interface))) {
    return nullptr;
  }
  return static_cast<EFI_DRIVER_BINDING_PROTOCOL *>(Interface);
}

// Driver binding handles in the order ConnectController tries them: the caller's list first,
// then every other binding by falling version.
std::vector<EFI_HANDLE> CandidateDrivers(EFI_HANDLE *DriverImageHandle) {
  std::vector<EFI_HANDLE> Ordered;
  std::vector<EFI_HANDLE> Rest = HandlesWith(gEfiDriverBindingProtocolGuid);
  // A binding installed with a null interface is no driver.
  Rest.erase(std::remove_if(Rest.begin(), Rest.end(), [](EFI_HANDLE Handle) { return BindingOf(Handle) == nullptr; }),
             Rest.end());
  if (DriverImageHandle != nullptr) {
    // The list is null-terminated; a list without its terminator is cut off.
    for (size_t Index = 0; Index < 256 && DriverImageHandle[Index] != nullptr; Index++) {
      // The bindings that a driver image produced: on the image handle itself, or on handles of
      // their own that name the image.
      for (EFI_HANDLE Handle : Rest) {
        EFI_DRIVER_BINDING_PROTOCOL *Binding = BindingOf(Handle);
        if ((Handle == DriverImageHandle[Index] || Binding->ImageHandle == DriverImageHandle[Index]) &&
            std::find(Ordered.begin(), Ordered.end(), Handle) == Ordered.end()) {
          Ordered.push_back(Handle);
        }
      }
    }
  }
  std::stable_sort(Rest.begin(), Rest.end(),
                   [](EFI_HANDLE A, EFI_HANDLE B) { return BindingOf(A)->Version > BindingOf(B)->Version; });
  for (EFI_HANDLE Handle : Rest) {
    if (std::find(Ordered.begin(), Ordered.end(), Handle) == Ordered.end()) {
      Ordered.push_back(Handle);
    }
  }
  return Ordered;
}

int sConnectDepth = 0;

}  // namespace

/**
  Connects drivers to a controller: the caller's driver images first, then every driver binding
  by falling version; Supported, then Start; with Recursive, the children too.

  @retval EFI_SUCCESS            A driver was started on the controller.
  @retval EFI_NOT_FOUND          No driver was started: none supports the controller, or the ones
                                 that do already manage it.
  @retval EFI_INVALID_PARAMETER  A bad controller handle or a malformed remaining path.
  @retval EFI_DEVICE_ERROR       Drivers connecting from their Start nested too deep.
**/
EFI_STATUS EFIAPI CoreConnectController(EFI_HANDLE ControllerHandle, EFI_HANDLE *DriverImageHandle,
                                        EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath, BOOLEAN Recursive) {
  if (!IsHandle(ControllerHandle)) {
    return EFI_INVALID_PARAMETER;
  }
  if (RemainingDevicePath != nullptr && DevicePathSize(RemainingDevicePath) < 0) {
    return EFI_INVALID_PARAMETER;
  }
  // A driver that connects its own children from Start cannot make this recurse without end.
  if (sConnectDepth > 32) {
    return EFI_DEVICE_ERROR;
  }
  sConnectDepth++;
  bool Started = false;
  std::vector<EFI_HANDLE> Tried;
  bool Progress = true;
  while (Progress) {
    Progress = false;
    for (EFI_HANDLE Driver : CandidateDrivers(DriverImageHandle)) {
      if (!IsHandle(ControllerHandle)) {
        break;
      }
      if (std::find(Tried.begin(), Tried.end(), Driver) != Tried.end()) {
        continue;
      }
      EFI_DRIVER_BINDING_PROTOCOL *Binding = BindingOf(Driver);
      if (Binding == nullptr) {
        continue;
      }
      Tried.push_back(Driver);
      if (EFI_ERROR(Binding->Supported(Binding, ControllerHandle, RemainingDevicePath))) {
        continue;
      }
      if (!EFI_ERROR(Binding->Start(Binding, ControllerHandle, RemainingDevicePath))) {
        Started = true;
        // A started driver may have installed new bindings: give them a pass too.
        Progress = true;
      }
    }
  }
  EFI_STATUS Status = EFI_SUCCESS;
  if (!IsHandle(ControllerHandle)) {
    Status = EFI_INVALID_PARAMETER;
  } else if (Recursive) {
    for (EFI_HANDLE Child : ChildrenOf(ControllerHandle, nullptr)) {
      (void)CoreConnectController(Child, nullptr, nullptr, TRUE);  // A child without drivers is fine.
    }
  }
  sConnectDepth--;
  if (!EFI_ERROR(Status) && !Started) {
    // Connecting again a controller whose drivers already manage it starts nothing either.
    Status = EFI_NOT_FOUND;
  }
  return Status;
}

/**
  Stops the drivers that manage a controller (only DriverImageHandle's when given): the children
  first (only ChildHandle when given), then the controller once its driver has no child left.

  @retval EFI_SUCCESS            Stopped, or no driver managed the controller.
  @retval EFI_INVALID_PARAMETER  A bad controller, driver or child handle.
  @retval EFI_DEVICE_ERROR       No driver could be stopped.
**/
EFI_STATUS EFIAPI CoreDisconnectController(EFI_HANDLE ControllerHandle, EFI_HANDLE DriverImageHandle,
                                           EFI_HANDLE ChildHandle) {
  if (!IsHandle(ControllerHandle) || (DriverImageHandle != nullptr && !IsHandle(DriverImageHandle)) ||
      (ChildHandle != nullptr && !IsHandle(ChildHandle))) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<EFI_HANDLE> Drivers = DriversManaging(ControllerHandle);
  if (DriverImageHandle != nullptr) {
    Drivers.erase(std::remove_if(Drivers.begin(), Drivers.end(),
                                 [&](EFI_HANDLE Driver) { return Driver != DriverImageHandle; }),
                  Drivers.end());
  }
  bool AnyStopped = false;
  bool AnyFailed = false;
  for (EFI_HANDLE Driver : Drivers) {
    EFI_DRIVER_BINDING_PROTOCOL *Binding = BindingOf(Driver);
    if (Binding == nullptr) {
      AnyFailed = true;
      continue;
    }
    std::vector<EFI_HANDLE> Children = ChildrenOf(ControllerHandle, Driver);
    if (ChildHandle != nullptr) {
      if (std::find(Children.begin(), Children.end(), ChildHandle) == Children.end()) {
        continue;
      }
      Children.assign(1, ChildHandle);
    }
    EFI_STATUS Status = EFI_SUCCESS;
    if (!Children.empty()) {
      Status = Binding->Stop(Binding, ControllerHandle, Children.size(), Children.data());
    }
    // The controller itself is stopped once the driver has no child left on it.
    if (!EFI_ERROR(Status) && IsHandle(ControllerHandle) && ChildrenOf(ControllerHandle, Driver).empty()) {
      Status = Binding->Stop(Binding, ControllerHandle, 0, nullptr);
    }
    if (EFI_ERROR(Status)) {
      AnyFailed = true;
    } else {
      AnyStopped = true;
    }
  }
  if (AnyFailed && !AnyStopped) {
    return EFI_DEVICE_ERROR;
  }
  return EFI_SUCCESS;
}

void FillDriverServices(EFI_BOOT_SERVICES &Bs) {
  Bs.ConnectController = CoreConnectController;
  Bs.DisconnectController = CoreDisconnectController;
}

}  // namespace host::core
