// The global service pointers and the status-code names.
#include "platform/Library/UefiLib.h"

// Holds the service pointers that other modules use and turns status codes into readable names.
// The pointers are null until InitializeUefiGlobals succeeds, so it has to run before code that
// calls through them. The name lookup needs none of them and works at any time.
EFI_HANDLE gImageHandle = nullptr;
EFI_SYSTEM_TABLE *gST = nullptr;
EFI_BOOT_SERVICES *gBS = nullptr;
EFI_RUNTIME_SERVICES *gRT = nullptr;

EFI_STATUS InitializeUefiGlobals(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  // All checks come before the first assignment, so a refused table leaves the four globals as
  // they were. ImageHandle is stored unchecked.
  if (SystemTable == nullptr || SystemTable->BootServices == nullptr ||
      SystemTable->RuntimeServices == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  gImageHandle = ImageHandle;
  gST = SystemTable;
  gBS = SystemTable->BootServices;
  gRT = SystemTable->RuntimeServices;
  return EFI_SUCCESS;
}

namespace {

// The position is the error code without its top bit, so entries must keep their order and the
// reserved codes need their placeholders.
const CHAR8 *const sErrorNames[] = {
    "Success",              // 0
    "Load Error",           // 1
    "Invalid Parameter",    // 2
    "Unsupported",          // 3
    "Bad Buffer Size",      // 4
    "Buffer Too Small",     // 5
    "Not Ready",            // 6
    "Device Error",         // 7
    "Write Protected",      // 8
    "Out of Resources",     // 9
    "Volume Corrupt",       // 10
    "Volume Full",          // 11
    "No Media",             // 12
    "Media changed",        // 13
    "Not Found",            // 14
    "Access Denied",        // 15
    "No Response",          // 16
    "No mapping",           // 17
    "Time out",             // 18
    "Not started",          // 19
    "Already started",      // 20
    "Aborted",              // 21
    "ICMP Error",           // 22
    "TFTP Error",           // 23
    "Protocol Error",       // 24
    "Incompatible Version", // 25
    "Security Violation",   // 26
    "CRC Error",            // 27
    "End of Media",         // 28
    "Reserved (29)",        // 29
    "Reserved (30)",        // 30
    "End of File",          // 31
    "Invalid Language",     // 32
    "Compromised Data",     // 33
    "IP Address Conflict",  // 34
    "HTTP Error",           // 35
};

// Indexed by the whole status value, since warnings do not have the top bit set.
const CHAR8 *const sWarningNames[] = {
    "Success",                  // 0
    "Warning Unknown Glyph",    // 1
    "Warning Delete Failure",   // 2
    "Warning Write Failure",    // 3
    "Warning Buffer Too Small", // 4
    "Warning Stale Data",       // 5
    "Warning File System",      // 6
    "Warning Reset Required",   // 7
};

}  // namespace

// Returns a static string that must not be freed, or null for a code outside the tables; callers
// must handle null.
const CHAR8 *EfiStatusName(EFI_STATUS Status) {
  if (EFI_ERROR(Status)) {
    // Clearing the top bit leaves the table index: 0x8000000000000002 becomes 2, "Invalid
    // Parameter".
    UINTN Code = Status & ~MAX_BIT;
    // Code 0 with the error bit set is rejected, as it would otherwise be named "Success".
    if (Code != 0 && Code < ARRAY_SIZE(sErrorNames)) {
      return sErrorNames[Code];
    }
    return nullptr;
  }
  if (Status < ARRAY_SIZE(sWarningNames)) {
    return sWarningNames[Status];
  }
  return nullptr;
}
