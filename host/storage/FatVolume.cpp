// FAT12/16/32 over a disk. The first FAT is kept in memory and every change is written through
// to every FAT copy; directories are read whole and their entries written back one by one.
#include "host/storage/FatVolume.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/Library/UefiLib.h"
#include "platform/Protocol/SimpleFileSystem.h"

namespace host::storage {

namespace {

// Implements the Volume and Node interfaces for FAT12, FAT16 and FAT32 on a Disk. Mount works out
// the layout from the boot sector and loads the first FAT; FatVolume then offers cluster chains
// and directory slots, from which FatNode builds the file and directory operations. A node other
// than the root is known by its parent directory, slot index and short name, and reads its 32-byte
// entry again for each operation. Writes and resizes change the chain first and store the entry
// last. Nodes hold a plain pointer to the volume, so the volume must outlive them.
constexpr size_t kEntrySize = 32;
constexpr uint8_t kAttrVolumeId = 0x08;
constexpr uint8_t kAttrDirectory = 0x10;
// Contains the kAttrVolumeId bit, so an entry must be tested for a long name before it is tested
// for a label.
constexpr uint8_t kAttrLongName = 0x0F;
constexpr uint8_t kAttrChangeable = 0x27;  // Read-only, hidden, system, archive.
constexpr uint8_t kDeleted = 0xE5;
// Longest directory we read, in entries (the FAT limit).
constexpr uint64_t kMaxDirectoryEntries = 65536;

// These helpers work byte by byte in little-endian order, so they need no alignment and do not
// depend on the host's byte order.
uint16_t Get16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void Put16(uint8_t *p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; i++) {
    p[i] = static_cast<uint8_t>(v >> (8 * i));
  }
}

// Rotates the sum right by one bit and adds the next byte, modulo 256. For a name starting "AB"
// the sum is 0x41, then 0x80 + 0x20 + 0x42 = 0xE2. Each long-name entry carries the result, which
// ties it to its short entry.
uint8_t ShortNameChecksum(const uint8_t *shortName) {
  uint8_t sum = 0;
  for (int i = 0; i < 11; i++) {
    sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + shortName[i]);
  }
  return sum;
}

// Builds the visible name from the padded 8 + 3 bytes. Byte 12 holds case flags: 0x08 puts the
// base in lower case and 0x10 the extension, so "README  TXT" with 0x18 becomes "readme.txt".
// Other bytes become one UTF-16 unit each, without a code page.
std::u16string ShortDisplayName(const uint8_t *entry) {
  std::u16string base;
  std::u16string ext;
  uint8_t ntRes = entry[12];
  for (int i = 0; i < 8; i++) {
    // A name that really starts with 0xE5 is stored with 0x05, since 0xE5 in that place means
    // deleted.
    uint8_t c = (i == 0 && entry[0] == 0x05) ? kDeleted : entry[i];
    base.push_back((ntRes & 0x08) && c >= 'A' && c <= 'Z' ? static_cast<char16_t>(c + 32) : c);
  }
  for (int i = 8; i < 11; i++) {
    uint8_t c = entry[i];
    ext.push_back((ntRes & 0x10) && c >= 'A' && c <= 'Z' ? static_cast<char16_t>(c + 32) : c);
  }
  while (!base.empty() && base.back() == u' ') {
    base.pop_back();
  }
  while (!ext.empty() && ext.back() == u' ') {
    ext.pop_back();
  }
  return ext.empty() ? base : base + u"." + ext;
}

// The date packs years since 1980 in the top 7 bits, then 4 bits of month and 5 of day: 0x5A21 is
// year 45, month 1, day 1, so 2025-01-01. A zero date means no time was recorded and gives an
// all-zero EFI_TIME.
EFI_TIME TimeFromFat(uint16_t date, uint16_t time, uint8_t tenths) {
  EFI_TIME out{};
  if (date == 0) {
    return out;
  }
  out.Year = static_cast<UINT16>(1980 + (date >> 9));
  out.Month = static_cast<UINT8>((date >> 5) & 0x0F);
  out.Day = static_cast<UINT8>(date & 0x1F);
  out.Hour = static_cast<UINT8>(time >> 11);
  out.Minute = static_cast<UINT8>((time >> 5) & 0x3F);
  // FAT counts in steps of two seconds. The extra byte counts hundredths from 0 to 199, so a value
  // of 150 adds the odd second.
  out.Second = static_cast<UINT8>((time & 0x1F) * 2 + tenths / 100);
  out.TimeZone = EFI_UNSPECIFIED_TIMEZONE;
  return out;
}

// The year is clamped to 1980 through 2107, the range 7 bits can hold. Seconds are halved, so 37
// is stored as 18 and reads back as 36. The time zone is not stored.
void FatFromTime(const EFI_TIME &t, uint16_t &date, uint16_t &time) {
  unsigned year = t.Year < 1980 ? 0 : std::min<unsigned>(t.Year - 1980, 127);
  date = static_cast<uint16_t>((year << 9) | ((t.Month & 0x0F) << 5) | (t.Day & 0x1F));
  time = static_cast<uint16_t>(((t.Hour & 0x1F) << 11) | ((t.Minute & 0x3F) << 5) | ((t.Second / 2) & 0x1F));
}

// The time stamped on changed entries: the board's clock when it runs, else the host's.
EFI_TIME Now() {
  EFI_TIME board{};
  // A board clock before 1980 is passed over, because FAT has no way to store such a date.
  if (gRT != nullptr && gRT->GetTime != nullptr && !EFI_ERROR(gRT->GetTime(&board, nullptr)) &&
      board.Year >= 1980) {
    return board;
  }
  time_t value = time(nullptr);
  struct tm parts {};
  gmtime_r(&value, &parts);
  EFI_TIME out{};
  // struct tm counts years from 1900 and months from 0, while EFI_TIME wants the full year and
  // months from 1. The host time is taken as UTC.
  out.Year = static_cast<UINT16>(parts.tm_year + 1900);
  out.Month = static_cast<UINT8>(parts.tm_mon + 1);
  out.Day = static_cast<UINT8>(parts.tm_mday);
  out.Hour = static_cast<UINT8>(parts.tm_hour);
  out.Minute = static_cast<UINT8>(parts.tm_min);
  out.Second = static_cast<UINT8>(parts.tm_sec);
  return out;
}

// Sets the write time and date, and the access date at offset 18, which has no time beside it.
// Only the buffer changes; the caller still has to store the entry.
void StampWrite(uint8_t *entry) {
  uint16_t date;
  uint16_t time;
  FatFromTime(Now(), date, time);
  Put16(entry + 22, time);
  Put16(entry + 24, date);
  Put16(entry + 18, date);
}

// A directory: the fixed root of FAT12/16, or a cluster chain.
struct Dir {
  // When this is set, cluster is 0 and not used: the fixed root lies outside the cluster area.
  bool fixedRoot = false;
  uint32_t cluster = 0;
};

// Positions count 32-byte slots from the start of the directory. A name with two long parts in
// slots 4 and 5 and its short entry in slot 6 has lfnStart 4 and index 6.
struct DirEntry {
  std::u16string name;
  uint8_t raw[kEntrySize];
  uint32_t index = 0;     // Index of the short entry.
  uint32_t lfnStart = 0;  // Index of the first long-name entry (index when there is none).
};

// The volume label is kept apart from entries, so listings, lookups and the test for an empty
// directory do not meet it.
struct ParsedDir {
  std::vector<DirEntry> entries;
  bool hasLabel = false;
  uint32_t labelIndex = 0;
  uint8_t label[11] = {};
};

class FatVolume;

// A handle on one directory slot, or on the root. Since size, times and first cluster are read
// from the disk each time, two nodes on the same entry see each other's changes. The position is
// fixed at creation and changes only in Move.
class FatNode final : public Node {
 public:
  FatNode(FatVolume *volume, bool root, Dir parent, uint32_t index, uint32_t lfnStart,
          const uint8_t *shortName, bool directory)
      : mVolume(volume), mRoot(root), mParent(parent), mIndex(index), mLfnStart(lfnStart),
        mDirectory(directory) {
    if (shortName != nullptr) {
      std::memcpy(mShortName, shortName, 11);
    }
  }
  bool IsDirectory() const override { return mDirectory; }
  EFI_STATUS Info(NodeInfo &info) override;
  // The root has no directory entry to load. It and other directories report a size of 0.
  EFI_STATUS DataSize(uint64_t &size) override {
    uint8_t raw[kEntrySize];
    size = 0;
    EFI_STATUS status = mRoot ? EFI_SUCCESS : LoadEntry(raw);
    if (!EFI_ERROR(status) && !mRoot && !mDirectory) {
      size = Get32(raw + 28);
    }
    return status;
  }
  EFI_STATUS Read(uint64_t position, void *buffer, size_t &size) override;
  EFI_STATUS Write(uint64_t position, const void *buffer, size_t &size) override;
  EFI_STATUS SetSize(uint64_t size) override;
  EFI_STATUS Flush() override;
  EFI_STATUS ReadEntry(uint64_t &cursor, NodeInfo &info, bool &end) override;
  EFI_STATUS Lookup(const std::u16string &name, std::unique_ptr<Node> &out) override;
  EFI_STATUS Create(const std::u16string &name, bool directory, uint64_t attributes,
                    std::unique_ptr<Node> &out) override;
  EFI_STATUS Remove() override;
  EFI_STATUS Move(Node &newParent, const std::u16string &newName) override;
  EFI_STATUS Change(const NodeChange &change) override;

  // Writes zeros over the file bytes [from, to), which the caller has checked lie in chain.
  EFI_STATUS ZeroRange(const std::vector<uint32_t> &chain, uint64_t from, uint64_t to);

  // The directory this node is (the caller has checked it is one).
  EFI_STATUS SelfDir(Dir &dir);

 private:
  // Reads this node's short entry and checks it is still this node's.
  EFI_STATUS LoadEntry(uint8_t *raw);
  EFI_STATUS StoreEntry(const uint8_t *raw);
  // The cluster chain of the file whose short entry is raw, checked to cover the file's size.
  EFI_STATUS FileChain(const uint8_t *raw, std::vector<uint32_t> &chain);

  FatVolume *mVolume;
  bool mRoot;
  Dir mParent;
  uint32_t mIndex;
  uint32_t mLfnStart;
  // Compared with the slot on each load, to notice that the slot was given to another file.
  uint8_t mShortName[11] = {};
  bool mDirectory;
};

// Holds the layout, the FAT in memory and the allocation state that the nodes share. Nothing here
// locks, so calls must not overlap. Layout fields are set by Mount and do not change afterwards.
class FatVolume final : public Volume {
 public:
  FatVolume(std::shared_ptr<Disk> disk) : mDisk(std::move(disk)) {}

  EFI_STATUS Mount();

  EFI_STATUS Root(std::unique_ptr<Node> &out) override {
    // The parent, index and name are placeholders; the root flag keeps the node from using them.
    out = std::make_unique<FatNode>(this, true, Dir{}, 0, 0, nullptr, true);
    return EFI_SUCCESS;
  }
  EFI_STATUS Info(VolumeInfo &info) override;
  EFI_STATUS SetLabel(const std::u16string &label) override;
  bool ReadOnly() const override { return mDisk->ReadOnly(); }
  bool NamesEqual(const std::u16string &a, const std::u16string &b) const override {
    return EqualNoCase(a, b);
  }

  // Geometry.
  uint32_t ClusterSize() const { return mClusterSize; }
  // On FAT32 the root is an ordinary cluster chain that can grow. On FAT12 and FAT16 it is a fixed
  // area of mRootEntries slots.
  Dir RootDir() const { return mType == 32 ? Dir{false, mRootCluster} : Dir{true, 0}; }
  Disk &GetDisk() { return *mDisk; }
  // Data clusters are numbered from 2, so cluster 2 lies at mDataOffset. The caller must pass a
  // number of at least 2, or the subtraction wraps; numbers taken from Chain meet this.
  uint64_t ClusterOffset(uint32_t cluster) const {
    return mDataOffset + static_cast<uint64_t>(cluster - 2) * mClusterSize;
  }

  // Cluster chains.
  EFI_STATUS Chain(uint32_t first, std::vector<uint32_t> &out);
  // Appends count free clusters (zeroed) to chain; with partial, as many as are free.
  EFI_STATUS Extend(std::vector<uint32_t> &chain, uint32_t count, bool partial);
  EFI_STATUS Truncate(std::vector<uint32_t> &chain, uint32_t keep);
  uint32_t FreeClusters() const;

  // Directories.
  EFI_STATUS LoadDir(const Dir &dir, std::vector<uint8_t> &bytes, std::vector<uint32_t> &clusters);
  EFI_STATUS ParseDir(const Dir &dir, ParsedDir &out);
  EFI_STATUS EntryOffset(const Dir &dir, uint32_t index, uint64_t &offset);
  EFI_STATUS ReadRawEntry(const Dir &dir, uint32_t index, uint8_t *raw);
  EFI_STATUS WriteRawEntry(const Dir &dir, uint32_t index, const uint8_t *raw);
  // Writes the long-name entries and the short entry of name into dir. shortEntry holds
  // everything but the name; ignoreIndex is an entry not to count as taken (a rename).
  EFI_STATUS AddEntry(const Dir &dir, const std::u16string &name, uint8_t *shortEntry,
                      uint32_t &index, uint32_t &lfnStart, int64_t ignoreIndex);
  EFI_STATUS MarkDeleted(const Dir &dir, uint32_t lfnStart, uint32_t index);

 private:
  uint32_t FatEntry(uint32_t cluster) const;
  EFI_STATUS SetFatEntry(uint32_t cluster, uint32_t value);
  // The top eight values of each width all end a chain, not just the one EndMark writes.
  bool IsEnd(uint32_t value) const {
    return mType == 12 ? value >= 0xFF8 : mType == 16 ? value >= 0xFFF8 : value >= 0x0FFFFFF8;
  }
  uint32_t EndMark() const { return mType == 12 ? 0xFFF : mType == 16 ? 0xFFFF : 0x0FFFFFFF; }
  // Numbers start at 2, so 100 clusters are numbered 2 to 101.
  uint32_t MaxCluster() const { return mClusterCount + 1; }
  EFI_STATUS ZeroCluster(uint32_t cluster);
  void MakeShortName(const std::u16string &name, const ParsedDir &existing, int64_t ignoreIndex,
                     uint8_t *shortName, bool &needLong);

  std::shared_ptr<Disk> mDisk;
  int mType = 0;
  uint32_t mBytesPerSector = 0;
  uint32_t mClusterSize = 0;
  uint32_t mNumFats = 0;
  uint64_t mFatOffset = 0;
  uint64_t mFatBytes = 0;  // Bytes of one FAT.
  uint64_t mRootOffset = 0;
  uint32_t mRootEntries = 0;
  uint64_t mDataOffset = 0;
  uint32_t mClusterCount = 0;
  uint32_t mRootCluster = 0;
  uint32_t mLabelOffset = 0;
  // Zero means there is no usable FSInfo sector.
  uint64_t mFsInfoOffset = 0;
  bool mFsInfoInvalidated = false;
  // The cluster last allocated, where the next search starts, so that Extend need not scan from
  // the beginning each time.
  uint32_t mAllocateHint = 2;
  // Kept in the on-disk encoding, so that SetFatEntry can write changed bytes straight from here.
  std::vector<uint8_t> mFat;
};

// --- Mount ---

EFI_STATUS FatVolume::Mount() {
  uint8_t boot[512];
  if (mDisk->Size() < sizeof(boot)) {
    return EFI_UNSUPPORTED;
  }
  if (EFI_ERROR(mDisk->Read(0, boot, sizeof(boot)))) {
    return EFI_DEVICE_ERROR;
  }
  if (boot[510] != 0x55 || boot[511] != 0xAA || (boot[0] != 0xEB && boot[0] != 0xE9)) {
    return EFI_UNSUPPORTED;
  }
  uint32_t bps = Get16(boot + 11);
  uint32_t spc = boot[13];
  // A cluster must be a power of two in sectors and at most 64 KiB. spc & (spc - 1) clears the
  // lowest set bit, so it is 0 just for powers of two: 8 & 7 is 0, while 6 & 5 is 4.
  if ((bps != 512 && bps != 1024 && bps != 2048 && bps != 4096) || spc == 0 ||
      (spc & (spc - 1)) != 0 || bps * spc > 65536) {
    return EFI_UNSUPPORTED;
  }
  uint32_t reserved = Get16(boot + 14);
  uint32_t numFats = boot[16];
  uint32_t rootEntries = Get16(boot + 17);
  // A zero 16-bit sector count means that the 32-bit field holds the number.
  uint64_t total = Get16(boot + 19) != 0 ? Get16(boot + 19) : Get32(boot + 32);
  uint32_t fat16Size = Get16(boot + 22);
  // FAT32 leaves the 16-bit FAT size at zero, and this alone selects the FAT32 layout here,
  // whatever the cluster count.
  bool fat32Layout = fat16Size == 0;
  uint64_t fatSize = fat32Layout ? Get32(boot + 36) : fat16Size;
  if (reserved == 0 || numFats == 0 || numFats > 4 || total == 0 || fatSize == 0) {
    return EFI_VOLUME_CORRUPTED;
  }
  if (total > mDisk->Size() / bps) {
    return EFI_VOLUME_CORRUPTED;  // The file system claims more sectors than the disk has.
  }
  if (fat32Layout && rootEntries != 0) {
    return EFI_VOLUME_CORRUPTED;
  }
  // Rounded up to whole sectors: 512 root entries take 16384 bytes, or 32 sectors of 512. FAT32
  // has no fixed root, so this is 0 there.
  uint64_t rootSectors = (static_cast<uint64_t>(rootEntries) * kEntrySize + bps - 1) / bps;
  uint64_t dataStart = reserved + numFats * fatSize + rootSectors;
  // Must come before total - dataStart, which would wrap on a volume with no room for data.
  if (dataStart >= total) {
    return EFI_VOLUME_CORRUPTED;
  }
  uint64_t clusters = (total - dataStart) / spc;
  if (clusters == 0 || clusters > 0x0FFFFFF5) {
    return EFI_VOLUME_CORRUPTED;
  }
  // Without the FAT32 layout the cluster count alone decides the type: 4084 clusters make FAT12,
  // 4085 make FAT16, and 65524 is the most FAT16 may have.
  if (fat32Layout) {
    mType = 32;
  } else if (clusters < 4085) {
    mType = 12;
  } else if (clusters < 65525) {
    mType = 16;
  } else {
    return EFI_VOLUME_CORRUPTED;  // Too many clusters for a FAT16 layout.
  }
  // Two entries are reserved ahead of cluster 2, hence clusters + 2. On FAT12, 100 clusters need
  // 102 * 12 + 8 = 1232 bits, or 154 bytes. FatEntry and SetFatEntry index mFat without a bounds
  // check and depend on this test.
  uint64_t fatBits = (clusters + 2) * static_cast<uint64_t>(mType == 12 ? 12 : mType);
  if (fatSize * bps * 8 < fatBits + (mType == 12 ? 8 : 0)) {
    return EFI_VOLUME_CORRUPTED;  // The FAT cannot describe every cluster.
  }
  mBytesPerSector = bps;
  mClusterSize = bps * spc;
  mNumFats = numFats;
  mFatOffset = static_cast<uint64_t>(reserved) * bps;
  mFatBytes = fatSize * bps;
  mRootOffset = (reserved + numFats * fatSize) * bps;
  mRootEntries = rootEntries;
  mDataOffset = dataStart * bps;
  mClusterCount = static_cast<uint32_t>(clusters);
  // The label field of the boot sector sits further back on FAT32, behind that layout's extra
  // fields.
  mLabelOffset = mType == 32 ? 71 : 43;
  if (mType == 32) {
    // The top four bits are not part of a FAT32 cluster number.
    mRootCluster = Get32(boot + 44) & 0x0FFFFFFF;
    if (mRootCluster < 2 || mRootCluster > MaxCluster()) {
      return EFI_VOLUME_CORRUPTED;
    }
    uint32_t fsInfo = Get16(boot + 48);
    // The sector must lie in the reserved area; otherwise the offset stays 0 and the hints are
    // left alone.
    if (fsInfo != 0 && fsInfo < reserved) {
      mFsInfoOffset = static_cast<uint64_t>(fsInfo) * bps;
    }
  } else if (rootEntries == 0) {
    return EFI_VOLUME_CORRUPTED;
  }
  // Just the first FAT is read. The other copies are written along with it but never compared.
  mFat.resize(mFatBytes);
  if (EFI_ERROR(mDisk->Read(mFatOffset, mFat.data(), mFat.size()))) {
    return EFI_DEVICE_ERROR;
  }
  // Walks the root chain once so that a broken root fails the mount and not some later call. It
  // needs mFat loaded, and the resulting list is dropped.
  std::vector<uint32_t> rootChain;
  if (mType == 32 && EFI_ERROR(Chain(mRootCluster, rootChain))) {
    return EFI_VOLUME_CORRUPTED;
  }
  return EFI_SUCCESS;
}

// --- FAT entries and chains ---

uint32_t FatVolume::FatEntry(uint32_t cluster) const {
  // Mount checked that the FAT holds an entry for every cluster up to MaxCluster.
  if (mType == 12) {
    // FAT12 packs two entries into three bytes. Cluster 4 starts at byte 6 and uses the low 12
    // bits read there; cluster 5 starts at byte 7 and uses the high 12.
    size_t offset = cluster + cluster / 2;
    uint32_t value = Get16(&mFat[offset]);
    return (cluster & 1) ? value >> 4 : value & 0xFFF;
  }
  if (mType == 16) {
    return Get16(&mFat[static_cast<size_t>(cluster) * 2]);
  }
  return Get32(&mFat[static_cast<size_t>(cluster) * 4]) & 0x0FFFFFFF;
}

// Changes one link in memory, then writes the two or four bytes around it to the same place in
// each FAT copy. Links in other clusters are not touched, so the caller has to keep the chain
// consistent through the order of its calls.
EFI_STATUS FatVolume::SetFatEntry(uint32_t cluster, uint32_t value) {
  if (mDisk->ReadOnly()) {
    return EFI_WRITE_PROTECTED;
  }
  size_t offset;
  size_t length;
  if (mType == 12) {
    offset = cluster + cluster / 2;
    length = 2;
    uint16_t old = Get16(&mFat[offset]);
    // One byte is shared with the neighbouring entry, so its four bits are kept. For an odd
    // cluster, old 0xABCD with value 0x123 becomes 0x123D, where D belongs to the cluster before.
    uint16_t updated = (cluster & 1) ? static_cast<uint16_t>((old & 0x000F) | (value << 4))
                                     : static_cast<uint16_t>((old & 0xF000) | (value & 0xFFF));
    Put16(&mFat[offset], updated);
  } else if (mType == 16) {
    offset = static_cast<size_t>(cluster) * 2;
    length = 2;
    Put16(&mFat[offset], static_cast<uint16_t>(value));
  } else {
    offset = static_cast<size_t>(cluster) * 4;
    length = 4;
    // The top four bits of a FAT32 entry are reserved and keep their old value.
    uint32_t old = Get32(&mFat[offset]);
    Put32(&mFat[offset], (old & 0xF0000000) | (value & 0x0FFFFFFF));
  }
  for (uint32_t copy = 0; copy < mNumFats; copy++) {
    EFI_STATUS status = mDisk->Write(mFatOffset + copy * mFatBytes + offset, &mFat[offset], length);
    if (EFI_ERROR(status)) {
      return status;
    }
  }
  if (mType == 32 && mFsInfoOffset != 0 && !mFsInfoInvalidated) {
    // The free-cluster hints of the FSInfo sector are no longer right: mark them unknown.
    uint8_t info[512];
    // Both signatures must match before anything is written, so a sector holding something else is
    // not overwritten.
    if (!EFI_ERROR(mDisk->Read(mFsInfoOffset, info, sizeof(info))) && Get32(info) == 0x41615252 &&
        Get32(info + 484) == 0x61417272) {
      Put32(info + 488, 0xFFFFFFFF);
      Put32(info + 492, 0xFFFFFFFF);
      (void)mDisk->Write(mFsInfoOffset, info, sizeof(info));  // Only a hint: readers recount.
    }
    // Set even when the sector could not be read or matched, so this is tried once per mount and
    // not for each link.
    mFsInfoInvalidated = true;
  }
  return EFI_SUCCESS;
}

// Lists the clusters of a chain in file order. A first cluster of 0 is how an empty file is stored
// and gives an empty list with success; callers that need a cluster must test for that. On an
// error, out may hold the part walked so far.
EFI_STATUS FatVolume::Chain(uint32_t first, std::vector<uint32_t> &out) {
  out.clear();
  if (first == 0) {
    return EFI_SUCCESS;
  }
  uint32_t cluster = first;
  for (;;) {
    if (cluster < 2 || cluster > MaxCluster()) {
      return EFI_VOLUME_CORRUPTED;  // A free, reserved, bad or out-of-range link.
    }
    // A chain without repeats cannot have more links than the volume has clusters, so the length
    // alone exposes a loop and no set of visited clusters is needed.
    if (out.size() >= mClusterCount) {
      return EFI_VOLUME_CORRUPTED;  // Longer than the volume: the chain loops.
    }
    out.push_back(cluster);
    uint32_t next = FatEntry(cluster);
    if (IsEnd(next)) {
      return EFI_SUCCESS;
    }
    cluster = next;
  }
}

// Scans the whole FAT on each call, as no running count is kept. An entry of 0 means free.
uint32_t FatVolume::FreeClusters() const {
  uint32_t count = 0;
  for (uint32_t cluster = 2; cluster <= MaxCluster(); cluster++) {
    if (FatEntry(cluster) == 0) {
      count++;
    }
  }
  return count;
}

EFI_STATUS FatVolume::ZeroCluster(uint32_t cluster) {
  std::vector<uint8_t> zero(mClusterSize, 0);
  return mDisk->Write(ClusterOffset(cluster), zero.data(), zero.size());
}

// Takes free clusters one by one and links each to the end of chain. With an empty chain it starts
// a new one, and the caller must store chain[0] in the directory entry. On an error, chain holds
// the clusters that were linked before it.
EFI_STATUS FatVolume::Extend(std::vector<uint32_t> &chain, uint32_t count, bool partial) {
  if (mDisk->ReadOnly()) {
    return EFI_WRITE_PROTECTED;
  }
  // Counting ahead lets a request that must be met in full fail before any cluster is taken.
  uint32_t available = FreeClusters();
  if (available < count) {
    if (!partial) {
      return EFI_VOLUME_FULL;
    }
    count = available;
  }
  uint32_t cluster = mAllocateHint;
  for (uint32_t added = 0; added < count; added++) {
    uint32_t scanned = 0;
    // Searches onward from the hint and wraps from the highest cluster to 2. The hint normally
    // names a cluster in use, so the search moves to the one behind it, which tends to keep files
    // contiguous. The counter ends the loop after one full round.
    while (FatEntry(cluster) != 0) {
      cluster = cluster >= MaxCluster() ? 2 : cluster + 1;
      if (++scanned > mClusterCount) {
        return EFI_VOLUME_FULL;
      }
    }
    // The order matters: clear the cluster, mark it as an end, then link the old tail to it. At no
    // point does the chain lead to a cluster that is free or holds old data. File writes and
    // directory growth both rely on new clusters being zero.
    EFI_STATUS status = ZeroCluster(cluster);
    if (EFI_ERROR(status)) {
      return status;
    }
    status = SetFatEntry(cluster, EndMark());
    if (EFI_ERROR(status)) {
      return status;
    }
    if (!chain.empty()) {
      status = SetFatEntry(chain.back(), cluster);
      if (EFI_ERROR(status)) {
        return status;
      }
    }
    chain.push_back(cluster);
    mAllocateHint = cluster;
  }
  return EFI_SUCCESS;
}

// Cuts the chain to its first keep clusters and frees the rest. With 5 clusters and keep 2,
// chain[1] becomes the end and chain[2] to chain[4] are set to 0. With keep 0 the whole chain is
// freed, and the entry's first cluster is left for the caller to clear or delete.
EFI_STATUS FatVolume::Truncate(std::vector<uint32_t> &chain, uint32_t keep) {
  if (keep >= chain.size()) {
    return EFI_SUCCESS;
  }
  EFI_STATUS status;
  // The new end is written before the tail is freed, so the kept part does not lead into free
  // clusters if a later write fails.
  if (keep > 0) {
    status = SetFatEntry(chain[keep - 1], EndMark());
    if (EFI_ERROR(status)) {
      return status;
    }
  }
  for (size_t index = keep; index < chain.size(); index++) {
    status = SetFatEntry(chain[index], 0);
    if (EFI_ERROR(status)) {
      return status;
    }
  }
  chain.resize(keep);
  return EFI_SUCCESS;
}

// --- Directories ---

EFI_STATUS FatVolume::LoadDir(const Dir &dir, std::vector<uint8_t> &bytes,
                              std::vector<uint32_t> &clusters) {
  // The fixed root has no clusters, so the list comes back empty; AddEntry tests fixedRoot before
  // it tries to extend.
  if (dir.fixedRoot) {
    clusters.clear();
    bytes.resize(static_cast<size_t>(mRootEntries) * kEntrySize);
    return mDisk->Read(mRootOffset, bytes.data(), bytes.size());
  }
  EFI_STATUS status = Chain(dir.cluster, clusters);
  if (EFI_ERROR(status)) {
    return status;
  }
  // A directory holds at least one cluster. The upper limit is 65536 * 32 bytes, or 2 MiB, which
  // also bounds the memory used for a damaged chain.
  if (clusters.empty() ||
      static_cast<uint64_t>(clusters.size()) * mClusterSize > kMaxDirectoryEntries * kEntrySize) {
    return EFI_VOLUME_CORRUPTED;
  }
  bytes.resize(clusters.size() * static_cast<size_t>(mClusterSize));
  for (size_t index = 0; index < clusters.size(); index++) {
    status = mDisk->Read(ClusterOffset(clusters[index]), bytes.data() + index * mClusterSize,
                         mClusterSize);
    if (EFI_ERROR(status)) {
      return status;
    }
  }
  return EFI_SUCCESS;
}

// Walks the slots in order, collects long-name parts, and joins them to the short entry that
// follows. Anything that breaks the sequence drops the parts and the short name is used, so
// damaged long names do not hide files. Slot indexes in the result are positions in the directory,
// not positions in the list.
EFI_STATUS FatVolume::ParseDir(const Dir &dir, ParsedDir &out) {
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> clusters;
  EFI_STATUS status = LoadDir(dir, bytes, clusters);
  if (EFI_ERROR(status)) {
    return status;
  }
  out = ParsedDir();
  uint32_t count = static_cast<uint32_t>(bytes.size() / kEntrySize);
  std::vector<std::u16string> parts;
  bool longValid = false;
  uint32_t expected = 0;
  uint8_t sum = 0;
  uint32_t longStart = 0;
  for (uint32_t index = 0; index < count; index++) {
    const uint8_t *entry = bytes.data() + index * kEntrySize;
    // A zero first byte ends the directory. Slots behind it may hold stale bytes and must not be
    // read as entries.
    if (entry[0] == 0x00) {
      break;
    }
    if (entry[0] == kDeleted) {
      longValid = false;
      continue;
    }
    // Tested ahead of the label case, because long-name entries have the volume bit set too.
    if ((entry[11] & 0x3F) == kAttrLongName) {
      uint8_t ordinal = entry[0];
      uint32_t number = ordinal & 0x1F;
      // Parts are stored last first, and 0x40 marks that last part. A three-part name appears as
      // 0x43, 0x02, 0x01, each with the same checksum. At most 20 parts of 13 units are accepted,
      // which is 260 units.
      if ((ordinal & 0x40) != 0 && number >= 1 && number <= 20) {
        parts.assign(number, std::u16string());
        expected = number;
        sum = entry[13];
        longStart = index;
        longValid = true;
      } else if (longValid && (ordinal & 0x40) == 0 && number == expected - 1 && number >= 1 &&
                 entry[13] == sum) {
        expected = number;
      } else {
        longValid = false;
        continue;
      }
      // Storing by part number puts the text back in order. The 13 UTF-16 units lie in three
      // groups, around the attribute, checksum and cluster fields.
      std::u16string &part = parts[number - 1];
      static const int kOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
      for (int offset : kOffsets) {
        part.push_back(static_cast<char16_t>(Get16(entry + offset)));
      }
      continue;
    }
    if ((entry[11] & kAttrVolumeId) != 0) {
      // A volume entry counts as the label only in the root. In other directories it is skipped.
      if (dir.fixedRoot || (dir.cluster == mRootCluster && mType == 32)) {
        out.hasLabel = true;
        out.labelIndex = index;
        std::memcpy(out.label, entry, 11);
      }
      longValid = false;
      continue;
    }
    DirEntry item;
    std::memcpy(item.raw, entry, kEntrySize);
    item.index = index;
    item.lfnStart = index;
    // The parts must have counted down to 1 and their checksum must fit this short name. Software
    // that knows only short names can rename or replace the short entry and leave old parts in
    // front of it; the checksum finds them out.
    if (longValid && expected == 1 && ShortNameChecksum(entry) == sum) {
      std::u16string name;
      for (const std::u16string &part : parts) {
        name += part;
      }
      // A zero ends the name when it does not fill its last part; the padding behind it is cut
      // off.
      size_t end = name.find(u'\0');
      if (end != std::u16string::npos) {
        name.resize(end);
      }
      if (!name.empty()) {
        item.name = name;
        item.lfnStart = longStart;
      }
    }
    if (item.name.empty()) {
      item.name = ShortDisplayName(entry);
    }
    longValid = false;
    out.entries.push_back(std::move(item));
  }
  return EFI_SUCCESS;
}

// Turns a slot index into a byte offset on the disk. With 4096-byte clusters there are 128 slots
// in each, so slot 130 is slot 2 of the chain's second cluster. The chain is walked on each call,
// so the result is right even after the directory has grown.
EFI_STATUS FatVolume::EntryOffset(const Dir &dir, uint32_t index, uint64_t &offset) {
  if (dir.fixedRoot) {
    if (index >= mRootEntries) {
      return EFI_VOLUME_CORRUPTED;
    }
    offset = mRootOffset + static_cast<uint64_t>(index) * kEntrySize;
    return EFI_SUCCESS;
  }
  std::vector<uint32_t> clusters;
  EFI_STATUS status = Chain(dir.cluster, clusters);
  if (EFI_ERROR(status)) {
    return status;
  }
  uint32_t perCluster = mClusterSize / kEntrySize;
  if (index / perCluster >= clusters.size()) {
    return EFI_VOLUME_CORRUPTED;
  }
  offset = ClusterOffset(clusters[index / perCluster]) +
           static_cast<uint64_t>(index % perCluster) * kEntrySize;
  return EFI_SUCCESS;
}

EFI_STATUS FatVolume::ReadRawEntry(const Dir &dir, uint32_t index, uint8_t *raw) {
  uint64_t offset;
  EFI_STATUS status = EntryOffset(dir, index, offset);
  return EFI_ERROR(status) ? status : mDisk->Read(offset, raw, kEntrySize);
}

EFI_STATUS FatVolume::WriteRawEntry(const Dir &dir, uint32_t index, const uint8_t *raw) {
  uint64_t offset;
  EFI_STATUS status = EntryOffset(dir, index, offset);
  return EFI_ERROR(status) ? status : mDisk->Write(offset, raw, kEntrySize);
}

// Derives the 11-byte short name and tells whether long-name entries are needed. "MY NOTES.TEXT"
// turns into base MYNOTES and extension TEX, and since characters were lost it gets a number:
// MYNOTE~1 with TEX. Only the first 11 bytes of shortName are written, so the rest of the caller's
// entry stays as it was.
void FatVolume::MakeShortName(const std::u16string &name, const ParsedDir &existing,
                              int64_t ignoreIndex, uint8_t *shortName, bool &needLong) {
  auto allowed = [](char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           std::u16string(u"!#$%&'()-@^_`{}~").find(c) != std::u16string::npos;
  };
  // The last dot separates the extension. A name whose only dot comes first, such as ".profile",
  // has no extension and is all base.
  size_t dot = name.rfind(u'.');
  if (dot == 0) {
    dot = std::u16string::npos;
  }
  std::u16string basePart = dot == std::u16string::npos ? name : name.substr(0, dot);
  std::u16string extPart = dot == std::u16string::npos ? u"" : name.substr(dot + 1);
  bool lossy = false;
  auto convert = [&](const std::u16string &part, size_t limit) {
    std::string out;
    for (char16_t c : part) {
      // Spaces and dots are dropped, while other characters a short name cannot hold become an
      // underscore. Either way the original survives only in the long name.
      if (c == u' ' || c == u'.') {
        lossy = true;
        continue;
      }
      char16_t upper = FoldCase(c);
      if (upper != c) {
        lossy = true;  // Case is kept only in the long name.
      }
      if (!allowed(upper)) {
        lossy = true;
        upper = u'_';
      }
      out.push_back(static_cast<char>(upper));
    }
    if (out.size() > limit) {
      lossy = true;
      out.resize(limit);
    }
    return out;
  };
  std::string base = convert(basePart, 8);
  std::string ext = convert(extPart, 3);
  // A base made up of spaces and dots alone leaves nothing, and a short name may not start with
  // padding.
  if (base.empty()) {
    base = "_";
    lossy = true;
  }
  // Writes both fields padded with spaces. convert has already cut ext to 3 bytes, so the copy
  // stays inside the 11.
  auto fill = [&](const std::string &b) {
    std::memset(shortName, ' ', 11);
    std::memcpy(shortName, b.data(), std::min<size_t>(b.size(), 8));
    std::memcpy(shortName + 8, ext.data(), ext.size());
  };
  auto taken = [&]() {
    for (const DirEntry &entry : existing.entries) {
      // A rename within one directory passes its own slot as ignoreIndex, so the entry does not
      // collide with itself.
      if (static_cast<int64_t>(entry.index) != ignoreIndex && std::memcmp(entry.raw, shortName, 11) == 0) {
        return true;
      }
    }
    return false;
  };
  needLong = lossy;
  fill(base);
  // A name that fits exactly and is free needs no long-name entries. If it fits but is taken, it
  // is numbered like a shortened one.
  if (!lossy && !taken()) {
    return;
  }
  needLong = true;
  for (uint32_t number = 1; number < 1000000; number++) {
    std::string tail = "~" + std::to_string(number);
    // The base gives way to the number so that both fit in 8 bytes: "~1" leaves six characters of
    // it, "~10" leaves five.
    std::string candidate = base.substr(0, 8 - tail.size()) + tail;
    fill(candidate);
    if (!taken()) {
      return;
    }
  }
}

// Chooses a short name, finds enough neighbouring free slots, and writes the long parts followed
// by the short entry. shortEntry gets its name filled in, and index and lfnStart say where the
// entry went. It does not compare long names with those already present; a caller that wants names
// to be unique has to look first.
EFI_STATUS FatVolume::AddEntry(const Dir &dir, const std::u16string &name, uint8_t *shortEntry,
                               uint32_t &index, uint32_t &lfnStart, int64_t ignoreIndex) {
  if (!ValidFileName(name)) {
    return EFI_INVALID_PARAMETER;
  }
  ParsedDir parsed;
  EFI_STATUS status = ParseDir(dir, parsed);
  if (EFI_ERROR(status)) {
    return status;
  }
  bool needLong = false;
  MakeShortName(name, parsed, ignoreIndex, shortEntry, needLong);
  // 13 units fit in one part, so a name of 13 needs one and a name of 14 needs two. One more slot
  // is for the short entry.
  uint32_t longCount = needLong ? static_cast<uint32_t>((name.size() + 12) / 13) : 0;
  uint32_t wanted = longCount + 1;

  // The raw slots are loaded again because ParseDir leaves out deleted slots and the end mark,
  // which are the ones wanted here.
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> clusters;
  status = LoadDir(dir, bytes, clusters);
  if (EFI_ERROR(status)) {
    return status;
  }
  uint32_t count = static_cast<uint32_t>(bytes.size() / kEntrySize);
  uint32_t runStart = 0;
  uint32_t runLength = 0;
  bool atEnd = false;
  // Long parts and their short entry must lie side by side, so a slot in use sets the run back to
  // zero. From the end mark on, each slot counts as free.
  for (uint32_t i = 0; i < count && runLength < wanted; i++) {
    uint8_t first = bytes[i * kEntrySize];
    if (first == 0x00 && !atEnd) {
      atEnd = true;
      runLength = 0;  // Start the run at the end mark, so the mark can move behind it.
    }
    if (atEnd || first == kDeleted) {
      if (runLength == 0) {
        runStart = i;
      }
      runLength++;
    } else {
      runLength = 0;
    }
  }
  // The loop above can end short only at the last slot, so runLength counts free slots at the very
  // end and new clusters join on to them. They arrive zeroed, and their slots therefore read as
  // free. The fixed root cannot grow.
  while (runLength < wanted) {
    if (dir.fixedRoot) {
      return EFI_VOLUME_FULL;
    }
    // The last slot is in use, so the run starts with the first new one.
    if (runLength == 0) {
      runStart = count;
    }
    status = Extend(clusters, 1, false);
    if (EFI_ERROR(status)) {
      return status;
    }
    uint32_t added = mClusterSize / kEntrySize;
    count += added;
    runLength += added;
    if (static_cast<uint64_t>(count) > kMaxDirectoryEntries) {
      return EFI_VOLUME_FULL;
    }
  }
  // Needs the final short name, so it is computed after MakeShortName has settled on a number.
  uint8_t sum = ShortNameChecksum(shortEntry);
  for (uint32_t part = 0; part < longCount; part++) {
    uint32_t number = longCount - part;  // Stored last part first.
    uint8_t entry[kEntrySize] = {};
    entry[0] = static_cast<uint8_t>(number | (part == 0 ? 0x40 : 0));
    entry[11] = kAttrLongName;
    entry[13] = sum;
    static const int kOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    for (int k = 0; k < 13; k++) {
      size_t position = (number - 1) * 13 + k;
      // A zero follows the name if there is room, and 0xFFFF fills the rest. For a name of 15
      // units, part 2 holds two characters, the zero and ten fillers; a name of 13 fills its part
      // with neither.
      uint16_t value = position < name.size() ? name[position] : position == name.size() ? 0 : 0xFFFF;
      Put16(entry + kOffsets[k], value);
    }
    status = WriteRawEntry(dir, runStart + part, entry);
    if (EFI_ERROR(status)) {
      return status;
    }
  }
  index = runStart + longCount;
  lfnStart = runStart;
  // The short entry goes last, because it is what makes the file exist. Parts without a matching
  // short entry are skipped by ParseDir.
  status = WriteRawEntry(dir, index, shortEntry);
  if (EFI_ERROR(status)) {
    return status;
  }
  // Entries written over the end mark move it behind them: whatever followed the old mark is
  // free space and may hold stale bytes.
  if (atEnd && index + 1 < count) {
    uint8_t raw[kEntrySize];
    status = ReadRawEntry(dir, index + 1, raw);
    if (!EFI_ERROR(status) && raw[0] != 0x00) {
      uint8_t end[kEntrySize] = {};
      status = WriteRawEntry(dir, index + 1, end);
    }
  }
  return status;
}

// Marks the long parts and the short entry as deleted by changing the first byte of each. The
// clusters are not freed: Remove does that beforehand, while Move needs them for the new entry.
EFI_STATUS FatVolume::MarkDeleted(const Dir &dir, uint32_t lfnStart, uint32_t index) {
  for (uint32_t i = lfnStart; i <= index; i++) {
    uint8_t raw[kEntrySize];
    EFI_STATUS status = ReadRawEntry(dir, i, raw);
    if (EFI_ERROR(status)) {
      return status;
    }
    if (i != index && (raw[11] & 0x3F) != kAttrLongName) {
      continue;  // Not one of this entry's long-name parts any more.
    }
    raw[0] = kDeleted;
    status = WriteRawEntry(dir, i, raw);
    if (EFI_ERROR(status)) {
      return status;
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS FatVolume::Info(VolumeInfo &info) {
  info.readOnly = mDisk->ReadOnly();
  info.volumeSize = static_cast<uint64_t>(mClusterCount) * mClusterSize;
  info.freeSpace = static_cast<uint64_t>(FreeClusters()) * mClusterSize;
  info.blockSize = mClusterSize;
  uint8_t label[11];
  ParsedDir root;
  // The label entry in the root takes precedence. The copy in the boot sector is used when there
  // is no such entry or the root cannot be parsed.
  if (!EFI_ERROR(ParseDir(RootDir(), root)) && root.hasLabel) {
    std::memcpy(label, root.label, 11);
  } else {
    uint8_t boot[512];
    EFI_STATUS status = mDisk->Read(0, boot, sizeof(boot));
    if (EFI_ERROR(status)) {
      return status;
    }
    std::memcpy(label, boot + mLabelOffset, 11);
  }
  std::u16string text(label, label + 11);
  while (!text.empty() && (text.back() == u' ' || text.back() == 0)) {
    text.pop_back();
  }
  // "NO NAME" is what the boot sector holds on a volume without a label, so it is reported as
  // empty.
  info.label = text == u"NO NAME" ? u"" : text;
  return EFI_SUCCESS;
}

// The label lives both in the boot sector and in a root entry, and both are updated. The text is
// checked in full before the first write, so a bad label changes nothing. An empty label puts the
// "NO NAME" filler in the boot sector and deletes the root entry.
EFI_STATUS FatVolume::SetLabel(const std::u16string &label) {
  if (label.size() > 11) {
    return EFI_INVALID_PARAMETER;
  }
  uint8_t text[11];
  std::memset(text, ' ', sizeof(text));
  for (size_t i = 0; i < label.size(); i++) {
    char16_t c = FoldCase(label[i]);
    if (c < 0x20 || c > 0x7E || std::u16string(u"\"*+,./:;<=>?[\\]|").find(c) != std::u16string::npos) {
      return EFI_INVALID_PARAMETER;
    }
    text[i] = static_cast<uint8_t>(c);
  }
  uint8_t boot[512];
  EFI_STATUS status = mDisk->Read(0, boot, sizeof(boot));
  if (EFI_ERROR(status)) {
    return status;
  }
  std::memcpy(boot + mLabelOffset, label.empty() ? reinterpret_cast<const uint8_t *>("NO NAME    ") : text, 11);
  status = mDisk->Write(0, boot, sizeof(boot));
  if (EFI_ERROR(status)) {
    return status;
  }
  ParsedDir root;
  status = ParseDir(RootDir(), root);
  if (EFI_ERROR(status)) {
    return status;
  }
  if (root.hasLabel) {
    uint8_t raw[kEntrySize];
    status = ReadRawEntry(RootDir(), root.labelIndex, raw);
    if (EFI_ERROR(status)) {
      return status;
    }
    if (label.empty()) {
      raw[0] = kDeleted;
    } else {
      // Only the name bytes are replaced, so the entry keeps its attributes and times.
      std::memcpy(raw, text, 11);
    }
    return WriteRawEntry(RootDir(), root.labelIndex, raw);
  }
  if (label.empty()) {
    return EFI_SUCCESS;
  }
  // A new label entry goes into the first free slot of the root.
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> clusters;
  status = LoadDir(RootDir(), bytes, clusters);
  if (EFI_ERROR(status)) {
    return status;
  }
  for (uint32_t i = 0; i < bytes.size() / kEntrySize; i++) {
    uint8_t first = bytes[i * kEntrySize];
    if (first == 0x00 || first == kDeleted) {
      uint8_t raw[kEntrySize] = {};
      std::memcpy(raw, text, 11);
      raw[11] = kAttrVolumeId;
      StampWrite(raw);
      return WriteRawEntry(RootDir(), i, raw);
    }
  }
  return EFI_VOLUME_FULL;
}

// --- Nodes ---

uint32_t EntryCluster(const uint8_t *raw) {
  // The first cluster is split into two halves: 0x00012345 is stored as 0x0001 at offset 20 and
  // 0x2345 at offset 26.
  return (static_cast<uint32_t>(Get16(raw + 20)) << 16) | Get16(raw + 26);
}
void SetEntryCluster(uint8_t *raw, uint32_t cluster) {
  Put16(raw + 20, static_cast<uint16_t>(cluster >> 16));
  Put16(raw + 26, static_cast<uint16_t>(cluster));
}

EFI_STATUS FatNode::LoadEntry(uint8_t *raw) {
  EFI_STATUS status = mVolume->ReadRawEntry(mParent, mIndex, raw);
  if (EFI_ERROR(status)) {
    return status;
  }
  // Another node may have deleted or moved the entry, and the slot may since hold a different
  // file. Comparing the name keeps this node from changing that one's entry.
  if (raw[0] == 0x00 || raw[0] == kDeleted || (raw[11] & 0x3F) == kAttrLongName ||
      std::memcmp(raw, mShortName, 11) != 0) {
    return EFI_NOT_FOUND;  // Deleted or moved through another handle.
  }
  return EFI_SUCCESS;
}

EFI_STATUS FatNode::StoreEntry(const uint8_t *raw) { return mVolume->WriteRawEntry(mParent, mIndex, raw); }

// Finds the cluster chain with this directory's content, which is not mParent: that is the
// directory holding its entry. The first cluster is read afresh from the entry.
EFI_STATUS FatNode::SelfDir(Dir &dir) {
  if (mRoot) {
    dir = mVolume->RootDir();
    return EFI_SUCCESS;
  }
  uint8_t raw[kEntrySize];
  EFI_STATUS status = LoadEntry(raw);
  if (EFI_ERROR(status)) {
    return status;
  }
  uint32_t cluster = EntryCluster(raw);
  if (cluster == 0) {
    return EFI_VOLUME_CORRUPTED;  // A directory always has a cluster.
  }
  dir = Dir{false, cluster};
  return EFI_SUCCESS;
}

EFI_STATUS FatNode::Info(NodeInfo &info) {
  if (mRoot) {
    info = NodeInfo();
    info.directory = true;
    info.attributes = EFI_FILE_DIRECTORY;
    return EFI_SUCCESS;
  }
  uint8_t raw[kEntrySize];
  EFI_STATUS status = LoadEntry(raw);
  if (EFI_ERROR(status)) {
    return status;
  }
  // The short entry does not contain the long name, so the parent is parsed and searched for this
  // slot. The short name set below stays if the slot is not found.
  ParsedDir parent;
  status = mVolume->ParseDir(mParent, parent);
  if (EFI_ERROR(status)) {
    return status;
  }
  info = NodeInfo();
  info.name = ShortDisplayName(raw);
  for (const DirEntry &entry : parent.entries) {
    if (entry.index == mIndex) {
      info.name = entry.name;
    }
  }
  info.directory = mDirectory;
  info.size = mDirectory ? 0 : Get32(raw + 28);
  // A damaged chain is reported by reads; the information stays readable so that the file can
  // still be listed, opened and deleted.
  std::vector<uint32_t> chain;
  if (!EFI_ERROR(mVolume->Chain(EntryCluster(raw), chain))) {
    info.physicalSize = static_cast<uint64_t>(chain.size()) * mVolume->ClusterSize();
  }
  info.createTime = TimeFromFat(Get16(raw + 16), Get16(raw + 14), raw[13]);
  // FAT keeps no time of day for the last access, only the date.
  info.accessTime = TimeFromFat(Get16(raw + 18), 0, 0);
  info.modifyTime = TimeFromFat(Get16(raw + 24), Get16(raw + 22), 0);
  info.attributes = (raw[11] & kAttrChangeable) | (mDirectory ? EFI_FILE_DIRECTORY : 0);
  return EFI_SUCCESS;
}

EFI_STATUS FatNode::Read(uint64_t position, void *buffer, size_t &size) {
  uint8_t raw[kEntrySize];
  EFI_STATUS status = LoadEntry(raw);
  if (EFI_ERROR(status)) {
    return status;
  }
  uint64_t fileSize = Get32(raw + 28);
  std::vector<uint32_t> chain;
  status = FileChain(raw, chain);
  if (EFI_ERROR(status)) {
    return status;
  }
  uint64_t clusterSize = mVolume->ClusterSize();
  // Reading at or past the end is not an error: it gives 0 bytes with success.
  if (position >= fileSize) {
    size = 0;
    return EFI_SUCCESS;
  }
  size = static_cast<size_t>(std::min<uint64_t>(size, fileSize - position));
  size_t done = 0;
  while (done < size) {
    uint64_t at = position + done;
    // FileChain has made sure the chain covers the file size, so the index stays in range. With
    // 4096-byte clusters, position 5000 falls in chain[1] at offset 904, and the first piece is at
    // most 3192 bytes.
    uint32_t cluster = chain[at / clusterSize];
    uint64_t within = at % clusterSize;
    size_t piece = static_cast<size_t>(std::min<uint64_t>(size - done, clusterSize - within));
    status = mVolume->GetDisk().Read(mVolume->ClusterOffset(cluster) + within,
                                     static_cast<uint8_t *>(buffer) + done, piece);
    if (EFI_ERROR(status)) {
      // Tells the caller how many bytes arrived before the failure.
      size = done;
      return status;
    }
    done += piece;
  }
  return EFI_SUCCESS;
}

// Grows the chain if needed, clears any gap, writes the data and then stores the new size in the
// entry. A full disk leads to a short write: size says how much was written and the status is
// EFI_VOLUME_FULL.
EFI_STATUS FatNode::Write(uint64_t position, const void *buffer, size_t &size) {
  size_t asked = size;
  // Cleared at once, so that each early return reports nothing written.
  size = 0;
  if (mDirectory) {
    return EFI_UNSUPPORTED;
  }
  uint8_t raw[kEntrySize];
  EFI_STATUS status = LoadEntry(raw);
  if (EFI_ERROR(status)) {
    return status;
  }
  if (position + asked > 0xFFFFFFFFULL) {
    // FAT files end at 4 GiB - 1: write what fits, and say the rest did not.
    asked = position >= 0xFFFFFFFFULL ? 0 : static_cast<size_t>(0xFFFFFFFFULL - position);
    if (asked == 0) {
      return EFI_VOLUME_FULL;
    }
  }
  uint64_t oldSize = Get32(raw + 28);
  uint64_t clusterSize = mVolume->ClusterSize();
  std::vector<uint32_t> chain;
  status = FileChain(raw, chain);
  if (EFI_ERROR(status)) {
    return status;
  }
  uint64_t end = position + asked;
  // Rounded up: an end at 5000 needs two clusters of 4096 bytes.
  uint64_t needed = (end + clusterSize - 1) / clusterSize;
  uint64_t oldCapacity = chain.size() * clusterSize;
  EFI_STATUS extendStatus = EFI_SUCCESS;
  if (needed > chain.size()) {
    bool wasEmpty = chain.empty();
    // Partial growth is allowed here, so a nearly full volume still takes as many bytes as fit.
    extendStatus = mVolume->Extend(chain, static_cast<uint32_t>(needed - chain.size()), true);
    if (EFI_ERROR(extendStatus) && extendStatus != EFI_VOLUME_FULL) {
      return extendStatus;
    }
    // An empty file had no cluster in its entry. Without this its new chain could not be reached
    // from the directory.
    if (wasEmpty && !chain.empty()) {
      SetEntryCluster(raw, chain[0]);
    }
    if (chain.size() < needed) {
      extendStatus = EFI_VOLUME_FULL;
    }
  }
  uint64_t capacity = chain.size() * clusterSize;
  // Bytes between the old end and the write position read as zero: clear the old last cluster's
  // tail (new clusters were zeroed when they were allocated).
  if (position > oldSize && oldSize < oldCapacity) {
    // With an old size of 100, a write at 5000 and 4096-byte clusters, bytes 100 to 4095 are
    // cleared here. The min keeps the range inside clusters the file already had.
    status = ZeroRange(chain, oldSize, std::min(position, oldCapacity));
    if (EFI_ERROR(status)) {
      return status;
    }
  }
  // If the disk filled up before the write position was reached, nothing can be written at all.
  size_t writable = position >= capacity ? 0 : static_cast<size_t>(std::min<uint64_t>(asked, capacity - position));
  size_t done = 0;
  while (done < writable) {
    uint64_t at = position + done;
    uint64_t within = at % clusterSize;
    size_t piece = static_cast<size_t>(std::min<uint64_t>(writable - done, clusterSize - within));
    status = mVolume->GetDisk().Write(mVolume->ClusterOffset(chain[at / clusterSize]) + within,
                                      static_cast<const uint8_t *>(buffer) + done, piece);
    if (EFI_ERROR(status)) {
      break;
    }
    done += piece;
  }
  // Overwriting inside the file does not shrink it, and a write that moved no bytes leaves the
  // size alone, even if clusters were added. FileChain accepts a chain longer than the file.
  uint64_t newSize = std::max<uint64_t>(oldSize, done == 0 ? oldSize : position + done);
  Put32(raw + 28, static_cast<uint32_t>(newSize));
  raw[11] |= 0x20;  // Archive: changed since the last backup.
  StampWrite(raw);
  // Stored even when the data loop stopped on an error, so that the bytes which did arrive belong
  // to the file. The data error is then the one reported.
  EFI_STATUS entryStatus = StoreEntry(raw);
  size = done;
  if (EFI_ERROR(status)) {
    return status;
  }
  if (EFI_ERROR(entryStatus)) {
    return entryStatus;
  }
  if (done < asked || size < asked) {
    return EFI_ERROR(extendStatus) ? extendStatus : EFI_VOLUME_FULL;
  }
  return EFI_SUCCESS;
}

// Fits the chain to the new size before the entry is stored. Growth is all or nothing here, unlike
// in Write, and new bytes read as zero.
EFI_STATUS FatNode::SetSize(uint64_t newSize) {
  if (mDirectory) {
    return EFI_ACCESS_DENIED;
  }
  if (newSize > 0xFFFFFFFFULL) {
    return EFI_VOLUME_FULL;
  }
  uint8_t raw[kEntrySize];
  EFI_STATUS status = LoadEntry(raw);
  if (EFI_ERROR(status)) {
    return status;
  }
  uint64_t oldSize = Get32(raw + 28);
  uint64_t clusterSize = mVolume->ClusterSize();
  std::vector<uint32_t> chain;
  status = FileChain(raw, chain);
  if (EFI_ERROR(status)) {
    return status;
  }
  uint64_t oldCapacity = chain.size() * clusterSize;
  uint64_t needed = (newSize + clusterSize - 1) / clusterSize;
  if (needed < chain.size()) {
    status = mVolume->Truncate(chain, static_cast<uint32_t>(needed));
  } else if (needed > chain.size()) {
    bool wasEmpty = chain.empty();
    status = mVolume->Extend(chain, static_cast<uint32_t>(needed - chain.size()), false);
    if (!EFI_ERROR(status) && wasEmpty) {
      SetEntryCluster(raw, chain[0]);
    }
  }
  if (EFI_ERROR(status)) {
    return status;
  }
  // Truncate frees the clusters but does not know the entry. A file cut to 0 must stop naming its
  // first cluster, which could soon belong to another file.
  if (chain.empty()) {
    SetEntryCluster(raw, 0);
  }
  if (newSize > oldSize && oldSize < oldCapacity) {
    // Shrinking leaves old bytes in the last cluster, so growing has to clear them. A file cut
    // from 3000 to 100 bytes and set back to 3000 gets zeros from 100 to 2999.
    status = ZeroRange(chain, oldSize, std::min(newSize, oldCapacity));
    if (EFI_ERROR(status)) {
      return status;
    }
  }
  Put32(raw + 28, static_cast<uint32_t>(newSize));
  raw[11] |= 0x20;
  StampWrite(raw);
  return StoreEntry(raw);
}

EFI_STATUS FatNode::FileChain(const uint8_t *raw, std::vector<uint32_t> &chain) {
  EFI_STATUS status = mVolume->Chain(EntryCluster(raw), chain);
  if (EFI_ERROR(status)) {
    return status;
  }
  if (static_cast<uint64_t>(chain.size()) * mVolume->ClusterSize() < Get32(raw + 28)) {
    return EFI_VOLUME_CORRUPTED;  // The chain is shorter than the file.
  }
  return EFI_SUCCESS;
}

EFI_STATUS FatNode::ZeroRange(const std::vector<uint32_t> &chain, uint64_t from, uint64_t to) {
  uint64_t clusterSize = mVolume->ClusterSize();
  // One cluster of zeros is enough, because a piece never crosses a cluster border.
  std::vector<uint8_t> zero(static_cast<size_t>(clusterSize), 0);
  for (uint64_t at = from; at < to;) {
    uint64_t within = at % clusterSize;
    size_t piece = static_cast<size_t>(std::min<uint64_t>(to - at, clusterSize - within));
    EFI_STATUS status =
        mVolume->GetDisk().Write(mVolume->ClusterOffset(chain[at / clusterSize]) + within, zero.data(), piece);
    if (EFI_ERROR(status)) {
      return status;
    }
    at += piece;
  }
  return EFI_SUCCESS;
}

EFI_STATUS FatNode::Flush() { return mVolume->GetDisk().ReadOnly() ? EFI_SUCCESS : mVolume->GetDisk().Flush(); }

// Returns the first entry at or behind the cursor, which is a slot index and not a count of
// entries. The directory is parsed on each call, so entries deleted between calls do not shift the
// position. At the end, info is left as it was.
EFI_STATUS FatNode::ReadEntry(uint64_t &cursor, NodeInfo &info, bool &end) {
  Dir self;
  EFI_STATUS status = SelfDir(self);
  if (EFI_ERROR(status)) {
    return status;
  }
  ParsedDir parsed;
  status = mVolume->ParseDir(self, parsed);
  if (EFI_ERROR(status)) {
    return status;
  }
  end = false;
  for (const DirEntry &entry : parsed.entries) {
    if (entry.index < cursor) {
      continue;
    }
    // A temporary node lets a listing use the same Info as an open file.
    FatNode child(mVolume, false, self, entry.index, entry.lfnStart, entry.raw,
                  (entry.raw[11] & kAttrDirectory) != 0);
    status = child.Info(info);
    if (status == EFI_VOLUME_CORRUPTED) {
      // A damaged entry is still listed, so the caller can see it and delete it.
      info = NodeInfo();
      info.name = entry.name;
      info.directory = (entry.raw[11] & kAttrDirectory) != 0;
      info.size = info.directory ? 0 : Get32(entry.raw + 28);
      info.attributes = (entry.raw[11] & kAttrChangeable) | (info.directory ? EFI_FILE_DIRECTORY : 0);
    } else if (EFI_ERROR(status)) {
      return status;
    }
    info.name = entry.name;  // "." and ".." keep their own names.
    // After slot 6 the cursor is 7. If the next name has long parts in slots 7 and 8 and its short
    // entry in slot 9, it is found by that 9.
    cursor = static_cast<uint64_t>(entry.index) + 1;
    return EFI_SUCCESS;
  }
  end = true;
  return EFI_SUCCESS;
}

EFI_STATUS FatNode::Lookup(const std::u16string &name, std::unique_ptr<Node> &out) {
  if (!mDirectory) {
    return EFI_NOT_FOUND;
  }
  if (name == u"." || name == u"..") {
    return EFI_ACCESS_DENIED;  // The file layer resolves these.
  }
  Dir self;
  EFI_STATUS status = SelfDir(self);
  if (EFI_ERROR(status)) {
    return status;
  }
  ParsedDir parsed;
  status = mVolume->ParseDir(self, parsed);
  if (EFI_ERROR(status)) {
    return status;
  }
  for (const DirEntry &entry : parsed.entries) {
    // A file answers to its long name and to its short one, so "MYNOTE~1.TEX" finds the same entry
    // as the name it was made from.
    if (EqualNoCase(entry.name, name) || EqualNoCase(ShortDisplayName(entry.raw), name)) {
      if (entry.raw[0] == '.') {
        continue;  // The "." and ".." entries are never found by name.
      }
      out = std::make_unique<FatNode>(mVolume, false, self, entry.index, entry.lfnStart, entry.raw,
                                      (entry.raw[11] & kAttrDirectory) != 0);
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS FatNode::Create(const std::u16string &name, bool directory, uint64_t attributes,
                           std::unique_ptr<Node> &out) {
  if (!mDirectory) {
    return EFI_NOT_FOUND;
  }
  if (mVolume->ReadOnly()) {
    return EFI_WRITE_PROTECTED;
  }
  if (!ValidFileName(name)) {
    return EFI_INVALID_PARAMETER;
  }
  Dir self;
  EFI_STATUS status = SelfDir(self);
  if (EFI_ERROR(status)) {
    return status;
  }
  uint8_t raw[kEntrySize] = {};
  // New files start with the archive bit set; directories get the directory bit in its place.
  raw[11] = static_cast<uint8_t>((attributes & kAttrChangeable) | (directory ? kAttrDirectory : 0x20));
  StampWrite(raw);
  // The creation time is copied from the write stamp, so a new entry has the same moment in both.
  Put16(raw + 14, Get16(raw + 22));
  Put16(raw + 16, Get16(raw + 24));
  std::vector<uint32_t> chain;
  if (directory) {
    // A directory gets its cluster and its first two entries before the parent names it, so it
    // never shows up half made. The cluster is zeroed, so the slot behind ".." already serves as
    // the end mark.
    status = mVolume->Extend(chain, 1, false);
    if (EFI_ERROR(status)) {
      return status;
    }
    SetEntryCluster(raw, chain[0]);
    Dir created{false, chain[0]};
    uint8_t dot[kEntrySize];
    // Copying the new entry gives "." the same times and the directory's own first cluster, which
    // is what it has to point to.
    std::memcpy(dot, raw, kEntrySize);
    std::memset(dot, ' ', 11);
    dot[0] = '.';
    dot[11] = kAttrDirectory;
    status = mVolume->WriteRawEntry(created, 0, dot);
    if (!EFI_ERROR(status)) {
      dot[1] = '.';
      // A parent that is the root is written as cluster 0, on FAT32 too, where the root has a real
      // cluster number.
      SetEntryCluster(dot, self.fixedRoot || (mRoot) ? 0 : self.cluster);
      status = mVolume->WriteRawEntry(created, 1, dot);
    }
    if (EFI_ERROR(status)) {
      (void)mVolume->Truncate(chain, 0);  // Give the cluster back; the create already failed.
      return status;
    }
  }
  uint32_t index = 0;
  uint32_t lfnStart = 0;
  status = mVolume->AddEntry(self, name, raw, index, lfnStart, -1);
  if (EFI_ERROR(status)) {
    if (!chain.empty()) {
      (void)mVolume->Truncate(chain, 0);  // Give the cluster back; the create already failed.
    }
    return status;
  }
  // AddEntry has filled the short name into raw by now, which the node needs to recognise its
  // slot.
  out = std::make_unique<FatNode>(mVolume, false, self, index, lfnStart, raw, directory);
  return EFI_SUCCESS;
}

EFI_STATUS FatNode::Remove() {
  if (mRoot) {
    return EFI_ACCESS_DENIED;
  }
  uint8_t raw[kEntrySize];
  EFI_STATUS status = LoadEntry(raw);
  if (EFI_ERROR(status)) {
    return status;
  }
  if (mDirectory) {
    Dir self;
    status = SelfDir(self);
    if (EFI_ERROR(status)) {
      return status;
    }
    ParsedDir parsed;
    status = mVolume->ParseDir(self, parsed);
    if (EFI_ERROR(status)) {
      return status;
    }
    for (const DirEntry &entry : parsed.entries) {
      // "." and ".." do not count as content. Ordinary short names cannot start with a dot, as
      // MakeShortName drops dots.
      if (entry.raw[0] != '.') {
        return EFI_ACCESS_DENIED;  // Not empty.
      }
    }
  }
  std::vector<uint32_t> chain;
  // An empty file has no clusters, so the chain is empty and Truncate does nothing.
  status = mVolume->Chain(EntryCluster(raw), chain);
  if (!EFI_ERROR(status)) {
    status = mVolume->Truncate(chain, 0);
    if (EFI_ERROR(status)) {
      return status;
    }
  } else if (status != EFI_VOLUME_CORRUPTED) {
    return status;
  }
  // A damaged chain is left in the FAT (freeing it could free another file's clusters); the
  // entry still goes, so the file is gone for the caller.
  return mVolume->MarkDeleted(mParent, mLfnStart, mIndex);
}

// Renames or moves by adding a second entry with the same content and then deleting the first;
// file data stays where it is. If the new entry cannot be added, the old one is still in place.
// The old slots are in use while AddEntry searches, so the new entry never lands on them.
EFI_STATUS FatNode::Move(Node &newParent, const std::u16string &newName) {
  if (mRoot) {
    return EFI_ACCESS_DENIED;
  }
  uint8_t raw[kEntrySize];
  EFI_STATUS status = LoadEntry(raw);
  if (EFI_ERROR(status)) {
    return status;
  }
  // The cast is unchecked: newParent must be a directory node of this same volume.
  FatNode &target = static_cast<FatNode &>(newParent);
  Dir targetDir;
  status = target.SelfDir(targetDir);
  if (EFI_ERROR(status)) {
    return status;
  }
  bool sameDir = targetDir.fixedRoot == mParent.fixedRoot && targetDir.cluster == mParent.cluster;
  uint8_t moved[kEntrySize];
  std::memcpy(moved, raw, kEntrySize);
  uint32_t index = 0;
  uint32_t lfnStart = 0;
  status = mVolume->AddEntry(targetDir, newName, moved, index, lfnStart,
                             sameDir ? static_cast<int64_t>(mIndex) : -1);
  if (EFI_ERROR(status)) {
    return status;
  }
  status = mVolume->MarkDeleted(mParent, mLfnStart, mIndex);
  if (EFI_ERROR(status)) {
    return status;
  }
  if (mDirectory && !sameDir) {
    // The moved directory's ".." now names its new parent.
    Dir self{false, EntryCluster(moved)};
    uint8_t dotdot[kEntrySize];
    // Create puts ".." in slot 1. It is changed only if that slot really holds it.
    status = mVolume->ReadRawEntry(self, 1, dotdot);
    if (!EFI_ERROR(status) && dotdot[0] == '.' && dotdot[1] == '.') {
      SetEntryCluster(dotdot, (target.mRoot) ? 0 : targetDir.cluster);
      status = mVolume->WriteRawEntry(self, 1, dotdot);
    }
    if (EFI_ERROR(status)) {
      return status;
    }
  }
  // The node now follows the entry to its new slot and name, so it stays usable. Other nodes on
  // the old slot get EFI_NOT_FOUND from LoadEntry.
  mParent = targetDir;
  mIndex = index;
  mLfnStart = lfnStart;
  std::memcpy(mShortName, moved, 11);
  return EFI_SUCCESS;
}

EFI_STATUS FatNode::Change(const NodeChange &change) {
  if (mRoot) {
    return EFI_ACCESS_DENIED;
  }
  uint8_t raw[kEntrySize];
  EFI_STATUS status = LoadEntry(raw);
  if (EFI_ERROR(status)) {
    return status;
  }
  // The directory and volume bits come from the old entry, so a caller cannot turn a file into a
  // directory. The changeable bits are replaced as a whole: those missing from change.attributes
  // are cleared.
  raw[11] = static_cast<uint8_t>((raw[11] & (kAttrDirectory | kAttrVolumeId)) |
                                 (change.attributes & kAttrChangeable));
  uint16_t date;
  uint16_t time;
  // A null time means that it stays as it is.
  if (change.createTime != nullptr) {
    FatFromTime(*change.createTime, date, time);
    Put16(raw + 14, time);
    Put16(raw + 16, date);
  }
  if (change.accessTime != nullptr) {
    FatFromTime(*change.accessTime, date, time);
    // Only the date has a place in the entry; the time of day is dropped.
    Put16(raw + 18, date);
  }
  if (change.modifyTime != nullptr) {
    FatFromTime(*change.modifyTime, date, time);
    Put16(raw + 22, time);
    Put16(raw + 24, date);
  }
  return StoreEntry(raw);
}

}  // namespace

// out is set only after a successful mount; on failure the volume is destroyed here and out keeps
// its value.
EFI_STATUS OpenFatVolume(std::shared_ptr<Disk> disk, std::unique_ptr<Volume> &out) {
  auto volume = std::make_unique<FatVolume>(std::move(disk));
  EFI_STATUS status = volume->Mount();
  if (EFI_ERROR(status)) {
    return status;
  }
  out = std::move(volume);
  return EFI_SUCCESS;
}

}  // namespace host::storage
