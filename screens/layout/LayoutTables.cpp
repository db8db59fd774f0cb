// Static layout tables into node arrays, property runs into attribute lists (lengths and positions
// scaled to the screen), and the table edit that leaves items out.
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "screens/layout/LayoutTree.h"

namespace {

// The axis decides which of the two screen factors applies. Signedness decides how the 32 bits are
// read before the multiplication, which matters for values that may be negative.
enum ATTRIBUTE_SCALE : UINT8 {
  SCALE_NONE,
  SCALE_SIGNED_X,
  SCALE_SIGNED_Y,
  SCALE_UNSIGNED_X,
  SCALE_UNSIGNED_Y,
};

// Both ends are inclusive, and a single code has First equal to Last. Length is the number of
// value bytes an attribute takes from its property. Only 4-byte values are ever scaled, so a scale
// on another length would have no effect.
struct ATTRIBUTE_RANGE {
  UINT16 First;
  UINT16 Last;
  UINT8 Length;
  ATTRIBUTE_SCALE Scale;
};

// The attribute codes a property may carry, with their value length and scaling; any other code
// makes no attribute.
const ATTRIBUTE_RANGE kAttributeRanges[] = {
    {301, 301, 4, SCALE_SIGNED_X},   {322, 322, 4, SCALE_SIGNED_X},   {333, 334, 4, SCALE_SIGNED_X},
    {302, 302, 4, SCALE_SIGNED_Y},   {323, 323, 4, SCALE_SIGNED_Y},
    {303, 303, 4, SCALE_UNSIGNED_X}, {350, 351, 4, SCALE_UNSIGNED_X}, {362, 365, 4, SCALE_UNSIGNED_X},
    {402, 404, 4, SCALE_UNSIGNED_X}, {513, 513, 4, SCALE_UNSIGNED_X}, {527, 527, 4, SCALE_UNSIGNED_X},
    {537, 537, 4, SCALE_UNSIGNED_X},
    {304, 304, 4, SCALE_UNSIGNED_Y}, {310, 310, 4, SCALE_UNSIGNED_Y}, {512, 512, 4, SCALE_UNSIGNED_Y},
    {528, 528, 4, SCALE_UNSIGNED_Y}, {538, 538, 4, SCALE_UNSIGNED_Y},
    {305, 306, 4, SCALE_NONE},  {314, 317, 4, SCALE_NONE},  {336, 347, 4, SCALE_NONE},  {389, 389, 4, SCALE_NONE},
    {397, 397, 4, SCALE_NONE},  {407, 407, 4, SCALE_NONE},  {517, 518, 4, SCALE_NONE},  {1000, 1024, 4, SCALE_NONE},
    {309, 309, 16, SCALE_NONE}, {313, 313, 16, SCALE_NONE}, {324, 324, 16, SCALE_NONE}, {326, 327, 16, SCALE_NONE},
    {367, 368, 16, SCALE_NONE}, {370, 371, 16, SCALE_NONE}, {377, 379, 16, SCALE_NONE}, {381, 381, 16, SCALE_NONE},
    {501, 510, 16, SCALE_NONE}, {514, 516, 16, SCALE_NONE}, {519, 526, 16, SCALE_NONE}, {529, 536, 16, SCALE_NONE},
    {539, 548, 16, SCALE_NONE}, {559, 561, 16, SCALE_NONE}, {565, 571, 16, SCALE_NONE}, {573, 581, 16, SCALE_NONE},
    {312, 312, 1, SCALE_NONE},  {328, 332, 1, SCALE_NONE},  {335, 335, 1, SCALE_NONE},  {348, 349, 1, SCALE_NONE},
    {352, 355, 1, SCALE_NONE},  {366, 366, 1, SCALE_NONE},  {388, 388, 1, SCALE_NONE},  {390, 395, 1, SCALE_NONE},
    {398, 401, 1, SCALE_NONE},  {405, 406, 1, SCALE_NONE},  {408, 409, 1, SCALE_NONE},
    {356, 361, 8, SCALE_NONE},  {387, 387, 8, SCALE_NONE},
    {372, 373, 2, SCALE_NONE},  {375, 376, 2, SCALE_NONE},  {382, 386, 2, SCALE_NONE},  {549, 558, 2, SCALE_NONE},
    {562, 564, 2, SCALE_NONE},  {582, 597, 2, SCALE_NONE},  {599, 605, 2, SCALE_NONE},
};

// Searches the table from the top and takes the first match: 334 falls in 333 to 334, while 311
// lies in no range and gives null, which makes BuildLayoutAttributes skip the property.
const ATTRIBUTE_RANGE *FindAttributeRange(UINT32 Code) {
  for (const ATTRIBUTE_RANGE &Range : kAttributeRanges) {
    if (Code >= Range.First && Code <= Range.Last) {
      return &Range;
    }
  }
  return nullptr;
}

// A scaled value is multiplied as a float and truncated toward zero.
UINT32 ScaleValue(UINT32 Value, ATTRIBUTE_SCALE Scale) {
  switch (Scale) {
    case SCALE_SIGNED_X:
      // The cast to INT32 comes first so that negatives survive: 0xFFFFFFF6 is -10, and at a
      // factor of 1.5 it becomes -15. Read as unsigned it would be a number above four billion.
      return static_cast<UINT32>(static_cast<INT32>(static_cast<float>(static_cast<INT32>(Value)) * gLayoutScaleX));
    case SCALE_SIGNED_Y:
      return static_cast<UINT32>(static_cast<INT32>(static_cast<float>(static_cast<INT32>(Value)) * gLayoutScaleY));
    case SCALE_UNSIGNED_X:
      // At a factor of 1.5, 25 gives 37.5 and is stored as 37.
      return static_cast<UINT32>(static_cast<float>(Value) * gLayoutScaleX);
    case SCALE_UNSIGNED_Y:
      return static_cast<UINT32>(static_cast<float>(Value) * gLayoutScaleY);
    default:
      return Value;
  }
}

// Marks the node for rebinding even when the table has nothing for it; in that case its present
// attributes stay. The table must end with an entry whose NodeId is 0, as nothing else bounds the
// search.
VOID ApplyPropertiesToNode(LAYOUT_NODE *Node, const LAYOUT_PROPERTY *Properties) {
  Node->DirtyLevel = LAYOUT_DIRTY_REBIND;
  for (const LAYOUT_PROPERTY *Entry = Properties; Entry->NodeId != 0; Entry++) {
    if (Entry->NodeId == Node->Id) {
      // Only the first run for an id counts, so a node's properties must stand together in the
      // table. A later run would replace the list built from the first, not extend it.
      BuildLayoutAttributes(&Node->Attributes, Entry);
      return;
    }
  }
}

// Handles the descendants only, each node before its own children. The starting node is left to
// the caller, and the recursion goes as deep as the tree.
VOID ApplyPropertiesToSubtree(LAYOUT_NODE *Node, const LAYOUT_PROPERTY *Properties) {
  for (LAYOUT_NODE *Child = Node->FirstChild; Child != nullptr; Child = Child->NextSibling) {
    ApplyPropertiesToNode(Child, Properties);
    ApplyPropertiesToSubtree(Child, Properties);
  }
}

}  // namespace

// The value is copied into the new attribute, so the caller may pass the address of a local
// variable. With a null Value the bytes stay zero.
VOID AppendLayoutAttribute(LAYOUT_ATTRIBUTE **List, UINT32 Code, UINT16 Length, const VOID *Value) {
  if (List == nullptr) {
    return;
  }
  auto *Attribute = static_cast<LAYOUT_ATTRIBUTE *>(AllocateZeroPool(LAYOUT_ATTRIBUTE_HEADER_SIZE + Length));
  if (Attribute == nullptr) {
    return;  // The widget keeps its built-in value for this code.
  }
  Attribute->Code = Code;
  Attribute->Length = Length;
  Attribute->Next = nullptr;
  if (Length != 0 && Value != nullptr) {
    CopyMem(Attribute->Value, Value, Length);
  }
  if (*List == nullptr) {
    *List = Attribute;
    return;
  }
  // Walking to the tail keeps the attributes in the order of the property table.
  LAYOUT_ATTRIBUTE *Last = *List;
  while (Last->Next != nullptr) {
    Last = Last->Next;
  }
  Last->Next = Attribute;
}

VOID FreeLayoutAttributes(LAYOUT_ATTRIBUTE **List) {
  if (List == nullptr) {
    return;
  }
  LAYOUT_ATTRIBUTE *Attribute = *List;
  // Code 0 ends the list just as null does. BuildLayoutAttributes never adds such an attribute,
  // because its own loop stops at code 0.
  while (Attribute != nullptr && Attribute->Code != 0) {
    // The link must be read before the block that holds it is freed.
    LAYOUT_ATTRIBUTE *Next = Attribute->Next;
    FreePool(Attribute);
    Attribute = Next;
  }
  *List = nullptr;  // The caller writes the new head; nothing points at freed attributes meanwhile.
}

// Replaces the whole list with one built from the run that starts at First. The run ends at
// another NodeId or at code 0, so a run that opens with code 0 leaves the list empty.
VOID BuildLayoutAttributes(LAYOUT_ATTRIBUTE **List, const LAYOUT_PROPERTY *First) {
  if (List == nullptr || First == nullptr) {
    return;
  }
  FreeLayoutAttributes(List);
  LAYOUT_ATTRIBUTE *Built = nullptr;
  for (const LAYOUT_PROPERTY *Entry = First; Entry->NodeId == First->NodeId && Entry->Code != 0; Entry++) {
    const ATTRIBUTE_RANGE *Range = FindAttributeRange(Entry->Code);
    if (Range == nullptr) {
      continue;  // Not an attribute code: skipped, the run goes on.
    }
    // All 4-byte codes pass through ScaleValue, which returns unscaled kinds unchanged. Other
    // lengths are copied as raw bytes.
    if (Range->Length == 4) {
      UINT32 Value = 0;
      CopyMem(&Value, Entry->Value, sizeof(Value));
      Value = ScaleValue(Value, Range->Scale);
      AppendLayoutAttribute(&Built, Entry->Code, 4, &Value);
    } else {
      AppendLayoutAttribute(&Built, Entry->Code, Range->Length, Entry->Value);
    }
  }
  *List = Built;
}

VOID ApplyLayoutProperties(LAYOUT_NODE *Root, const LAYOUT_PROPERTY *Properties) {
  if (Root == nullptr || Properties == nullptr) {
    return;
  }
  ApplyPropertiesToNode(Root, Properties);
  ApplyPropertiesToSubtree(Root, Properties);
}

// Edits the table in place and removes every entry that matches a listed id. The table must end
// with an entry whose LocalId is 0, which the new count includes. Removing 2 from ids 1, 2, 3, 0
// gives 1, 3, 0, 0 and a count of 3. A null LocalIds removes nothing but still recounts.
EFI_STATUS RemoveLayoutItems(LAYOUT_ITEM *Table, UINTN *Count, const UINT32 *LocalIds, UINTN IdCount) {
  if (Table == nullptr || Count == nullptr || *Count == 0) {
    return EFI_UNSUPPORTED;
  }
  UINTN Total = *Count;
  for (UINTN Id = 0; LocalIds != nullptr && Id < IdCount; Id++) {
    UINTN Index = 0;
    // The last place is never tested for removal, since it is reserved for the closing empty
    // entry.
    while (Index + 1 < Total && Table[Index].LocalId != 0) {
      if (Table[Index].LocalId != LocalIds[Id]) {
        Index++;
        continue;
      }
      // Move the following entries down one place, up to an empty entry or the end.
      UINTN Move = Index;
      while (Move + 1 < Total && Table[Move + 1].LocalId != 0) {
        Table[Move] = Table[Move + 1];
        Move++;
      }
      // After the shift this place still holds a duplicate of the entry moved down, or the removed
      // entry itself if nothing followed. Clearing it makes it the new end.
      ZeroMem(&Table[Move], sizeof(Table[Move]));
      // The index is looked at again: the shift put the next entry there.
    }
  }
  UINTN Leading = 0;
  while (Leading < Total && Table[Leading].LocalId != 0) {
    Leading++;
  }
  *Count = Leading + 1;
  return EFI_SUCCESS;
}

// Works in two passes: first a node for each table entry at the same index, then the parent links.
// The nodes share one block, while item data and kind data are separate blocks, so the page must
// be released through FreeStaticLayoutPage with the same Count.
EFI_STATUS BuildStaticLayoutPage(const LAYOUT_ITEM *Table, UINTN Count, const LAYOUT_PROPERTY *Properties,
                                 LAYOUT_KIND_RULE KindOf, UINT32 StorageKind, LAYOUT_NODE **Nodes) {
  if (Table == nullptr || Count == 0 || Nodes == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Nodes = nullptr;
  auto *Array = static_cast<LAYOUT_NODE *>(AllocateZeroPool(Count * sizeof(LAYOUT_NODE)));
  auto *Map = static_cast<LAYOUT_ID_MAP_ENTRY *>(AllocateZeroPool(Count * sizeof(LAYOUT_ID_MAP_ENTRY)));
  if (Array == nullptr || Map == nullptr) {
    FreePoolAndClear(&Array);
    FreePoolAndClear(&Map);
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    const LAYOUT_ITEM *Entry = &Table[Index];
    LAYOUT_NODE *Node = &Array[Index];
    auto *Data = static_cast<LAYOUT_ITEM_DATA *>(AllocateZeroPool(sizeof(LAYOUT_ITEM_DATA)));
    auto *Kind = static_cast<LAYOUT_STATIC_KIND_DATA *>(AllocateZeroPool(sizeof(LAYOUT_STATIC_KIND_DATA)));
    if (Data == nullptr || Kind == nullptr) {
      FreePoolAndClear(&Data);
      FreePoolAndClear(&Kind);
      // Index equals the number of finished nodes, and the current pair was released just above. A
      // failure at index 3 therefore frees the data of nodes 0 to 2 and then the array.
      FreeStaticLayoutPage(&Array, Index);
      FreePool(Map);
      return EFI_OUT_OF_RESOURCES;
    }
    Data->Source = LAYOUT_SOURCE_STATIC;
    Data->Kind = KindOf != nullptr ? KindOf(Entry) : 0;
    Kind->StringId = Entry->StringId;
    Kind->Handler = Entry->Handler;
    Data->KindData = Kind;
    Node->ItemData = Data;
    Node->ValueKind = Entry->ValueKind;
    Node->WidgetType = Entry->WidgetType;
    Node->Id = Entry->Id;
    Node->LocalId = Entry->LocalId;
    Node->DirtyLevel = LAYOUT_DIRTY_REBIND;
    Node->WantsEvents = Entry->Handler != nullptr ? 1 : 0;
    Node->StorageKind = StorageKind;
    Map[Index] = {Entry->LocalId, Node};
  }
  // Linking waits until all nodes exist, so a child may stand before its parent in the table. An
  // entry whose parent id is 0 or is not found stays unlinked, without an error.
  for (UINTN Index = 0; Index < Count; Index++) {
    if (Table[Index].ParentLocalId == 0) {
      continue;
    }
    for (UINTN Look = 0; Look < Count; Look++) {
      // The first entry with the parent's id wins. The second test keeps a node from becoming its
      // own child when its id equals its parent id.
      if (Map[Look].LocalId == Table[Index].ParentLocalId && Map[Look].Node != &Array[Index]) {
        AppendLayoutChild(Map[Look].Node, &Array[Index]);
        break;
      }
    }
  }
  FreePool(Map);
  if (Properties != nullptr) {
    // This has to follow the linking, because properties reach nodes through child links from
    // entry 0, which must be the root. Nodes outside that tree get no attributes here.
    ApplyLayoutProperties(&Array[0], Properties);
  }
  *Nodes = Array;
  return EFI_SUCCESS;
}

// Goes through the array by index and not through the tree, so unlinked nodes are released too.
VOID FreeStaticLayoutPage(LAYOUT_NODE **Nodes, UINTN Count) {
  if (Nodes == nullptr || *Nodes == nullptr) {
    return;
  }
  LAYOUT_NODE *Array = *Nodes;
  for (UINTN Index = 0; Index < Count; Index++) {
    LAYOUT_NODE *Node = &Array[Index];
    // LAYOUT_NO_ITEM_DATA is a marker and not an allocation, so it must be neither followed nor
    // freed. The blocks that the item data points to go before the item data itself.
    if (Node->ItemData != nullptr && Node->ItemData != LAYOUT_NO_ITEM_DATA) {
      FreePoolAndClear(&Node->ItemData->KindData);
      FreePoolAndClear(&Node->ItemData->Value);
      FreePool(Node->ItemData);
    }
    FreeLayoutAttributes(&Node->Attributes);
  }
  FreePoolAndClear(Nodes);
}
