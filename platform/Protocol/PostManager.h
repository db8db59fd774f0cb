// POST_MANAGER_PROTOCOL: the setup driver's published post-time service. Slot 0 is the handshake
// the platform's boot manager calls; slots 1 to 17 are post-time screen services (messages,
// message boxes, menus, progress, text entry). The table is writable: a graphical setup session
// replaces some slots while it runs. Only the slots this firmware's own callers use are typed
// here; the others keep their place in the table.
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

struct POST_MANAGER_PROTOCOL {
  POST_MANAGER_HANDSHAKE PostManagerHandshake;        // 0
  POST_MANAGER_SLOT DisplayPostMessage;               // 1
  POST_MANAGER_SLOT DisplayPostMessageEx;             // 2
  POST_MANAGER_SLOT DrawGraphicsString;               // 3
  POST_MANAGER_DISPLAY_MESSAGE_BOX DisplayMessageBox; // 4
  POST_MANAGER_SLOT SwitchToPostScreen;               // 5
  POST_MANAGER_SLOT SetPostCursorPosition;            // 6
  POST_MANAGER_SLOT GetPostCursorPosition;            // 7
  POST_MANAGER_SLOT InitProgressBar;                  // 8
  POST_MANAGER_SLOT StepProgressBar;                  // 9
  POST_MANAGER_SLOT GetPostStatus;                    // 10
  POST_MANAGER_SLOT DisplayInfoBox;                   // 11
  POST_MANAGER_SLOT SetPostMessageAttribute;          // 12
  POST_MANAGER_SLOT DisplayPostMenu;                  // 13
  POST_MANAGER_SLOT DisplayMessageBoxEx;              // 14
  POST_MANAGER_SLOT DisplayProgressBox;               // 15
  POST_MANAGER_SLOT GetPostMessageAttribute;          // 16
  POST_MANAGER_SLOT DisplayTextEntryBox;              // 17
};
static_assert(sizeof(POST_MANAGER_PROTOCOL) == 18 * sizeof(VOID *));

inline EFI_GUID gPostManagerProtocolGuid = POST_MANAGER_PROTOCOL_GUID;
