// The console control protocol: switches the console between its text screen and its graphics
// screen, and locks the console input behind a password.
#pragma once

#include "platform/Uefi/UefiBaseType.h"

#define EFI_CONSOLE_CONTROL_PROTOCOL_GUID \
  {0xF42F7782, 0x012E, 0x4C12, {0x99, 0x56, 0x49, 0xF9, 0x43, 0x04, 0xF7, 0x21}}

struct EFI_CONSOLE_CONTROL_PROTOCOL;

enum EFI_CONSOLE_CONTROL_SCREEN_MODE : UINT32 {
  EfiConsoleControlScreenText,
  EfiConsoleControlScreenGraphics,
  EfiConsoleControlScreenMaxValue
};

/**
  Reads the screen mode and the state of the console.

  @param Mode          Receives the current screen mode.
  @param GopUgaExists  Optional: receives TRUE when a graphics output device exists.
  @param StdInLocked   Optional: receives TRUE while the console input is locked.

  @retval EFI_SUCCESS            The mode was read.
  @retval EFI_INVALID_PARAMETER  Mode is null.
**/
typedef EFI_STATUS(EFIAPI *EFI_CONSOLE_CONTROL_PROTOCOL_GET_MODE)(EFI_CONSOLE_CONTROL_PROTOCOL *This,
                                                                  EFI_CONSOLE_CONTROL_SCREEN_MODE *Mode,
                                                                  BOOLEAN *GopUgaExists, BOOLEAN *StdInLocked);

/**
  Switches the screen between text and graphics.

  @retval EFI_SUCCESS      The mode was set.
  @retval EFI_UNSUPPORTED  The mode is not one of the two screen modes.
**/
typedef EFI_STATUS(EFIAPI *EFI_CONSOLE_CONTROL_PROTOCOL_SET_MODE)(EFI_CONSOLE_CONTROL_PROTOCOL *This,
                                                                  EFI_CONSOLE_CONTROL_SCREEN_MODE Mode);

/**
  Locks the console input with a password, or unlocks it when it is locked and the password is the
  one it was locked with. While it is locked, no key reaches a reader.

  @retval EFI_SUCCESS            The input was locked or unlocked.
  @retval EFI_INVALID_PARAMETER  Password is null.
  @retval EFI_ACCESS_DENIED      The input is locked with another password.
**/
typedef EFI_STATUS(EFIAPI *EFI_CONSOLE_CONTROL_PROTOCOL_LOCK_STD_IN)(EFI_CONSOLE_CONTROL_PROTOCOL *This,
                                                                     CHAR16 *Password);

struct EFI_CONSOLE_CONTROL_PROTOCOL {
  EFI_CONSOLE_CONTROL_PROTOCOL_GET_MODE GetMode;
  EFI_CONSOLE_CONTROL_PROTOCOL_SET_MODE SetMode;
  EFI_CONSOLE_CONTROL_PROTOCOL_LOCK_STD_IN LockStdIn;
};
static_assert(sizeof(EFI_CONSOLE_CONTROL_PROTOCOL) == 24);

inline EFI_GUID gEfiConsoleControlProtocolGuid = EFI_CONSOLE_CONTROL_PROTOCOL_GUID;
