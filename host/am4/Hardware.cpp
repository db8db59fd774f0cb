// The board's hardware as the processor sees it: I/O ports (CMOS, keyboard-controller status,
// POST code, reset control, the hardware monitor's index/data pair, the SMBus with the modules'
// SPD, the legacy PCI configuration ports), memory-mapped registers (the PCI configuration window
// and the MMIO banks that record their writes), CPUID and MSRs. Every access is traced.
#include <cstring>

#include "host/am4/Am4Internal.h"
#include "platform/Library/UefiLib.h"
#include "platform/Library/IoLib.h"

namespace host::am4 {

namespace {

constexpr size_t kTraceLimit = 1000000;
constexpr uint32_t kSyscfg = 0xC0010010;
constexpr uint64_t kSyscfgFixDramModEn = 1ULL << 19;
constexpr uint64_t kFixedMtrrDramBits = 0x1818181818181818ULL;

void Trace(AccessKind kind, uint64_t address, uint8_t width, uint64_t value) {
  Board &board = TheBoard();
  if (board.trace.size() < kTraceLimit) {
    board.trace.push_back({kind, address, width, value});
  }
}

bool IsFixedMtrr(uint32_t index) {
  return index == 0x250 || index == 0x258 || index == 0x259 || (index >= 0x268 && index <= 0x26F);
}

//
// SPD of a DDR4 module: the bytes the JEDEC layout gives, with their CRCs.
//
uint16_t SpdCrc(const uint8_t *data, size_t count) {
  uint16_t crc = 0;
  for (size_t i = 0; i < count; i++) {
    crc ^= static_cast<uint16_t>(data[i]) << 8;
    for (int bit = 0; bit < 8; bit++) {
      crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
    }
  }
  return crc;
}

void BuildSpd(const DimmDescription &dimm, std::array<uint8_t, 512> &spd) {
  spd.fill(0);
  if (!dimm.present) {
    spd.fill(0xFF);
    return;
  }
  spd[0] = 0x23;  // 384 bytes used of 512.
  spd[1] = 0x11;  // Revision 1.1.
  spd[2] = 0x0C;  // DDR4 SDRAM.
  spd[3] = 0x02;  // Unbuffered DIMM.
  // Dies of 8 Gbit, 4 bank groups of 4 banks, x8 devices; ranks make up the size.
  spd[4] = 0x45;
  spd[5] = 0x21;  // 16 row and 10 column address bits.
  spd[6] = 0x00;  // Monolithic package.
  spd[11] = 0x03;  // 1.2 V.
  const uint32_t ranks = dimm.sizeMb >= 16384 ? 2 : 1;
  spd[12] = static_cast<uint8_t>(((ranks - 1) << 3) | 0x01);
  spd[13] = 0x03;  // 64-bit bus.
  // tCKAVGmin in 125 ps units with a fine correction in 1 ps units.
  const uint32_t tckPs = 2000000 / (dimm.spdSpeedMhz == 0 ? 2133 : dimm.spdSpeedMhz);
  const uint32_t mtb = (tckPs + 124) / 125;
  spd[18] = static_cast<uint8_t>(mtb);
  spd[125] = static_cast<uint8_t>(static_cast<int8_t>(static_cast<int32_t>(tckPs) - static_cast<int32_t>(mtb * 125)));
  spd[24] = 0x6E;  // tAAmin 13.75 ns.
  const uint16_t crc0 = SpdCrc(spd.data(), 126);
  spd[126] = static_cast<uint8_t>(crc0);
  spd[127] = static_cast<uint8_t>(crc0 >> 8);
  const uint16_t crc1 = SpdCrc(spd.data() + 128, 126);
  spd[254] = static_cast<uint8_t>(crc1);
  spd[255] = static_cast<uint8_t>(crc1 >> 8);
  // Module manufacturer, date, serial and part number.
  spd[320] = static_cast<uint8_t>(dimm.manufacturerId >> 8);
  spd[321] = static_cast<uint8_t>(dimm.manufacturerId);
  spd[322] = 0x01;
  spd[323] = 0x18;  // 2018, week 40 (BCD).
  spd[324] = 0x40;
  for (size_t i = 0; i < 4; i++) {
    spd[325 + i] = static_cast<uint8_t>(i < dimm.serial.size() ? dimm.serial[i] : 0);
  }
  for (size_t i = 0; i < 20; i++) {
    spd[329 + i] = static_cast<uint8_t>(i < dimm.partNumber.size() ? dimm.partNumber[i] : ' ');
  }
  if (dimm.xmp) {
    spd[384] = 0x0C;  // XMP 2.0 identifier.
    spd[385] = 0x4A;
    spd[386] = 0x01;  // Profile 1 enabled.
    spd[387] = 0x20;
  }
}

// The SMBus host controller: a byte-data read from an SPD (addresses 0x50 and 0x51) or the
// page-select writes (addresses 0x36 and 0x37).
void SmbusStart(Board &board) {
  const uint8_t address = board.smbus[4] >> 1;
  const bool read = (board.smbus[4] & 1) != 0;
  const uint8_t command = board.smbus[3];
  if (address == 0x36 || address == 0x37) {
    board.spdPage = address == 0x37 ? 1 : 0;
    board.smbus[0] = 0x02;
    return;
  }
  const size_t slot = address - 0x50;
  if (read && address >= 0x50 && slot < board.spd.size() && board.description.dimms[slot].present) {
    board.smbus[5] = board.spd[slot][board.spdPage * 256 + command];
    board.smbus[0] = 0x02;  // Done.
  } else {
    board.smbus[0] = 0x04;  // No device answered.
  }
}

void MonitorWrite(Board &board, uint8_t index, uint8_t value) {
  if (index == kMonitorBankSelect) {
    board.monitorBank = value;
    return;
  }
  const uint16_t reg = static_cast<uint16_t>((board.monitorBank << 8) | index);
  board.monitor[reg] = value;
  board.monitorWrites.push_back({reg, value});
}

uint8_t MonitorRead(Board &board, uint8_t index) {
  if (index == kMonitorBankSelect) {
    return board.monitorBank;
  }
  auto it = board.monitor.find(static_cast<uint16_t>((board.monitorBank << 8) | index));
  return it == board.monitor.end() ? 0 : it->second;
}

//
// The handlers.
//
uint32_t PortRead(uint16_t port, uint8_t width) {
  Board &board = TheBoard();
  uint32_t value = width == 1 ? 0xFF : width == 2 ? 0xFFFF : 0xFFFFFFFFU;
  if (port >= 0xCFC && port <= 0xCFF) {
    const uint32_t address = board.pciAddress;
    if (address & 0x80000000U) {
      value = static_cast<uint32_t>(PciConfigRead(board, static_cast<uint8_t>(address >> 16),
                                                  static_cast<uint8_t>((address >> 11) & 0x1F),
                                                  static_cast<uint8_t>((address >> 8) & 7),
                                                  (address & 0xFC) + (port - 0xCFC), width));
    }
  } else if (width == 1) {
    switch (port) {
      case 0x60: value = 0x00; break;
      case 0x64: value = board.description.keyboardStatus; break;
      case 0x70: value = board.cmosIndex; break;
      case 0x71: value = board.cmos[board.cmosIndex & 0x7F]; break;
      case 0x72: value = board.extendedCmosIndex; break;
      case 0x73: value = board.extendedCmos[board.extendedCmosIndex]; break;
      case 0x80: value = board.postCode; break;
      case 0xCF9: value = board.description.resetControl; break;
      case kMonitorIndexPort: value = board.description.monitor.present ? board.monitorIndex : 0xFF; break;
      case kMonitorDataPort:
        value = board.description.monitor.present ? MonitorRead(board, board.monitorIndex) : 0xFF;
        break;
      default:
        if (port >= kSmbusBase && port < kSmbusBase + 8) {
          value = board.smbus[port - kSmbusBase];
        }
        break;
    }
  } else if (width == 4 && port == 0xCF8) {
    value = board.pciAddress;
  }
  Trace(AccessKind::PortRead, port, width, value);
  return value;
}

void PortWrite(uint16_t port, uint8_t width, uint32_t value) {
  Board &board = TheBoard();
  Trace(AccessKind::PortWrite, port, width, value);
  if (width == 4 && port == 0xCF8) {
    board.pciAddress = value;
    return;
  }
  if (port >= 0xCFC && port <= 0xCFF) {
    const uint32_t address = board.pciAddress;
    if (address & 0x80000000U) {
      PciConfigWrite(board, static_cast<uint8_t>(address >> 16), static_cast<uint8_t>((address >> 11) & 0x1F),
                     static_cast<uint8_t>((address >> 8) & 7), (address & 0xFC) + (port - 0xCFC), width, value);
    }
    return;
  }
  if (width != 1) {
    return;
  }
  const uint8_t byte = static_cast<uint8_t>(value);
  switch (port) {
    case 0x70: board.cmosIndex = byte; break;  // Bit 7 masks NMI; the index is bits 0-6.
    case 0x71: board.cmos[board.cmosIndex & 0x7F] = byte; break;
    case 0x72: board.extendedCmosIndex = byte; break;
    case 0x73: board.extendedCmos[board.extendedCmosIndex] = byte; break;
    case 0x80: board.postCode = byte; break;
    case 0xCF9:
      // Bit 2 starts a reset: with bit 3 a full (cold) one, else a warm one.
      if ((byte & 0x04) != 0 && gRT != nullptr) {
        gRT->ResetSystem((byte & 0x08) ? EfiResetCold : EfiResetWarm, EFI_SUCCESS, 0, nullptr);
      }
      break;
    case kMonitorIndexPort: board.monitorIndex = byte; break;
    case kMonitorDataPort:
      if (board.description.monitor.present) {
        MonitorWrite(board, board.monitorIndex, byte);
      }
      break;
    default:
      if (port >= kSmbusBase && port < kSmbusBase + 8) {
        const size_t reg = port - kSmbusBase;
        if (reg == 0) {
          board.smbus[0] &= static_cast<uint8_t>(~byte);  // Status bits clear by writing 1.
        } else {
          board.smbus[reg] = byte;
          if (reg == 2 && (byte & 0x40) != 0) {
            SmbusStart(board);
          }
        }
      }
      break;  // Port 0xEB (a delay) and undecoded ports take the write and do nothing.
  }
}

uint64_t MmioRead(uint64_t address, uint8_t width) {
  Board &board = TheBoard();
  uint64_t value = width >= 8 ? ~0ULL : ((1ULL << (8 * width)) - 1);
  if (address >= kEcamBase && address + width <= kEcamBase + kEcamSize) {
    const uint64_t offset = address - kEcamBase;
    value = PciConfigRead(board, static_cast<uint8_t>(offset >> 20), static_cast<uint8_t>((offset >> 15) & 0x1F),
                          static_cast<uint8_t>((offset >> 12) & 7), static_cast<uint32_t>(offset & 0xFFF), width);
  } else {
    for (auto &[base, bytes] : board.banks) {
      if (address >= base && address + width <= base + kMmioBankSize) {
        value = 0;
        std::memcpy(&value, bytes.data() + (address - base), width);
      }
    }
  }
  Trace(AccessKind::MmioRead, address, width, value);
  return value;
}

void MmioWrite(uint64_t address, uint8_t width, uint64_t value) {
  Board &board = TheBoard();
  Trace(AccessKind::MmioWrite, address, width, value);
  if (address >= kEcamBase && address + width <= kEcamBase + kEcamSize) {
    const uint64_t offset = address - kEcamBase;
    PciConfigWrite(board, static_cast<uint8_t>(offset >> 20), static_cast<uint8_t>((offset >> 15) & 0x1F),
                   static_cast<uint8_t>((offset >> 12) & 7), static_cast<uint32_t>(offset & 0xFFF), width, value);
    return;
  }
  for (auto &[base, bytes] : board.banks) {
    if (address >= base && address + width <= base + kMmioBankSize) {
      board.bankWrites[base].push_back({address, width, value});
      // The TPM page of a board without a TPM stays all ones.
      if (!(base == kTpmBase && !board.description.tpm.present)) {
        std::memcpy(bytes.data() + (address - base), &value, width);
      }
    }
  }
}

// Four characters of a text as a register (first character in the low byte); 0 past its end.
uint32_t TextWord(const std::string &text, size_t offset) {
  uint32_t word = 0;
  for (size_t b = 0; b < 4; b++) {
    const size_t at = offset + b;
    word |= static_cast<uint32_t>(at < text.size() ? static_cast<uint8_t>(text[at]) : 0) << (8 * b);
  }
  return word;
}

void Cpuid(uint32_t leaf, uint32_t subLeaf, uint32_t registers[4]) {
  const CpuDescription &cpu = TheBoard().description.cpu;
  const bool amd = cpu.vendor == "AuthenticAMD";
  // The vendor text is EBX, EDX, ECX.
  auto vendor = [&](uint32_t max) {
    registers[0] = max;
    registers[1] = TextWord(cpu.vendor, 0);
    registers[3] = TextWord(cpu.vendor, 4);
    registers[2] = TextWord(cpu.vendor, 8);
  };
  switch (leaf) {
    case 0x00000000: vendor(0x0000000D); break;
    case 0x00000001:
      registers[0] = cpu.signature;
      registers[1] = (cpu.threads << 16) | (8U << 8);
      registers[2] = 0x7ED8320B;
      registers[3] = 0x178BFBFF;
      break;
    case 0x00000007:
      if (subLeaf == 0) {
        registers[1] = 0x209C01A9;
      }
      break;
    case 0x80000000: vendor(amd ? 0x8000001F : 0x80000008); break;
    case 0x80000001:
      registers[0] = amd ? cpu.signature : 0;
      registers[1] = amd ? (cpu.package << 28) : 0;
      registers[2] = amd ? 0x35C233FF : 0x00000121;
      registers[3] = amd ? 0x2FD3FBFF : 0x2C100800;
      break;
    case 0x80000002:
    case 0x80000003:
    case 0x80000004:
      for (size_t r = 0; r < 4; r++) {
        registers[r] = TextWord(cpu.brand, (leaf - 0x80000002) * 16 + r * 4);
      }
      break;
    case 0x80000008:
      registers[0] = 0x00003030;
      registers[2] = amd ? (cpu.threads - 1) | (4U << 12) : 0;
      break;
    case 0x8000001E:
      if (amd) {
        registers[1] = ((cpu.threads / (cpu.cores == 0 ? 1 : cpu.cores)) - 1) << 8;
      }
      break;
    default: break;
  }
  Trace(AccessKind::Cpuid, leaf, 0, registers[0]);
}

uint64_t ReadMsr(uint32_t index) {
  Board &board = TheBoard();
  auto it = board.msrs.find(index);
  uint64_t value = it == board.msrs.end() ? 0 : it->second;
  // The fixed MTRRs' RdDram and WrDram bits read as 0 unless SYSCFG makes them visible.
  if (IsFixedMtrr(index) && (board.msrs[kSyscfg] & kSyscfgFixDramModEn) == 0) {
    value &= ~kFixedMtrrDramBits;
  }
  Trace(AccessKind::MsrRead, index, 0, value);
  return value;
}

void WriteMsr(uint32_t index, uint64_t value) {
  Board &board = TheBoard();
  Trace(AccessKind::MsrWrite, index, 0, value);
  if (IsFixedMtrr(index) && (board.msrs[kSyscfg] & kSyscfgFixDramModEn) == 0) {
    // Without MtrrFixDramModEn the RdDram and WrDram bits keep their value.
    value = (value & ~kFixedMtrrDramBits) | (board.msrs[index] & kFixedMtrrDramBits);
  }
  board.msrs[index] = value;
}

const HARDWARE_ACCESS_HANDLERS kHandlers = {PortRead, PortWrite, MmioRead, MmioWrite, Cpuid, ReadMsr, WriteMsr};

}  // namespace

void BuildHardware(Board &board) {
  const Am4Description &d = board.description;
  // CMOS: the RTC's status registers and a valid checksum area; the extended bank is clear.
  board.cmos[0x0A] = 0x26;
  board.cmos[0x0B] = 0x02;  // 24-hour mode, BCD.
  board.cmos[0x0D] = 0x80;  // RAM and time valid.
  board.extendedCmos[0x84] = 0x02;  // The board's setup-pending flag (bit 1) set at power-on.
  // Hardware monitor registers.
  const HwMonitorDescription &m = d.monitor;
  board.monitor[0x0058] = m.chipId;
  board.monitor[0x83B0] = m.platformType;
  board.monitor[0x8290] = m.temperatureOffset;
  board.monitor[0x0027] = static_cast<uint8_t>(m.sensors.systemTenths / 10);
  board.monitor[0x0073] = static_cast<uint8_t>(m.sensors.cpuTenths / 10);
  for (size_t fan = 0; fan < m.fans.size() && fan < 6; fan++) {
    board.monitor[static_cast<uint16_t>(0x04C0 + 2 * fan)] = static_cast<uint8_t>(m.fans[fan].rpm >> 8);
    board.monitor[static_cast<uint16_t>(0x04C1 + 2 * fan)] = static_cast<uint8_t>(m.fans[fan].rpm);
  }
  for (uint16_t fan = 0; fan < 2; fan++) {
    board.monitor[static_cast<uint16_t>(0x0060 + 8 * fan)] = 0x80;
    board.monitor[static_cast<uint16_t>(0x0063 + 8 * fan)] = 0xFF;
  }
  // SPD.
  for (size_t slot = 0; slot < d.dimms.size(); slot++) {
    BuildSpd(d.dimms[slot], board.spd[slot]);
  }
  // MMIO banks.
  board.banks[kFchMiscBase].fill(0);
  auto &tpm = board.banks[kTpmBase];
  tpm.fill(0xFF);
  if (d.tpm.present) {
    tpm.fill(0);
    tpm[0x000] = 0xA1;  // TPM_ACCESS: register valid, active locality 0, establishment.
    tpm[0x018] = 0x44;  // TPM_STS: valid, command ready.
    const uint32_t didVid = 0x00011022;
    std::memcpy(tpm.data() + 0xF00, &didVid, 4);
  }
  board.msrs = d.cpu.msrs;
  SetHardwareAccessHandlers(&kHandlers);
}

}  // namespace host::am4
