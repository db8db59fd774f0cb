// The board's defaults of engine hook points: text colours, the pointer-event mapping and the
// load-defaults action.
#include "engine/Services.h"
#include "engine/seams/BootSeam.h"

namespace {

// Supplies fallback answers from constant tables for the text colours and pointer events, and
// passes the load-defaults action on to the engine. It keeps no state, so the handlers can be
// called in any order.
constexpr UINT8 kDefaultColors[15] = {0x70, 0x08, 0x70, 0x01, 0x70, 0x0F, 0x70, 0x01,
                                      0x70, 0x0F, 0x01, 0x10, 0x0F, 0x0F, 0x10};

struct POINTER_ACTION_ROW {
  UINT32 Kind;
  KEY_ACTION Action;
};

// Kinds without a row, such as 3 or 5, map to KEY_ACTION_NONE.
constexpr POINTER_ACTION_ROW kPointerActions[] = {
    {1, KEY_ACTION_ESC},
    {2, KEY_ACTION_POINTER_ACTION},
    {4, KEY_ACTION_ENTER},
    {6, KEY_ACTION_POINTER_DRAG},
    {9, KEY_ACTION_POINTER_ACTION_2},
};

}  // namespace

EFI_STATUS EFIAPI GetDefaultColors(UINT8 *Color1, UINT8 *Color2, UINT8 *Color3, UINT8 *Color4, UINT8 *Color5,
                                   UINT8 *Color6, UINT8 *Color7, UINT8 *Color8, UINT8 *Color9, UINT8 *Color10,
                                   UINT8 *Color11, UINT8 *Color12, UINT8 *Color13, UINT8 *Color14,
                                   UINT8 *Color15) {
  // The order of Places must match kDefaultColors: Color1 gets 0x70 and Color11 gets 0x01. A
  // caller may pass null for colours it does not want.
  UINT8 *Places[15] = {Color1, Color2,  Color3,  Color4,  Color5,  Color6,  Color7, Color8,
                       Color9, Color10, Color11, Color12, Color13, Color14, Color15};
  for (UINTN Index = 0; Index < ARRAY_SIZE(Places); Index++) {
    if (Places[Index] != nullptr) {
      *Places[Index] = kDefaultColors[Index];
    }
  }
  return EFI_SUCCESS;
}

// Compares ButtonCode with each row's Kind as a whole value, not as bits: 6 gives
// KEY_ACTION_POINTER_DRAG, not the actions of 2 and 4.
KEY_ACTION EFIAPI MapMouseActionDefault(POINTER_EVENT_RECORD *Event) {
  if (Event == nullptr) {
    return KEY_ACTION_NONE;
  }
  for (const POINTER_ACTION_ROW &Row : kPointerActions) {
    if (Row.Kind == Event->ButtonCode) {
      return Row.Action;
    }
  }
  return KEY_ACTION_NONE;
}

VOID EFIAPI RunLoadDefaultsAction(VOID *DefaultsCache, VOID *Confirmation) {
  // The hook has no result; the defaults action reports its own failures.
  (void)LoadSetupDefaults(DefaultsCache, Confirmation);
}
