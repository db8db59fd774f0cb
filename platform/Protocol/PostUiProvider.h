// POST_UI_PROVIDER_PROTOCOL: an optional platform service that draws the post manager's popups,
// progress displays and password prompts in its own look. The setup driver hands it the addresses
// of its shared post state (slot 14) before every forwarded call. It draws; it decides nothing:
// the driver checks every password itself.
#pragma once

#include "platform/Uefi/UefiBaseType.h"

struct EFI_SYSTEM_TABLE;

#define POST_UI_PROVIDER_PROTOCOL_GUID \
  {0x113FD31A, 0xBE8B, 0x418B, {0xB0, 0x34, 0x7E, 0xAF, 0xE5, 0xC6, 0x0C, 0x99}}

// Indexes of the shared values of slot 14.
enum : UINTN {
  POST_UI_SHARED_HII_HANDLE = 0,
  POST_UI_SHARED_LANGUAGES = 3,
  POST_UI_SHARED_GRAPHICS_OUTPUT = 4,
  POST_UI_SHARED_POST_STATUS = 5,
  POST_UI_SHARED_GRAPHICS_POST_ACTIVE = 6,
  POST_UI_SHARED_POST_FLAGS = 7,
  POST_UI_SHARED_BOOT_DISABLED_MARKER = 8,
  POST_UI_SHARED_DRIVER_DISABLED_MARKER = 9,
  POST_UI_SHARED_BOOT_LOGO_TABLE = 12,
  POST_UI_SHARED_BOOT_LOGO_TABLE_KEY = 13,
};

typedef EFI_STATUS(EFIAPI *POST_UI_MESSAGE_BOX)(CHAR16 *Title, CHAR16 *Message, UINT8 Type, UINT8 *Selection);
typedef EFI_STATUS(EFIAPI *POST_UI_INIT_PROGRESS_BAR)(UINTN X, UINTN Y, UINTN Width, UINTN Height, UINTN Steps);
typedef EFI_STATUS(EFIAPI *POST_UI_STEP_PROGRESS_BAR)(VOID);
typedef UINT32(EFIAPI *POST_UI_GET_POST_STATUS)(VOID);
typedef EFI_STATUS(EFIAPI *POST_UI_INFO_BOX)(CHAR16 *Title, CHAR16 *Message, UINTN Timeout, EFI_EVENT *Event);
typedef EFI_STATUS(EFIAPI *POST_UI_POST_MENU)(VOID *HiiHandle, UINT16 TitleId, UINT16 LegendId, VOID *Items,
                                              UINT16 ItemCount, UINT16 *Selection);
typedef EFI_STATUS(EFIAPI *POST_UI_MESSAGE_BOX_EX)(CHAR16 *Title, CHAR16 *Message, CHAR16 *Legend, UINT16 Type,
                                                   UINT8 OptionMode, UINT16 *Options, UINT16 OptionCount,
                                                   VOID *Keys, UINT16 KeyCount, UINT8 *Selection, VOID *Key);
typedef EFI_STATUS(EFIAPI *POST_UI_PROGRESS_BOX)(UINT8 State, CHAR16 *Title, CHAR16 *Message, CHAR16 *Legend,
                                                 UINTN Progress, VOID **Box, VOID *Key);
typedef EFI_STATUS(EFIAPI *POST_UI_TEXT_ENTRY_BOX)(VOID *HiiHandle, UINT16 TitleId, VOID *Fields, UINT16 FieldCount,
                                                   VOID *Validate);
// Slot 9: reads a password line into Buffer (Maximum characters and a terminator); EFI_SUCCESS on
// Enter, EFI_ABORTED on Esc.
typedef EFI_STATUS(EFIAPI *POST_UI_READ_PASSWORD_LINE)(CHAR16 *Buffer, UINTN Maximum, UINTN Column, UINTN Row,
                                                       UINTN Reserved);
// Slot 10: draws the password box; Column and Row receive the input line.
typedef EFI_STATUS(EFIAPI *POST_UI_PASSWORD_BOX)(UINT16 TitleId, UINTN Width, UINTN *Column, UINTN *Row);
// Slot 11: writes a string over the input line; with Wait, waits for Enter.
typedef EFI_STATUS(EFIAPI *POST_UI_PASSWORD_BOX_LINE)(UINTN Width, UINT16 StringId, UINTN Column, UINTN Row,
                                                      BOOLEAN Wait);
typedef EFI_STATUS(EFIAPI *POST_UI_INITIALISE)(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
typedef EFI_STATUS(EFIAPI *POST_UI_SET_SHARED_VALUE)(UINTN Index, UINTN One, VOID *PointerA, VOID *PointerB);
// Slot 15: the provider's own password prompt. Not used: the driver reads and checks passwords.
typedef UINT32(EFIAPI *POST_UI_PROMPT_PASSWORD)(UINTN Mode, UINT32 *Attempts, UINTN Reserved);

struct POST_UI_PROVIDER_PROTOCOL {
  POST_UI_MESSAGE_BOX MessageBox;                // 0
  POST_UI_INIT_PROGRESS_BAR InitProgressBar;     // 1
  POST_UI_STEP_PROGRESS_BAR StepProgressBar;     // 2
  POST_UI_GET_POST_STATUS GetPostStatus;         // 3
  POST_UI_INFO_BOX InfoBox;                      // 4
  POST_UI_POST_MENU PostMenu;                    // 5
  POST_UI_MESSAGE_BOX_EX MessageBoxEx;           // 6
  POST_UI_PROGRESS_BOX ProgressBox;              // 7
  POST_UI_TEXT_ENTRY_BOX TextEntryBox;           // 8
  POST_UI_READ_PASSWORD_LINE ReadPasswordLine;   // 9
  POST_UI_PASSWORD_BOX PasswordBox;              // 10
  POST_UI_PASSWORD_BOX_LINE PasswordBoxLine;     // 11
  POST_UI_INITIALISE Initialise;                 // 12
  VOID *Reserved13;                              // 13
  POST_UI_SET_SHARED_VALUE SetSharedValue;       // 14
  POST_UI_PROMPT_PASSWORD PromptPassword;        // 15
};
static_assert(sizeof(POST_UI_PROVIDER_PROTOCOL) == 16 * sizeof(VOID *));

inline EFI_GUID gPostUiProviderProtocolGuid = POST_UI_PROVIDER_PROTOCOL_GUID;
