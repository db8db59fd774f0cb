// Fuzz target of the emulated board's disk parsers: partition tables (MBR and GPT) and FAT
// volumes (boot sector, FAT chains, directories and long names), read through the file
// protocol and changed through it (create, write, truncate, rename, delete).
// fuzz-deps: fw_host_storage
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz/FuzzPool.h"
#include "host/core/HostCore.h"
#include "host/storage/Disk.h"
#include "host/storage/FatVolume.h"
#include "host/storage/FileProtocol.h"
#include "host/storage/Partitions.h"

namespace {

constexpr UINT64 kRead = EFI_FILE_MODE_READ;
constexpr UINT64 kCreate = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE;

void Walk(EFI_FILE_PROTOCOL *dir, int depth) {
  std::vector<uint8_t> buffer(1024);
  for (int entries = 0; entries < 64; entries++) {
    UINTN size = buffer.size();
    EFI_STATUS status = dir->Read(dir, &size, buffer.data());
    if (status == EFI_BUFFER_TOO_SMALL && size <= 4096) {
      buffer.resize(size);
      continue;
    }
    if (EFI_ERROR(status) || size == 0) {
      return;
    }
    EFI_FILE_INFO *info = reinterpret_cast<EFI_FILE_INFO *>(buffer.data());
    std::u16string name(info->FileName);
    if (name == u"." || name == u"..") {
      continue;
    }
    EFI_FILE_PROTOCOL *child = nullptr;
    if (EFI_ERROR(dir->Open(dir, &child, name.data(), kRead, 0))) {
      continue;
    }
    if ((info->Attribute & EFI_FILE_DIRECTORY) != 0) {
      if (depth < 4) {
        Walk(child, depth + 1);
      }
    } else {
      std::vector<uint8_t> data(65536);
      UINTN count = data.size();
      (void)child->Read(child, &count, data.data());  // Damaged files answer an error.
      UINTN infoSize = 0;
      (void)child->GetInfo(child, &gEfiFileInfoGuid, &infoSize, nullptr);
    }
    (void)child->Close(child);
  }
}

void Change(EFI_FILE_PROTOCOL *root) {
  EFI_FILE_PROTOCOL *file = nullptr;
  std::u16string name = u"\\Fuzz Long Name.txt";
  if (EFI_ERROR(root->Open(root, &file, name.data(), kCreate, 0))) {
    return;
  }
  std::vector<uint8_t> data(3000, 0x5A);
  UINTN size = data.size();
  (void)file->Write(file, &size, data.data());  // A full or damaged volume writes less.
  std::vector<uint8_t> info(512);
  UINTN infoSize = info.size();
  if (!EFI_ERROR(file->GetInfo(file, &gEfiFileInfoGuid, &infoSize, info.data()))) {
    reinterpret_cast<EFI_FILE_INFO *>(info.data())->FileSize = 100;
    (void)file->SetInfo(file, &gEfiFileInfoGuid, infoSize, info.data());
  }
  (void)file->Delete(file);
  EFI_FILE_PROTOCOL *dir = nullptr;
  std::u16string folder = u"NEWDIR";
  if (!EFI_ERROR(root->Open(root, &dir, folder.data(), kCreate, EFI_FILE_DIRECTORY))) {
    (void)dir->Delete(dir);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  host::BootCore();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 20)) {
    return 0;
  }
  std::shared_ptr<host::storage::Disk> disk = host::storage::MakeMemoryDisk(size);
  if (size > 0) {
    (void)disk->Write(0, data, size);  // In range: the disk is as large as the input.
  }
  std::vector<host::storage::PartitionEntry> partitions;
  (void)host::storage::ReadPartitionTable(*disk, 512, partitions);

  std::unique_ptr<host::storage::Volume> volume;
  if (!EFI_ERROR(host::storage::OpenFatVolume(disk, volume))) {
    host::storage::FileSystem fs(std::move(volume));
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *sfs = fs.Protocol();
    EFI_FILE_PROTOCOL *root = nullptr;
    if (!EFI_ERROR(sfs->OpenVolume(sfs, &root))) {
      Walk(root, 0);
      Change(root);
      UINTN infoSize = 0;
      (void)root->GetInfo(root, &gEfiFileSystemInfoGuid, &infoSize, nullptr);
      (void)root->Close(root);
    }
  }

  // Every handle was closed and nothing was written out of bounds.
  fuzz::CheckPoolAndReset();
  return 0;
}
