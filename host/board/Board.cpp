// The emulated board as a whole.
#include "host/board/Board.h"

#include <memory>

#include "host/fv/HostSectionExtraction.h"
#include "host/hii/HiiTestDriver.h"
#include "host/hii/HostHii.h"
#include "host/rng/HostRng.h"
#include "host/text/HostText.h"
#include "platform/Library/UefiLib.h"

namespace host {

namespace {

// The board firmware's own formset (its platform configuration page), published by a driver of
// the board as any firmware's drivers publish theirs.
std::unique_ptr<hii::HiiTestDriver> sPlatformFormset;

EFI_STATUS StartPlatformFormset() {
  sPlatformFormset = std::make_unique<hii::HiiTestDriver>();
  // Registered before Start, so the driver object is released at reset even if Start fails.
  RegisterStateReset("board platform formset", [] { sPlatformFormset.reset(); });
  return sPlatformFormset->Start();
}

}  // namespace

// The core comes up first because the installers work through its services. On any failure the
// core is shut down again before null is returned, so the caller has nothing to clean up.
EFI_SYSTEM_TABLE *BootBoard(const BoardOptions &options, std::string *failure) {
  EFI_SYSTEM_TABLE *systemTable = BootCore(options.core);
  EFI_HANDLE textHandle = nullptr;
  EFI_HANDLE collationHandle = nullptr;
  EFI_HANDLE extractionHandle = nullptr;
  EFI_HANDLE rngHandle = nullptr;
  struct Step {
    const char *name;
    EFI_STATUS status;
  };
  // In the order a platform's drivers would dispatch: services first, consoles last.
  const Step steps[] = {
      {"global variables", PublishGlobalVariables(options.globals)},
      {"HII database", StartHiiDatabase()},
      {"device path to text", InstallDevicePathToText(&textHandle)},
      {"Unicode collation", InstallUnicodeCollation(&collationHandle)},
      {"LZMA section extraction", fv::InstallLzmaSectionExtraction(&extractionHandle)},
      {"random number generator", InstallRng(&rngHandle)},
      {"AM4 hardware", am4::InstallAm4Board(options.am4)},
      {"platform formset", StartPlatformFormset()},
      {"consoles", consoles::InstallConsoles(options.consoles)},
  };
  // All installers have already run by now, left to right, while the array was initialised; this
  // loop only reads their results. A step after a failing one has therefore run as well, and the
  // first failure in the list is the one reported.
  for (const Step &step : steps) {
    if (EFI_ERROR(step.status)) {
      if (failure != nullptr) {
        *failure = std::string(step.name) + ": " + EfiStatusName(step.status);
      }
      ShutdownCore();
      return nullptr;
    }
  }
  // Unlike the steps above, the interfaces are installed one at a time, and the first failure
  // stops the loop. The failure text names the interface and its namespace.
  for (const net::NicOptions &nic : options.nics) {
    EFI_HANDLE nicHandle = nullptr;
    EFI_STATUS status = net::InstallNic(nic, &nicHandle);
    if (EFI_ERROR(status)) {
      if (failure != nullptr) {
        *failure = "network interface " + nic.ifname + " in " + nic.netnsPath + ": " + EfiStatusName(status);
      }
      ShutdownCore();
      return nullptr;
    }
  }
  return systemTable;
}

void ShutdownBoard() { ShutdownCore(); }

}  // namespace host
