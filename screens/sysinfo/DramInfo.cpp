// The live DRAM timings shown beside the timing questions, and the voltage items, by question
// key. The memory controller is reached in one of two ways, told by the platform type: its
// DRAM-controller registers in PCI function 2 of 0:18 (type 1), or the index/data pair 0xB8/0xBC
// of 0:0.0 with one unit per channel (types 2 and 3).
#include "platform/Library/IoLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/PrintLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/SystemInfoServices.h"
#include "screens/storage/StorageServices.h"
#include "screens/sysinfo/SystemInfo.h"

namespace {

// Where a timing sits: the value is (register >> Shift[channel]) & Mask, so Mask is given already
// shifted down. For key 2015, a register value of 0x01040208 gives 0x208 = 520 for channel A and,
// shifted by 16, 0x104 = 260 for channel B.
struct DRAM_REGISTER {
  UINT16 Key;
  UINT32 Register;
  UINT32 Mask;
  UINT8 Shift[2];  // Channel A, channel B.
};

// For fields at the same bits in both channels, where the channel is chosen by SelectChannel or by
// the unit's offset. Only keys 2015 and 2173 use a different shift for each channel.
#define SAME(s) {s, s}

// Type 1: function 2 of 0:18.
constexpr DRAM_REGISTER kDirectRegisters[] = {
    {2003, 0x200, 0x1F, SAME(0)},    {2005, 0x200, 0x1F, SAME(8)},    {2007, 0x200, 0x1F, SAME(16)},
    {2009, 0x200, 0x3F, SAME(24)},   {2049, 0x94, 0x1, SAME(20)},     {2011, 0x204, 0x7F, SAME(0)},
    {2088, 0x204, 0xF, SAME(24)},    {2090, 0x204, 0xF, SAME(8)},     {2096, 0x204, 0xF, SAME(12)},
    {2013, 0x20C, 0xF, SAME(8)},     {2098, 0x20C, 0xF, SAME(12)},    {2086, 0x20C, 0x1F, SAME(0)},
    {2092, 0x22C, 0x1F, SAME(0)},    {2094, 0x204, 0x3F, SAME(16)},   {2015, 0x2A0, 0x7FF, {0, 16}},
    {2108, 0x218, 0x3, SAME(30)},    {2165, 0x220, 0xF, SAME(0)},     {2169, 0x224, 0xF, SAME(8)},
    {2173, 0x228, 0xFF, {0, 8}},     {2110, 0x218, 0xF, SAME(24)},    {2112, 0x218, 0xF, SAME(16)},
    {2114, 0x218, 0xF, SAME(8)},     {2116, 0x218, 0xF, SAME(0)},     {2118, 0x21C, 0xF, SAME(28)},
    {2120, 0x21C, 0xF, SAME(24)},    {2122, 0x21C, 0x1F, SAME(16)},   {2124, 0x21C, 0x1F, SAME(8)},
    {2151, 0x214, 0xF, SAME(16)},    {2153, 0x214, 0xF, SAME(8)},     {2155, 0x214, 0xF, SAME(0)},
    {2157, 0x20C, 0x7FF, SAME(20)},  {2149, 0x94, 0x1, SAME(15)},     {2159, 0x208, 0x3FF, SAME(20)},
    {2161, 0x208, 0xFFFF, SAME(0)},  {2163, 0x220, 0x3F, SAME(8)},    {2167, 0x224, 0xFF, SAME(24)},
    {2171, 0x224, 0x1F, SAME(0)},    {2177, 0x22C, 0xFF, SAME(24)},
};

// Type 1, behind the index (0x98) and data (0x9C) registers of function 2.
constexpr DRAM_REGISTER kIndirectRegisters[] = {
    {2051, 0x3041, 0x3F, SAME(0)},  {2052, 0x209041, 0x3F, SAME(0)}, {2053, 0x4041, 0x3F, SAME(0)},
    {2054, 0x102041, 0x3F, SAME(0)}, {2055, 0x10041, 0x7F, SAME(0)}, {2056, 0x18041, 0x7F, SAME(0)},
    {2057, 0x1B04D, 0xF, SAME(0)},
};

// Types 2 and 3: offsets within a channel's unit.
constexpr DRAM_REGISTER kUnitRegisters[] = {
    {2003, 0x204, 0x3F, SAME(0)},   {2007, 0x208, 0x3F, SAME(16)},  {2009, 0x204, 0x7F, SAME(8)},
    {2126, 0x204, 0x3F, SAME(16)},  {2128, 0x204, 0x3F, SAME(24)},  {2096, 0x20C, 0x1F, SAME(8)},
    {2090, 0x20C, 0x1F, SAME(0)},   {2179, 0x208, 0xFF, SAME(0)},   {2181, 0x20C, 0x1F, SAME(0)},
    {2183, 0x20C, 0x1F, SAME(8)},   {2185, 0x210, 0x7F, SAME(0)},   {2187, 0x214, 0x1F, SAME(8)},
    {2189, 0x214, 0x7F, SAME(16)},  {2191, 0x218, 0x7F, SAME(0)},   {2193, 0x21C, 0xFFF, SAME(20)},
    {2195, 0x220, 0xF, SAME(24)},   {2197, 0x224, 0xF, SAME(24)},   {2199, 0x260, 0x7FF, SAME(0)},
    {2201, 0x260, 0x7FF, SAME(11)}, {2203, 0x260, 0x3FF, SAME(22)}, {2205, 0x214, 0x3F, SAME(0)},
    {2207, 0x20C, 0x1F, SAME(24)},  {2209, 0x228, 0x1F, SAME(8)},   {2211, 0x228, 0xF, SAME(0)},
    {2213, 0x224, 0xF, SAME(16)},   {2215, 0x224, 0xF, SAME(8)},    {2217, 0x224, 0xF, SAME(0)},
    {2219, 0x220, 0xF, SAME(16)},   {2221, 0x220, 0xF, SAME(8)},    {2223, 0x220, 0xF, SAME(0)},
    {2225, 0x254, 0x1F, SAME(24)},
};

#undef SAME

// A voltage question and the GUID of the protocol that reads its voltage.
struct VOLTAGE_ITEM {
  UINT16 Key;
  EFI_GUID Service;
};

constexpr VOLTAGE_ITEM kVoltageItems[] = {
    {1835, {0x2AE82C66, 0x56F0, 0x47CC, {0xAC, 0x88, 0x64, 0x13, 0xDF, 0x3D, 0x2B, 0x13}}},
    {1861, {0x6AFC9097, 0x9A43, 0x4BDC, {0x80, 0xBF, 0x48, 0x71, 0x67, 0x96, 0x7D, 0xB8}}},
    {1934, {0x6895BF48, 0x92A7, 0x4AAE, {0xBD, 0xC8, 0x7E, 0x8B, 0x12, 0x31, 0xC4, 0xFF}}},
    {1937, {0xD9E31335, 0x3EAE, 0x43A0, {0x92, 0x7D, 0x35, 0x3E, 0x73, 0x0E, 0x9C, 0x02}}},
    {1940, {0x7A820971, 0x026C, 0x4413, {0x85, 0x09, 0xD1, 0x28, 0x27, 0x4A, 0x2B, 0x7B}}},
    {1943, {0x100B7135, 0x7E0D, 0x4F78, {0xA0, 0x11, 0x5C, 0xBD, 0x68, 0x39, 0xE9, 0x2A}}},
    {1947, {0x9655D846, 0x8F47, 0x4C1C, {0xBC, 0x18, 0x97, 0xC1, 0x83, 0x73, 0x93, 0xAE}}},
    {1955, {0xBA096440, 0x09FB, 0x4703, {0xA9, 0xFB, 0x10, 0xEF, 0x9C, 0xA4, 0x07, 0x78}}},
    {1957, {0xB5C460EC, 0xF065, 0x4B46, {0xA4, 0x6C, 0x57, 0xA5, 0x79, 0xB0, 0xBD, 0xA3}}},
};

// A register code and its text. The texts are padded to five characters, the width of the "%5d"
// used for plain numbers.
struct TIMING_TEXT {
  UINT32 Value;
  const CHAR16 *Text;
};

// Indirect keys 2051-2054 and 2055-2057 show what their codes stand for.
constexpr TIMING_TEXT kShortCodes[] = {{0, u"    0"}, {1, u"  120"}, {3, u"   60"}, {7, u"   40"},
                                       {15, u"   30"}, {31, u"   24"}, {63, u"   20"}};
constexpr TIMING_TEXT kLongCodes[] = {
    {0, u"    0"},  {1, u"  480"},  {4, u"  240"},  {5, u"  160"},  {12, u"  120"}, {13, u"   96"}, {15, u"   80"},
    {21, u"   68"}, {48, u"   60"}, {49, u" 53.3"}, {52, u"   48"}, {53, u" 43.6"}, {112, u"   40"},
    {113, u" 36.9"}, {116, u" 34.3"}, {117, u"   32"}, {124, u"   30"}, {125, u" 28.2"}, {127, u" 26.7"},
};

constexpr UINT32 kEcamBase = 0xF8000000;
constexpr UINT32 kDramFunction1 = 1;
constexpr UINT32 kDramFunction2 = 2;
constexpr UINT32 kDramDevice = 0x18;
constexpr UINT32 kChannelSelect = 0x10C;
constexpr UINT32 kIndirectIndex = 0x98;
constexpr UINT32 kIndirectData = 0x9C;
constexpr UINT32 kIndexPair = 0xB8;
constexpr UINT32 kDataPair = 0xBC;
// Polls of the indirect index register before a read is given up.
constexpr UINTN kIndirectPolls = 1000;

// Which channels have memory. Both count as present until IsDramInfoItem has probed them, and
// GetDramInfoText leaves the column of an absent channel empty.
UINT8 sChannelPresent[2] = {1, 1};

// Configuration address of a bus 0 register. Device 0x18, function 2, register 0x94 gives
// 0xF8000000 + (0xC2 << 12) + 0x94 = 0xF80C2094.
UINTN Config(UINT32 Device, UINT32 Function, UINT32 Register) {
  return kEcamBase + ((Device * 8 + Function) << 12) + Register;
}

// First row with the key, or null. The array size is deduced, so a table can grow without a count
// to maintain.
template <UINTN N>
const DRAM_REGISTER *Find(const DRAM_REGISTER (&Table)[N], UINT16 Key) {
  for (const DRAM_REGISTER &Row : Table) {
    if (Row.Key == Key) {
      return &Row;
    }
  }
  return nullptr;
}

const VOLTAGE_ITEM *FindVoltage(UINT16 Key) {
  for (const VOLTAGE_ITEM &Item : kVoltageItems) {
    if (Item.Key == Key) {
      return &Item;
    }
  }
  return nullptr;
}

// Gives 0 when there is no hardware monitor. No timing table is then consulted and only the
// voltage items are recognised.
UINT8 PlatformType() {
  UINT8 Type = 0;
  (void)ReadPlatformType(&Type, nullptr);
  return Type;
}

// Chooses the channel that the function 2 registers then show. The choice stays in the hardware
// after the call, so select again before each group of reads and do not rely on an earlier
// selection.
VOID SelectChannel(UINT32 Channel) {
  const UINTN Select = Config(kDramDevice, kDramFunction1, kChannelSelect);
  MmioAndThenOr32(Select, ~0x7U, Channel == 0 ? 0 : 1);
}

// The two units are in opposite order on type 2 and type 3. Register 0x204 of channel 0 is at
// 0x150204 on type 2 and at 0x50204 on type 3.
UINT32 UnitOffset(UINT8 Type, UINT32 Channel) {
  const UINT32 First = Type == 2 ? 0x150000 : 0x50000;
  const UINT32 Second = Type == 2 ? 0x50000 : 0x150000;
  return Channel == 0 ? First : Second;
}

// The index must be written first, as the data register shows whatever the index points to.
// Another write to the index between the two steps would make the read return a different
// register.
UINT32 ReadUnit(UINT32 Address) {
  MmioWrite32(Config(0, 0, kIndexPair), Address);
  return MmioRead32(Config(0, 0, kDataPair));
}

// Reads an indirect register; false when the controller never reports the data ready.
BOOLEAN ReadIndirect(UINT32 Index, UINT32 *Value) {
  MmioWrite32(Config(kDramDevice, kDramFunction2, kIndirectIndex), Index);
  // Bit 31 of the index register reports that the data is ready. The wait is bounded by a number
  // of reads, not by time, and *Value stays untouched when it runs out.
  for (UINTN Poll = 0; Poll < kIndirectPolls; Poll++) {
    if ((MmioRead32(Config(kDramDevice, kDramFunction2, kIndirectIndex)) & 0x80000000U) != 0) {
      *Value = MmioRead32(Config(kDramDevice, kDramFunction2, kIndirectData));
      return TRUE;
    }
  }
  return FALSE;
}

template <UINTN N>
const CHAR16 *CodeText(const TIMING_TEXT (&Table)[N], UINT32 Value) {
  for (const TIMING_TEXT &Row : Table) {
    if (Row.Value == Value) {
      return Row.Text;
    }
  }
  // An unlisted code shows the same text as code 0.
  return u"    0";
}

// Writes the voltage with three decimals. An unknown key, a missing service and a reading of 0 all
// end as "0.000V".
VOID VoltageText(CHAR16 *Text, UINT16 Key) {
  const VOLTAGE_ITEM *Item = FindVoltage(Key);
  UINT64 Millivolts = 0;
  if (Item != nullptr) {
    VOID *Interface = nullptr;
    // LocateProtocol takes a pointer to a non-const GUID, and the table is constant.
    EFI_GUID Guid = Item->Service;
    if (!EFI_ERROR(gBS->LocateProtocol(&Guid, nullptr, &Interface)) && Interface != nullptr) {
      VOLTAGE_SERVICE_PROTOCOL *Service = static_cast<VOLTAGE_SERVICE_PROTOCOL *>(Interface);
      Millivolts = Service->ReadMillivolts != nullptr ? Service->ReadMillivolts(nullptr) : 0;
    }
  }
  if (Millivolts == 0) {
    FormatString(Text, SYSINFO_TEXT_LENGTH, u"0.000V");
    return;
  }
  const UINT32 Volts = static_cast<UINT32>(Millivolts / 1000);
  const UINT32 Rest = static_cast<UINT32>(Millivolts % 1000);
  // The leading zeros are written into the format because a plain width pads with spaces: 1005 mV
  // gives "1.005V", 1050 mV "1.050V" and 1350 mV "1.350V".
  const CHAR16 *Format = Rest < 10 ? u"%d.00%1dV" : Rest < 100 ? u"%d.0%2dV" : u"%d.%3dV";
  FormatString(Text, SYSINFO_TEXT_LENGTH, Format, Volts, Rest);
}

}  // namespace

// Tells whether a question has a live value, and which sort: Kind becomes 1 for a timing and 0xFF
// for a voltage, and is left alone on FALSE. It also probes the channels again on types 1 to 3,
// which decides what GetDramInfoText shows afterwards.
BOOLEAN IsDramInfoItem(UINT16 Key, UINT8 *Kind) {
  const UINT8 Type = PlatformType();
  UINT8 Ignored = 0;
  UINT8 *Out = Kind != nullptr ? Kind : &Ignored;
  if (Type >= 1 && Type <= 3) {
    sChannelPresent[0] = sChannelPresent[1] = 0;
  }
  if (Type == 1) {
    for (UINT32 Channel = 0; Channel < 2; Channel++) {
      SelectChannel(Channel);
      // A channel counts as present when either of these two registers is non-zero, read after
      // selecting that channel.
      sChannelPresent[Channel] = (MmioRead32(Config(kDramDevice, kDramFunction2, 0x40)) != 0 ||
                                  MmioRead32(Config(kDramDevice, kDramFunction2, 0x48)) != 0)
                                     ? 1
                                     : 0;
    }
    if (Find(kDirectRegisters, Key) != nullptr || Find(kIndirectRegisters, Key) != nullptr) {
      *Out = 1;
      return TRUE;
    }
  } else if (Type == 2 || Type == 3) {
    for (UINT32 Channel = 0; Channel < 2; Channel++) {
      // Here the low seven bits of the unit's register 0x200 decide, and no channel selection is
      // needed because each channel has its own unit.
      sChannelPresent[Channel] = (ReadUnit(UnitOffset(Type, Channel) + 0x200) & 0x7F) != 0 ? 1 : 0;
    }
    if (Find(kUnitRegisters, Key) != nullptr) {
      *Out = 1;
      return TRUE;
    }
  }
  // Reached on every platform type, as the voltages do not depend on the memory controller.
  if (FindVoltage(Key) != nullptr) {
    *Out = 0xFF;
    return TRUE;
  }
  return FALSE;
}

// Replaces *Text with a new buffer that the caller owns. The old value is freed, so it must be
// null or come from the pool. The buffer starts zeroed, so a path that writes nothing leaves an
// empty string, for example for an unknown key or an absent channel.
VOID GetDramInfoText(UINT16 Key, UINT8 Column, CHAR16 **Text) {
  if (Text == nullptr) {
    return;
  }
  FreePoolAndClear(Text);
  CHAR16 *T = static_cast<CHAR16 *>(AllocateZeroPool(SYSINFO_TEXT_LENGTH * sizeof(CHAR16)));
  *Text = T;
  if (T == nullptr) {
    return;
  }
  // Columns 4 and 255 are handled before the channel test below, which would turn them away.
  if (Column == 4) {
    FormatString(T, SYSINFO_TEXT_LENGTH, u"%3d", 0);
    return;
  }
  if (Column == 255) {
    VoltageText(T, Key);
    return;
  }
  // The range test must come first, since Column indexes a two-element array.
  if (Column > 1 || sChannelPresent[Column] == 0) {
    return;
  }
  const UINT8 Type = PlatformType();
  if (Type == 1) {
    SelectChannel(Column);
    if (const DRAM_REGISTER *Row = Find(kDirectRegisters, Key)) {
      UINT32 Raw = MmioRead32(Config(kDramDevice, kDramFunction2, Row->Register));
      UINT32 Value = (Raw >> Row->Shift[Column]) & Row->Mask;
      // This one-bit field is stored as one less than the value shown, so it reads 1 or 2.
      if (Key == 2049) {
        Value += 1;
      }
      FormatString(T, SYSINFO_TEXT_LENGTH, u"%5d", Value);
    } else if (const DRAM_REGISTER *Row = Find(kIndirectRegisters, Key)) {
      UINT32 Raw = 0;
      if (ReadIndirect(Row->Register, &Raw)) {
        UINT32 Value = Raw & Row->Mask;
        // Keys up to 2054 use the short table and 2055 to 2057 the long one, so the same code can
        // differ in meaning: 15 is "   30" in the first and "   80" in the second.
        FormatString(T, SYSINFO_TEXT_LENGTH, u"%s", Key <= 2054 ? CodeText(kShortCodes, Value) : CodeText(kLongCodes, Value));
      }
    }
  } else if (Type == 2 || Type == 3) {
    if (const DRAM_REGISTER *Row = Find(kUnitRegisters, Key)) {
      UINT32 Raw = ReadUnit(UnitOffset(Type, Column) + Row->Register);
      FormatString(T, SYSINFO_TEXT_LENGTH, u"%5d", (Raw >> Row->Shift[Column]) & Row->Mask);
    }
  }
}

// Back to the starting assumption that both channels are present, until the next probe.
VOID ResetDramInfoState(VOID) { sChannelPresent[0] = sChannelPresent[1] = 1; }
