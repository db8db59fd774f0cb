// The path-based file layer over the emulated board's storage: the built-in font, "file://"
// paths and device paths on host-folder drives and FAT images, volume labels, block ranges,
// memory ranges, firmware-volume files by GUID and by UI name (built volumes and OVMF's), and
// the tags that keep foreign handles out.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "gui/gfx/SkStream.h"
#include "gui/gfx/SkTypeface.h"
#include "host/fv/FvImage.h"
#include "host/fv/HostFirmwareVolume.h"
#include "host/storage/HostStorage.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/StringLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/LoadedImage.h"
#include "tests/gui/resources/ResourcesTestSupport.h"
#include "tools/fv/FvBuilder.h"

namespace {

using namespace restest;
namespace fs = std::filesystem;

class Scratch {
 public:
  Scratch() {
    // mkdtemp writes the final name into this array, so it cannot be a string literal.
    char Pattern[] = "/tmp/fwpathfile-XXXXXX";
    const char *Made = mkdtemp(Pattern);
    EXPECT_NE(Made, nullptr);
    mPath = Made != nullptr ? Made : "/tmp";
  }
  ~Scratch() {
    // With an error code, remove_all reports file-system errors instead of throwing out of the
    // destructor.
    std::error_code Error;
    fs::remove_all(mPath, Error);
  }
  // Only builds the name; nothing is created, so the parent folder has to exist before a file is
  // written there.
  std::string Path(const std::string &Name) const { return (fs::path(mPath) / Name).string(); }
  // Creates missing parents as well and accepts a folder that already exists, so it can be called
  // again just to get the path.
  std::string Folder(const std::string &Name) const {
    fs::create_directories(Path(Name));
    return Path(Name);
  }

 private:
  std::string mPath;
};

// The term Index >> 8 keeps the pattern from repeating every 256 bytes, as 7 * 256 is itself a
// multiple of 256. With seed 3, byte 0 is 3 and byte 256 is 4, so data read from an offset wrong
// by 256 is noticed.
std::vector<uint8_t> Bytes(size_t Size, uint8_t Seed) {
  std::vector<uint8_t> Out(Size);
  for (size_t Index = 0; Index < Size; Index++) Out[Index] = static_cast<uint8_t>(Seed + Index * 7 + (Index >> 8));
  return Out;
}

// Takes the characters without a closing zero, so the result has exactly the string's length.
std::vector<uint8_t> Text(const std::string &Content) { return std::vector<uint8_t>(Content.begin(), Content.end()); }

// Reads a whole PATH_FILE; empty when a read fails.
std::vector<uint8_t> ReadAll(PATH_FILE *File) {
  // Size is the whole file while reading starts at the current position, so this works only on a
  // file that has just been opened.
  std::vector<uint8_t> Out(File->Size);
  if (!Out.empty() && ReadPathFile(File, Out.data(), static_cast<UINT32>(Out.size())) != Out.size()) Out.clear();
  return Out;
}

// An empty result stands for a path that does not open, a failed read and an empty file alike.
// Files expected to open therefore need some content.
std::vector<uint8_t> ReadPath(const std::string &Path) {
  PATH_FILE *File = OpenPathFileForRead(Path.c_str());
  if (File == nullptr) return {};
  std::vector<uint8_t> Out = ReadAll(File);
  ClosePathFile(File);
  return Out;
}

// Empty when the path does not open. Once it is open, a failing read or close is reported as a
// test failure and not hidden in the result.
std::vector<uint8_t> ReadDevice(const std::string &Path, UINT8 SectionType = 0) {
  DEVICE_FILE *File = OpenDeviceFile(Path.c_str(), EFI_FILE_MODE_READ, SectionType);
  if (File == nullptr) return {};
  std::vector<uint8_t> Out(GetDeviceFileSize(File));
  // The count is passed by address: it carries the wanted size in, so it needs a variable of its
  // own.
  UINTN Count = Out.size();
  EXPECT_EQ(ReadDeviceFile(File, Out.data(), &Count), EFI_SUCCESS);
  EXPECT_EQ(CloseDeviceFile(File), EFI_SUCCESS);
  return Out;
}

// The index of a handle in LocateHandleBuffer's list for a protocol, as fsN, bN and fvN count.
size_t IndexOf(EFI_GUID &Protocol, EFI_HANDLE Handle) {
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  EXPECT_EQ(gBS->LocateHandleBuffer(ByProtocol, &Protocol, nullptr, &Count, &Handles), EFI_SUCCESS);
  // SIZE_MAX means the handle is not in the list. An index holds only until handles for that
  // protocol come or go, so it must be taken after everything is attached.
  size_t Found = SIZE_MAX;
  for (UINTN Index = 0; Index < Count; Index++) {
    if (Handles[Index] == Handle) Found = Index;
  }
  // LocateHandleBuffer allocates the list from pool and leaves it to the caller to free.
  FreePool(Handles);
  return Found;
}

TEST(BuiltInFile, TheFontOpensByItsExactNameOnly) {
  std::vector<uint8_t> Font = ReadFile(FW_BUILT_IN_FONT);
  ASSERT_FALSE(Font.empty());
  // The extra 0x80 must neither stop the open nor be lost: Mode has to hold the flags exactly as
  // passed.
  PATH_FILE *File = OpenPathFile("DroidSans.ttf", PATH_FILE_READ | 0x80);
  ASSERT_NE(File, nullptr);
  EXPECT_EQ(File->Kind, PathFileMemory);
  EXPECT_EQ(File->Mode, PATH_FILE_READ | 0x80);
  EXPECT_EQ(File->Size, Font.size());
  EXPECT_EQ(ReadAll(File), Font);
  ClosePathFile(File);
  for (const char *Other : {"droidsans.ttf", "DROIDSANS.TTF", "file:/x.png", "x.png", "", "DroidSans.ttf "}) {
    EXPECT_EQ(OpenPathFileForRead(Other), nullptr) << Other;
  }
  // Behind file:// it is looked for on the file systems, and there are none.
  EXPECT_EQ(OpenPathFileForRead("file://DroidSans.ttf"), nullptr);
}

TEST(BuiltInFile, ReadsAndSeeksStayInside) {
  PATH_FILE *File = OpenPathFileForRead("DroidSans.ttf");
  ASSERT_NE(File, nullptr);
  UINT32 Size = File->Size;
  uint8_t Buffer[16];
  // Five bytes before the end, so that a read of 10 crosses it and a read of 5 just fits.
  ASSERT_EQ(SeekPathFile(File, Size - 5, 0), EFI_SUCCESS);
  EXPECT_EQ(ReadPathFile(File, Buffer, 10), 0u);  // Past the end: fails whole, position stays.
  EXPECT_EQ(File->Position, Size - 5);
  // A count that would wrap the 32-bit position round is refused as well.
  EXPECT_EQ(ReadPathFile(File, Buffer, 0xFFFFFFFF), 0u);
  EXPECT_EQ(File->Position, Size - 5);
  EXPECT_EQ(ReadPathFile(File, Buffer, 5), 5u);
  EXPECT_EQ(File->Position, Size);
  // The cases run in order on one open file, each from the position the one before left. Origin 0
  // counts from the start and 1 from the current position, so 100 twice gives 200; from there Size
  // - 100 would land 100 past the end. Origin 2 goes to the end despite the offset of 7, and 3 is
  // refused. The last offset would wrap Size round to Size - 1, which looks valid, and must still
  // fail.
  struct Case {
    UINT32 offset, origin;
    EFI_STATUS status;
    UINT32 position;
  } Cases[] = {{0, 0, EFI_SUCCESS, 0},          {100, 1, EFI_SUCCESS, 100},
               {100, 1, EFI_SUCCESS, 200},      {Size + 1, 0, EFI_INVALID_PARAMETER, 200},
               {Size - 100, 1, EFI_INVALID_PARAMETER, 200}, {0, 3, EFI_INVALID_PARAMETER, 200},
               {7, 2, EFI_SUCCESS, Size},       {0xFFFFFFFF, 1, EFI_INVALID_PARAMETER, Size}};
  for (const Case &Each : Cases) {
    EXPECT_EQ(SeekPathFile(File, Each.offset, Each.origin), Each.status) << Each.offset << "/" << Each.origin;
    EXPECT_EQ(File->Position, Each.position);
  }
  ClosePathFile(File);
}

// The file stream port: length, skips after a rewind, and the whole content.
TEST(BuiltInFile, FileStreamsReadThroughThePort) {
  // The port connects the stream class to this file layer, so it is set before the first stream is
  // created.
  SkSetFilePort(GetPathFilePort());
  SkFILEStream *Stream = SkFILEStream::Create("DroidSans.ttf");
  ASSERT_NE(Stream, nullptr);
  ASSERT_TRUE(Stream->isValid());
  EXPECT_EQ(Stream->getLength(), ReadFile(FW_BUILT_IN_FONT).size());
  uint8_t Four[4];
  // Moves the position off 0. Without this read, a rewind that did nothing would go unnoticed.
  EXPECT_EQ(Stream->read(Four, 4), 4u);
  ASSERT_TRUE(Stream->rewind());
  EXPECT_EQ(Stream->skip(12), 12u);
  EXPECT_EQ(Stream->skip(12), 12u);
  EXPECT_EQ(Stream->read(Four, 4), 4u);
  // Two skips of 12 after the rewind end at 24, so these must be the font's bytes 24 to 27.
  EXPECT_EQ(std::memcmp(Four, ReadFile(FW_BUILT_IN_FONT).data() + 24, 4), 0);
  Stream->unref();
  // The built-in file is a font the font engine takes, read through the stream.
  SkFILEStream *FontStream = SkFILEStream::Create("DroidSans.ttf");
  SkTypeface *Face = SkTypeface::CreateFromStream(FontStream);
  EXPECT_NE(Face, nullptr);
  // The check above does not stop the test, so Face may be null here; SkSafeUnref accepts that.
  SkSafeUnref(Face);
  FontStream->unref();
  // A file that does not open still gives a stream object. It has to be asked with isValid and
  // released like any other.
  SkFILEStream *Missing = SkFILEStream::Create("file://missing.png");
  EXPECT_FALSE(Missing->isValid());
  EXPECT_EQ(Missing->getLength(), 0u);
  Missing->unref();
}

// Two folder drives. Both hold a pick.txt with different content, which tells which volume
// answered; logo.bin and sub/icon.bin are on the first drive alone.
class FolderDrives : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(mScratch.Folder("a") + "/logo.bin", mLogo);
    WriteFile(mScratch.Folder("a/sub") + "/icon.bin", mIcon);
    WriteFile(mScratch.Path("a") + "/pick.txt", Text("A"));
    WriteFile(mScratch.Folder("b") + "/pick.txt", Text("B"));
    // The label contains a space so that the tests can write it as '_' in a device path.
    mDriveA = host::AttachUsbFolder(mScratch.Folder("a"), u"NOVU STICK");
    mDriveB = host::AttachUsbFolder(mScratch.Folder("b"), u"OTHER");
    ASSERT_NE(mDriveA, nullptr);
    ASSERT_NE(mDriveB, nullptr);
    // Taken after both drives are attached, because a second drive could change the order of the
    // list the first index refers to.
    mIndexA = IndexOf(gEfiSimpleFileSystemProtocolGuid, mDriveA);
    mIndexB = IndexOf(gEfiSimpleFileSystemProtocolGuid, mDriveB);
  }
  // Fs(0, "\\logo.bin") gives fs0:\logo.bin, the form in which a path names its own volume.
  std::string Fs(size_t Index, const std::string &Rest) { return "fs" + std::to_string(Index) + ":" + Rest; }

  Scratch mScratch;
  std::vector<uint8_t> mLogo = Bytes(5000, 3);
  std::vector<uint8_t> mIcon = Bytes(777, 9);
  EFI_HANDLE mDriveA = nullptr, mDriveB = nullptr;
  size_t mIndexA = 0, mIndexB = 0;
};

TEST_F(FolderDrives, FileUrlsAndDevicePathsNameTheSameFiles) {
  // The scheme is accepted in any case and both slashes separate folders. A single slash after
  // "file:", no name at all and a 600-character name are refused.
  struct Case {
    std::string path;
    const std::vector<uint8_t> *expected;  // Null: does not open.
  } Cases[] = {
      {"file://logo.bin", &mLogo},
      {"FILE://logo.bin", &mLogo},
      {"File://sub\\icon.bin", &mIcon},
      {"file://sub/icon.bin", &mIcon},
      {"file://" + Fs(mIndexA, "\\sub\\icon.bin"), &mIcon},
      {"file://missing.bin", nullptr},
      {"file:/logo.bin", nullptr},
      {"file://", nullptr},
      {"file://" + std::string(600, 'x'), nullptr},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.path);
    std::vector<uint8_t> Got = ReadPath(Each.path);
    if (Each.expected == nullptr) {
      EXPECT_TRUE(Got.empty());
    } else {
      EXPECT_EQ(Got, *Each.expected);
    }
  }
  EXPECT_EQ(ReadDevice(Fs(mIndexA, "\\logo.bin")), mLogo);
  // No backslash after the colon: the path still counts from the volume's root.
  EXPECT_EQ(ReadDevice(Fs(mIndexA, "sub\\icon.bin")), mIcon);
  EXPECT_EQ(ReadDevice("NOVU_STICK:\\logo.bin"), mLogo);  // Label, '_' for the space.
  EXPECT_EQ(ReadDevice("NOVU:\\logo.bin"), mLogo);        // A label prefix.
  EXPECT_EQ(ReadDevice("OTHER:\\pick.txt"), Text("B"));
  EXPECT_TRUE(ReadDevice("novu:\\logo.bin").empty());     // Labels compare with case.
  EXPECT_TRUE(ReadDevice(Fs(mIndexA, "\\missing.bin")).empty());
  EXPECT_TRUE(ReadDevice("fs99:\\logo.bin").empty());
  // The index comes from the device part only: a digit in the file name is no index.
  EXPECT_TRUE(ReadDevice("fs:\\pick" + std::to_string(mIndexB) + ".txt").empty());
  EXPECT_TRUE(ReadDevice("zz0:\\logo.bin").empty());
  EXPECT_TRUE(ReadDevice("").empty());
}

// file:// tries the driver's own volume first, then a path that names its own volume, then
// every other volume in order.
TEST_F(FolderDrives, FileUrlsPreferTheDriversOwnVolume) {
  // No own volume is set yet, so the drive that comes first in the handle list answers. The
  // expectation follows that order instead of assuming that drive A is first.
  EXPECT_EQ(ReadPath("file://pick.txt"), Text(mIndexA < mIndexB ? "A" : "B"));
  // Only DeviceHandle is filled in: it is what makes drive B the driver's own volume.
  EFI_LOADED_IMAGE_PROTOCOL Image = {};
  Image.DeviceHandle = mDriveB;
  EFI_HANDLE ImageHandle = nullptr;
  ASSERT_EQ(gBS->InstallProtocolInterface(&ImageHandle, &gEfiLoadedImageProtocolGuid, EFI_NATIVE_INTERFACE, &Image),
            EFI_SUCCESS);
  // From here on the own volume can be found through the global handle. It is shared by all tests,
  // so it is cleared again at the end.
  gImageHandle = ImageHandle;
  EXPECT_EQ(ReadPath("file://pick.txt"), Text("B"));
  // The own volume B has a pick.txt too, but a path that names drive A must not be answered from
  // B.
  EXPECT_EQ(ReadPath("file://" + Fs(mIndexA, "\\pick.txt")), Text("A"));
  EXPECT_EQ(ReadPath("file://logo.bin"), mLogo);  // Not on the own volume: the others.
  // A path naming a volume that lacks the file: the same path on every other volume.
  EXPECT_EQ(ReadPath("file://" + Fs(mIndexB, "\\logo.bin")), mLogo);
  // Cleared before the uninstall, so that the global never names a handle whose protocol is gone.
  gImageHandle = nullptr;
  ASSERT_EQ(gBS->UninstallProtocolInterface(ImageHandle, &gEfiLoadedImageProtocolGuid, &Image), EFI_SUCCESS);
}

TEST_F(FolderDrives, DeviceFilesReadSeekAndRefuseWhatIsNotThere) {
  DEVICE_FILE *File = OpenDeviceFile(Fs(mIndexA, "\\logo.bin").c_str(), EFI_FILE_MODE_READ, 0);
  ASSERT_NE(File, nullptr);
  EXPECT_EQ(File->Kind, DeviceFileFileSystem);
  EXPECT_EQ(GetDeviceFileSize(File), mLogo.size());
  ASSERT_NE(File->FileSystemInfo, nullptr);
  ASSERT_NE(File->FileInfo, nullptr);
  uint8_t Buffer[100];
  // The count is an in-out argument, which is why it is set again before each read in this test.
  UINTN Count = 100;
  ASSERT_EQ(SeekDeviceFile(File, 4950, 0), EFI_SUCCESS);
  // 4950 + 100 = 5050 is past the 5000 bytes. The read fails as a whole and leaves the position
  // alone, so the next read of 50 still gets the last bytes.
  EXPECT_EQ(ReadDeviceFile(File, Buffer, &Count), EFI_END_OF_FILE);
  EXPECT_EQ(File->Position, 4950u);
  Count = 50;
  EXPECT_EQ(ReadDeviceFile(File, Buffer, &Count), EFI_SUCCESS);
  EXPECT_EQ(std::memcmp(Buffer, mLogo.data() + 4950, 50), 0);
  // Origin 2 takes an offset of 0 only, which moves to the end. From there one step further with
  // origin 1 is outside the file, and 7 is no origin at all.
  EXPECT_EQ(SeekDeviceFile(File, 1, 2), EFI_UNSUPPORTED);
  EXPECT_EQ(SeekDeviceFile(File, 0, 2), EFI_SUCCESS);
  EXPECT_EQ(SeekDeviceFile(File, 1, 1), EFI_NOT_FOUND);
  EXPECT_EQ(SeekDeviceFile(File, 0, 7), EFI_NOT_FOUND);
  // 10 from the start and 10 from the current position give 20, the offset the bytes are compared
  // at.
  EXPECT_EQ(SeekDeviceFile(File, 10, 0), EFI_SUCCESS);
  EXPECT_EQ(SeekDeviceFile(File, 10, 1), EFI_SUCCESS);
  Count = 4;
  EXPECT_EQ(ReadDeviceFile(File, Buffer, &Count), EFI_SUCCESS);
  EXPECT_EQ(std::memcmp(Buffer, mLogo.data() + 20, 4), 0);
  EXPECT_EQ(CloseDeviceFile(File), EFI_SUCCESS);
}

TEST_F(FolderDrives, RelativePathsNeedACurrentDirectory) {
  EXPECT_EQ(OpenDeviceFile("icon.bin", EFI_FILE_MODE_READ, 0), nullptr);
  // Allocated from pool because the string is released through FreePoolAndClear, which a literal
  // could not be.
  gCurrentDirectory = AllocateCopyAsciiString(Fs(mIndexA, "\\sub").c_str());
  // The same name that was refused without a directory is now looked up in \sub on drive A.
  EXPECT_EQ(ReadDevice("icon.bin"), mIcon);
  EXPECT_EQ(ReadDevice("\\logo.bin"), mLogo);  // From the root of the directory's device.
  FreePoolAndClear(&gCurrentDirectory);
  // A directory without a device part gives a relative path nothing to start from, so the open
  // fails as it does with no directory.
  gCurrentDirectory = AllocateCopyAsciiString("nodevice");
  EXPECT_EQ(OpenDeviceFile("icon.bin", EFI_FILE_MODE_READ, 0), nullptr);
}

// Indexes of several digits reach the eleventh drive and beyond.
TEST(ManyDrives, IndexesOfSeveralDigits) {
  Scratch Folders;
  // Sets, because the order of the fsN numbers need not be the order of attaching; what counts is
  // that every drive is reached.
  std::set<std::vector<uint8_t>> Expected;
  for (int Index = 0; Index < 12; Index++) {
    std::string Folder = Folders.Folder("d" + std::to_string(Index));
    WriteFile(Folder + "/id.txt", Text("drive " + std::to_string(Index)));
    Expected.insert(Text("drive " + std::to_string(Index)));
    // Labels run from DA to DL, one for each folder.
    ASSERT_NE(host::AttachUsbFolder(Folder, u"D" + std::u16string(1, u'A' + Index)), nullptr);
  }
  std::set<std::vector<uint8_t>> Seen;
  for (int Index = 0; Index < 12; Index++) {
    std::vector<uint8_t> Got = ReadDevice("fs" + std::to_string(Index) + ":\\id.txt");
    EXPECT_FALSE(Got.empty()) << Index;
    Seen.insert(Got);
    // file:// reaches every drive too, the eleventh and twelfth included.
    EXPECT_FALSE(ReadPath("file://fs" + std::to_string(Index) + ":\\id.txt").empty()) << Index;
  }
  // The twelve texts all differ. If fs10 were read as fs1, one text would come twice and another
  // would be missing from Seen.
  EXPECT_EQ(Seen, Expected);
}

// A FAT image made by mkfs.fat and mtools: its files by file:// and by label, and its bytes as
// block ranges.
TEST(FatImage, FilesAndBlockRanges) {
  Scratch Work;
  std::string Image = Work.Path("stick.img");
  std::vector<uint8_t> Logo = Bytes(20000, 5);
  WriteFile(Work.Path("logo.bin"), Logo);
  // Adds the system folders where mkfs.fat is often installed, and turns off the checks by which
  // mtools may reject an image.
  std::string Tools = "PATH=\"$PATH:/usr/sbin:/sbin\" MTOOLS_SKIP_CHECK=1 ";
  // -C creates the image file itself, and the size is in units of 1024 bytes, so 1440 makes a 1.44
  // MB floppy. -n sets the label used below.
  ASSERT_EQ(std::system((Tools + "mkfs.fat -C -n FATSTICK '" + Image + "' 1440 >/dev/null 2>&1").c_str()), 0);
  ASSERT_EQ(std::system((Tools + "mmd -i '" + Image + "' ::/images >/dev/null 2>&1").c_str()), 0);
  ASSERT_EQ(std::system((Tools + "mcopy -i '" + Image + "' '" + Work.Path("logo.bin") + "' ::/images/logo.bin").c_str()),
            0);
  EFI_HANDLE Drive = host::AttachUsbImage(Image);
  ASSERT_NE(Drive, nullptr);
  EXPECT_EQ(ReadPath("file://images/logo.bin"), Logo);
  // FAT names compare without case, and the two kinds of slash mean the same.
  EXPECT_EQ(ReadPath("file://IMAGES\\LOGO.BIN"), Logo);
  EXPECT_EQ(ReadDevice("FATSTICK:\\images\\logo.bin"), Logo);

  std::vector<uint8_t> Disk = ReadFile(Image);
  // Block devices are numbered in their own protocol's list, so the file-system index of this
  // drive would not do here.
  size_t Block = IndexOf(gEfiBlockIoProtocolGuid, Drive);
  ASSERT_NE(Block, SIZE_MAX);
  std::string B = "b" + std::to_string(Block);
  // Start and length are hexadecimal: "200" means 0x200 = 512 bytes.
  EXPECT_EQ(ReadDevice(B + ":0:200"), std::vector<uint8_t>(Disk.begin(), Disk.begin() + 0x200));
  // 0x1234 = 4660 is 9 * 512 + 52, so the range starts inside a sector and the layer has to cut it
  // out of whole blocks.
  EXPECT_EQ(ReadDevice(B + ":1234:56"), std::vector<uint8_t>(Disk.begin() + 0x1234, Disk.begin() + 0x1234 + 0x56));
  // Without a length the range runs to the end of the disk.
  DEVICE_FILE *Tail = OpenDeviceFile((B + ":200").c_str(), EFI_FILE_MODE_READ, 0);
  ASSERT_NE(Tail, nullptr);
  EXPECT_EQ(Tail->Kind, DeviceFileBlock);
  EXPECT_EQ(GetDeviceFileSize(Tail), Disk.size() - 0x200);
  EXPECT_EQ(CloseDeviceFile(Tail), EFI_SUCCESS);
  EXPECT_TRUE(ReadDevice(B + ":FFFFFFFF").empty());  // Starts past the disk.
  EXPECT_TRUE(ReadDevice(B + ":100:FFFFFFFF").empty());  // Runs past it.
}

// Memory ranges only over what the board's memory map holds.
TEST(MemoryRanges, OnlyMappedMemoryIsRead) {
  EFI_PHYSICAL_ADDRESS Pages = 0;
  ASSERT_EQ(gBS->AllocatePages(AllocateAnyPages, EfiBootServicesData, 2, &Pages), EFI_SUCCESS);
  uint8_t *Memory = reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(Pages));
  for (int Index = 0; Index < 8192; Index++) Memory[Index] = static_cast<uint8_t>(Index * 13);
  char Path[64];
  // Address and length are hexadecimal as well: 0x100 bytes from 0x10 into the pages, compared
  // with the same span read directly.
  std::snprintf(Path, sizeof(Path), "a:%llx:100", static_cast<unsigned long long>(Pages + 0x10));
  EXPECT_EQ(ReadDevice(Path), std::vector<uint8_t>(Memory + 0x10, Memory + 0x110));
  // Starts at the second of the two pages and gives no length. At least that page's 0x1000 bytes
  // must follow, and more if the mapped run goes on.
  std::snprintf(Path, sizeof(Path), "a:%llx", static_cast<unsigned long long>(Pages + 0x1000));
  DEVICE_FILE *Rest = OpenDeviceFile(Path, EFI_FILE_MODE_READ, 0);
  ASSERT_NE(Rest, nullptr);
  EXPECT_EQ(Rest->Kind, DeviceFileMemory);
  EXPECT_GE(GetDeviceFileSize(Rest), 0x1000u);  // To the end of the mapped run, not of the address space.
  EXPECT_LT(GetDeviceFileSize(Rest), 1ULL << 40);
  EXPECT_EQ(CloseDeviceFile(Rest), EFI_SUCCESS);
  EXPECT_TRUE(ReadDevice("a:DEAD00000000:10").empty());
  // The start plus 0x100 wraps round to 0xF0; the range must be refused and not taken for a small
  // one.
  EXPECT_TRUE(ReadDevice("a:FFFFFFFFFFFFFFF0:100").empty());
  EXPECT_EQ(gBS->FreePages(Pages, 2), EFI_SUCCESS);
}

// A handle that this layer did not make is refused by every operation.
TEST(DeviceFileTags, ForeignHandlesAreRefused) {
  // Room for 8 bytes before and 8 behind the body, all zero, so no tag is present. Kind and sizes
  // are then made plausible, which leaves the missing tags as the reason for refusal.
  alignas(8) uint8_t Fake[8 + sizeof(DEVICE_FILE) + 8] = {};
  DEVICE_FILE *Body = reinterpret_cast<DEVICE_FILE *>(Fake + 8);
  Body->Kind = DeviceFileMemory;
  Body->Size = Body->Length = 100;
  uint8_t Buffer[4];
  UINTN Count = 4;
  EXPECT_EQ(GetDeviceFileSize(Body), 0u);
  EXPECT_EQ(ReadDeviceFile(Body, Buffer, &Count), EFI_INVALID_PARAMETER);
  EXPECT_EQ(SeekDeviceFile(Body, 0, 0), EFI_INVALID_PARAMETER);
  EXPECT_EQ(OpenFileOnDevice(Body, "\\x", EFI_FILE_MODE_READ), EFI_INVALID_PARAMETER);
  EXPECT_EQ(OpenFirmwareVolumeFile(Body, "x", 0), EFI_INVALID_PARAMETER);
  // The body lies inside an array on the stack, so the refusal has to come before anything is
  // freed.
  EXPECT_EQ(CloseDeviceFile(Body), EFI_INVALID_PARAMETER);
  EXPECT_EQ(CloseDeviceFile(nullptr), EFI_INVALID_PARAMETER);
  // Only the head tag right is not enough.
  std::memcpy(Fake, "AFMK", 4);
  // The 8 bytes behind the body are still zero, so the file must go on reporting no size.
  EXPECT_EQ(GetDeviceFileSize(Body), 0u);
}

// A load-file device that hands out a fixed object, and counts its calls.
struct FakeLoadFile {
  EFI_LOAD_FILE_PROTOCOL Protocol;
  std::vector<uint8_t> Object;
  int Calls = 0;
};
// The device FakeLoad serves. The callback ignores its protocol argument and works through this
// pointer, so it must be set before anything can open the device.
FakeLoadFile *sLoadFile = nullptr;

EFI_STATUS EFIAPI FakeLoad(EFI_LOAD_FILE_PROTOCOL *, EFI_DEVICE_PATH_PROTOCOL *FilePath, BOOLEAN BootPolicy,
                           UINTN *BufferSize, VOID *Buffer) {
  sLoadFile->Calls++;
  // Refuses a missing device path or a boot-policy request, so the open in the test succeeds only
  // if the layer passes a path and FALSE.
  if (FilePath == nullptr || BootPolicy) return EFI_INVALID_PARAMETER;
  // The usual two-step call: with no buffer, or too small a one, the caller learns the needed size
  // and calls again.
  if (Buffer == nullptr || *BufferSize < sLoadFile->Object.size()) {
    *BufferSize = sLoadFile->Object.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Buffer, sLoadFile->Object.data(), sLoadFile->Object.size());
  *BufferSize = sLoadFile->Object.size();
  return EFI_SUCCESS;
}

TEST(LoadFileDevices, LoadTheWholeObjectAndDoNotSeek) {
  FakeLoadFile Device;
  Device.Protocol.LoadFile = FakeLoad;
  Device.Object = Bytes(3000, 1);
  sLoadFile = &Device;
  // A minimal device path laid out in memory. The vendor node is 20 bytes long, a 4-byte header
  // and the 16-byte GUID, and the 4-byte end node closes the path.
  struct {
    EFI_DEVICE_PATH_PROTOCOL Vendor;
    EFI_GUID Guid;
    EFI_DEVICE_PATH_PROTOCOL End;
  } Path = {{HARDWARE_DEVICE_PATH, HW_VENDOR_DP, {20, 0}}, {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}},
            {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {4, 0}}};
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&Handle, &gEfiLoadFileProtocolGuid, &Device.Protocol,
                                                   &gEfiDevicePathProtocolGuid, &Path, nullptr),
            EFI_SUCCESS);
  std::string Name = "l" + std::to_string(IndexOf(gEfiLoadFileProtocolGuid, Handle)) + ":";
  DEVICE_FILE *File = OpenDeviceFile(Name.c_str(), EFI_FILE_MODE_READ, 0);
  ASSERT_NE(File, nullptr);
  EXPECT_EQ(File->Kind, DeviceFileLoadFile);
  EXPECT_EQ(GetDeviceFileSize(File), 3000u);
  // Even a seek to the start is refused, since this kind of file has no position to move.
  EXPECT_EQ(SeekDeviceFile(File, 0, 0), EFI_UNSUPPORTED);
  std::vector<uint8_t> Got(3000);
  UINTN Count = Got.size();
  EXPECT_EQ(ReadDeviceFile(File, Got.data(), &Count), EFI_SUCCESS);
  EXPECT_EQ(Got, Device.Object);
  EXPECT_EQ(File->Position, 0u);  // The whole object, whatever the position; it does not move.
  // One byte more than the object holds is an error and is not cut down to 3000.
  Count = 3001;
  EXPECT_EQ(ReadDeviceFile(File, Got.data(), &Count), EFI_END_OF_FILE);
  EXPECT_EQ(CloseDeviceFile(File), EFI_SUCCESS);
  EXPECT_EQ(OpenDeviceFile("l99:", EFI_FILE_MODE_READ, 0), nullptr);
  // The protocol and the device path are local variables, so they have to be withdrawn before the
  // test returns.
  ASSERT_EQ(gBS->UninstallMultipleProtocolInterfaces(Handle, &gEfiLoadFileProtocolGuid, &Device.Protocol,
                                                     &gEfiDevicePathProtocolGuid, &Path, nullptr),
            EFI_SUCCESS);
  sLoadFile = nullptr;
}

constexpr const char *kLogoFile = "8C8CE578-8A3D-4F1C-9935-896185C32DD3";

// Two files, each with a raw section and a UI name but in opposite order, so a lookup must go by
// section type and not by place.
std::vector<uint8_t> BuildVolume() {
  tools::fv::Manifest Manifest;
  std::string Error;
  std::vector<uint8_t> Bytes;
  // EXPECT and not ASSERT, because gtest's fatal checks can be used only in functions that return
  // void.
  EXPECT_TRUE(tools::fv::ParseManifest(std::string(R"(
    volume {
      file 11111111-2222-3333-4444-555555555555 FREEFORM { raw "first" ui "Other" }
      file )") + kLogoFile + R"( FREEFORM { ui "BoardLogo" raw "logo-bytes" }
    })",
                                       ".", &Manifest, &Error))
      << Error;
  EXPECT_TRUE(tools::fv::BuildManifest(Manifest, &Bytes, &Error)) << Error;
  return Bytes;
}

TEST(FirmwareVolumes, FilesByGuidPrefixOrUiNameAndTheWholeVolume) {
  std::vector<uint8_t> Image = BuildVolume();
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ(host::fv::InstallFirmwareVolume(Image.data(), Image.size(), &Handle), EFI_SUCCESS);
  std::string Fv = "fv" + std::to_string(IndexOf(gEfiFirmwareVolume2ProtocolGuid, Handle)) + ":";
  std::vector<uint8_t> Logo = Text("logo-bytes");
  // The number after the last colon is a hexadecimal section type: 19 is raw, 10 is PE32. A GUID
  // may be shortened to a prefix, but a UI name must be complete, so "BoardLog" finds nothing.
  // With no number in the path, the argument 0x19 selects the section.
  struct Case {
    std::string path;
    UINT8 section;
    std::vector<uint8_t> expected;  // Empty: does not open.
  } Cases[] = {
      {Fv + "\\" + kLogoFile + ":19", 0, Logo},
      {Fv + "\\8c8ce5788a3d4f1c:19", 0, Logo},  // A prefix, '-' skipped, any case.
      {Fv + "/BoardLogo", 0x19, Logo},
      {Fv + "boardlogo:10:19", 0, Logo},  // The last section number counts.
      {Fv + "\\Other:19", 0, Text("first")},
      {Fv + "\\BoardLog:19", 0, {}},
      {Fv + "\\Missing:19", 0, {}},
      {Fv + "\\BoardLogo:10", 0, {}},  // No PE32 section.
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.path);
    EXPECT_EQ(ReadDevice(Each.path, Each.section), Each.expected);
  }
  // Section 0: the whole file, as ReadFile gives it.
  DEVICE_FILE *Whole = OpenDeviceFile((Fv + "\\BoardLogo").c_str(), EFI_FILE_MODE_READ, 0);
  ASSERT_NE(Whole, nullptr);
  EXPECT_EQ(Whole->Kind, DeviceFileFirmwareVolume);
  // Larger than the raw text, because section headers and the UI section are included; the search
  // below finds the text somewhere inside.
  EXPECT_GT(GetDeviceFileSize(Whole), Logo.size());
  std::vector<uint8_t> Bytes(GetDeviceFileSize(Whole));
  UINTN Count = Bytes.size();
  EXPECT_EQ(ReadDeviceFile(Whole, Bytes.data(), &Count), EFI_SUCCESS);
  EXPECT_NE(std::search(Bytes.begin(), Bytes.end(), Logo.begin(), Logo.end()), Bytes.end());
  EXPECT_EQ(CloseDeviceFile(Whole), EFI_SUCCESS);
  // The whole volume.
  EXPECT_EQ(ReadDevice(Fv), Image);
}

// OVMF's own volumes (nested in its compressed main volume): every named driver is found by
// its UI name and by its GUID, and gives the same PE32 section the volume protocol reads.
TEST(FirmwareVolumes, OvmfFilesByGuidAndUiName) {
  std::vector<uint8_t> Ovmf = ReadFile("/usr/share/OVMF/OVMF_CODE.fd");
  ASSERT_FALSE(Ovmf.empty()) << "install the ovmf package";
  // Each volume is given everything from its offset to the end of the file, not its own length.
  // The handles are not kept, as the list fetched below holds all volumes.
  for (size_t Offset : host::fv::FindVolumes(Ovmf.data(), Ovmf.size())) {
    EFI_HANDLE Handle = nullptr;
    ASSERT_EQ(host::fv::InstallFirmwareVolume(Ovmf.data() + Offset, Ovmf.size() - Offset, &Handle), EFI_SUCCESS);
  }
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  ASSERT_EQ(gBS->LocateHandleBuffer(ByProtocol, &gEfiFirmwareVolume2ProtocolGuid, nullptr, &Count, &Handles),
            EFI_SUCCESS);
  ASSERT_GE(Count, 2u);
  size_t Checked = 0;
  std::set<std::string> Names;
  // The position in this list is also the number in "fvN:", as long as no volume is added or
  // removed during the loop.
  for (UINTN Index = 0; Index < Count; Index++) {
    EFI_FIRMWARE_VOLUME2_PROTOCOL *Fv = nullptr;
    ASSERT_EQ(gBS->HandleProtocol(Handles[Index], &gEfiFirmwareVolume2ProtocolGuid, reinterpret_cast<VOID **>(&Fv)),
              EFI_SUCCESS);
    // GetNextFile keeps its place in this key; all zeros mean "start at the first file", so every
    // volume gets a new one.
    std::vector<uint8_t> Key(Fv->KeySize, 0);
    for (;;) {
      // Zero asks for files of any type. The call overwrites it with the type it found, so it has
      // to be reset for each file.
      EFI_FV_FILETYPE Type = 0;
      EFI_GUID Name;
      EFI_FV_FILE_ATTRIBUTES Attributes;
      UINTN Size;
      if (Fv->GetNextFile(Fv, Key.data(), &Type, &Name, &Attributes, &Size) != EFI_SUCCESS) break;
      // Null buffers make ReadSection allocate the data from pool, which the test must then free.
      VOID *Ui = nullptr, *Pe = nullptr;
      UINTN UiSize = 0, PeSize = 0;
      UINT32 Authentication;
      // 0x15 is the UI-name section. Files without one are passed over, as they could not be
      // looked up by name.
      if (Fv->ReadSection(Fv, &Name, 0x15, 0, &Ui, &UiSize, &Authentication) != EFI_SUCCESS) continue;
      std::string UiName;
      for (const CHAR16 *Each = static_cast<CHAR16 *>(Ui); *Each != 0 && UiName.size() < UiSize / 2; Each++) {
        UiName += static_cast<char>(*Each);
      }
      FreePool(Ui);
      // Names that occur once in all volumes, so that the first match is this file.
      if (!Names.insert(UiName).second ||
          Fv->ReadSection(Fv, &Name, 0x10, 0, &Pe, &PeSize, &Authentication) != EFI_SUCCESS) {
        // The name was recorded before the PE32 section (0x10) was tried, so a later file of the
        // same name is skipped even when this one has no such section.
        continue;
      }
      // Copied so that the pool buffer can be freed at once, before the layer under test opens the
      // same file.
      std::vector<uint8_t> Expected(static_cast<uint8_t *>(Pe), static_cast<uint8_t *>(Pe) + PeSize);
      FreePool(Pe);
      std::string Prefix = "fv" + std::to_string(Index) + ":\\";
      EXPECT_EQ(ReadDevice(Prefix + UiName, 0x10), Expected) << UiName;
      EXPECT_EQ(ReadDevice(Prefix + host::fv::GuidToString(Name) + ":10"), Expected) << UiName;
      // Leaves only the inner loop; the same test after it ends the loop over the volumes.
      if (++Checked == 12) break;
    }
    if (Checked == 12) break;
  }
  FreePool(Handles);
  // A smaller count means too few named drivers were found, in which case the comparisons above
  // would have proved little.
  EXPECT_EQ(Checked, 12u);
}

}  // namespace
