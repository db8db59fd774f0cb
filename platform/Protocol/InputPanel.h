// The platform's on-screen input panel: a component that draws itself through a graphics-output
// interface it is given and reads the pointer through a pointer-device interface it is given.
#pragma once

#include "platform/Protocol/GraphicsOutput.h"
#include "platform/Protocol/PointerDevice.h"
#include "platform/Uefi/UefiBaseType.h"

#define INPUT_PANEL_PROTOCOL_GUID \
  {0x96FD60F3, 0x0BC8, 0x4A11, {0x84, 0xF1, 0x2E, 0xB1, 0xCB, 0x5B, 0xA5, 0xA3}}

// Panel modes of SetMode.
#define INPUT_PANEL_MODE_NONE 0
#define INPUT_PANEL_MODE_NUMERIC 1
#define INPUT_PANEL_MODE_FULL 3

struct INPUT_PANEL_PROTOCOL;

typedef EFI_STATUS(EFIAPI *INPUT_PANEL_CALL)(INPUT_PANEL_PROTOCOL *This);
typedef EFI_STATUS(EFIAPI *INPUT_PANEL_SET_MODE)(INPUT_PANEL_PROTOCOL *This, UINT32 Mode);
// The panel's area in pixels.
typedef EFI_STATUS(EFIAPI *INPUT_PANEL_GET_SIZE)(INPUT_PANEL_PROTOCOL *This, UINT32 *Width, UINT32 *Height);
// Row before column; the first argument after the interface is 0.
typedef EFI_STATUS(EFIAPI *INPUT_PANEL_SET_POSITION)(INPUT_PANEL_PROTOCOL *This, UINT32 Reserved, INT32 Y, INT32 X);
typedef EFI_STATUS(EFIAPI *INPUT_PANEL_GET_POSITION)(INPUT_PANEL_PROTOCOL *This, UINT32 Reserved, INT32 *Y,
                                                     INT32 *X);
// A pointer device (null: none) whose queries the panel uses.
typedef EFI_STATUS(EFIAPI *INPUT_PANEL_SET_POINTER_DEVICE)(INPUT_PANEL_PROTOCOL *This,
                                                           POINTER_DEVICE_PROTOCOL *Pointer);
// Registers (Register 1) or withdraws (null, 0) the graphics output the panel draws through.
typedef EFI_STATUS(EFIAPI *INPUT_PANEL_SET_GRAPHICS_OUTPUT)(INPUT_PANEL_PROTOCOL *This,
                                                            EFI_GRAPHICS_OUTPUT_PROTOCOL *Graphics, UINT32 Register);
// Fills *Buffer (width x height 32-bit pixels, the caller's) with the panel's current image.
typedef EFI_STATUS(EFIAPI *INPUT_PANEL_GET_IMAGE)(INPUT_PANEL_PROTOCOL *This, VOID **Buffer);

struct INPUT_PANEL_PROTOCOL {
  INPUT_PANEL_CALL Start;                             // +0
  INPUT_PANEL_CALL Reserved8;                         // +8
  INPUT_PANEL_CALL Reserved16;                        // +16
  INPUT_PANEL_CALL Show;                              // +24
  INPUT_PANEL_CALL Hide;                              // +32
  INPUT_PANEL_CALL Reserved40;                        // +40
  INPUT_PANEL_CALL Reserved48;                        // +48
  INPUT_PANEL_SET_MODE SetMode;                       // +56
  INPUT_PANEL_GET_SIZE GetSize;                       // +64
  INPUT_PANEL_SET_POSITION SetPosition;               // +72
  INPUT_PANEL_GET_POSITION GetPosition;               // +80
  INPUT_PANEL_SET_POINTER_DEVICE SetPointerDevice;    // +88
  UINT8 Shown;                                        // +96: 1 while the panel is displayed.
  UINT8 Reserved97[7];
  INPUT_PANEL_CALL Stop;                              // +104
  INPUT_PANEL_SET_GRAPHICS_OUTPUT SetGraphicsOutput;  // +112
  INPUT_PANEL_CALL Reserved120;                       // +120
  INPUT_PANEL_GET_IMAGE GetImage;                     // +128
};
static_assert(offsetof(INPUT_PANEL_PROTOCOL, Show) == 24);
static_assert(offsetof(INPUT_PANEL_PROTOCOL, SetMode) == 56);
static_assert(offsetof(INPUT_PANEL_PROTOCOL, SetPointerDevice) == 88);
static_assert(offsetof(INPUT_PANEL_PROTOCOL, Shown) == 96);
static_assert(offsetof(INPUT_PANEL_PROTOCOL, Stop) == 104);
static_assert(offsetof(INPUT_PANEL_PROTOCOL, SetGraphicsOutput) == 112);
static_assert(offsetof(INPUT_PANEL_PROTOCOL, GetImage) == 128);

inline EFI_GUID gInputPanelProtocolGuid = INPUT_PANEL_PROTOCOL_GUID;
