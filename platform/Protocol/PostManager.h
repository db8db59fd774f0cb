// POST_MANAGER_PROTOCOL: the setup driver's published post-time service. Slot 0 is the handshake
// the platform's boot manager calls; slots 1 to 17 are post-time screen services (messages,
// message boxes, menus, progress, text entry). The table is writable: a graphical setup session
// replaces some slots while it runs.
#pragma once

#include "platform/Uefi/UefiBaseType.h"

#define POST_MANAGER_PROTOCOL_GUID \
  {0x8A91B1E1, 0x56C7, 0x4ADC, {0xAB, 0xEB, 0x1C, 0x2C, 0xA1, 0x72, 0x9E, 0xFF}}

// Message-box types of DisplayMessageBox.
#define POST_MESSAGE_BOX_OK 1

typedef EFI_STATUS(EFIAPI *POST_MANAGER_HANDSHAKE)(VOID);
/**
  Shows a message box and waits for the answer.

  @param Title      The title text.
  @param Message    The message text.
  @param Type       The box type (POST_MESSAGE_BOX_OK: one Ok button).
  @param Selection  Receives the button chosen; may be null.

  @retval EFI_SUCCESS    The box was answered.
  @retval EFI_NOT_READY  There is no console output.
**/
typedef EFI_STATUS(EFIAPI *POST_MANAGER_DISPLAY_MESSAGE_BOX)(CHAR16 *Title, CHAR16 *Message, UINT8 Type,
                                                             UINT8 *Selection);
typedef EFI_STATUS(EFIAPI *POST_MANAGER_SLOT)(VOID);

// Slots 1 and 2: a post message (slot 2 takes an action, of which only 1 is known).
typedef EFI_STATUS(EFIAPI *POST_MANAGER_DISPLAY_POST_MESSAGE)(CHAR16 *Text);
typedef EFI_STATUS(EFIAPI *POST_MANAGER_DISPLAY_POST_MESSAGE_EX)(CHAR16 *Text, UINTN Action);
// Slot 3: a string drawn on the graphics post screen at X, Y with a placement and two colours.
typedef EFI_STATUS(EFIAPI *POST_MANAGER_DRAW_GRAPHICS_STRING)(CHAR16 *Text, UINTN X, UINTN Y, UINTN Placement,
                                                              UINT32 Foreground, UINT32 Background);
// Slots 6 and 7: the post-message cursor.
typedef EFI_STATUS(EFIAPI *POST_MANAGER_SET_CURSOR)(UINTN Column, UINTN Row);
typedef EFI_STATUS(EFIAPI *POST_MANAGER_GET_CURSOR)(UINTN *Column, UINTN *Row);
// Slots 8 and 9: the post progress bar.
typedef EFI_STATUS(EFIAPI *POST_MANAGER_INIT_PROGRESS_BAR)(UINTN X, UINTN Y, UINTN Width, UINTN Height, UINTN Steps);
// Slot 10: the post status (its low 32 bits).
typedef UINT32(EFIAPI *POST_MANAGER_GET_POST_STATUS)(VOID);
// Slot 11: a box that closes by itself after Timeout seconds; Event receives its timer.
typedef EFI_STATUS(EFIAPI *POST_MANAGER_DISPLAY_INFO_BOX)(CHAR16 *Title, CHAR16 *Message, UINTN Timeout,
                                                          EFI_EVENT *Event);
// Slots 12 and 16: the text attribute of post messages.
typedef EFI_STATUS(EFIAPI *POST_MANAGER_SET_ATTRIBUTE)(UINT8 Attribute);
typedef EFI_STATUS(EFIAPI *POST_MANAGER_GET_ATTRIBUTE)(UINT8 *Attribute);
// Slot 13: a menu of items (the engine's POST_MENU_ITEM records); Selection in: current, out: chosen.
typedef EFI_STATUS(EFIAPI *POST_MANAGER_DISPLAY_POST_MENU)(VOID *HiiHandle, UINT16 TitleId, UINT16 LegendId,
                                                           VOID *Items, UINT16 ItemCount, UINT16 *Selection);
// Slot 14: a message box with its own buttons and exit keys (MESSAGE_BOX_KEY records).
typedef EFI_STATUS(EFIAPI *POST_MANAGER_DISPLAY_MESSAGE_BOX_EX)(CHAR16 *Title, CHAR16 *Message, CHAR16 *Legend,
                                                                UINT16 Type, UINT8 OptionMode, UINT16 *Options,
                                                                UINT16 OptionCount, VOID *Keys, UINT16 KeyCount,
                                                                UINT8 *Selection, VOID *Key);
// Slot 15: a progress box: State 1 opens, 2 updates, 3 closes; Box names it.
typedef EFI_STATUS(EFIAPI *POST_MANAGER_DISPLAY_PROGRESS_BOX)(UINT8 State, CHAR16 *Title, CHAR16 *Message,
                                                              CHAR16 *Legend, UINTN Progress, VOID **Box,
                                                              VOID *Key);
// Slot 17: a box of text-entry fields (the engine's TEXT_ENTRY_ITEM records) with a per-key check.
typedef EFI_STATUS(EFIAPI *POST_MANAGER_DISPLAY_TEXT_ENTRY_BOX)(VOID *HiiHandle, UINT16 TitleId, VOID *Fields,
                                                                UINT16 FieldCount, VOID *Validate);

struct POST_MANAGER_PROTOCOL {
  POST_MANAGER_HANDSHAKE PostManagerHandshake;                 // 0
  POST_MANAGER_DISPLAY_POST_MESSAGE DisplayPostMessage;        // 1
  POST_MANAGER_DISPLAY_POST_MESSAGE_EX DisplayPostMessageEx;   // 2
  POST_MANAGER_DRAW_GRAPHICS_STRING DrawGraphicsString;        // 3
  POST_MANAGER_DISPLAY_MESSAGE_BOX DisplayMessageBox;          // 4
  POST_MANAGER_SLOT SwitchToPostScreen;                        // 5
  POST_MANAGER_SET_CURSOR SetPostCursorPosition;               // 6
  POST_MANAGER_GET_CURSOR GetPostCursorPosition;               // 7
  POST_MANAGER_INIT_PROGRESS_BAR InitProgressBar;              // 8
  POST_MANAGER_SLOT StepProgressBar;                           // 9
  POST_MANAGER_GET_POST_STATUS GetPostStatus;                  // 10
  POST_MANAGER_DISPLAY_INFO_BOX DisplayInfoBox;                // 11
  POST_MANAGER_SET_ATTRIBUTE SetPostMessageAttribute;          // 12
  POST_MANAGER_DISPLAY_POST_MENU DisplayPostMenu;              // 13
  POST_MANAGER_DISPLAY_MESSAGE_BOX_EX DisplayMessageBoxEx;     // 14
  POST_MANAGER_DISPLAY_PROGRESS_BOX DisplayProgressBox;        // 15
  POST_MANAGER_GET_ATTRIBUTE GetPostMessageAttribute;          // 16
  POST_MANAGER_DISPLAY_TEXT_ENTRY_BOX DisplayTextEntryBox;     // 17
};
static_assert(sizeof(POST_MANAGER_PROTOCOL) == 18 * sizeof(VOID *));

inline EFI_GUID gPostManagerProtocolGuid = POST_MANAGER_PROTOCOL_GUID;
