// A USB drive made of a host folder, driven through EFI_SIMPLE_FILE_SYSTEM_PROTOCOL and
// EFI_FILE_PROTOCOL: data round trips, listings, positions, SetInfo, deletes, and paths that
// try to leave the folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include "host/core/HostPool.h"
#include "host/storage/FileProtocol.h"
#include "host/storage/FolderVolume.h"
#include "tests/host/storage/StorageTestSupport.h"

namespace {

using namespace storage_test;
using host::storage::FileSystem;

// Drives a folder-backed volume through the protocol tables and compares the results with what the
// host sees in the same folder. SetUp makes a "drive" folder inside the scratch folder and mounts
// it writable, which leaves the scratch folder itself as the outside for the path tests. Mount
// hands the volume to a FileSystem and opens mRoot from it; that root counts as a handle, so an
// idle volume has a count of 1. A test that closes or deletes the root must set mRoot to null, or
// TearDown closes it a second time.
class FolderVolumeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(mFolder.Path() / "drive");
    Mount(false);
  }
  void TearDown() override {
    if (mRoot != nullptr) {
      EXPECT_EQ(mRoot->Close(mRoot), EFI_SUCCESS);
    }
    mFs.reset();
  }
  // Also used to mount again with other rights. The caller must close the old root first, since
  // mRoot is overwritten. A failed ASSERT leaves this function but not the test that called it.
  void Mount(bool readOnly) {
    std::unique_ptr<host::storage::Volume> volume;
    ASSERT_EQ(host::storage::OpenFolderVolume((mFolder.Path() / "drive").string(), u"STICK",
                                              readOnly, volume),
              EFI_SUCCESS);
    mFs = std::make_unique<FileSystem>(std::move(volume));
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *sfs = mFs->Protocol();
    ASSERT_EQ(sfs->OpenVolume(sfs, &mRoot), EFI_SUCCESS);
  }
  fs::path Drive() const { return mFolder.Path() / "drive"; }

  ScratchFolder mFolder;
  std::unique_ptr<FileSystem> mFs;
  EFI_FILE_PROTOCOL *mRoot = nullptr;
};

TEST_F(FolderVolumeTest, FileWrittenThroughTheProtocolIsOnTheHostAndReadsBack) {
  EFI_FILE_PROTOCOL *file = nullptr;
  ASSERT_EQ(OpenPath(mRoot, u"\\PROFILE.CMO", kCreate, &file), EFI_SUCCESS);
  EXPECT_EQ(WriteAll(file, "settings-1234"), EFI_SUCCESS);
  EXPECT_EQ(file->Close(file), EFI_SUCCESS);
  // Read on the host after Close, so the bytes must have left the driver by then.
  EXPECT_EQ(ReadHostFile(Drive() / "PROFILE.CMO"), "settings-1234");

  // Names are matched without case, as on a FAT stick.
  ASSERT_EQ(OpenPath(mRoot, u"profile.cmo", kRead, &file), EFI_SUCCESS);
  EXPECT_EQ(ReadAll(file), "settings-1234");
  std::vector<UINT8> info = GetFileInfo(file);
  EXPECT_EQ(AsInfo(info)->FileSize, 13u);
  // The name comes back as stored on the host, not as typed in the open.
  EXPECT_EQ(std::u16string(AsInfo(info)->FileName), u"PROFILE.CMO");
  EXPECT_EQ(AsInfo(info)->Attribute & EFI_FILE_DIRECTORY, 0u);
  EXPECT_EQ(file->Close(file), EFI_SUCCESS);
  // The one handle left is the root.
  EXPECT_EQ(mFs->OpenHandleCount(), 1u);
}

// UEFI accepts three open modes: read, read with write, and read with write and create. Write
// alone and create without write are therefore refused. Each refusal must also give back its
// handle, which the count at the end checks.
TEST_F(FolderVolumeTest, OpenRefusesBadModesAndMissingFiles) {
  EFI_FILE_PROTOCOL *file = nullptr;
  EXPECT_EQ(OpenPath(mRoot, u"x", EFI_FILE_MODE_WRITE, &file), EFI_INVALID_PARAMETER);
  EXPECT_EQ(OpenPath(mRoot, u"x", EFI_FILE_MODE_CREATE | kRead, &file), EFI_INVALID_PARAMETER);
  // 0x40 is outside the attribute bits that UEFI defines for files.
  EXPECT_EQ(OpenPath(mRoot, u"x", kCreate, &file, 0x40), EFI_INVALID_PARAMETER);
  EXPECT_EQ(OpenPath(mRoot, u"missing.txt", kRead, &file), EFI_NOT_FOUND);
  // Create makes the last part of a path; a missing parent folder is not made along the way.
  EXPECT_EQ(OpenPath(mRoot, u"nodir\\new.txt", kCreate, &file), EFI_NOT_FOUND);
  EXPECT_EQ(OpenPath(mRoot, u"bad?name", kCreate, &file), EFI_INVALID_PARAMETER);
  EXPECT_EQ(mFs->OpenHandleCount(), 1u);
}

// Covers what a careless caller can pass: null pointers in each kind of slot, and tables that
// carry our function pointers but are not our handles.
TEST_F(FolderVolumeTest, SlotsRefuseNullArgumentsAndForeignHandles) {
  WriteHostFile(Drive() / "a.txt", "a");
  EFI_FILE_PROTOCOL *file = nullptr;
  std::u16string name = u"a.txt";
  EXPECT_EQ(mRoot->Open(mRoot, nullptr, name.data(), kRead, 0), EFI_INVALID_PARAMETER);
  EXPECT_EQ(mRoot->Open(mRoot, &file, nullptr, kRead, 0), EFI_INVALID_PARAMETER);
  ASSERT_EQ(OpenPath(mRoot, name, kRead, &file), EFI_SUCCESS);
  char byte;
  EXPECT_EQ(file->Read(file, nullptr, &byte), EFI_INVALID_PARAMETER);
  UINTN size = 1;
  EXPECT_EQ(file->Read(file, &size, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(file->GetInfo(file, nullptr, &size, &byte), EFI_INVALID_PARAMETER);
  EXPECT_EQ(file->GetPosition(file, nullptr), EFI_INVALID_PARAMETER);
  // A name relative to a file names nothing; an absolute one still works from it.
  EFI_FILE_PROTOCOL *other = nullptr;
  EXPECT_EQ(OpenPath(file, u"a.txt", kRead, &other), EFI_NOT_FOUND);
  ASSERT_EQ(OpenPath(file, u"\\a.txt", kRead, &other), EFI_SUCCESS);
  EXPECT_EQ(other->Close(other), EFI_SUCCESS);
  EXPECT_EQ(file->Close(file), EFI_SUCCESS);

  // A table of another driver's record (the same slots, other private data) is refused.
  struct {
    EFI_FILE_PROTOCOL protocol;
    // Zeros follow the copied table, so a slot that steps from the table to its own record finds
    // readable memory without our data in it. The slots alone must not be enough to be accepted.
    UINT64 privateData[4];
  } foreign = {*mRoot, {}};
  EXPECT_EQ(foreign.protocol.Open(&foreign.protocol, &file, name.data(), kRead, 0), EFI_INVALID_PARAMETER);
  EXPECT_EQ(foreign.protocol.Close(&foreign.protocol), EFI_INVALID_PARAMETER);
  struct {
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL protocol;
    UINT64 privateData[4];
  } fakeFs = {*mFs->Protocol(), {}};
  EXPECT_EQ(fakeFs.protocol.OpenVolume(&fakeFs.protocol, &file), EFI_INVALID_PARAMETER);
  // The refused calls must not have closed or counted anything; the real root is still the one
  // open handle.
  EXPECT_EQ(mFs->OpenHandleCount(), 1u);
}

TEST_F(FolderVolumeTest, DirectoryReadListsEntriesAndReportsTheSizeNeeded) {
  fs::create_directories(Drive() / "BIOS");
  WriteHostFile(Drive() / "BIOS" / "Z910Q.CAP", std::string(1000, 'x'));
  WriteHostFile(Drive() / "readme.txt", "hi");

  std::vector<Entry> rootEntries = ListEntries(mRoot);
  // The root lists neither "." nor "..", unlike the subfolder below. The indexes expect BIOS
  // first, an order that the host's own directory iteration does not promise.
  ASSERT_EQ(rootEntries.size(), 2u);
  EXPECT_EQ(rootEntries[0].name, u"BIOS");
  EXPECT_EQ(rootEntries[0].attribute & EFI_FILE_DIRECTORY, EFI_FILE_DIRECTORY);
  EXPECT_EQ(rootEntries[1].name, u"readme.txt");
  EXPECT_EQ(rootEntries[1].size, 2u);

  EFI_FILE_PROTOCOL *dir = nullptr;
  // A trailing "\" after a folder name is accepted.
  ASSERT_EQ(OpenPath(mRoot, u"\\BIOS\\", kRead, &dir), EFI_SUCCESS);
  // A buffer one byte short is refused with the size needed, and the entry is not skipped.
  UINTN size = SIZE_OF_EFI_FILE_INFO + 2 * 2 - 1;  // "." needs two characters with its NUL.
  std::vector<UINT8> buffer(512);
  EXPECT_EQ(dir->Read(dir, &size, buffer.data()), EFI_BUFFER_TOO_SMALL);
  // The call writes the needed size back: the fixed part and 4 bytes for "." with its NUL. The
  // listing that follows still begins with ".", so the refused read did not use up the entry.
  EXPECT_EQ(size, SIZE_OF_EFI_FILE_INFO + 4);
  std::vector<Entry> entries = ListEntries(dir);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, u".");
  EXPECT_EQ(entries[1].name, u"..");
  EXPECT_EQ(entries[2].name, u"Z910Q.CAP");
  EXPECT_EQ(entries[2].size, 1000u);
  UINT64 position = 0;
  // A folder handle has no byte position to report, and a seek to a nonzero place is refused as
  // well.
  EXPECT_EQ(dir->GetPosition(dir, &position), EFI_UNSUPPORTED);
  EXPECT_EQ(dir->SetPosition(dir, 5), EFI_UNSUPPORTED);
  size = 16;
  EXPECT_EQ(dir->Write(dir, &size, buffer.data()), EFI_UNSUPPORTED);
  EXPECT_EQ(dir->Close(dir), EFI_SUCCESS);
}

TEST_F(FolderVolumeTest, PositionsMoveReadsAndWrites) {
  WriteHostFile(Drive() / "data.bin", "0123456789");
  EFI_FILE_PROTOCOL *file = nullptr;
  ASSERT_EQ(OpenPath(mRoot, u"data.bin", kReadWrite, &file), EFI_SUCCESS);
  // A start value that is not a valid answer shows whether GetPosition really wrote to it.
  UINT64 position = 99;
  // All bits set is the UEFI request to go to the end of the file, so the position becomes 10, not
  // the number passed.
  EXPECT_EQ(file->SetPosition(file, 0xFFFFFFFFFFFFFFFFULL), EFI_SUCCESS);
  EXPECT_EQ(file->GetPosition(file, &position), EFI_SUCCESS);
  EXPECT_EQ(position, 10u);
  EXPECT_EQ(ReadAll(file), "");  // At the end: zero bytes, success.

  EXPECT_EQ(file->SetPosition(file, 4), EFI_SUCCESS);
  std::string part(3, '\0');
  UINTN size = 3;
  EXPECT_EQ(file->Read(file, &size, part.data()), EFI_SUCCESS);
  EXPECT_EQ(part, "456");
  EXPECT_EQ(file->GetPosition(file, &position), EFI_SUCCESS);
  // Reading 3 bytes from 4 leaves the handle at 7.
  EXPECT_EQ(position, 7u);

  // Past the end a read is a device error; a write there fills the gap with zeros.
  EXPECT_EQ(file->SetPosition(file, 12), EFI_SUCCESS);
  size = 3;
  EXPECT_EQ(file->Read(file, &size, part.data()), EFI_DEVICE_ERROR);
  // The failed read left the position at 12, so the gap is bytes 10 and 11 and the file grows to
  // 14.
  EXPECT_EQ(WriteAll(file, "AB"), EFI_SUCCESS);
  EXPECT_EQ(file->Close(file), EFI_SUCCESS);
  // The length is given because the literal holds NUL bytes and would otherwise end at the first
  // one.
  EXPECT_EQ(ReadHostFile(Drive() / "data.bin"), std::string("0123456789\0\0AB", 14));
}

TEST_F(FolderVolumeTest, SetInfoRenamesResizesAndMarksReadOnly) {
  fs::create_directories(Drive() / "dest");
  WriteHostFile(Drive() / "old.txt", "abcdefgh");
  WriteHostFile(Drive() / "taken.txt", "x");
  EFI_FILE_PROTOCOL *file = nullptr;
  ASSERT_EQ(OpenPath(mRoot, u"old.txt", kReadWrite, &file), EFI_SUCCESS);
  // A SetInfo record describes the wanted state of the file as a whole, so each change below
  // starts from a full record and alters the fields it is about. Name, size and attributes that
  // stay equal cause no change.
  std::vector<UINT8> info = GetFileInfo(file);

  std::vector<UINT8> taken = WithName(info, u"taken.txt");
  // A rename does not replace a file that already has the name.
  EXPECT_EQ(file->SetInfo(file, &gEfiFileInfoGuid, taken.size(), taken.data()), EFI_ACCESS_DENIED);

  std::vector<UINT8> renamed = WithName(info, u"new.txt");
  EXPECT_EQ(file->SetInfo(file, &gEfiFileInfoGuid, renamed.size(), renamed.data()), EFI_SUCCESS);
  EXPECT_FALSE(fs::exists(Drive() / "old.txt"));
  EXPECT_EQ(ReadHostFile(Drive() / "new.txt"), "abcdefgh");

  // A name with a leading "\" moves the file to another directory; the size shrinks with it.
  std::vector<UINT8> moved = WithName(info, u"\\dest\\moved.txt");
  AsInfo(moved)->FileSize = 3;
  EXPECT_EQ(file->SetInfo(file, &gEfiFileInfoGuid, moved.size(), moved.data()), EFI_SUCCESS);
  EXPECT_EQ(ReadHostFile(Drive() / "dest" / "moved.txt"), "abc");
  std::vector<UINT8> now = GetFileInfo(file);
  EXPECT_EQ(std::u16string(AsInfo(now)->FileName), u"moved.txt");
  EXPECT_EQ(AsInfo(now)->FileSize, 3u);

  // Growing fills with zeros.
  AsInfo(now)->FileSize = 5;
  EXPECT_EQ(file->SetInfo(file, &gEfiFileInfoGuid, now.size(), now.data()), EFI_SUCCESS);
  // The cut to 3 bytes dropped "defgh", so growing to 5 has to show zeros and not "de".
  EXPECT_EQ(ReadHostFile(Drive() / "dest" / "moved.txt"), std::string("abc\0\0", 5));

  // A record whose size claims more than the buffer, and unknown attribute bits, are refused.
  AsInfo(now)->Size = now.size() + 2;
  EXPECT_EQ(file->SetInfo(file, &gEfiFileInfoGuid, now.size(), now.data()), EFI_BAD_BUFFER_SIZE);
  // Restored so that the next refusal can come from the attribute bit alone.
  AsInfo(now)->Size = now.size();
  AsInfo(now)->Attribute |= 0x100;
  EXPECT_EQ(file->SetInfo(file, &gEfiFileInfoGuid, now.size(), now.data()), EFI_INVALID_PARAMETER);
  AsInfo(now)->Attribute &= ~0x100ULL;
  AsInfo(now)->Attribute |= EFI_FILE_DIRECTORY;
  // The directory bit is known but cannot be switched on for a file, hence a different error from
  // the one for an unknown bit.
  EXPECT_EQ(file->SetInfo(file, &gEfiFileInfoGuid, now.size(), now.data()), EFI_ACCESS_DENIED);

  // A plain assignment, which also clears the directory bit set just above.
  AsInfo(now)->Attribute = EFI_FILE_READ_ONLY;
  EXPECT_EQ(file->SetInfo(file, &gEfiFileInfoGuid, now.size(), now.data()), EFI_SUCCESS);
  EXPECT_EQ(file->Close(file), EFI_SUCCESS);
  // The host file is now read-only, so an open for writing is refused while one for reading still
  // works.
  EXPECT_EQ(OpenPath(mRoot, u"dest\\moved.txt", kReadWrite, &file), EFI_ACCESS_DENIED);
  ASSERT_EQ(OpenPath(mRoot, u"dest\\moved.txt", kRead, &file), EFI_SUCCESS);
  std::vector<UINT8> readOnly = GetFileInfo(file);
  EXPECT_EQ(AsInfo(readOnly)->Attribute & EFI_FILE_READ_ONLY, EFI_FILE_READ_ONLY);
  // A read-only handle may clear the attribute but change nothing else.
  std::vector<UINT8> other = WithName(readOnly, u"other.txt");
  // The record keeps the read-only bit and changes the name, so the refusal is about the rename.
  EXPECT_EQ(file->SetInfo(file, &gEfiFileInfoGuid, other.size(), other.data()), EFI_ACCESS_DENIED);
  AsInfo(readOnly)->Attribute = 0;
  EXPECT_EQ(file->SetInfo(file, &gEfiFileInfoGuid, readOnly.size(), readOnly.data()), EFI_SUCCESS);
  EXPECT_EQ(file->Close(file), EFI_SUCCESS);
  // Opening for writing again proves that the attribute was really cleared on the host.
  ASSERT_EQ(OpenPath(mRoot, u"dest\\moved.txt", kReadWrite, &file), EFI_SUCCESS);
  EXPECT_EQ(file->Close(file), EFI_SUCCESS);
}

// The new parent "\a\b" lies inside the folder being moved, so the move would cut the tree off
// from the root. It has to be refused with both folders left in place.
TEST_F(FolderVolumeTest, DirectoryCannotMoveIntoItself) {
  fs::create_directories(Drive() / "a" / "b");
  EFI_FILE_PROTOCOL *dir = nullptr;
  ASSERT_EQ(OpenPath(mRoot, u"a", kReadWrite, &dir), EFI_SUCCESS);
  std::vector<UINT8> info = GetFileInfo(dir);
  std::vector<UINT8> inside = WithName(info, u"\\a\\b\\a");
  EXPECT_EQ(dir->SetInfo(dir, &gEfiFileInfoGuid, inside.size(), inside.data()), EFI_ACCESS_DENIED);
  EXPECT_TRUE(fs::exists(Drive() / "a" / "b"));
  EXPECT_EQ(dir->Close(dir), EFI_SUCCESS);
}

TEST_F(FolderVolumeTest, DeleteRemovesFilesAndWarnsWhenItCannot) {
  fs::create_directories(Drive() / "full");
  WriteHostFile(Drive() / "full" / "x", "x");
  WriteHostFile(Drive() / "gone.txt", "x");
  // Pairs each answer with what the host must show afterwards. The order counts: "full" is tried
  // while x is still in it, and x then survives because its handle was opened without write.
  struct Case {
    const char16_t *path;
    UINT64 mode;
    EFI_STATUS expected;
    const char *hostName;
    bool existsAfter;
  } cases[] = {
      {u"gone.txt", kReadWrite, EFI_SUCCESS, "gone.txt", false},
      {u"full", kReadWrite, EFI_WARN_DELETE_FAILURE, "full", true},        // Not empty.
      {u"full\\x", kRead, EFI_WARN_DELETE_FAILURE, "full/x", true},        // Opened read-only.
  };
  for (const Case &c : cases) {
    EFI_FILE_PROTOCOL *file = nullptr;
    ASSERT_EQ(OpenPath(mRoot, c.path, c.mode, &file), EFI_SUCCESS);
    // Delete closes the handle whether it succeeds or warns, so the loop has no Close.
    EXPECT_EQ(file->Delete(file), c.expected);
    EXPECT_EQ(fs::exists(Drive() / c.hostName), c.existsAfter) << c.hostName;
  }
  // The root itself is never deleted; the handle is closed all the same.
  EXPECT_EQ(mRoot->Delete(mRoot), EFI_WARN_DELETE_FAILURE);
  // The handle is gone, and TearDown must not close it again.
  mRoot = nullptr;
  EXPECT_EQ(mFs->OpenHandleCount(), 0u);
}

TEST_F(FolderVolumeTest, PathsOutOfTheFolderAreRefused) {
  // Lies beside the drive folder, one level above the volume's root, where each path below tries
  // to arrive.
  WriteHostFile(mFolder.Path() / "secret.txt", "secret");
  fs::create_directories(mFolder.Path() / "outside");
  fs::create_directories(Drive() / "sub");
  fs::create_symlink(mFolder.Path() / "secret.txt", Drive() / "link.txt");
  fs::create_symlink(mFolder.Path() / "outside", Drive() / "linkdir");
  std::string absolute = (mFolder.Path() / "secret.txt").string();

  // Covers parent steps from the root and from a subfolder, a path that leaves and comes back in
  // through the name "drive", a full host path, host symlinks to a file and a folder, and "/" used
  // as separator.
  const std::u16string paths[] = {
      u"..\\secret.txt",
      u"\\..\\secret.txt",
      u"sub\\..\\..\\secret.txt",
      u"sub\\..\\.\\..\\drive\\..\\secret.txt",
      U16(absolute),
      u"..",
      u"link.txt",
      u"linkdir\\new.txt",
      u"sub/../../secret.txt",
  };
  for (const std::u16string &path : paths) {
    // Create is tried too, since it could make new.txt in the outside folder through the link.
    for (UINT64 mode : {kRead, kCreate}) {
      EFI_FILE_PROTOCOL *file = nullptr;
      EFI_STATUS status = OpenPath(mRoot, path, mode, &file);
      // Several errors are accepted because the paths fail for different reasons; what counts is
      // that none of them opens.
      EXPECT_TRUE(status == EFI_ACCESS_DENIED || status == EFI_NOT_FOUND ||
                  status == EFI_INVALID_PARAMETER)
          << std::string(path.begin(), path.end()) << ": " << EfiStatusName(status);
      // Closing an unexpected success keeps one failing path from leaving its handle open for the
      // rest.
      if (!EFI_ERROR(status)) {
        (void)file->Close(file);
      }
    }
  }
  // The host's view confirms that the create attempts neither changed the outside file nor added a
  // new one.
  EXPECT_EQ(ReadHostFile(mFolder.Path() / "secret.txt"), "secret");
  EXPECT_TRUE(fs::is_empty(mFolder.Path() / "outside"));
  // Links are not listed, so a directory listing shows only what can be opened.
  for (const Entry &entry : ListEntries(mRoot)) {
    EXPECT_NE(entry.name, u"link.txt");
    EXPECT_NE(entry.name, u"linkdir");
  }
  // "..\" inside the folder stays allowed.
  EFI_FILE_PROTOCOL *sub = nullptr;
  ASSERT_EQ(OpenPath(mRoot, u"sub", kRead, &sub), EFI_SUCCESS);
  EFI_FILE_PROTOCOL *back = nullptr;
  ASSERT_EQ(OpenPath(sub, u"..\\sub\\.", kRead, &back), EFI_SUCCESS);
  EXPECT_EQ(back->Close(back), EFI_SUCCESS);
  // From sub, two steps up pass the volume's root. The path above goes up one step and back down,
  // so it stays inside.
  EXPECT_EQ(OpenPath(sub, u"..\\..", kRead, &back), EFI_NOT_FOUND);
  EXPECT_EQ(sub->Close(sub), EFI_SUCCESS);
}

TEST_F(FolderVolumeTest, VolumeInformationAndLabel) {
  UINTN size = 0;
  // Size 0 with no buffer asks for the size needed. "STICK" and its NUL are 6 characters of 2
  // bytes, added to the fixed part.
  EXPECT_EQ(mRoot->GetInfo(mRoot, &gEfiFileSystemInfoGuid, &size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, SIZE_OF_EFI_FILE_SYSTEM_INFO + 6 * 2);
  std::vector<UINT8> buffer(size);
  ASSERT_EQ(mRoot->GetInfo(mRoot, &gEfiFileSystemInfoGuid, &size, buffer.data()), EFI_SUCCESS);
  EFI_FILE_SYSTEM_INFO *info = reinterpret_cast<EFI_FILE_SYSTEM_INFO *>(buffer.data());
  EXPECT_EQ(std::u16string(info->VolumeLabel), u"STICK");
  EXPECT_GT(info->VolumeSize, 0u);
  EXPECT_FALSE(info->ReadOnly);

  std::u16string label = u"PROFILES";
  EXPECT_EQ(mRoot->SetInfo(mRoot, &gEfiFileSystemVolumeLabelInfoIdGuid, (label.size() + 1) * 2,
                           label.data()),
            EFI_SUCCESS);
  // In bytes: the 32 characters of the array below.
  size = 64;
  CHAR16 read[32];
  ASSERT_EQ(mRoot->GetInfo(mRoot, &gEfiFileSystemVolumeLabelInfoIdGuid, &size, read), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(read), u"PROFILES");
  EFI_GUID unknown = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  // An information type the driver does not know is refused as unsupported.
  EXPECT_EQ(mRoot->GetInfo(mRoot, &unknown, &size, read), EFI_UNSUPPORTED);

  // The root reports an empty name and cannot be renamed.
  std::vector<UINT8> rootInfo = GetFileInfo(mRoot);
  EXPECT_EQ(AsInfo(rootInfo)->FileName[0], 0);
  EXPECT_EQ(AsInfo(rootInfo)->Attribute & EFI_FILE_DIRECTORY, EFI_FILE_DIRECTORY);
  std::vector<UINT8> renamed = WithName(rootInfo, u"x");
  EXPECT_EQ(mRoot->SetInfo(mRoot, &gEfiFileInfoGuid, renamed.size(), renamed.data()), EFI_ACCESS_DENIED);
}

TEST_F(FolderVolumeTest, ReadOnlyVolumeRefusesChanges) {
  WriteHostFile(Drive() / "a.txt", "a");
  // The writable mount must be taken down first: the root is closed while its FileSystem still
  // exists, then the FileSystem goes, and Mount fills both members again.
  EXPECT_EQ(mRoot->Close(mRoot), EFI_SUCCESS);
  mRoot = nullptr;
  mFs.reset();
  Mount(true);
  EFI_FILE_PROTOCOL *file = nullptr;
  // A read-only volume answers write-protected, while a read-only file on a writable volume
  // answers access denied.
  EXPECT_EQ(OpenPath(mRoot, u"b.txt", kCreate, &file), EFI_WRITE_PROTECTED);
  EXPECT_EQ(OpenPath(mRoot, u"a.txt", kReadWrite, &file), EFI_WRITE_PROTECTED);
  ASSERT_EQ(OpenPath(mRoot, u"a.txt", kRead, &file), EFI_SUCCESS);
  EXPECT_EQ(WriteAll(file, "x"), EFI_WRITE_PROTECTED);
  // The warning still closes the handle, so none is left for TearDown.
  EXPECT_EQ(file->Delete(file), EFI_WARN_DELETE_FAILURE);
  EXPECT_TRUE(fs::exists(Drive() / "a.txt"));
}

TEST_F(FolderVolumeTest, ExhaustedPoolFailsTheOpenAndLeavesNothingOpen) {
  WriteHostFile(Drive() / "a.txt", "a");
  EFI_FILE_PROTOCOL *file = nullptr;
  // Arms one failed allocation. The identical open further down succeeds, so the failure is used
  // up by the first attempt, which must also undo whatever it had set up.
  host::HostPool::Instance().FailAllocation(1);
  EXPECT_EQ(OpenPath(mRoot, u"a.txt", kRead, &file), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(mFs->OpenHandleCount(), 1u);
  ASSERT_EQ(OpenPath(mRoot, u"a.txt", kRead, &file), EFI_SUCCESS);
  EXPECT_EQ(file->Close(file), EFI_SUCCESS);
}

TEST_F(FolderVolumeTest, HandlesOfARemovedDriveAnswerNoMediaAndStillClose) {
  WriteHostFile(Drive() / "a.txt", "a");
  EFI_FILE_PROTOCOL *file = nullptr;
  ASSERT_EQ(OpenPath(mRoot, u"a.txt", kRead, &file), EFI_SUCCESS);
  // Destroys the FileSystem while the root and the file are still open. Handles have to outlive
  // it: calls on them answer with an error, and their own Close still works.
  mFs.reset();
  char byte;
  UINTN size = 1;
  EXPECT_EQ(file->Read(file, &size, &byte), EFI_NO_MEDIA);
  EXPECT_EQ(file->Close(file), EFI_SUCCESS);
  EXPECT_EQ(mRoot->Close(mRoot), EFI_SUCCESS);
  // Already closed above; TearDown then has nothing left to do but reset an empty pointer.
  mRoot = nullptr;
}

}  // namespace
