// Image services of the emulated core over images registered in-process: LoadImage installs the
// loaded image protocols on a new handle, StartImage calls the entry point, Exit returns from
// StartImage through longjmp, UnloadImage calls the image's Unload. ExitBootServices lives here
// too, as it is called by an image with the memory map key.
//
// Exit leaves the image's frames by longjmp, as a firmware core leaves them by restoring the
// stack: destructors of C++ objects in those frames do not run. Product code has no such objects
// across an Exit call, because Exit does not return in UEFI either.
#include <csetjmp>
#include <functional>
#include <cstring>
#include <memory>
#include <vector>

#include "host/core/CoreInternal.h"
#include "platform/Guid/EventGroup.h"
#include "platform/Protocol/LoadedImage.h"

namespace host::core {

namespace {

constexpr UINT32 kImageSignature = SIGNATURE_32('i', 'm', 'g', 'r');

struct IMAGE_RECORD {
  UINT32 Signature = kImageSignature;
  HostImage Source;
  EFI_HANDLE Handle = nullptr;
  EFI_LOADED_IMAGE_PROTOCOL Loaded = {};
  std::vector<UINT8> FilePath;  // Below the device, end node included.
  std::vector<UINT8> FullPath;  // The device's path and the file path.
  std::vector<UINT8> Body;      // What ImageBase points at.
  bool Started = false;
  bool Refused = false;  // Loaded under a security violation: may not be started.
  std::jmp_buf *Jump = nullptr;
  EFI_TPL TplAtStart = TPL_APPLICATION;
  EFI_STATUS ExitStatus = EFI_SUCCESS;
  UINTN ExitDataSize = 0;
  CHAR16 *ExitData = nullptr;
};

struct IMAGE_STATE {
  std::vector<HostImage> Registered;
  std::vector<std::unique_ptr<IMAGE_RECORD>> Images;
  std::vector<IMAGE_RECORD *> Running;  // Innermost last.
  EFI_HANDLE CoreImage = nullptr;
  ExitBootServicesRecord Exit;
  std::function<EFI_STATUS(const HostImage &)> Verdict;
};

IMAGE_STATE sImages;

IMAGE_RECORD *ToImage(EFI_HANDLE Handle) {
  if (Handle == nullptr) {
    return nullptr;
  }
  for (auto &Image : sImages.Images) {
    if (Image->Handle == Handle && Image->Signature == kImageSignature) {
      return Image.get();
    }
  }
  return nullptr;
}

std::vector<UINT8> PathBytes(const EFI_DEVICE_PATH_PROTOCOL *Path, bool WithEnd) {
  INTN Size = DevicePathSize(Path);
  if (Size < 0) {
    return {};
  }
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(Path);
  std::vector<UINT8> Out(Bytes, Bytes + Size);
  if (WithEnd) {
    Out.insert(Out.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
  }
  return Out;
}

// The device's own path (without its end node) followed by the file path.
std::vector<UINT8> FullPathOf(EFI_HANDLE Device, const std::vector<UINT8> &FilePath) {
  std::vector<UINT8> Full;
  VOID *DevicePath = nullptr;
  if (Device != nullptr && !EFI_ERROR(CoreHandleProtocol(Device, &gEfiDevicePathProtocolGuid, &DevicePath))) {
    Full = PathBytes(static_cast<EFI_DEVICE_PATH_PROTOCOL *>(DevicePath), false);
  }
  if (FilePath.empty()) {
    Full.insert(Full.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
  } else {
    Full.insert(Full.end(), FilePath.begin(), FilePath.end());
  }
  return Full;
}

EFI_STATUS CreateImage(const HostImage &Source, EFI_HANDLE Parent, EFI_HANDLE Device, std::vector<UINT8> FilePath,
                       EFI_HANDLE *ImageHandle);

// Asks the platform's verdict on an image found by LoadImage, then makes it.
EFI_STATUS LoadFoundImage(const HostImage &Source, EFI_HANDLE Parent, EFI_HANDLE Device, std::vector<UINT8> FilePath,
                          EFI_HANDLE *ImageHandle) {
  EFI_STATUS Verdict = sImages.Verdict ? sImages.Verdict(Source) : EFI_SUCCESS;
  if (Verdict != EFI_SUCCESS && Verdict != EFI_SECURITY_VIOLATION) {
    return Verdict;
  }
  EFI_STATUS Status = CreateImage(Source, Parent, Device, std::move(FilePath), ImageHandle);
  if (EFI_ERROR(Status) || Verdict == EFI_SUCCESS) {
    return Status;
  }
  for (auto &Image : sImages.Images) {
    if (Image->Handle == *ImageHandle) {
      Image->Refused = true;
    }
  }
  return EFI_SECURITY_VIOLATION;
}

// Makes the image record and its handle with the loaded image protocols.
EFI_STATUS CreateImage(const HostImage &Source, EFI_HANDLE Parent, EFI_HANDLE Device, std::vector<UINT8> FilePath,
                       EFI_HANDLE *ImageHandle) {
  auto Image = std::make_unique<IMAGE_RECORD>();
  Image->Source = Source;
  Image->FilePath = std::move(FilePath);
  Image->FullPath = FullPathOf(Device, Image->FilePath);
  Image->Body = Source.content.empty() ? std::vector<UINT8>(Source.name.begin(), Source.name.end()) : Source.content;
  if (Image->Body.empty()) {
    Image->Body.push_back(0);
  }
  EFI_LOADED_IMAGE_PROTOCOL &Loaded = Image->Loaded;
  Loaded.Revision = EFI_LOADED_IMAGE_PROTOCOL_REVISION;
  Loaded.ParentHandle = Parent;
  Loaded.SystemTable = host::SystemTable();
  Loaded.DeviceHandle = Device;
  Loaded.FilePath =
      Image->FilePath.empty() ? nullptr : reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Image->FilePath.data());
  Loaded.ImageBase = Image->Body.data();
  Loaded.ImageSize = Image->Body.size();
  bool Application = Source.kind == ImageKind::Application;
  Loaded.ImageCodeType = Application ? EfiLoaderCode : EfiBootServicesCode;
  Loaded.ImageDataType = Application ? EfiLoaderData : EfiBootServicesData;
  EFI_HANDLE Handle = nullptr;
  EFI_STATUS Status = CoreInstallProtocolInterface(&Handle, &gEfiLoadedImageProtocolGuid, EFI_NATIVE_INTERFACE,
                                                   &Image->Loaded);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = CoreInstallProtocolInterface(&Handle, &gEfiLoadedImageDevicePathProtocolGuid, EFI_NATIVE_INTERFACE,
                                        Image->FullPath.data());
  if (EFI_ERROR(Status)) {
    (void)CoreUninstallProtocolInterface(Handle, &gEfiLoadedImageProtocolGuid, &Image->Loaded);  // Just installed.
    return Status;
  }
  Image->Handle = Handle;
  *ImageHandle = Handle;
  sImages.Images.push_back(std::move(Image));
  return EFI_SUCCESS;
}

void DestroyImage(IMAGE_RECORD *Image) {
  EFI_HANDLE Handle = Image->Handle;
  CloseOpensByAgent(Handle);
  if (IsHandle(Handle)) {
    (void)CoreUninstallProtocolInterface(Handle, &gEfiLoadedImageDevicePathProtocolGuid,
                                         Image->FullPath.data());  // Ours: nobody holds it BY_DRIVER.
  }
  if (IsHandle(Handle)) {
    (void)CoreUninstallProtocolInterface(Handle, &gEfiLoadedImageProtocolGuid, &Image->Loaded);  // Same.
  }
  Image->Signature = 0;
  auto &List = sImages.Images;
  for (auto It = List.begin(); It != List.end(); ++It) {
    if (It->get() == Image) {
      List.erase(It);
      break;
    }
  }
}

/**
  Loads a registered image found by its full device path or, from a buffer, by its content, and
  installs the loaded image protocols on its new handle.

  @retval EFI_SUCCESS            *ImageHandle is the loaded image.
  @retval EFI_NOT_FOUND          No image has that path, or neither a path nor a buffer was given.
  @retval EFI_LOAD_ERROR         The buffer is no registered image.
  @retval EFI_INVALID_PARAMETER  A null ImageHandle, a parent that is no image, or a malformed path.
**/
EFI_STATUS EFIAPI CoreLoadImage(BOOLEAN BootPolicy, EFI_HANDLE ParentImageHandle, EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                VOID *SourceBuffer, UINTN SourceSize, EFI_HANDLE *ImageHandle) {
  if (ImageHandle == nullptr || ToImage(ParentImageHandle) == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *ImageHandle = nullptr;
  if (DevicePath != nullptr && DevicePathSize(DevicePath) < 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (SourceBuffer != nullptr) {
    if (SourceSize == 0) {
      return EFI_LOAD_ERROR;
    }
    for (const HostImage &Candidate : sImages.Registered) {
      if (Candidate.content.size() == SourceSize && std::memcmp(Candidate.content.data(), SourceBuffer, SourceSize) == 0) {
        // The path, when given, says where the buffer came from.
        EFI_HANDLE Device = nullptr;
        std::vector<UINT8> FilePath;
        if (DevicePath != nullptr) {
          EFI_DEVICE_PATH_PROTOCOL *Remaining = DevicePath;
          if (EFI_ERROR(CoreLocateDevicePath(&gEfiDevicePathProtocolGuid, &Remaining, &Device))) {
            Device = nullptr;
            Remaining = DevicePath;
          }
          FilePath = PathBytes(Remaining, true);
        }
        return LoadFoundImage(Candidate, ParentImageHandle, Device, std::move(FilePath), ImageHandle);
      }
    }
    return EFI_LOAD_ERROR;
  }
  if (DevicePath == nullptr) {
    return EFI_NOT_FOUND;
  }
  std::vector<UINT8> Wanted = PathBytes(DevicePath, true);
  for (const HostImage &Candidate : sImages.Registered) {
    if (FullPathOf(Candidate.device, Candidate.filePath) == Wanted) {
      return LoadFoundImage(Candidate, ParentImageHandle, Candidate.device, Candidate.filePath, ImageHandle);
    }
  }
  return EFI_NOT_FOUND;
}

// Runs the entry point. Kept apart from the EFIAPI slot so that setjmp sits in a host frame.
EFI_STATUS RunImage(IMAGE_RECORD *Image, UINTN *ExitDataSize, CHAR16 **ExitData) {
  std::jmp_buf Jump;
  Image->Jump = &Jump;
  Image->Started = true;
  Image->TplAtStart = host::CurrentTpl();
  Image->ExitDataSize = 0;
  Image->ExitData = nullptr;
  sImages.Running.push_back(Image);
  EFI_HANDLE Handle = Image->Handle;
  EFI_IMAGE_ENTRY_POINT Entry = Image->Source.entry;
  volatile EFI_STATUS Status = EFI_SUCCESS;
  if (setjmp(Jump) == 0) {
    Status = Entry(Handle, host::SystemTable());
  } else {
    Status = Image->ExitStatus;
  }
  sImages.Running.pop_back();
  Image->Jump = nullptr;
  // An image that left through Exit at a raised TPL does not leave it raised.
  if (host::CurrentTpl() > Image->TplAtStart) {
    CoreRestoreTpl(Image->TplAtStart);
  }
  if (ExitDataSize != nullptr && ExitData != nullptr) {
    *ExitDataSize = Image->ExitDataSize;
    *ExitData = Image->ExitData;
  } else {
    PoolFree(Image->ExitData);
  }
  Image->ExitData = nullptr;
  Image->ExitDataSize = 0;
  // Applications, and drivers that failed to start, are unloaded when they return.
  if (Image->Source.kind == ImageKind::Application || EFI_ERROR(Status)) {
    DestroyImage(Image);
  }
  return Status;
}

/**
  Runs an image's entry point; Exit returns here. Applications, and drivers that fail, are
  unloaded when they return.

  @return The entry point's status, or the status given to Exit.
  @retval EFI_INVALID_PARAMETER  No loaded image, or one started before.
**/
EFI_STATUS EFIAPI CoreStartImage(EFI_HANDLE ImageHandle, UINTN *ExitDataSize, CHAR16 **ExitData) {
  IMAGE_RECORD *Image = ToImage(ImageHandle);
  if (Image == nullptr || Image->Started || Image->Source.entry == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Image->Refused) {
    return EFI_SECURITY_VIOLATION;
  }
  return RunImage(Image, ExitDataSize, ExitData);
}

/**
  Leaves the running image for its StartImage, or unloads an image that was never started.

  @retval EFI_SUCCESS            The never-started image was unloaded. (Otherwise Exit does not return.)
  @retval EFI_INVALID_PARAMETER  No image, or not the image that runs now.
**/
EFI_STATUS EFIAPI CoreExit(EFI_HANDLE ImageHandle, EFI_STATUS ExitStatus, UINTN ExitDataSize, CHAR16 *ExitData) {
  IMAGE_RECORD *Image = ToImage(ImageHandle);
  if (Image == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!Image->Started) {
    // Exit of an image that was loaded and never started unloads it.
    DestroyImage(Image);
    return EFI_SUCCESS;
  }
  if (sImages.Running.empty() || sImages.Running.back() != Image || Image->Jump == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Image->ExitStatus = ExitStatus;
  Image->ExitDataSize = ExitData != nullptr ? ExitDataSize : 0;
  Image->ExitData = ExitData;
  std::longjmp(*Image->Jump, 1);
}

/**
  Unloads an image: a started one through its own Unload function.

  @retval EFI_SUCCESS            Unloaded.
  @retval EFI_UNSUPPORTED        The started image has no Unload function.
  @retval EFI_INVALID_PARAMETER  No image, the core's own image, or an image that runs now.
  @return Any error of the image's Unload function.
**/
EFI_STATUS EFIAPI CoreUnloadImage(EFI_HANDLE ImageHandle) {
  IMAGE_RECORD *Image = ToImage(ImageHandle);
  if (Image == nullptr || ImageHandle == sImages.CoreImage) {
    return EFI_INVALID_PARAMETER;
  }
  for (IMAGE_RECORD *Running : sImages.Running) {
    if (Running == Image) {
      return EFI_INVALID_PARAMETER;  // A running image leaves through Exit.
    }
  }
  if (Image->Started) {
    if (Image->Loaded.Unload == nullptr) {
      return EFI_UNSUPPORTED;
    }
    EFI_STATUS Status = Image->Loaded.Unload(ImageHandle);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    Image = ToImage(ImageHandle);
    if (Image == nullptr) {
      return EFI_SUCCESS;
    }
  }
  DestroyImage(Image);
  return EFI_SUCCESS;
}

/**
  Ends boot services for the OS loader: signals the exit-boot-services group and hides the
  boot-service-only variables. The tables stay usable on the emulated board.

  @retval EFI_SUCCESS            Done.
  @retval EFI_INVALID_PARAMETER  No image handle, or MapKey is not the current memory map key.
**/
EFI_STATUS EFIAPI CoreExitBootServices(EFI_HANDLE ImageHandle, UINTN MapKey) {
  if (ToImage(ImageHandle) == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (MapKey != CurrentMapKey()) {
    return EFI_INVALID_PARAMETER;
  }
  SignalEventGroup(gEfiEventExitBootServicesGuid);
  sImages.Exit.calls++;
  sImages.Exit.imageHandle = ImageHandle;
  MarkBootServicesExited();
  LogLine("core: ExitBootServices");
  return EFI_SUCCESS;
}

}  // namespace

void FillImageServices(EFI_BOOT_SERVICES &Bs) {
  Bs.LoadImage = CoreLoadImage;
  Bs.StartImage = CoreStartImage;
  Bs.Exit = CoreExit;
  Bs.UnloadImage = CoreUnloadImage;
  Bs.ExitBootServices = CoreExitBootServices;
}

void StartImages() {
  sImages = IMAGE_STATE();
  HostImage Core;
  Core.name = "EmulatedCore";
  EFI_HANDLE Handle = nullptr;
  if (!EFI_ERROR(CreateImage(Core, nullptr, nullptr, {}, &Handle))) {
    ToImage(Handle)->Started = true;
    sImages.CoreImage = Handle;
  }
}

void ShutdownImages() {
  for (auto &Image : sImages.Images) {
    PoolFree(Image->ExitData);
  }
  sImages = IMAGE_STATE();
}

}  // namespace host::core

namespace host {

EFI_STATUS RegisterImage(const HostImage &image) {
  if (image.entry == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!image.filePath.empty()) {
    INTN Size = core::DevicePathSize(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(image.filePath.data()),
                                     image.filePath.size());
    if (Size < 0 || static_cast<size_t>(Size) + sizeof(EFI_DEVICE_PATH_PROTOCOL) != image.filePath.size()) {
      return EFI_INVALID_PARAMETER;
    }
  }
  if (image.filePath.empty() && image.content.empty() && image.device == nullptr) {
    return EFI_INVALID_PARAMETER;  // Nothing could ever name it.
  }
  core::sImages.Registered.push_back(image);
  return EFI_SUCCESS;
}

EFI_HANDLE CoreImageHandle() { return core::sImages.CoreImage; }

void SetImageVerdictHook(std::function<EFI_STATUS(const HostImage &)> hook) { core::sImages.Verdict = std::move(hook); }

const ExitBootServicesRecord &ExitBootServicesCalls() { return core::sImages.Exit; }

}  // namespace host
