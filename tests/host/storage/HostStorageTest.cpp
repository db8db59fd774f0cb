// Drives of the emulated board as firmware code finds them: handles located by protocol,
// device paths that tell USB drives from SATA and NVMe ones, block I/O range checks,
// partitions as child handles with their file systems, and drives removed under open files.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "host/storage/HostStorage.h"
#include "host/storage/Partitions.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/BlockIo.h"
#include "platform/Protocol/DevicePath.h"
#include "platform/Protocol/DiskIo.h"
#include "tests/host/storage/StorageTestSupport.h"

namespace {

using namespace storage_test;

// One sector in bytes. The 64-bit type keeps products such as 2048 * kBlock (1,048,576, or 1 MiB)
// in 64 bits when image offsets are worked out.
constexpr uint64_t kBlock = 512;

// Looks a protocol up on one handle and turns any error into null, so a test can also use it to
// show that a handle lacks a protocol. Check the result before use where absence is possible.
template <typename T>
T *Protocol(EFI_HANDLE handle, EFI_GUID &guid) {
  VOID *interface = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(handle, &guid, &interface))) {
    return nullptr;
  }
  return static_cast<T *>(interface);
}

// A failed lookup, including one that finds no handle, gives an empty vector, which lets tests
// check for removed drives with empty().
std::vector<EFI_HANDLE> HandlesWith(EFI_GUID &guid) {
  UINTN count = 0;
  EFI_HANDLE *buffer = nullptr;
  std::vector<EFI_HANDLE> out;
  if (!EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &guid, nullptr, &count, &buffer))) {
    // The handles are copied out before the pool buffer is freed, because LocateHandleBuffer
    // leaves its buffer for the caller to release.
    out.assign(buffer, buffer + count);
    FreePool(buffer);
  }
  return out;
}

// A copy of one device path node that does not depend on the drive staying attached. The bytes
// include the four-byte header, so bytes[4] is the first byte of the node's own data.
struct NodeView {
  UINT8 type;
  UINT8 subType;
  std::vector<UINT8> bytes;
};

// Collects the nodes in path order, with the end node as the last element, so expected sizes count
// it: ACPI, PCI, USB and end make four. A handle without a device path gives an empty vector.
std::vector<NodeView> Nodes(EFI_HANDLE handle) {
  std::vector<NodeView> nodes;
  auto *node = Protocol<EFI_DEVICE_PATH_PROTOCOL>(handle, gEfiDevicePathProtocolGuid);
  // The guard stops a path without an end node after 32 nodes instead of letting the walk run on
  // through memory.
  for (int guard = 0; node != nullptr && guard < 32; guard++) {
    // The length is stored as two bytes, low byte first, and counts the header: 0x0C, 0x00 means
    // 12 bytes in total.
    UINTN length = node->Length[0] | (node->Length[1] << 8);
    const UINT8 *bytes = reinterpret_cast<const UINT8 *>(node);
    nodes.push_back({node->Type, node->SubType, std::vector<UINT8>(bytes, bytes + length)});
    // The check comes after the push so that the end node is kept. A length below 4 cannot even
    // cover the header, and a length of 0 would leave the walk on the same node.
    if (node->Type == END_DEVICE_PATH_TYPE || length < 4) {
      break;
    }
    node = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(const_cast<UINT8 *>(bytes + length));
  }
  return nodes;
}

// How the USB file-system helpers tell a USB drive: walk the nodes until the end or a
// messaging node that is not USB; a USB node marks the drive, a CD-ROM node unmarks it.
bool LooksLikeUsbDrive(EFI_HANDLE handle) {
  bool usb = false;
  for (const NodeView &node : Nodes(handle)) {
    if (node.type == END_DEVICE_PATH_TYPE) {
      break;
    }
    // This test must come after the end check and before the USB one: a SATA or NVMe node ends the
    // walk with whatever has been found so far, which is false if no USB node came first.
    if (node.type == MESSAGING_DEVICE_PATH && node.subType != MSG_USB_DP) {
      break;
    }
    if (node.type == MESSAGING_DEVICE_PATH && node.subType == MSG_USB_DP) {
      usb = true;
    }
    // Other media nodes, such as the hard-drive node of a partition, fall through here, so a
    // partition on a USB drive still counts as USB.
    if (node.type == MEDIA_DEVICE_PATH && node.subType == MEDIA_CDROM_DP) {
      usb = false;
      break;
    }
  }
  return usb;
}

// Builds an unpartitioned FAT image with mkfs.fat and copies one file into it with mcopy, so both
// tools must be installed on the host. The size is in KiB: 2048 gives 2 MiB, or 4096 sectors. The
// hello.txt on the host is just the source for the copy, so a later call in the same folder can
// reuse that name.
std::string MakeFat(const fs::path &folder, const std::string &name, int sizeKiB, const std::string &content) {
  std::string image = (folder / name).string();
  EXPECT_EQ(RunCommand("mkfs.fat -C -n " + name.substr(0, 8) + " '" + image + "' " + std::to_string(sizeKiB)), 0);
  WriteHostFile(folder / "hello.txt", content);
  EXPECT_EQ(RunCommand("MTOOLS_SKIP_CHECK=1 mcopy -i '" + image + "' '" + (folder / "hello.txt").string() +
                       "' ::/HELLO.TXT"),
            0);
  return image;
}

// Stores the value low byte first whatever the host's byte order, as MBR and GPT fields require. A
// write that would not fit in the vector is dropped without a failure.
void Put32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
  uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                      static_cast<uint8_t>(v >> 24)};
  if (at + 4 <= b.size()) {
    std::copy(bytes, bytes + 4, b.begin() + static_cast<std::ptrdiff_t>(at));
  }
}
// The low half goes first, so the eight bytes are little-endian as a whole. Each half has its own
// bounds check in Put32.
void Put64(std::vector<uint8_t> &b, size_t at, uint64_t v) {
  Put32(b, at, static_cast<uint32_t>(v));
  Put32(b, at + 4, static_cast<uint32_t>(v >> 32));
}

// A disk with an MBR and one FAT partition at LBA 2048.
std::string MakeMbrDisk(const fs::path &folder, const std::string &fatImage) {
  std::string fat = ReadHostFile(fatImage);
  // The layout is 1 MiB in front of the partition, the FAT image, and 1024 spare sectors behind
  // it. The spare sectors keep the end of the partition apart from the end of the disk, so the two
  // limits can be tested separately.
  std::vector<uint8_t> disk(2048 * kBlock + fat.size() + 1024 * kBlock, 0);
  std::copy(fat.begin(), fat.end(), disk.begin() + 2048 * kBlock);
  // The disk signature lands as CD AB 34 12, which is why the device path test expects 0xCD in
  // Signature[0].
  Put32(disk, 440, 0x1234ABCD);
  // The first partition entry starts at byte 446, and its type is at offset 4. The boot flag at
  // offset 0 stays zero, which is a valid value for a partition that is not active.
  disk[446 + 4] = 0x0C;
  // Start and length are both counted in sectors. A 4096 KiB image gives a start of 2048 and a
  // length of 8192.
  Put32(disk, 446 + 8, 2048);
  Put32(disk, 446 + 12, static_cast<uint32_t>(fat.size() / kBlock));
  // These two bytes at the end of the sector mark it as a boot record; without them the table
  // above would not count as an MBR.
  disk[510] = 0x55;
  disk[511] = 0xAA;
  std::string path = (folder / "mbr.img").string();
  WriteHostFile(path, std::string(disk.begin(), disk.end()));
  return path;
}

// Written to the entry and compared with the device path signature byte for byte, so no GUID field
// is swapped on the way. The bytes all differ, which would expose a shifted or reordered copy.
const uint8_t kPartitionGuid[16] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                                    0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0, 0x01};

// A disk with a protective MBR, a GPT header and one FAT partition at LBA 2048.
std::string MakeGptDisk(const fs::path &folder, const std::string &fatImage, bool breakCrc = false) {
  std::string fat = ReadHostFile(fatImage);
  uint64_t fatBlocks = fat.size() / kBlock;
  // A 4096 KiB image gives 2048 + 8192 + 2048 = 12288 blocks. The tail leaves the partition's last
  // block, 10239, well below the last usable block written further down, 12254.
  uint64_t blocks = 2048 + fatBlocks + 2048;
  std::vector<uint8_t> disk(blocks * kBlock, 0);
  std::copy(fat.begin(), fat.end(), disk.begin() + 2048 * kBlock);
  // The protective entry starts at LBA 1 and covers the rest of the disk, so software that knows
  // only MBR sees the space as taken.
  disk[446 + 4] = 0xEE;
  Put32(disk, 446 + 8, 1);
  Put32(disk, 446 + 12, static_cast<uint32_t>(blocks - 1));
  disk[510] = 0x55;
  disk[511] = 0xAA;
  // Entry array at LBA 2: 128 entries of 128 bytes.
  size_t entries = 2 * kBlock;
  const uint8_t basicData[16] = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                                 0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};
  // A non-zero type GUID marks the entry as used; the other 127 entries stay all zero and count as
  // unused.
  std::memcpy(&disk[entries], basicData, 16);
  std::memcpy(&disk[entries + 16], kPartitionGuid, 16);
  Put64(disk, entries + 32, 2048);
  // GPT stores the last block itself, not a count, hence the minus one: 2048 + 8192 - 1 = 10239.
  Put64(disk, entries + 40, 2048 + fatBlocks - 1);
  // Has to follow the writes to the entry, since it covers the whole array of 16384 bytes. That is
  // 32 sectors, LBA 2 to 33, so the first usable block given in the header is 34.
  uint32_t arrayCrc = host::storage::Crc32(&disk[entries], 128 * 128);
  size_t header = kBlock;
  std::memcpy(&disk[header], "EFI PART", 8);
  Put32(disk, header + 8, 0x00010000);
  Put32(disk, header + 12, 92);
  Put64(disk, header + 24, 1);
  // Names the last block as the place of the backup header. That block stays zero here, so the
  // image holds no second copy of the table.
  Put64(disk, header + 32, blocks - 1);
  Put64(disk, header + 40, 34);
  Put64(disk, header + 48, blocks - 34);
  Put64(disk, header + 72, 2);
  Put32(disk, header + 80, 128);
  Put32(disk, header + 84, 128);
  Put32(disk, header + 88, arrayCrc);
  // Must be the last header field written. The checksum covers the 92 header bytes with its own
  // field still zero, as GPT defines it, and any later change to them would invalidate it.
  // breakCrc flips one bit of the finished value, leaving the rest of the table intact.
  Put32(disk, header + 16, host::storage::Crc32(&disk[header], 92) ^ (breakCrc ? 1u : 0u));
  std::string path = (folder / "gpt.img").string();
  WriteHostFile(path, std::string(disk.begin(), disk.end()));
  return path;
}

// Goes through OpenVolume, open, read and close as firmware code would. A file that cannot be
// opened gives an empty string, so the caller's comparison with the expected content is what
// fails.
std::string ReadThroughFs(EFI_HANDLE handle, const std::u16string &path) {
  auto *sfs = Protocol<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL>(handle, gEfiSimpleFileSystemProtocolGuid);
  // EXPECT with an explicit return is used because the fatal ASSERT macros work only in functions
  // that return void.
  EXPECT_NE(sfs, nullptr);
  if (sfs == nullptr) {
    return "";
  }
  EFI_FILE_PROTOCOL *root = nullptr;
  EXPECT_EQ(sfs->OpenVolume(sfs, &root), EFI_SUCCESS);
  EFI_FILE_PROTOCOL *file = nullptr;
  std::string data;
  if (OpenPath(root, path, kRead, &file) == EFI_SUCCESS) {
    data = ReadAll(file);
    EXPECT_EQ(file->Close(file), EFI_SUCCESS);
  }
  EXPECT_EQ(root->Close(root), EFI_SUCCESS);
  return data;
}

TEST(HostStorage, UsbFolderDriveIsFoundByProtocolAndServesTheFolder) {
  ScratchFolder folder;
  WriteHostFile(folder.Path() / "ON-STICK.TXT", "from the host");
  EFI_HANDLE drive = host::AttachUsbFolder(folder.Path().string(), u"NOVU");
  ASSERT_NE(drive, nullptr);
  std::vector<EFI_HANDLE> handles = HandlesWith(gEfiSimpleFileSystemProtocolGuid);
  // The exact count also depends on no drive being left attached by an earlier test.
  ASSERT_EQ(handles.size(), 1u);
  EXPECT_EQ(handles[0], drive);

  std::vector<NodeView> nodes = Nodes(drive);
  ASSERT_EQ(nodes.size(), 4u);
  EXPECT_EQ(nodes[0].type, ACPI_DEVICE_PATH);
  EXPECT_EQ(nodes[1].type, HARDWARE_DEVICE_PATH);
  // A PCI node holds the function in byte 4 and the device in byte 5.
  EXPECT_EQ(nodes[1].bytes[5], 0x14);  // Pci(0x14,0x0): the USB controller.
  EXPECT_EQ(nodes[2].type, MESSAGING_DEVICE_PATH);
  EXPECT_EQ(nodes[2].subType, MSG_USB_DP);
  EXPECT_EQ(nodes[3].type, END_DEVICE_PATH_TYPE);
  EXPECT_TRUE(LooksLikeUsbDrive(drive));
  // The host file is named in upper case and asked for in lower case, so this also checks that
  // lookup ignores case, as on FAT.
  EXPECT_EQ(ReadThroughFs(drive, u"\\on-stick.txt"), "from the host");

  // A second stick takes the next port.
  ScratchFolder other;
  EFI_HANDLE second = host::AttachUsbFolder(other.Path().string());
  ASSERT_NE(second, nullptr);
  // Byte 4 of the USB node is the port on the parent. Without distinct ports the two sticks would
  // have identical device paths.
  EXPECT_EQ(Nodes(second)[2].bytes[4], Nodes(drive)[2].bytes[4] + 1);

  EXPECT_EQ(host::DetachStorage(drive), EFI_SUCCESS);
  // Detaching a handle a second time must be reported as not found, and the other stick must stay
  // attached.
  EXPECT_EQ(host::DetachStorage(drive), EFI_NOT_FOUND);
  EXPECT_EQ(HandlesWith(gEfiSimpleFileSystemProtocolGuid), std::vector<EFI_HANDLE>{second});
  EXPECT_EQ(host::AttachUsbFolder((folder.Path() / "missing").string()), nullptr);
}

TEST(HostStorage, UsbSataAndNvmeDrivesAreToldApartByTheirDevicePaths) {
  ScratchFolder folder;
  std::string stick = MakeFat(folder.Path(), "STICK", 2048, "usb");
  std::string partitioned = MakeFat(folder.Path(), "SATAPART", 4096, "sata");
  std::string sataDisk = MakeMbrDisk(folder.Path(), partitioned);
  // The NVMe drive gets its own copy of the image, so the two drives do not share a backing file.
  fs::copy_file(sataDisk, folder.Path() / "nvme.img");

  EFI_HANDLE usb = host::AttachUsbImage(stick);
  EFI_HANDLE sata = host::AttachSataImage(sataDisk, {.port = 2});
  EFI_HANDLE nvme = host::AttachNvmeImage((folder.Path() / "nvme.img").string());
  ASSERT_NE(usb, nullptr);
  ASSERT_NE(sata, nullptr);
  ASSERT_NE(nvme, nullptr);

  // A stick formatted without a table carries its file system on the drive handle itself.
  EXPECT_TRUE(host::StoragePartitionHandles(usb).empty());
  EXPECT_TRUE(LooksLikeUsbDrive(usb));
  EXPECT_EQ(ReadThroughFs(usb, u"HELLO.TXT"), "usb");
  EXPECT_TRUE(Protocol<EFI_BLOCK_IO_PROTOCOL>(usb, gEfiBlockIoProtocolGuid)->Media->RemovableMedia);

  std::vector<EFI_HANDLE> sataParts = host::StoragePartitionHandles(sata);
  ASSERT_EQ(sataParts.size(), 1u);
  std::vector<NodeView> nodes = Nodes(sataParts[0]);
  // A partition's path is its drive's path with a hard-drive node put in before the end: ACPI,
  // PCI, SATA, hard drive, end.
  ASSERT_EQ(nodes.size(), 5u);
  EXPECT_EQ(nodes[1].bytes[5], 0x11);
  EXPECT_EQ(nodes[2].subType, MSG_SATA_DP);
  SATA_DEVICE_PATH sataNode;
  // Copied into a local structure because the byte vector is no object of that type.
  std::memcpy(&sataNode, nodes[2].bytes.data(), sizeof(sataNode));
  EXPECT_EQ(sataNode.HBAPortNumber, 2);
  // 0xFFFF is the value UEFI defines for a device connected directly, without a port multiplier.
  EXPECT_EQ(sataNode.PortMultiplierPortNumber, 0xFFFF);
  ASSERT_EQ(nodes[3].subType, MEDIA_HARDDRIVE_DP);
  HARDDRIVE_DEVICE_PATH hd;
  std::memcpy(&hd, nodes[3].bytes.data(), sizeof(hd));
  EXPECT_EQ(hd.PartitionNumber, 1u);
  EXPECT_EQ(hd.PartitionStart, 2048u);
  EXPECT_EQ(hd.PartitionSize, 4096u * 1024 / kBlock);
  EXPECT_EQ(hd.MBRType, MBR_TYPE_PCAT);
  EXPECT_EQ(hd.SignatureType, SIGNATURE_TYPE_MBR);
  EXPECT_EQ(hd.Signature[0], 0xCD);
  EXPECT_FALSE(LooksLikeUsbDrive(sataParts[0]));
  EXPECT_EQ(ReadThroughFs(sataParts[0], u"HELLO.TXT"), "sata");
  // On a partitioned disk the file system belongs to the child handle alone; one on the drive
  // handle as well would show the same volume twice.
  EXPECT_EQ(Protocol<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL>(sata, gEfiSimpleFileSystemProtocolGuid), nullptr);
  auto *partBlocks = Protocol<EFI_BLOCK_IO_PROTOCOL>(sataParts[0], gEfiBlockIoProtocolGuid);
  EXPECT_TRUE(partBlocks->Media->LogicalPartition);
  EXPECT_FALSE(partBlocks->Media->RemovableMedia);

  std::vector<EFI_HANDLE> nvmeParts = host::StoragePartitionHandles(nvme);
  ASSERT_EQ(nvmeParts.size(), 1u);
  bool hasNvmeNode = false;
  // Searches the whole path instead of a fixed index, so the check holds whatever nodes precede
  // the namespace node.
  for (const NodeView &node : Nodes(nvmeParts[0])) {
    hasNvmeNode = hasNvmeNode || (node.type == MESSAGING_DEVICE_PATH && node.subType == MSG_NVME_NAMESPACE_DP);
  }
  EXPECT_TRUE(hasNvmeNode);
  EXPECT_FALSE(LooksLikeUsbDrive(nvmeParts[0]));

  // Three file systems in all: the stick and the two partitions.
  EXPECT_EQ(HandlesWith(gEfiSimpleFileSystemProtocolGuid).size(), 3u);
}

TEST(HostStorage, GptPartitionIsAChildWithItsGuidAndADamagedTableGivesNone) {
  ScratchFolder folder;
  std::string fat = MakeFat(folder.Path(), "GPTPART", 4096, "gpt");
  EFI_HANDLE good = host::AttachUsbImage(MakeGptDisk(folder.Path(), fat));
  ASSERT_NE(good, nullptr);
  std::vector<EFI_HANDLE> parts = host::StoragePartitionHandles(good);
  ASSERT_EQ(parts.size(), 1u);
  std::vector<NodeView> nodes = Nodes(parts[0]);
  ASSERT_EQ(nodes.size(), 5u);
  HARDDRIVE_DEVICE_PATH hd;
  std::memcpy(&hd, nodes[3].bytes.data(), sizeof(hd));
  EXPECT_EQ(hd.MBRType, MBR_TYPE_EFI_PARTITION_TABLE_HEADER);
  EXPECT_EQ(hd.SignatureType, SIGNATURE_TYPE_GUID);
  EXPECT_EQ(std::memcmp(hd.Signature, kPartitionGuid, 16), 0);
  EXPECT_TRUE(LooksLikeUsbDrive(parts[0]));
  EXPECT_EQ(ReadThroughFs(parts[0], u"hello.txt"), "gpt");
  // Detached before the damaged disk is attached, so that the final check for no file systems can
  // be about the damaged disk alone.
  EXPECT_EQ(host::DetachStorage(good), EFI_SUCCESS);

  // MakeGptDisk uses a fixed file name, so the old image is removed and the damaged one starts as
  // a new file.
  fs::remove(folder.Path() / "gpt.img");
  EFI_HANDLE damaged = host::AttachUsbImage(MakeGptDisk(folder.Path(), fat, true));
  ASSERT_NE(damaged, nullptr);  // The disk is still there as blocks.
  EXPECT_TRUE(host::StoragePartitionHandles(damaged).empty());
  EXPECT_TRUE(HandlesWith(gEfiSimpleFileSystemProtocolGuid).empty());
}

TEST(HostStorage, BlockAndDiskIoRefuseTransfersOutsideTheMedium) {
  ScratchFolder folder;
  std::string fat = MakeFat(folder.Path(), "PART", 1024, "x");
  EFI_HANDLE drive = host::AttachSataImage(MakeMbrDisk(folder.Path(), fat), {.ioAlign = 16});
  ASSERT_NE(drive, nullptr);
  auto *blocks = Protocol<EFI_BLOCK_IO_PROTOCOL>(drive, gEfiBlockIoProtocolGuid);
  ASSERT_NE(blocks, nullptr);
  const EFI_BLOCK_IO_MEDIA &media = *blocks->Media;
  EXPECT_EQ(media.BlockSize, kBlock);
  // The 1024 KiB image is 2048 sectors, so the disk has 2048 + 2048 + 1024 = 5120 blocks and the
  // last is 5119.
  EXPECT_EQ(media.LastBlock, 2048u + 2048u + 1024u - 1);
  // The alignment matches the ioAlign of 16 asked for above, so buffer + 1 is misaligned for
  // certain. Four blocks are enough for the longest request in the table.
  alignas(16) UINT8 buffer[4 * kBlock];
  UINT32 id = media.MediaId;
  // Each refused case breaks one rule and keeps the other arguments valid, so the status points to
  // that rule. The run past the end covers blocks 5118 to 5120, one too many. The huge LBA catches
  // a check that adds first: ~0 plus one block wraps to 0 and would look in range.
  struct Case {
    const char *what;
    UINT32 mediaId;
    EFI_LBA lba;
    UINTN size;
    UINT8 *buffer;
    EFI_STATUS expected;
  } cases[] = {
      {"first block", id, 0, kBlock, buffer, EFI_SUCCESS},
      {"last block", id, media.LastBlock, kBlock, buffer, EFI_SUCCESS},
      {"lba past the end", id, media.LastBlock + 1, kBlock, buffer, EFI_INVALID_PARAMETER},
      {"run past the end", id, media.LastBlock - 1, 3 * kBlock, buffer, EFI_INVALID_PARAMETER},
      {"huge lba", id, ~0ULL, kBlock, buffer, EFI_INVALID_PARAMETER},
      {"partial block", id, 0, kBlock + 1, buffer, EFI_BAD_BUFFER_SIZE},
      {"old media id", id + 1, 0, kBlock, buffer, EFI_MEDIA_CHANGED},
      {"misaligned buffer", id, 0, kBlock, buffer + 1, EFI_INVALID_PARAMETER},
      {"null buffer", id, 0, kBlock, nullptr, EFI_INVALID_PARAMETER},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(blocks->ReadBlocks(blocks, c.mediaId, c.lba, c.size, c.buffer), c.expected) << c.what;
    // Runs right after the read with the same arguments, so a successful write puts back the bytes
    // just read. The image stays unchanged for the partition checks below.
    EXPECT_EQ(blocks->WriteBlocks(blocks, c.mediaId, c.lba, c.size, c.buffer), c.expected) << c.what;
  }
  EXPECT_EQ(blocks->FlushBlocks(blocks), EFI_SUCCESS);

  // The partition's blocks start at its first sector and end at its last.
  std::vector<EFI_HANDLE> parts = host::StoragePartitionHandles(drive);
  ASSERT_EQ(parts.size(), 1u);
  auto *partBlocks = Protocol<EFI_BLOCK_IO_PROTOCOL>(parts[0], gEfiBlockIoProtocolGuid);
  EXPECT_EQ(partBlocks->Media->LastBlock, 1024u * 1024 / kBlock - 1);
  // Uses the media id taken from the whole drive, so the partition has to accept the same id as
  // its parent.
  ASSERT_EQ(partBlocks->ReadBlocks(partBlocks, id, 0, kBlock, buffer), EFI_SUCCESS);
  EXPECT_EQ(std::memcmp(buffer, ReadHostFile(fat).data(), kBlock), 0);
  // Block 2048 of the partition is block 4096 of the disk, which exists in the spare tail. The
  // refusal therefore has to come from the partition's own limit.
  EXPECT_EQ(partBlocks->ReadBlocks(partBlocks, id, partBlocks->Media->LastBlock + 1, kBlock, buffer),
            EFI_INVALID_PARAMETER);

  auto *disk = Protocol<EFI_DISK_IO_PROTOCOL>(parts[0], gEfiDiskIoProtocolGuid);
  ASSERT_NE(disk, nullptr);
  UINT64 size = (partBlocks->Media->LastBlock + 1) * kBlock;
  // Disk I/O counts in bytes and needs no block alignment. The partition is 1,048,576 bytes long,
  // so three bytes from size - 3 end exactly at its end and a fourth would pass it.
  EXPECT_EQ(disk->ReadDisk(disk, id, size - 3, 3, buffer), EFI_SUCCESS);
  EXPECT_EQ(disk->ReadDisk(disk, id, size - 3, 4, buffer), EFI_INVALID_PARAMETER);
  // The offset plus two wraps round to 1, so a bounds check on the plain sum would let this
  // through.
  EXPECT_EQ(disk->ReadDisk(disk, id, ~0ULL, 2, buffer), EFI_INVALID_PARAMETER);
  EXPECT_EQ(disk->WriteDisk(disk, id + 1, 0, 2, buffer), EFI_MEDIA_CHANGED);
  ASSERT_EQ(disk->ReadDisk(disk, id, 3, 8, buffer), EFI_SUCCESS);  // The OEM name of the boot sector.
  EXPECT_EQ(std::memcmp(buffer, "mkfs.fat", 8), 0);
}

TEST(HostStorage, ReadOnlyImageRefusesWrites) {
  ScratchFolder folder;
  std::string stick = MakeFat(folder.Path(), "RO", 1024, "ro");
  EFI_HANDLE drive = host::AttachUsbImage(stick, {.readOnly = true});
  ASSERT_NE(drive, nullptr);
  auto *blocks = Protocol<EFI_BLOCK_IO_PROTOCOL>(drive, gEfiBlockIoProtocolGuid);
  UINT8 buffer[kBlock] = {};
  EXPECT_TRUE(blocks->Media->ReadOnly);
  // The media id, range and size are all valid, which leaves write protection as the reason for
  // the refusal.
  EXPECT_EQ(blocks->WriteBlocks(blocks, blocks->Media->MediaId, 0, kBlock, buffer), EFI_WRITE_PROTECTED);
  auto *sfs = Protocol<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL>(drive, gEfiSimpleFileSystemProtocolGuid);
  EFI_FILE_PROTOCOL *root = nullptr;
  ASSERT_EQ(sfs->OpenVolume(sfs, &root), EFI_SUCCESS);
  EFI_FILE_PROTOCOL *file = nullptr;
  // The volume itself still opens on a read-only drive; the refusal comes when the open call asks
  // for the file to be created.
  EXPECT_EQ(OpenPath(root, u"NEW.TXT", kCreate, &file), EFI_WRITE_PROTECTED);
  EXPECT_EQ(root->Close(root), EFI_SUCCESS);
}

TEST(HostStorage, FilesOpenOnARemovedDriveAnswerNoMedia) {
  ScratchFolder folder;
  std::string stick = MakeFat(folder.Path(), "GONE", 1024, "gone");
  EFI_HANDLE drive = host::AttachUsbImage(stick);
  auto *sfs = Protocol<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL>(drive, gEfiSimpleFileSystemProtocolGuid);
  ASSERT_NE(sfs, nullptr);
  EFI_FILE_PROTOCOL *root = nullptr;
  ASSERT_EQ(sfs->OpenVolume(sfs, &root), EFI_SUCCESS);
  EFI_FILE_PROTOCOL *file = nullptr;
  // Both the root and the file are open before the drive goes away, so the calls below run on
  // objects that were valid when they were handed out.
  ASSERT_EQ(OpenPath(root, u"HELLO.TXT", kRead, &file), EFI_SUCCESS);
  EXPECT_EQ(host::DetachStorage(drive), EFI_SUCCESS);
  EXPECT_TRUE(HandlesWith(gEfiBlockIoProtocolGuid).empty());
  char byte;
  // Asks for one byte of a file that holds four, so the result cannot be an ordinary end of file.
  UINTN size = 1;
  EXPECT_EQ(file->Read(file, &size, &byte), EFI_NO_MEDIA);
  // Close must still succeed after removal, so open file objects have to outlive the drive they
  // came from.
  EXPECT_EQ(file->Close(file), EFI_SUCCESS);
  EXPECT_EQ(root->Close(root), EFI_SUCCESS);
}

}  // namespace
