// FAT images made by mkfs.fat and filled by mtools, read and written through our
// EFI_FILE_PROTOCOL, and checked back with mtools and fsck.fat; damaged images are refused.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "host/storage/Disk.h"
#include "host/storage/FatVolume.h"
#include "host/storage/FileProtocol.h"
#include "tests/host/storage/StorageTestSupport.h"

namespace {

using namespace storage_test;
using host::storage::FileSystem;

// Checks the FAT code against independent tools, in both directions. The parameterised suite
// repeats its tests on FAT12, FAT16 and FAT32 images, and Mounted gives each test a root handle.
// Tests that change an image end the Mounted scope before fsck.fat looks at it, so handles and
// volume are gone by then. DamagedFatTest works on raw bytes instead: it edits mBytes, stores them
// over the image, then opens it and expects a particular status. The last test fills a small
// volume to its final cluster.
const std::string kMtools = "MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=0 ";

struct FatKind {
  const char *name;
  int bits;
  int sizeKiB;
  const char *extra;  // More mkfs.fat options.
};
// FAT32 needs at least 65525 clusters. With "-s 1" a cluster is one 512-byte sector, so 40000 KiB
// gives 80000 sectors, enough even after the tables are taken off; larger clusters would fall
// below the limit.
const FatKind kKinds[] = {
    {"Fat12", 12, 1440, ""},
    {"Fat16", 16, 16384, ""},
    {"Fat32", 32, 40000, "-s 1"},
};

std::string MakeImage(const fs::path &folder, const FatKind &kind, const char *label = "NOVUSTICK") {
  std::string image = (folder / (std::string(kind.name) + ".img")).string();
  std::string command = "mkfs.fat -C -F " + std::to_string(kind.bits) + " " + kind.extra +
                        " -n " + label + " '" + image + "' " + std::to_string(kind.sizeKiB);
  EXPECT_EQ(RunCommand(command), 0) << command;
  return image;
}

std::string Mtype(const std::string &image, const std::string &path) {
  std::string out;
  // "::" stands for the image named by -i. The kMtools prefix sets environment variables for this
  // one command, leaving the test process as it was.
  EXPECT_EQ(RunCommand(kMtools + "mtype -i '" + image + "' '::" + path + "'", &out), 0) << path;
  return out;
}

void Mcopy(const std::string &image, const fs::path &source, const std::string &path) {
  EXPECT_EQ(RunCommand(kMtools + "mcopy -i '" + image + "' '" + source.string() + "' '::" + path + "'"), 0);
}

void Mmd(const std::string &image, const std::string &path) {
  EXPECT_EQ(RunCommand(kMtools + "mmd -i '" + image + "' '::" + path + "'"), 0);
}

// fsck.fat in check-only mode: 0 when the file system is clean.
int Fsck(const std::string &image) { return RunCommand("fsck.fat -n '" + image + "'"); }

// Owns the volume's FileSystem and its root handle for one scope. When opening fails, root stays
// null and status holds the error, so a test must check status before it uses root.
class Mounted {
 public:
  explicit Mounted(const std::string &image) {
    std::shared_ptr<host::storage::Disk> disk;
    // EXPECT is used since the ASSERT macros return from the function, which a constructor does
    // not allow.
    EXPECT_EQ(host::storage::OpenImageDisk(image, false, disk), EFI_SUCCESS);
    std::unique_ptr<host::storage::Volume> volume;
    // A disk that did not open still gets a definite status here, so the field is never read
    // uninitialised.
    status = disk == nullptr ? EFI_NOT_FOUND : host::storage::OpenFatVolume(disk, volume);
    if (!EFI_ERROR(status)) {
      fs = std::make_unique<FileSystem>(std::move(volume));
      EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *sfs = fs->Protocol();
      EXPECT_EQ(sfs->OpenVolume(sfs, &root), EFI_SUCCESS);
    }
  }
  // The root is closed before the count is taken, so the expected number is 0. A test that forgets
  // to close a file or folder fails here, at the end of its scope.
  ~Mounted() {
    if (root != nullptr) {
      EXPECT_EQ(root->Close(root), EFI_SUCCESS);
    }
    if (fs != nullptr) {
      EXPECT_EQ(fs->OpenHandleCount(), 0u);
    }
  }
  EFI_STATUS status;
  std::unique_ptr<FileSystem> fs;
  EFI_FILE_PROTOCOL *root = nullptr;
};

// Without the last term the bytes would repeat every 256, and a swapped or repeated sector could
// pass unnoticed. With seed 1, byte 0 is 7, and byte 256 is 8 because 256 / 251 adds one. The seed
// keeps the tests' data apart.
std::string Pattern(size_t size, int seed) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; i++) {
    data[i] = static_cast<char>((i * 31 + seed * 7 + i / 251) & 0xFF);
  }
  return data;
}

class FatVolumeTest : public ::testing::TestWithParam<FatKind> {
 protected:
  ScratchFolder mFolder;
};

// The data spans many clusters, so the read has to follow the chain. The file is opened in a
// different case from the one stored, and GetInfo must still report the stored spelling.
TEST_P(FatVolumeTest, FileCopiedInByMcopyReadsBackThroughTheProtocol) {
  std::string image = MakeImage(mFolder.Path(), GetParam());
  std::string data = Pattern(70000, 1);
  WriteHostFile(mFolder.Path() / "Novu Z910Q-L Firmware 0601.cap", data);
  Mmd(image, "/BIOS");
  Mcopy(image, mFolder.Path() / "Novu Z910Q-L Firmware 0601.cap", "/BIOS/");

  Mounted drive(image);
  ASSERT_EQ(drive.status, EFI_SUCCESS);
  EFI_FILE_PROTOCOL *file = nullptr;
  ASSERT_EQ(OpenPath(drive.root, u"\\bios\\novu z910q-l firmware 0601.CAP", kRead, &file), EFI_SUCCESS);
  EXPECT_EQ(ReadAll(file), data);
  std::vector<UINT8> info = GetFileInfo(file);
  EXPECT_EQ(std::u16string(AsInfo(info)->FileName), u"Novu Z910Q-L Firmware 0601.cap");
  EXPECT_EQ(AsInfo(info)->FileSize, data.size());
  EXPECT_EQ(file->Close(file), EFI_SUCCESS);

  EFI_FILE_PROTOCOL *dir = nullptr;
  ASSERT_EQ(OpenPath(drive.root, u"BIOS", kRead, &dir), EFI_SUCCESS);
  std::vector<Entry> entries = ListEntries(dir);
  // A subfolder holds "." and ".." entries of its own on disk, and the driver passes them on ahead
  // of the file.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, u".");
  EXPECT_EQ(entries[1].name, u"..");
  EXPECT_EQ(entries[2].name, u"Novu Z910Q-L Firmware 0601.cap");
  EXPECT_EQ(entries[2].size, data.size());
  EXPECT_EQ(dir->Close(dir), EFI_SUCCESS);

  // A FAT label has at most 11 characters, 24 bytes with its NUL, so 128 bytes leave room for the
  // whole record.
  UINTN size = 128;
  std::vector<UINT8> buffer(size);
  ASSERT_EQ(drive.root->GetInfo(drive.root, &gEfiFileSystemInfoGuid, &size, buffer.data()), EFI_SUCCESS);
  EFI_FILE_SYSTEM_INFO *fsInfo = reinterpret_cast<EFI_FILE_SYSTEM_INFO *>(buffer.data());
  EXPECT_EQ(std::u16string(fsInfo->VolumeLabel), u"NOVUSTICK");
  EXPECT_GT(fsInfo->VolumeSize, fsInfo->FreeSpace);
}

TEST_P(FatVolumeTest, FilesWeWriteAreReadByMtoolsAndTheImageStaysClean) {
  std::string image = MakeImage(mFolder.Path(), GetParam());
  std::string big = Pattern(50000, 2);
  {
    Mounted drive(image);
    ASSERT_EQ(drive.status, EFI_SUCCESS);
    EFI_FILE_PROTOCOL *dir = nullptr;
    ASSERT_EQ(OpenPath(drive.root, u"Profiles", kCreate, &dir, EFI_FILE_DIRECTORY), EFI_SUCCESS);
    EFI_FILE_PROTOCOL *file = nullptr;
    ASSERT_EQ(OpenPath(dir, u"My Overclock Profile.CMO", kCreate, &file), EFI_SUCCESS);
    // The first write ends at byte 1000, which is not a sector boundary. The second carries on
    // from the handle's position, so it has to fill the partly used sector before it moves on.
    EXPECT_EQ(WriteAll(file, big.substr(0, 1000)), EFI_SUCCESS);
    EXPECT_EQ(WriteAll(file, big.substr(1000)), EFI_SUCCESS);  // Grows across clusters.
    EXPECT_EQ(file->Close(file), EFI_SUCCESS);
    ASSERT_EQ(OpenPath(drive.root, u"\\SHOT.BMP", kCreate, &file), EFI_SUCCESS);
    EXPECT_EQ(WriteAll(file, "BM-screenshot"), EFI_SUCCESS);
    EXPECT_EQ(file->Close(file), EFI_SUCCESS);
    // Many names with one short-name basis get distinct numeric tails.
    for (int i = 0; i < 12; i++) {
      std::u16string name = U16("longer name number " + std::to_string(i) + ".txt");
      ASSERT_EQ(OpenPath(dir, name, kCreate, &file), EFI_SUCCESS);
      EXPECT_EQ(WriteAll(file, std::to_string(i)), EFI_SUCCESS);
      EXPECT_EQ(file->Close(file), EFI_SUCCESS);
    }
    EXPECT_EQ(dir->Close(dir), EFI_SUCCESS);
  }
  EXPECT_EQ(Mtype(image, "/Profiles/My Overclock Profile.CMO"), big);
  EXPECT_EQ(Mtype(image, "/SHOT.BMP"), "BM-screenshot");
  EXPECT_EQ(Mtype(image, "/Profiles/longer name number 11.txt"), "11");
  std::string listing;
  EXPECT_EQ(RunCommand(kMtools + "mdir -b -i '" + image + "' ::/Profiles", &listing), 0);
  EXPECT_NE(listing.find("My Overclock Profile.CMO"), std::string::npos) << listing;
  // Beyond the file contents, this catches lost clusters and FAT copies that differ, which mtype
  // would not show.
  EXPECT_EQ(Fsck(image), 0);
}

TEST_P(FatVolumeTest, SetInfoRenamesTruncatesAndDeleteFreesClusters) {
  std::string image = MakeImage(mFolder.Path(), GetParam());
  WriteHostFile(mFolder.Path() / "data.bin", Pattern(40000, 3));
  Mcopy(image, mFolder.Path() / "data.bin", "/data.bin");
  Mmd(image, "/keep");
  UINT64 freeBefore = 0;
  {
    Mounted drive(image);
    ASSERT_EQ(drive.status, EFI_SUCCESS);
    UINTN size = 128;
    std::vector<UINT8> buffer(size);
    ASSERT_EQ(drive.root->GetInfo(drive.root, &gEfiFileSystemInfoGuid, &size, buffer.data()), EFI_SUCCESS);
    // Taken while data.bin and the keep folder still hold clusters. Deleting both later must
    // therefore give more free space than this, not just the same amount.
    freeBefore = reinterpret_cast<EFI_FILE_SYSTEM_INFO *>(buffer.data())->FreeSpace;

    EFI_FILE_PROTOCOL *file = nullptr;
    ASSERT_EQ(OpenPath(drive.root, u"DATA.BIN", kReadWrite, &file), EFI_SUCCESS);
    std::vector<UINT8> info = GetFileInfo(file);
    // One record carries both changes: the leading "\" makes the name a path from the root, which
    // moves the file into keep, and the smaller FileSize cuts it to 1234 bytes.
    std::vector<UINT8> renamed = WithName(info, u"\\keep\\Renamed Data.bin");
    AsInfo(renamed)->FileSize = 1234;
    EXPECT_EQ(file->SetInfo(file, &gEfiFileInfoGuid, renamed.size(), renamed.data()), EFI_SUCCESS);
    // The whole remaining file is to be compared, so reading must start from byte 0.
    EXPECT_EQ(file->SetPosition(file, 0), EFI_SUCCESS);
    EXPECT_EQ(ReadAll(file), Pattern(40000, 3).substr(0, 1234));
    // Growing again reads zeros past the old end.
    std::vector<UINT8> grown = GetFileInfo(file);
    AsInfo(grown)->FileSize = 3000;
    // The same handle is used after the move, so it has to follow the file to its new folder.
    EXPECT_EQ(file->SetInfo(file, &gEfiFileInfoGuid, grown.size(), grown.data()), EFI_SUCCESS);
    EXPECT_EQ(file->Close(file), EFI_SUCCESS);
    EXPECT_EQ(OpenPath(drive.root, u"data.bin", kRead, &file), EFI_NOT_FOUND);

    ASSERT_EQ(OpenPath(drive.root, u"keep", kReadWrite, &file), EFI_SUCCESS);
    // Delete closes the handle even when it returns the warning, so no Close follows; Mounted's
    // handle count confirms it.
    EXPECT_EQ(file->Delete(file), EFI_WARN_DELETE_FAILURE);  // Not empty.
  }
  // 1234 original bytes and 1766 zeros make 3000. The clusters held pattern data past byte 1234
  // before the cut, so growing has to clear those bytes instead of showing them again.
  EXPECT_EQ(Mtype(image, "/keep/Renamed Data.bin"),
            Pattern(40000, 3).substr(0, 1234) + std::string(3000 - 1234, '\0'));
  EXPECT_EQ(Fsck(image), 0);
  {
    Mounted drive(image);
    EFI_FILE_PROTOCOL *file = nullptr;
    // The file has to go first, since a folder that still has an entry is not deleted.
    ASSERT_EQ(OpenPath(drive.root, u"keep\\renamed data.bin", kReadWrite, &file), EFI_SUCCESS);
    EXPECT_EQ(file->Delete(file), EFI_SUCCESS);
    ASSERT_EQ(OpenPath(drive.root, u"keep", kReadWrite, &file), EFI_SUCCESS);
    EXPECT_EQ(file->Delete(file), EFI_SUCCESS);
    UINTN size = 128;
    std::vector<UINT8> buffer(size);
    ASSERT_EQ(drive.root->GetInfo(drive.root, &gEfiFileSystemInfoGuid, &size, buffer.data()), EFI_SUCCESS);
    // Everything the file and the folder held is free again.
    EXPECT_GT(reinterpret_cast<EFI_FILE_SYSTEM_INFO *>(buffer.data())->FreeSpace, freeBefore);
    // The root has no "." or ".." entries, and the volume label stored there is not listed as a
    // file.
    EXPECT_TRUE(ListEntries(drive.root).empty());
  }
  EXPECT_EQ(Fsck(image), 0);
}

TEST_P(FatVolumeTest, VolumeLabelChangesAreSeenByMtools) {
  std::string image = MakeImage(mFolder.Path(), GetParam());
  {
    Mounted drive(image);
    std::u16string label = u"PROFILES";
    // The size is in bytes and includes the NUL: 8 characters and the NUL make 18.
    EXPECT_EQ(drive.root->SetInfo(drive.root, &gEfiFileSystemVolumeLabelInfoIdGuid,
                                  (label.size() + 1) * 2, label.data()),
              EFI_SUCCESS);
    // 14 characters, over the 11 that a FAT label can hold. The mlabel check below also shows that
    // the refused call left "PROFILES" in place.
    std::u16string tooLong = u"LABEL-TOO-LONG";
    EXPECT_EQ(drive.root->SetInfo(drive.root, &gEfiFileSystemVolumeLabelInfoIdGuid,
                                  (tooLong.size() + 1) * 2, tooLong.data()),
              EFI_INVALID_PARAMETER);
  }
  std::string out;
  EXPECT_EQ(RunCommand(kMtools + "mlabel -s -i '" + image + "' ::", &out), 0);
  EXPECT_NE(out.find("PROFILES"), std::string::npos) << out;
  {
    // The label also changes through the whole EFI_FILE_SYSTEM_INFO record.
    Mounted drive(image);
    UINTN size = 128;
    std::vector<UINT8> buffer(size);
    ASSERT_EQ(drive.root->GetInfo(drive.root, &gEfiFileSystemInfoGuid, &size, buffer.data()), EFI_SUCCESS);
    EFI_FILE_SYSTEM_INFO *info = reinterpret_cast<EFI_FILE_SYSTEM_INFO *>(buffer.data());
    const std::u16string label = u"SHOTS";
    std::copy(label.c_str(), label.c_str() + label.size() + 1, info->VolumeLabel);
    // Size has to match the new label: "SHOTS" and its NUL add 12 bytes to the fixed part. The old
    // value would describe the longer "PROFILES".
    info->Size = SIZE_OF_EFI_FILE_SYSTEM_INFO + (label.size() + 1) * 2;
    EXPECT_EQ(drive.root->SetInfo(drive.root, &gEfiFileSystemInfoGuid, info->Size, info), EFI_SUCCESS);
  }
  EXPECT_EQ(RunCommand(kMtools + "mlabel -s -i '" + image + "' ::", &out), 0);
  EXPECT_NE(out.find("SHOTS"), std::string::npos) << out;
  EXPECT_EQ(Fsck(image), 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, FatVolumeTest, ::testing::ValuesIn(kKinds),
                         [](const auto &info) { return std::string(info.param.name); });

// --- Damaged and full images ---

uint16_t Get16(const std::vector<uint8_t> &b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
// FAT fields are little-endian, so 0xFFEF is stored as EF and then FF.
void Put16(std::vector<uint8_t> &b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

std::vector<uint8_t> LoadImage(const std::string &image) {
  std::string bytes = ReadHostFile(image);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}
// The stream closes on return, which flushes the bytes before a caller opens the image.
void StoreImage(const std::string &image, const std::vector<uint8_t> &bytes) {
  std::ofstream out(image, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A FAT16 image whose only file (first cluster 2, three clusters) has its chain changed.
class DamagedFatTest : public ::testing::Test {
 protected:
  // "-s 4" makes clusters of 2048 bytes, so the 6144-byte file fills exactly three. The boot
  // sector gives the reserved sectors at offset 14 and the sectors per FAT at offset 22; the first
  // FAT starts right after the reserved ones. The final assertion guards the cluster numbers that
  // the tests rely on.
  void SetUp() override {
    mImage = MakeImage(mFolder.Path(), {"Fat16", 16, 16384, "-s 4"});
    WriteHostFile(mFolder.Path() / "f.bin", Pattern(2048 * 3, 4));
    Mcopy(mImage, mFolder.Path() / "f.bin", "/F.BIN");
    mBytes = LoadImage(mImage);
    mFatOffset = Get16(mBytes, 14) * 512u;
    mFatBytes = Get16(mBytes, 22) * 512u;
    ASSERT_EQ(Get16(mBytes, mFatOffset + 2 * 2), 3);  // 2 -> 3 -> 4 -> end.
    mPristine = mBytes;
  }
  // Both FAT copies get the same link, so the damage shows whichever copy is read. A FAT16 entry
  // is two bytes: cluster 4 lies at byte 8 of each copy. The whole image is written out again
  // afterwards.
  void SetLink(uint16_t cluster, uint16_t next) {
    for (size_t copy = 0; copy < 2; copy++) {
      Put16(mBytes, mFatOffset + copy * mFatBytes + cluster * 2u, next);
    }
    StoreImage(mImage, mBytes);
  }

  ScratchFolder mFolder;
  std::string mImage;
  std::vector<uint8_t> mBytes;
  std::vector<uint8_t> mPristine;
  size_t mFatOffset = 0;
  size_t mFatBytes = 0;
};

// Each case changes one link of the chain 2, 3, 4. For example, 0xFFFF at cluster 3 ends the chain
// after two clusters, 4096 bytes, while the directory entry still claims 6144.
TEST_F(DamagedFatTest, ChainDefectsAreReportedWithoutHangingOrReadingPastTheImage) {
  struct Case {
    const char *defect;
    uint16_t cluster;
    uint16_t next;
  } cases[] = {
      {"loop-back-to-first", 4, 2},
      {"loop-on-itself", 3, 3},
      {"cluster-past-the-end", 3, 0xFFEF},
      {"link-to-free-cluster", 3, 0},
      {"bad-cluster-mark", 3, 0xFFF7},
      {"chain-shorter-than-file", 3, 0xFFFF},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.defect);
    // The previous round changed a link and deleted the file from the image; starting from the
    // intact bytes undoes both.
    mBytes = mPristine;
    SetLink(c.cluster, c.next);
    Mounted drive(mImage);
    ASSERT_EQ(drive.status, EFI_SUCCESS);
    EFI_FILE_PROTOCOL *file = nullptr;
    ASSERT_EQ(OpenPath(drive.root, u"F.BIN", kReadWrite, &file), EFI_SUCCESS);
    // Larger than the file, so the read has to go through the whole chain and cannot stop before
    // the damaged link.
    std::string buffer(8192, '\0');
    UINTN size = buffer.size();
    EXPECT_EQ(file->Read(file, &size, buffer.data()), EFI_VOLUME_CORRUPTED);
    size = 4;
    EXPECT_EQ(file->Write(file, &size, buffer.data()), EFI_VOLUME_CORRUPTED);
    // The size comes back as 0, so a caller cannot take the four bytes as written.
    EXPECT_EQ(size, 0u);
    // The damaged file is still listed and can be deleted.
    std::vector<Entry> entries = ListEntries(drive.root);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, u"F.BIN");
    // This also closes the handle, as Mounted expects at the end of the round.
    EXPECT_EQ(file->Delete(file), EFI_SUCCESS);
  }
}

TEST_F(DamagedFatTest, DirectoryChainLoopIsRefused) {
  Mmd(mImage, "/DIR");
  // mmd changed the image on disk. Without this reload, SetLink would store the older bytes and
  // remove the folder again.
  mBytes = LoadImage(mImage);
  // The folder took cluster 5; make it point to itself.
  ASSERT_EQ(Get16(mBytes, mFatOffset + 5 * 2), 0xFFFF);
  SetLink(5, 5);
  Mounted drive(mImage);
  ASSERT_EQ(drive.status, EFI_SUCCESS);
  EFI_FILE_PROTOCOL *dir = nullptr;
  // Opening the folder succeeds, because the loop is met when its entries are walked. Both the
  // listing and the search made by a create must then stop with an error.
  ASSERT_EQ(OpenPath(drive.root, u"DIR", kRead, &dir), EFI_SUCCESS);
  std::vector<UINT8> buffer(512);
  UINTN size = buffer.size();
  EXPECT_EQ(dir->Read(dir, &size, buffer.data()), EFI_VOLUME_CORRUPTED);
  EFI_FILE_PROTOCOL *inner = nullptr;
  EXPECT_EQ(OpenPath(dir, u"x.txt", kCreate, &inner), EFI_VOLUME_CORRUPTED);
  EXPECT_EQ(dir->Close(dir), EFI_SUCCESS);
}

// Root entries are 32 bytes each, and a first byte of 0 ends the list. The stale entry goes in
// slot 3, behind the mark in slot 2. Creating NEW.TXT uses up that mark, so the driver must leave
// a new one behind it or the stale name would appear as a third entry.
TEST_F(DamagedFatTest, StaleEntriesBehindTheEndMarkStayHidden) {
  // Root: the label, F.BIN, the end mark; then stale bytes that look like an entry.
  size_t root = mFatOffset + 2 * mFatBytes;
  ASSERT_EQ(mBytes[root + 2 * 32], 0);
  std::memcpy(&mBytes[root + 3 * 32], "STALE   TXT", 11);
  // Byte 11 of an entry holds its attributes; 0x20 is the archive bit of an ordinary file.
  mBytes[root + 3 * 32 + 11] = 0x20;
  StoreImage(mImage, mBytes);
  {
    Mounted drive(mImage);
    ASSERT_EQ(drive.status, EFI_SUCCESS);
    ASSERT_EQ(ListEntries(drive.root).size(), 1u);
    EFI_FILE_PROTOCOL *file = nullptr;
    ASSERT_EQ(OpenPath(drive.root, u"NEW.TXT", kCreate, &file), EFI_SUCCESS);
    EXPECT_EQ(file->Close(file), EFI_SUCCESS);
    std::vector<Entry> entries = ListEntries(drive.root);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].name, u"NEW.TXT");
  }
  EXPECT_EQ(Fsck(mImage), 0);
}

// The table separates two answers: a missing signature or an impossible sector or cluster size
// means "not a FAT volume we support", while counts that contradict each other mean a corrupted
// one.
TEST_F(DamagedFatTest, DamagedBootSectorsAreRefused) {
  std::vector<uint8_t> good = mBytes;
  struct Case {
    const char *defect;
    size_t offset;
    uint16_t value;
    // Tells two-byte fields from one-byte ones. Writing the cluster size at offset 13 as two bytes
    // would also zero the low byte of the reserved count at 14, and the case would then test two
    // defects.
    bool wide;
    EFI_STATUS expected;
  } cases[] = {
      {"missing-signature", 510, 0, true, EFI_UNSUPPORTED},
      {"zero-bytes-per-sector", 11, 0, true, EFI_UNSUPPORTED},
      {"odd-bytes-per-sector", 11, 700, true, EFI_UNSUPPORTED},
      {"zero-sectors-per-cluster", 13, 0, false, EFI_UNSUPPORTED},
      {"non-power-of-two-cluster", 13, 3, false, EFI_UNSUPPORTED},
      {"zero-reserved-sectors", 14, 0, true, EFI_VOLUME_CORRUPTED},
      {"zero-fats", 16, 0, false, EFI_VOLUME_CORRUPTED},
      {"fat-too-small-for-clusters", 22, 1, true, EFI_VOLUME_CORRUPTED},
      {"fat-larger-than-volume", 22, 0x7FFF, true, EFI_VOLUME_CORRUPTED},
      {"no-root-entries", 17, 0, true, EFI_VOLUME_CORRUPTED},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.defect);
    // Each case starts from the good image, so defects do not add up.
    mBytes = good;
    if (c.wide) {
      Put16(mBytes, c.offset, c.value);
    } else {
      mBytes[c.offset] = static_cast<uint8_t>(c.value);
    }
    StoreImage(mImage, mBytes);
    std::shared_ptr<host::storage::Disk> disk;
    ASSERT_EQ(host::storage::OpenImageDisk(mImage, true, disk), EFI_SUCCESS);
    std::unique_ptr<host::storage::Volume> volume;
    EXPECT_EQ(host::storage::OpenFatVolume(disk, volume), c.expected);
  }
  // An image cut short of what its boot sector claims.
  mBytes = good;
  mBytes.resize(mBytes.size() / 2);
  StoreImage(mImage, mBytes);
  std::shared_ptr<host::storage::Disk> disk;
  ASSERT_EQ(host::storage::OpenImageDisk(mImage, true, disk), EFI_SUCCESS);
  std::unique_ptr<host::storage::Volume> volume;
  EXPECT_EQ(host::storage::OpenFatVolume(disk, volume), EFI_VOLUME_CORRUPTED);
}

TEST(FatFullVolumeTest, ShortWriteIsReportedWithTheBytesWritten) {
  ScratchFolder folder;
  std::string image = MakeImage(folder.Path(), {"Fat12", 12, 200, ""});
  Mounted drive(image);
  ASSERT_EQ(drive.status, EFI_SUCCESS);
  UINTN size = 128;
  std::vector<UINT8> buffer(size);
  ASSERT_EQ(drive.root->GetInfo(drive.root, &gEfiFileSystemInfoGuid, &size, buffer.data()), EFI_SUCCESS);
  UINT64 freeSpace = reinterpret_cast<EFI_FILE_SYSTEM_INFO *>(buffer.data())->FreeSpace;
  ASSERT_GT(freeSpace, 0u);

  EFI_FILE_PROTOCOL *file = nullptr;
  // A FAT12 root directory lies outside the clusters, so this new entry takes no free space and
  // the figure read above stays exact.
  ASSERT_EQ(OpenPath(drive.root, u"SHOT.BMP", kCreate, &file), EFI_SUCCESS);
  std::string data = Pattern(static_cast<size_t>(freeSpace) + 5000, 5);
  UINTN written = 0;
  EXPECT_EQ(WriteAll(file, data, &written), EFI_VOLUME_FULL);
  // The write has to use the last free cluster and report exactly that many bytes, leaving out the
  // 5000 that do not fit.
  EXPECT_EQ(written, freeSpace);
  std::vector<UINT8> info = GetFileInfo(file);
  EXPECT_EQ(AsInfo(info)->FileSize, freeSpace);
  EXPECT_EQ(file->Close(file), EFI_SUCCESS);
  // The volume is still mounted here, so the data must have reached the image by the time the file
  // was closed.
  EXPECT_EQ(Mtype(image, "/SHOT.BMP"), data.substr(0, static_cast<size_t>(freeSpace)));
}

}  // namespace
