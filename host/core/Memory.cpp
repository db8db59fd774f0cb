// Page services of the emulated core: AllocatePages and FreePages over the tracking pool, and a
// small plausible memory map with the caller's page allocations in it.
#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "host/core/CoreInternal.h"

namespace host::core {

namespace {

// Largest single page allocation the board grants (256 MiB).
constexpr UINTN kMaxPages = 65536;
// The map hands out descriptors larger than the record, as real firmware does, so that callers
// that step by sizeof instead of DescriptorSize show up.
constexpr UINTN kDescriptorSize = sizeof(EFI_MEMORY_DESCRIPTOR) + 8;
constexpr UINT32 kDescriptorVersion = 1;

constexpr UINT64 EFI_MEMORY_UC = 0x1;
constexpr UINT64 EFI_MEMORY_WB = 0x8;
constexpr UINT64 EFI_MEMORY_RUNTIME = 0x8000000000000000ULL;

struct PAGE_BLOCK {
  VOID *Raw;  // The pool block that holds the pages.
  UINTN Pages;
  EFI_MEMORY_TYPE Type;
};

struct MEMORY_STATE {
  std::map<EFI_PHYSICAL_ADDRESS, PAGE_BLOCK> Pages;
  UINTN MapKey = 1;
};

MEMORY_STATE sMemory;

/**
  Allocates page-aligned pages from the tracking pool.

  @retval EFI_SUCCESS            *Memory is the first page.
  @retval EFI_NOT_FOUND          AllocateAddress (host memory cannot be placed at a chosen address,
                                 nor can an unaligned one be a page), or no pages below the
                                 AllocateMaxAddress limit.
  @retval EFI_OUT_OF_RESOURCES   Too many pages, or the pool is exhausted.
  @retval EFI_INVALID_PARAMETER  A null Memory, an unknown allocate type or memory type, or 0 pages.
**/
EFI_STATUS EFIAPI CoreAllocatePages(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType, UINTN Pages,
                                    EFI_PHYSICAL_ADDRESS *Memory) {
  if (Memory == nullptr || Type >= MaxAllocateType || !ValidAllocationType(MemoryType) || Pages == 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (Pages > kMaxPages) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (Type == AllocateAddress) {
    // Host memory cannot be placed at a chosen address.
    return EFI_NOT_FOUND;
  }
  VOID *Raw = PoolAllocate(EFI_PAGES_TO_SIZE(Pages) + EFI_PAGE_SIZE);
  if (Raw == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_PHYSICAL_ADDRESS Address = (reinterpret_cast<UINTN>(Raw) + EFI_PAGE_MASK) & ~static_cast<UINTN>(EFI_PAGE_MASK);
  if (Type == AllocateMaxAddress && Address + EFI_PAGES_TO_SIZE(Pages) - 1 > *Memory) {
    PoolFree(Raw);
    return EFI_NOT_FOUND;
  }
  sMemory.Pages[Address] = {Raw, Pages, MemoryType};
  sMemory.MapKey++;
  *Memory = Address;
  return EFI_SUCCESS;
}

/**
  Frees pages that AllocatePages handed out, by their exact count.

  @retval EFI_SUCCESS            Freed.
  @retval EFI_NOT_FOUND          Memory is not the start of an allocation.
  @retval EFI_INVALID_PARAMETER  An unaligned address, or a page count other than the allocation's.
**/
EFI_STATUS EFIAPI CoreFreePages(EFI_PHYSICAL_ADDRESS Memory, UINTN Pages) {
  if ((Memory & EFI_PAGE_MASK) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  auto It = sMemory.Pages.find(Memory);
  if (It == sMemory.Pages.end()) {
    return EFI_NOT_FOUND;
  }
  if (It->second.Pages != Pages) {
    return EFI_INVALID_PARAMETER;
  }
  PoolFree(It->second.Raw);
  sMemory.Pages.erase(It);
  sMemory.MapKey++;
  return EFI_SUCCESS;
}

std::vector<EFI_MEMORY_DESCRIPTOR> BuildMap() {
  // A desktop board with 8 GiB: low memory, the legacy hole, the firmware's own ranges, ACPI,
  // the PCI hole with the local APIC and flash, and memory above 4 GiB.
  std::vector<EFI_MEMORY_DESCRIPTOR> Map = {
      {EfiConventionalMemory, 0x0, 0, 0xA0, EFI_MEMORY_WB},
      {EfiReservedMemoryType, 0xA0000, 0, 0x60, EFI_MEMORY_UC},
      {EfiConventionalMemory, 0x100000, 0, 0x6FF00, EFI_MEMORY_WB},
      {EfiBootServicesCode, 0x70000000, 0, 0x800, EFI_MEMORY_WB},
      {EfiBootServicesData, 0x70800000, 0, 0x4000, EFI_MEMORY_WB},
      {EfiRuntimeServicesCode, 0x74800000, 0, 0x100, EFI_MEMORY_WB | EFI_MEMORY_RUNTIME},
      {EfiRuntimeServicesData, 0x74900000, 0, 0x200, EFI_MEMORY_WB | EFI_MEMORY_RUNTIME},
      {EfiACPIReclaimMemory, 0x74B00000, 0, 0x20, EFI_MEMORY_WB},
      {EfiACPIMemoryNVS, 0x74B20000, 0, 0x80, EFI_MEMORY_WB},
      {EfiConventionalMemory, 0x74BA0000, 0, 0xB460, EFI_MEMORY_WB},
      {EfiMemoryMappedIO, 0xFEC00000, 0, 0x1, EFI_MEMORY_UC | EFI_MEMORY_RUNTIME},
      {EfiMemoryMappedIO, 0xFEE00000, 0, 0x1, EFI_MEMORY_UC | EFI_MEMORY_RUNTIME},
      {EfiMemoryMappedIO, 0xFF000000, 0, 0x1000, EFI_MEMORY_UC | EFI_MEMORY_RUNTIME},
      {EfiConventionalMemory, 0x100000000ULL, 0, 0x100000, EFI_MEMORY_WB},
  };
  for (const auto &[Address, Block] : sMemory.Pages) {
    Map.push_back({Block.Type, Address, 0, Block.Pages, EFI_MEMORY_WB});
  }
  std::stable_sort(Map.begin(), Map.end(), [](const EFI_MEMORY_DESCRIPTOR &A, const EFI_MEMORY_DESCRIPTOR &B) {
    return A.PhysicalStart < B.PhysicalStart;
  });
  return Map;
}

/**
  Answers the board's memory map with the page allocations in it, sorted by address.

  @retval EFI_SUCCESS            The map, its key, descriptor size and version are set.
  @retval EFI_BUFFER_TOO_SMALL   *MemoryMapSize is set to the size needed.
  @retval EFI_INVALID_PARAMETER  A null size, or a null map or out pointer with a large enough size.
**/
EFI_STATUS EFIAPI CoreGetMemoryMap(UINTN *MemoryMapSize, EFI_MEMORY_DESCRIPTOR *MemoryMap, UINTN *MapKey,
                                   UINTN *DescriptorSize, UINT32 *DescriptorVersion) {
  if (MemoryMapSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<EFI_MEMORY_DESCRIPTOR> Map = BuildMap();
  UINTN Needed = Map.size() * kDescriptorSize;
  if (DescriptorSize != nullptr) {
    *DescriptorSize = kDescriptorSize;
  }
  if (DescriptorVersion != nullptr) {
    *DescriptorVersion = kDescriptorVersion;
  }
  if (*MemoryMapSize < Needed) {
    *MemoryMapSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (MemoryMap == nullptr || MapKey == nullptr || DescriptorSize == nullptr || DescriptorVersion == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINT8 *Out = reinterpret_cast<UINT8 *>(MemoryMap);
  for (const EFI_MEMORY_DESCRIPTOR &Descriptor : Map) {
    std::memset(Out, 0, kDescriptorSize);
    std::memcpy(Out, &Descriptor, sizeof(Descriptor));
    Out += kDescriptorSize;
  }
  *MemoryMapSize = Needed;
  *MapKey = sMemory.MapKey;
  return EFI_SUCCESS;
}

}  // namespace

bool ValidAllocationType(EFI_MEMORY_TYPE Type) {
  if (static_cast<UINT32>(Type) >= 0x70000000U) {
    return true;  // OEM and OS loader ranges.
  }
  return Type < EfiMaxMemoryType && Type != EfiConventionalMemory && Type != EfiPersistentMemory;
}

void MemoryMapChanged() { sMemory.MapKey++; }

UINTN CurrentMapKey() { return sMemory.MapKey; }

void FillMemoryServices(EFI_BOOT_SERVICES &Bs) {
  Bs.AllocatePages = CoreAllocatePages;
  Bs.FreePages = CoreFreePages;
  Bs.GetMemoryMap = CoreGetMemoryMap;
}

// Pages still allocated belong to their callers: the tracking pool reports them as leaks.
void ShutdownMemory() { sMemory = MEMORY_STATE(); }

}  // namespace host::core
