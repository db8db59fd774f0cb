// The firmware volume 2 protocol over built images: file walks, whole files, and sections by
// type and instance through LZMA and uncompressed encapsulations and nested volumes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/fv/HostFirmwareVolume.h"
#include "platform/Library/PoolLib.h"
#include "tests/host/fv/FvTestImages.h"

using namespace fvtest;
using host::fv::HostVolume;

namespace {

// Each test writes a small manifest, builds it into an image, opens that as a volume and compares
// what the protocol calls return with literal statuses and bytes. Open has to run first, because
// it sets the volume and protocol pointers that the test body and the ReadSection helper use. The
// helper turns a protocol read into a status and a string, so most checks need no buffer handling.
// Tests that need a second volume, or the raw calling convention, call the protocol directly and
// release what they get themselves.
class VolumeFixture : public ::testing::Test {
 protected:
  // Returns void because ASSERT_EQ can only be used in a function without a result.
  void Open(const std::string &manifest) {
    std::vector<uint8_t> image = BuildImage(manifest);
    ASSERT_EQ(host::fv::CreateVolume(image.data(), image.size(), nullptr, &mVolume), EFI_SUCCESS);
    mFv = host::fv::VolumeFv2(mVolume);
  }

  // The framework runs this even when a test body stops at a failed ASSERT, so the tests never
  // destroy mVolume themselves.
  void TearDown() override { host::fv::DestroyVolume(mVolume); }

  // ReadSection into a buffer that the call allocates; returns the bytes (empty on failure).
  EFI_STATUS ReadSection(const char *file, EFI_SECTION_TYPE type, UINTN instance,
                         std::string *bytes) {
    EFI_GUID name = Guid(file);
    VOID *buffer = nullptr;
    UINTN size = 0;
    // Starts at a nonzero value so that the check for 0 after a success proves the call wrote it.
    UINT32 authentication = 0xFFFFFFFF;
    EFI_STATUS status =
        mFv->ReadSection(mFv, &name, type, instance, &buffer, &size, &authentication);
    // Callers reuse one string for several reads; without this a failed read would leave the bytes
    // of the previous one.
    bytes->clear();
    if (!EFI_ERROR(status)) {
      // The length is passed explicitly because section data may hold zero bytes and has no
      // terminator.
      bytes->assign(static_cast<char *>(buffer), size);
      EXPECT_EQ(authentication, 0u);
    } else {
      // A failed read must not hand out a buffer, or the caller could not tell who has to free it.
      EXPECT_EQ(buffer, nullptr);
    }
    FreePool(buffer);
    return status;
  }

  // Owned from Open to TearDown; mFv is obtained from it and is of no use once it is destroyed.
  HostVolume *mVolume = nullptr;
  EFI_FIRMWARE_VOLUME2_PROTOCOL *mFv = nullptr;
};

// Builds the expected body of a freeform section: the 16 GUID bytes as they lie in memory, then
// the payload. For "setup-data" that is 16 + 10 = 26 bytes. The section's own 4-byte header is not
// part of it, since a read by type leaves that out.
std::string Freeform(const char *subtype, const std::string &payload) {
  EFI_GUID guid = Guid(subtype);
  return std::string(reinterpret_cast<const char *>(&guid), sizeof(guid)) + payload;
}

// The engine's search for its setup data: freeform instances in order until the subtype matches.
TEST_F(VolumeFixture, SecondFreeformSectionInsideLzmaIsFoundByInstance) {
  Open("volume {\n" + TwoFreeformFile() + "}\n");
  std::string bytes;
  EFI_GUID wanted = Guid(kSetupDataSubtype);
  UINTN instance = 0;
  // The loop has no bound of its own. If the subtype were missing, the read past the last instance
  // would return EFI_NOT_FOUND and the assertion would end the test.
  for (;; instance++) {
    ASSERT_EQ(ReadSection(kDriverFile, EFI_SECTION_FREEFORM_SUBTYPE_GUID, instance, &bytes),
              EFI_SUCCESS)
        << "instance " << instance;
    // The comparison below reads 16 bytes, so a shorter section has to stop the test first.
    ASSERT_GE(bytes.size(), sizeof(EFI_GUID));
    if (std::memcmp(bytes.data(), &wanted, sizeof(wanted)) == 0) {
      break;
    }
  }
  // Instance 0 is a freeform section with another subtype, so a search that took the first hit
  // would get the wrong data.
  EXPECT_EQ(instance, 1u);
  EXPECT_EQ(bytes, Freeform(kSetupDataSubtype, "setup-data"));
  // The file holds two such sections, numbered 0 and 1, so 2 is the first number past the end.
  EXPECT_EQ(ReadSection(kDriverFile, EFI_SECTION_FREEFORM_SUBTYPE_GUID, 2, &bytes), EFI_NOT_FOUND);
}

// The same file inside an LZMA-compressed firmware-volume image section of an outer volume.
TEST_F(VolumeFixture, FreeformSectionsOfAVolumeNestedInLzma) {
  // The raw section ahead of the nested volume makes sure the volume is found by its type and not
  // just taken from the start of the decompressed data.
  Open(
      "volume {\n"
      "  file 9E21FD93-9C72-4C15-8C4B-E77F1DB2D792 FIRMWARE_VOLUME_IMAGE {\n"
      "    lzma { raw \"first\" fv name=6938079B-B503-4E3D-9D24-B28337A25806 {\n" +
      TwoFreeformFile() + "} }\n  }\n}\n");
  std::string inner;
  ASSERT_EQ(ReadSection("9E21FD93-9C72-4C15-8C4B-E77F1DB2D792", EFI_SECTION_FIRMWARE_VOLUME_IMAGE,
                        0, &inner),
            EFI_SUCCESS);
  HostVolume *child = nullptr;
  // The extracted section body is a complete volume image, so it can be opened like any other,
  // without reference to the outer volume.
  ASSERT_EQ(host::fv::CreateVolume(inner.data(), inner.size(), nullptr, &child), EFI_SUCCESS);
  EFI_FIRMWARE_VOLUME2_PROTOCOL *fv = host::fv::VolumeFv2(child);
  EFI_GUID name = Guid(kDriverFile);
  VOID *buffer = nullptr;
  UINTN size = 0;
  UINT32 authentication;
  ASSERT_EQ(fv->ReadSection(fv, &name, EFI_SECTION_FREEFORM_SUBTYPE_GUID, 1, &buffer, &size,
                            &authentication),
            EFI_SUCCESS);
  EXPECT_EQ(std::string(static_cast<char *>(buffer), size),
            Freeform(kSetupDataSubtype, "setup-data"));
  FreePool(buffer);
  // TearDown knows only mVolume, so the second volume is destroyed here.
  host::fv::DestroyVolume(child);
}

// Instances count depth-first in stream order, through both kinds of encapsulation.
TEST_F(VolumeFixture, SectionInstancesCountThroughEncapsulations) {
  Open(
      "volume { file 5B8A61F4-4C59-4C8B-9B5E-0F7C1E6A1D01 FREEFORM {\n"
      "  raw \"r0\"\n"
      "  lzma { raw \"r1\" ui \"Name\" uncompressed { raw \"r2\" } }\n"
      "  raw \"r3\"\n"
      "} }\n");
  const char *file = "5B8A61F4-4C59-4C8B-9B5E-0F7C1E6A1D01";
  // Every type has its own count. Raw instance 2 is "r2", two encapsulations deep, because the
  // walk finishes the LZMA section before it goes on to "r3". The user interface text is UTF-16
  // with a terminator: five characters of two bytes give 10, passed as a length because the
  // literal contains zeros.
  struct Case {
    EFI_SECTION_TYPE type;
    UINTN instance;
    EFI_STATUS status;
    std::string bytes;
  } cases[] = {
      {EFI_SECTION_RAW, 0, EFI_SUCCESS, "r0"},
      {EFI_SECTION_RAW, 1, EFI_SUCCESS, "r1"},
      {EFI_SECTION_RAW, 2, EFI_SUCCESS, "r2"},
      {EFI_SECTION_RAW, 3, EFI_SUCCESS, "r3"},
      {EFI_SECTION_RAW, 4, EFI_NOT_FOUND, ""},
      {EFI_SECTION_USER_INTERFACE, 0, EFI_SUCCESS, std::string("N\0a\0m\0e\0\0\0", 10)},
      {EFI_SECTION_USER_INTERFACE, 1, EFI_NOT_FOUND, ""},
      {EFI_SECTION_PE32, 0, EFI_NOT_FOUND, ""},
  };
  for (const Case &c : cases) {
    std::string bytes;
    EXPECT_EQ(ReadSection(file, c.type, c.instance, &bytes), c.status)
        << "type " << (int)c.type << " instance " << c.instance;
    // Also holds for the rows that are not found: the helper empties the string, which matches
    // their "".
    EXPECT_EQ(bytes, c.bytes) << "type " << (int)c.type << " instance " << c.instance;
  }
  // The GUID-defined and compression sections are sections too, and EFI_SECTION_ALL is the
  // whole stream.
  std::string bytes;
  EXPECT_EQ(ReadSection(file, EFI_SECTION_GUID_DEFINED, 0, &bytes), EFI_SUCCESS);
  // This section lies inside the LZMA data, so the encapsulation has to be opened to find it.
  EXPECT_EQ(ReadSection(file, EFI_SECTION_COMPRESSION, 0, &bytes), EFI_SUCCESS);
  EXPECT_EQ(ReadSection(file, EFI_SECTION_ALL, 0, &bytes), EFI_SUCCESS);
  // The stream starts with the first section's header, three size bytes and a type byte, so its
  // data begins at offset 4.
  EXPECT_EQ(bytes.substr(4, 2), "r0");
  // The whole stream counts as one item, so only instance 0 exists.
  EXPECT_EQ(ReadSection(file, EFI_SECTION_ALL, 1, &bytes), EFI_NOT_FOUND);
  EXPECT_EQ(ReadSection("5B8A61F4-4C59-4C8B-9B5E-0F7C1E6A1D02", EFI_SECTION_RAW, 0, &bytes),
            EFI_NOT_FOUND);
}

// Compression sections of type 2 carry LZMA data, as some firmware writes them; standard
// (type 1) compression is not opened, and its contents are not found.
TEST_F(VolumeFixture, CompressionSectionsOfTypeTwoAreOpenedAsLzma) {
  Open(
      "volume { file 5B8A61F4-4C59-4C8B-9B5E-0F7C1E6A1D01 FREEFORM {\n"
      "  lzma-compression { raw \"inside\" }\n"
      "} }\n");
  std::string bytes;
  EXPECT_EQ(ReadSection("5B8A61F4-4C59-4C8B-9B5E-0F7C1E6A1D01", EFI_SECTION_RAW, 0, &bytes),
            EFI_SUCCESS);
  EXPECT_EQ(bytes, "inside");

  std::vector<uint8_t> image = BuildImage(
      "volume { file 5B8A61F4-4C59-4C8B-9B5E-0F7C1E6A1D02 FREEFORM { uncompressed { raw \"x\" } } "
      "}");
  // Selects the compression type byte: 72 bytes of volume header, 24 of file header, then 8 into
  // the section, behind its 4-byte common header and the 4-byte uncompressed length. It belongs to
  // the file's body, so neither header checksum needs to be redone.
  image[72 + 24 + 8] = EFI_STANDARD_COMPRESSION;
  host::fv::HostVolume *standard = nullptr;
  ASSERT_EQ(host::fv::CreateVolume(image.data(), image.size(), nullptr, &standard), EFI_SUCCESS);
  EFI_FIRMWARE_VOLUME2_PROTOCOL *fv = host::fv::VolumeFv2(standard);
  EFI_GUID name = Guid("5B8A61F4-4C59-4C8B-9B5E-0F7C1E6A1D02");
  VOID *buffer = nullptr;
  UINTN size = 0;
  UINT32 authentication;
  EXPECT_EQ(fv->ReadSection(fv, &name, EFI_SECTION_RAW, 0, &buffer, &size, &authentication),
            EFI_NOT_FOUND);
  // The section itself can still be read although its contents cannot be opened. The buffer has to
  // be null again here for the call to allocate one.
  EXPECT_EQ(fv->ReadSection(fv, &name, EFI_SECTION_COMPRESSION, 0, &buffer, &size, &authentication),
            EFI_SUCCESS);
  FreePool(buffer);
  host::fv::DestroyVolume(standard);
}

// A non-null buffer makes the call copy into it instead of allocating. The size is the capacity on
// entry and the full section size on return: with a capacity of 4, four bytes arrive and the size
// becomes 10. The cut is reported as a warning, not as an error, so EFI_ERROR would not notice it.
TEST_F(VolumeFixture, CallerBuffersGetTheStartAndTheFullSize) {
  Open("volume { file 5B8A61F4-4C59-4C8B-9B5E-0F7C1E6A1D01 FREEFORM { raw \"0123456789\" } }\n");
  EFI_GUID name = Guid("5B8A61F4-4C59-4C8B-9B5E-0F7C1E6A1D01");
  char storage[16];
  UINT32 authentication;
  struct Case {
    UINTN bufferSize;
    EFI_STATUS status;
    std::string bytes;
  } cases[] = {
      {4, EFI_WARN_BUFFER_TOO_SMALL, "0123"},
      {0, EFI_WARN_BUFFER_TOO_SMALL, ""},
      {10, EFI_SUCCESS, "0123456789"},
      {16, EFI_SUCCESS, "0123456789"},
  };
  for (const Case &c : cases) {
    // The fill pattern is renewed for each row so that bytes written beyond the capacity show up.
    std::memset(storage, '#', sizeof(storage));
    VOID *buffer = storage;
    UINTN size = c.bufferSize;
    EXPECT_EQ(mFv->ReadSection(mFv, &name, EFI_SECTION_RAW, 0, &buffer, &size, &authentication),
              c.status);
    EXPECT_EQ(size, 10u);
    // The call must keep the caller's pointer and not replace it by an allocation.
    EXPECT_EQ(buffer, storage);
    EXPECT_EQ(std::string(storage, c.bytes.size()), c.bytes);
    // In the rows that are cut, the byte behind the copied ones must still be the fill: storage[4]
    // for a capacity of 4, storage[0] for 0.
    EXPECT_EQ(storage[c.bytes.size()], c.bytes.size() < 10 ? '#' : storage[c.bytes.size()]);
  }
  EXPECT_EQ(mFv->ReadSection(mFv, &name, EFI_SECTION_RAW, 0, nullptr, nullptr, &authentication),
            EFI_INVALID_PARAMETER);
}

TEST_F(VolumeFixture, ReadFileReturnsDataTypeAndSize) {
  Open(
      "volume {\n"
      "  file 5B8A61F4-4C59-4C8B-9B5E-0F7C1E6A1D01 RAW { raw \"logo\" raw hex:00FF }\n"
      "  file 5B8A61F4-4C59-4C8B-9B5E-0F7C1E6A1D02 APPLICATION checksum { pe32 \"MZ\" }\n"
      "}\n");
  EFI_GUID raw = Guid("5B8A61F4-4C59-4C8B-9B5E-0F7C1E6A1D01");
  EFI_FV_FILETYPE type = 0;
  EFI_FV_FILE_ATTRIBUTES attributes = 0;
  UINT32 authentication;
  UINTN size = 0;
  // No buffer: only the facts.
  ASSERT_EQ(mFv->ReadFile(mFv, &raw, nullptr, &size, &type, &attributes, &authentication),
            EFI_SUCCESS);
  // The items of a RAW file are stored without section headers: four letters and the two hex bytes
  // make 6.
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(type, EFI_FV_FILETYPE_RAW);
  EXPECT_NE(attributes & EFI_FV_FILE_ATTRIB_MEMORY_MAPPED, 0u);
  // A pointer to a null buffer asks for an allocated copy, whereas the null argument above asked
  // for no data at all.
  VOID *buffer = nullptr;
  ASSERT_EQ(mFv->ReadFile(mFv, &raw, &buffer, &size, &type, &attributes, &authentication),
            EFI_SUCCESS);
  EXPECT_EQ(std::string(static_cast<char *>(buffer), size), std::string("logo\0\xFF", 6));
  FreePool(buffer);
  // A raw file has no sections.
  std::string bytes;
  EXPECT_EQ(ReadSection("5B8A61F4-4C59-4C8B-9B5E-0F7C1E6A1D01", EFI_SECTION_RAW, 0, &bytes),
            EFI_NOT_FOUND);
  // The checksummed file passed its data check and is listed.
  EXPECT_EQ(ReadSection("5B8A61F4-4C59-4C8B-9B5E-0F7C1E6A1D02", EFI_SECTION_PE32, 0, &bytes),
            EFI_SUCCESS);
  EXPECT_EQ(bytes, "MZ");
}

// The search position lives in the caller's key, not in the volume. A zeroed key starts from the
// beginning, so each filter gets a fresh one, and the same key must be passed back unchanged for
// the next step.
TEST_F(VolumeFixture, GetNextFileFiltersByTypeAndKeepsItsPlace) {
  Open(
      "volume {\n"
      "  file 00000000-0000-0000-0000-000000000001 DRIVER { raw \"a\" }\n"
      "  file 00000000-0000-0000-0000-000000000002 PAD { }\n"
      "  file 00000000-0000-0000-0000-000000000003 APPLICATION { raw \"bc\" }\n"
      "  file 00000000-0000-0000-0000-000000000004 DRIVER { raw \"def\" }\n"
      "}\n");
  struct Case {
    EFI_FV_FILETYPE filter;
    std::vector<uint32_t> names;  // Last GUID byte of the files found, in order.
  } cases[] = {
      {EFI_FV_FILETYPE_ALL, {1, 3, 4}},  // Pad files are not listed.
      {EFI_FV_FILETYPE_DRIVER, {1, 4}},
      {EFI_FV_FILETYPE_FFS_PAD, {2}},
      {EFI_FV_FILETYPE_PEIM, {}},
  };
  ASSERT_GE(mFv->KeySize, 1u);
  for (const Case &c : cases) {
    std::vector<uint8_t> key(mFv->KeySize, 0);
    std::vector<uint32_t> found;
    for (;;) {
      // In and out: the filter on entry, the file's type on return. It has to be set again every
      // round; otherwise a search for all types would turn into one for drivers after file 1 and
      // miss file 3.
      EFI_FV_FILETYPE type = c.filter;
      EFI_GUID name;
      EFI_FV_FILE_ATTRIBUTES attributes;
      UINTN size;
      EFI_STATUS status = mFv->GetNextFile(mFv, key.data(), &type, &name, &attributes, &size);
      if (status == EFI_NOT_FOUND) {
        break;
      }
      ASSERT_EQ(status, EFI_SUCCESS);
      if (c.filter != EFI_FV_FILETYPE_ALL) {
        EXPECT_EQ(type, c.filter);
      }
      // The size covers the 4-byte section header and the data, but not the 24-byte file header.
      if (name.Data4[7] == 4) {
        EXPECT_EQ(size, 4u + 3u);  // One raw section of three bytes.
      }
      found.push_back(name.Data4[7]);
      // The volume has four files, so a fifth hit means the key does not advance. This keeps the
      // loop from running forever.
      ASSERT_LE(found.size(), 4u);
    }
    EXPECT_EQ(found, c.names) << "filter " << (int)c.filter;
  }
}

TEST_F(VolumeFixture, VolumeAttributesAreReadOnly) {
  Open("volume { }\n");
  EFI_FV_ATTRIBUTES attributes = 0;
  ASSERT_EQ(mFv->GetVolumeAttributes(mFv, &attributes), EFI_SUCCESS);
  EXPECT_NE(attributes & EFI_FV2_READ_STATUS, 0u);
  EFI_FV_ATTRIBUTES changed = attributes | EFI_FV2_WRITE_STATUS;
  // Asking for write access is refused, and the argument comes back with the attributes that are
  // really in force, which the next check compares.
  EXPECT_EQ(mFv->SetVolumeAttributes(mFv, &changed), EFI_INVALID_PARAMETER);
  EXPECT_EQ(changed, attributes);
  // Even a request with no files and a null list is answered as write-protected.
  EXPECT_EQ(mFv->WriteFile(mFv, 0, EFI_FV_RELIABLE_WRITE, nullptr), EFI_WRITE_PROTECTED);
}

}  // namespace
