// Running the engine's IFR parser on the emulated board.
#include "tools/ifr/IfrSession.h"

#include "engine/cache/VariableCache.h"

#include <cstring>

#include "engine/EngineState.h"
#include "engine/HiiStrings.h"
#include "engine/forms/TableBuilder.h"
#include "engine/ifr/IfrParser.h"
#include "engine/ifr/IfrWalk.h"
#include "platform/Library/PoolLib.h"

namespace tools::ifr {

// Walks the packages behind the 20-byte list header and copies those of type FORMS. A list shorter
// than its header gives an empty result, and a malformed package ends the walk with what was found
// so far.
std::vector<std::vector<uint8_t>> FormsPackagesOf(const std::vector<uint8_t> &list) {
  std::vector<std::vector<uint8_t>> packages;
  if (list.size() < 20) {
    return packages;
  }
  uint32_t listLength = 0;
  std::memcpy(&listLength, list.data() + 16, 4);
  // The declared length at offset 16 is capped by the bytes at hand: a truncated list is walked as
  // far as it goes, and bytes behind the list are ignored.
  size_t end = listLength < list.size() ? listLength : list.size();
  size_t at = 20;
  while (at + 4 <= end) {
    // The length is 24 bits, low byte first, and counts the package header: bytes 10 02 00 give
    // 0x210. The type is the fourth byte.
    uint32_t length = list[at] | (list[at + 1] << 8) | (list[at + 2] << 16);
    uint8_t type = list[at + 3];
    // A length below 4 cannot cover its own header, and zero would stall the walk; one above end -
    // at would copy past the buffer.
    if (length < 4 || length > end - at || type == EFI_HII_PACKAGE_END) {
      break;
    }
    if (type == EFI_HII_PACKAGE_FORMS) {
      packages.emplace_back(list.begin() + at, list.begin() + at + length);
    }
    at += length;
  }
  return packages;
}

// Lays out the 20-byte list header, the forms bytes and a 4-byte end package, so 100 bytes of
// forms give a list of 124.
std::vector<uint8_t> PackageListAround(const std::vector<uint8_t> &forms, const EFI_GUID &guid) {
  std::vector<uint8_t> list(20 + forms.size() + 4, 0);
  std::memcpy(list.data(), &guid, sizeof(guid));
  if (!forms.empty()) {
    std::memcpy(list.data() + 20, forms.data(), forms.size());
  }
  uint8_t *end = list.data() + 20 + forms.size();
  // The other two length bytes are already zero from the vector's fill, so the end package reads
  // as length 4.
  end[0] = 4;
  end[3] = EFI_HII_PACKAGE_END;
  uint32_t length = static_cast<uint32_t>(list.size());
  std::memcpy(list.data() + 16, &length, 4);
  return list;
}

IfrSession::~IfrSession() { Close(); }

// Emptying the vector makes a second call do nothing, so the destructor may follow an explicit
// Close.
void IfrSession::Close() {
  for (FORMSET_ENTRY &entry : entries_) {
    FreePoolAndClear(&entry.Package);
  }
  entries_.clear();
}

EFI_HII_HANDLE IfrSession::Install(const std::vector<uint8_t> &list) {
  if (gHiiDatabase == nullptr && EFI_ERROR(LocateHiiProtocols())) {
    return nullptr;
  }
  EFI_HII_HANDLE handle = nullptr;
  // 24 bytes are the list header plus the end package, the least a complete list can have.
  if (list.size() < 24 ||
      EFI_ERROR(gHiiDatabase->NewPackageList(
          gHiiDatabase, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(list.data()), nullptr, &handle))) {
    return nullptr;
  }
  return handle;
}

// The entry gets its own pool copy because it is kept after the caller's vector may be gone. It is
// stored even when parsing fails, so that Close still frees the copy.
EFI_STATUS IfrSession::Parse(EFI_HII_HANDLE handle, const std::vector<uint8_t> &forms) {
  FORMSET_ENTRY entry{};
  entry.Package = static_cast<UINT8 *>(AllocateCopyPool(forms.size(), forms.data()));
  if (entry.Package == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  entry.HiiHandle = static_cast<UINT64>(reinterpret_cast<UINTN>(handle));
  // The size is tested first so that the header can be read, then the declared length is held
  // against the real one before the parser sees the package.
  EFI_STATUS status = forms.size() < 4 || IfrPackageLength(forms.data()) > forms.size() ? EFI_VOLUME_CORRUPTED
                                                                                        : ParseFormset(&entry);
  entries_.push_back(entry);
  return status;
}

// Turns what the Parse calls left in the builders into the session tables, so it belongs after the
// last Parse. The tables of an earlier merge are freed first.
EFI_STATUS IfrSession::Merge() {
  FreePoolAndClear(&gPageTable);
  FreePoolAndClear(&gVariableTable);
  FreePoolAndClear(&gPageIdTable);
  FreePoolAndClear(&gControlData);
  PAGE_INFO bare{};
  // Without a complete root page in its builder, a zeroed PAGE_INFO stands in as the root.
  const VOID *root = gRootPageBuilder.Used >= sizeof(PAGE_INFO) ? static_cast<const VOID *>(gRootPageBuilder.Data) : &bare;
  UINTN rootSize = gRootPageBuilder.Used >= sizeof(PAGE_INFO) ? gRootPageBuilder.Used : sizeof(bare);
  VOID *table = nullptr;
  UINTN size = 0;
  EFI_STATUS status = EFI_SUCCESS;
  if (TableBuilderCount(&gPageBuilder) == 0) {
    // No page was parsed: a table of the root page alone.
    OFFSET_TABLE header{1};
    // The layout is a count of 1 at offset 0, the offset of the root page at 4, and the page
    // itself at 8.
    std::vector<uint8_t> bytes(8 + rootSize);
    std::memcpy(bytes.data(), &header, 4);
    uint32_t offset = 8;
    std::memcpy(bytes.data() + 4, &offset, 4);
    std::memcpy(bytes.data() + 8, root, rootSize);
    table = AllocateCopyPool(bytes.size(), bytes.data());
    size = bytes.size();
    FreeTableBuilder(&gPageBuilder);
    InitTableBuilder(&gPageBuilder, TableBuilderPages);
  } else {
    status = MergeTableBuilder(&gPageBuilder, root, rootSize, &table, &size);
  }
  if (EFI_ERROR(status) || table == nullptr) {
    return EFI_ERROR(status) ? status : EFI_OUT_OF_RESOURCES;
  }
  gPageTable = table;
  gPageTableSize = size;
  // Both names refer to one allocation, so it must be freed through one of them alone.
  gSetupData = table;
  gSetupDataSize = size;
  FreeGrowableBuffer(&gRootPageBuilder);
  status = MergeTableBuilder(&gVariableBuilder, nullptr, 0, &gVariableTable, &gVariableTableSize);
  if (!EFI_ERROR(status) && TableBuilderCount(&gPageIdBuilder) != 0) {
    status = MergeTableBuilder(&gPageIdBuilder, nullptr, 0, &gPageIdTable, &gPageIdTableSize);
  }
  gControlData = gControlDataBuilder.Data;
  gControlDataSize = gControlDataBuilder.Used;
  // gControlData now owns the block. Clearing the builder keeps it from appending to, or freeing,
  // the same memory.
  gControlDataBuilder.Data = nullptr;
  gControlDataBuilder.Used = 0;
  gControlDataBuilder.Capacity = 0;
  if (EFI_ERROR(status)) {
    return status;
  }
  // Values are read and written through the variable cache, built over the merged table as a
  // session builds it.
  FreeVariableCache(&gVariableCache, GetVariableCacheCount(gVariableCache));
  if (GetVariableCount() != 0) {
    EFI_STATUS cacheStatus = LoadVariableCache(&gVariableCache, nullptr);
    // Running out of resources does not end the merge, since the loop below fills the entries left
    // without data.
    if (EFI_ERROR(cacheStatus) && cacheStatus != EFI_OUT_OF_RESOURCES) {
      return cacheStatus;
    }
    // A tool's session runs without the drivers that own the stores: a store nobody answers
    // reads as zeros of its declared size, so that its questions and conditions evaluate.
    UINTN count = GetVariableCacheCount(gVariableCache);
    for (UINT32 index = 0; index < count; index++) {
      VARIABLE_INFO *record = GetVariableRecord(index);
      if (gVariableCache[index].Data == nullptr && record != nullptr) {
        // A declared size of zero still gets one byte, so the entry has a real data pointer.
        UINTN size = record->Size != 0 ? record->Size : 1;
        gVariableCache[index].Data = AllocateZeroPool(size);
        gVariableCache[index].Size = gVariableCache[index].Data != nullptr ? size : 0;
      }
    }
  }
  return EFI_SUCCESS;
}

size_t CountOpcodes(const std::vector<uint8_t> &forms) {
  if (forms.size() < 4 || EFI_ERROR(CheckFormsPackage(forms.data(), forms.size(), nullptr))) {
    return 0;
  }
  size_t count = 0;
  size_t length = IfrPackageLength(forms.data());
  size_t depth = 0;
  // Each opcode carries its length in the low 7 bits of its second byte and a scope flag in the
  // top bit: 0xA7 is 39 bytes long and opens a scope. An END opcode closes one.
  for (size_t at = 4; at + 2 <= length;) {
    const uint8_t *op = forms.data() + at;
    count++;
    if (op[0] == EFI_IFR_END_OP) {
      depth--;
    } else if ((op[1] & 0x80) != 0) {
      depth++;
    }
    at += op[1] & 0x7F;
    // Back at depth zero the outermost scope has closed, so bytes behind it are not counted.
    if (depth == 0) {
      break;
    }
  }
  return count;
}

}  // namespace tools::ifr
