// The probe on the emulated board: boots the whole board with the board's firmware volume and,
// when one is named, the boot drive image on a SATA port, as the real firmware had them; loads
// the probe as an application image of its own and starts it; each line goes to standard output.
//
//   probe_host [BOOT-DRIVE-IMAGE]
#include <cstdio>
#include <string>

#include "host/board/Board.h"
#include "host/fv/HostFirmwareVolume.h"
#include "host/storage/HostStorage.h"
#include "platform/Library/UefiLib.h"
#include "tests/probe/Probe.h"

namespace {

void EmitToStdout(const CHAR8 *Line) { std::printf("PROBE: %s\n", Line); }

EFI_STATUS EFIAPI ProbeImageEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  RunProbe(ImageHandle, SystemTable, EmitToStdout);
  return EFI_SUCCESS;
}

}  // namespace

int main(int argc, char **argv) {
  std::string failure;
  host::BoardOptions options;
  if (host::BootBoard(options, &failure) == nullptr) {
    std::fprintf(stderr, "probe_host: the board did not boot: %s\n", failure.c_str());
    return 1;
  }
  EFI_HANDLE VolumeHandle = nullptr;
  if (EFI_ERROR(host::fv::InstallFirmwareVolumeFromFile(FW_BOARD_FV, &VolumeHandle))) {
    std::fprintf(stderr, "probe_host: no firmware volume at %s\n", FW_BOARD_FV);
    host::ShutdownBoard();
    return 1;
  }
  if (argc > 1 && host::AttachSataImage(argv[1]) == nullptr) {
    std::fprintf(stderr, "probe_host: the boot drive %s could not be attached\n", argv[1]);
    host::ShutdownBoard();
    return 1;
  }
  const char kContent[] = "platform probe";
  host::HostImage image;
  image.name = "probe";
  image.entry = ProbeImageEntry;
  image.kind = host::ImageKind::Application;
  image.content.assign(kContent, kContent + sizeof(kContent));
  EFI_HANDLE ImageHandle = nullptr;
  EFI_STATUS Status = host::RegisterImage(image);
  if (!EFI_ERROR(Status)) {
    Status = gBS->LoadImage(FALSE, host::CoreImageHandle(), nullptr, image.content.data(), image.content.size(),
                            &ImageHandle);
  }
  if (!EFI_ERROR(Status)) {
    Status = gBS->StartImage(ImageHandle, nullptr, nullptr);
  }
  if (EFI_ERROR(Status)) {
    std::fprintf(stderr, "probe_host: the probe image did not run: %s\n", EfiStatusName(Status));
  }
  host::ShutdownBoard();
  return EFI_ERROR(Status) ? 1 : 0;
}
