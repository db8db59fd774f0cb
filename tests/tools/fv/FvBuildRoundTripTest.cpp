// The builder's images read back through the host volumes and listed by fvdump, and the
// manifest parser's errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "host/fv/FvImage.h"
#include "host/fv/HostFirmwareVolume.h"
#include "platform/Library/PoolLib.h"
#include "tools/fv/FvBuilder.h"
#include "tools/fv/FvDump.h"

namespace {

// The offsets, sizes and counts the round-trip test expects are all worked out from this text, so
// a change to a name or a payload here must be matched there. Payloads come both as hex and as
// quoted text, and the second volume sets its own block size and erase polarity while the first
// leaves both to the defaults.
const char *kManifest = R"(
# A flash image: a plain volume and a volume whose DXE volume sits in an LZMA section.
volume name=11111111-2222-3333-4444-555555555555 {
  file 0DD024AD-A4DA-439C-B1A4-292F33B12109 DRIVER {
    ui "NovuSetup"
    version 7 "1.2"
    pe32 hex:4D5A0000
    freeform FE612B72-203C-47B1-8560-A66D946EB371 "setup"
  }
  file 7BB28B99-61BB-11D5-9A5D-0090273FC14D FREEFORM { raw "logo" }
  file 00000000-0000-0000-0000-0000000000AA RAW { raw hex:0102 }
}
volume block-size=0x200 erase-polarity=0 {
  file 9E21FD93-9C72-4C15-8C4B-E77F1DB2D792 FIRMWARE_VOLUME_IMAGE {
    lzma {
      fv name=6938079B-B503-4E3D-9D24-B28337A25806 {
        file 97AF1D95-203C-42DE-8D6B-D13EB7E5A55A DRIVER checksum { pe32 "flash" ui "Flash" }
      }
    }
  }
}
)";

// Parses the text with "." as the folder for relative paths, then builds the image. Parsing and
// building share one error string, and building is not tried when parsing fails.
std::vector<uint8_t> Build(const std::string &text, std::string *error) {
  tools::fv::Manifest manifest;
  std::vector<uint8_t> image;
  if (!tools::fv::ParseManifest(text, ".", &manifest, error) ||
      !tools::fv::BuildManifest(manifest, &image, error)) {
    // A failed build may leave bytes behind. Clearing them lets callers take an empty image as the
    // one sign of failure.
    image.clear();
  }
  return image;
}

TEST(FvBuildRoundTrip, ImageReadsBackThroughHostVolumesAndFvdump) {
  std::string error;
  std::vector<uint8_t> image = Build(kManifest, &error);
  ASSERT_FALSE(image.empty()) << error;

  // The scan finds two volumes, not three: the third is packed inside the LZMA section, so its
  // header does not show in the plain bytes of the image.
  std::vector<size_t> volumes = host::fv::FindVolumes(image.data(), image.size());
  ASSERT_EQ(volumes.size(), 2u);

  // The first volume through the protocol: files in order, sections by type.
  host::fv::HostVolume *volume = nullptr;
  ASSERT_EQ(host::fv::CreateVolume(image.data(), image.size(), nullptr, &volume), EFI_SUCCESS);
  EFI_FIRMWARE_VOLUME2_PROTOCOL *fv = host::fv::VolumeFv2(volume);
  // GetNextFile keeps its place in this key between calls. A key of all zeros starts at the first
  // file, and the volume itself says how long the key must be.
  std::vector<uint8_t> key(fv->KeySize, 0);
  std::vector<std::string> files;
  for (;;) {
    // The type is both filter and result, so it is set again for each call. Left as it was, the
    // first file's DRIVER would make the next search skip the FREEFORM and RAW files.
    EFI_FV_FILETYPE type = EFI_FV_FILETYPE_ALL;
    EFI_GUID name;
    EFI_FV_FILE_ATTRIBUTES attributes;
    UINTN size;
    if (fv->GetNextFile(fv, key.data(), &type, &name, &attributes, &size) != EFI_SUCCESS) {
      break;
    }
    files.push_back(host::fv::GuidToString(name) + " " + host::fv::FileTypeName(type));
  }
  // The whole image was handed to CreateVolume, yet the walk must end with the first volume's
  // files and not run on into the volume behind it.
  std::vector<std::string> expected = {
      "0DD024AD-A4DA-439C-B1A4-292F33B12109 DRIVER",
      "7BB28B99-61BB-11D5-9A5D-0090273FC14D FREEFORM",
      "00000000-0000-0000-0000-0000000000AA RAW",
  };
  EXPECT_EQ(files, expected);
  EFI_GUID driver;
  ASSERT_TRUE(host::fv::ParseGuid("0DD024AD-A4DA-439C-B1A4-292F33B12109", &driver));
  // A null buffer asks ReadSection to allocate one from the pool, which is why the test frees it
  // with FreePool after the comparison.
  VOID *buffer = nullptr;
  UINTN size = 0;
  UINT32 authentication;
  ASSERT_EQ(fv->ReadSection(fv, &driver, EFI_SECTION_VERSION, 0, &buffer, &size, &authentication),
            EFI_SUCCESS);
  // The section header is not part of what is returned: 2 bytes of build number, then "1.2" and
  // its terminator as four 16-bit characters, 8 bytes.
  ASSERT_EQ(size, 2u + 8u);
  // The expected bytes are split into several literals because an escape takes in the digits that
  // follow it: "\x00" joined to "1" would read as one hex escape, and "\0" joined to "2" as one
  // octal escape.
  EXPECT_EQ(std::memcmp(buffer,
                        "\x07\x00"
                        "1\0.\0"
                        "2\0\0\0",
                        size),
            0);
  FreePool(buffer);
  host::fv::DestroyVolume(volume);

  std::ostringstream listing;
  tools::fv::DumpTotals totals = tools::fv::DumpImage(image.data(), image.size(), listing);
  // File sizes count the 24-byte file header and the padding of sections to 4 bytes, but no
  // padding after the last one. For NovuSetup that is 24 + 24 + 14 + 2 of padding + 8 + 25 = 97,
  // or 0x61. The text stops before the size of the LZMA file, which depends on how well the
  // encoder packs.
  const char *kListing =
      "volume at 0x00000000 length 0x00001000 FFS2 name 11111111-2222-3333-4444-555555555555 files "
      "3\n"
      "  file 0DD024AD-A4DA-439C-B1A4-292F33B12109 DRIVER size 0x00000061 \"NovuSetup\"\n"
      "    section USER_INTERFACE size 0x00000018 \"NovuSetup\"\n"
      "    section VERSION size 0x0000000E\n"
      "    section PE32 size 0x00000008\n"
      "    section FREEFORM_SUBTYPE_GUID size 0x00000019 subtype "
      "FE612B72-203C-47B1-8560-A66D946EB371\n"
      "  file 7BB28B99-61BB-11D5-9A5D-0090273FC14D FREEFORM size 0x00000020\n"
      "    section RAW size 0x00000008\n"
      "  file 00000000-0000-0000-0000-0000000000AA RAW size 0x0000001A\n"
      "volume at 0x00001000 length 0x00000200 FFS2 files 1\n"
      "  file 9E21FD93-9C72-4C15-8C4B-E77F1DB2D792 FIRMWARE_VOLUME_IMAGE size ";
  EXPECT_EQ(listing.str().substr(0, std::strlen(kListing)), kListing) << listing.str();
  // Looked for anywhere in the listing, since the lines before it carry compressed sizes. The nine
  // sections are five in the first volume, the LZMA and volume sections around the nested volume,
  // and the two in its driver; the RAW file has none.
  const char *kNested =
      "        volume nested length 0x00001000 FFS2 name 6938079B-B503-4E3D-9D24-B28337A25806 "
      "files 1\n"
      "          file 97AF1D95-203C-42DE-8D6B-D13EB7E5A55A DRIVER size 0x00000034 \"Flash\"\n"
      "            section PE32 size 0x00000009\n"
      "            section USER_INTERFACE size 0x00000010 \"Flash\"\n"
      "totals: 3 volumes, 5 files, 9 sections\n";
  EXPECT_NE(listing.str().find(kNested), std::string::npos) << listing.str();
  EXPECT_EQ(totals.volumes, 3u);
  EXPECT_EQ(totals.damaged, 0u);
}

TEST(FvBuildRoundTrip, LargeSectionsUseTheLongHeader) {
  tools::fv::SectionSpec spec;
  spec.kind = tools::fv::SectionKind::kRaw;
  // One byte more than the 24-bit size field of a common section header could hold even without
  // the header itself, so the builder must switch to the 8-byte header with a 32-bit size.
  spec.data.assign(0x1000000, 0x5A);
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(tools::fv::BuildSection(spec, &bytes, &error)) << error;
  std::vector<host::fv::Section> sections;
  ASSERT_EQ(host::fv::ParseSections(bytes.data(), bytes.size(), 0, &sections), EFI_SUCCESS);
  ASSERT_EQ(sections.size(), 1u);
  EXPECT_EQ(sections[0].headerSize, 8u);
  EXPECT_EQ(sections[0].dataSize, 0x1000000u);
  // Too large for an FFS2 file; an FFS3 volume takes it as a large file.
  tools::fv::FileSpec file;
  file.sections.push_back(spec);
  EXPECT_FALSE(tools::fv::BuildFile(file, true, false, &bytes, &error));
  tools::fv::VolumeSpec volume;
  volume.ffs3 = true;
  volume.files.push_back(file);
  ASSERT_TRUE(tools::fv::BuildVolume(volume, &bytes, &error)) << error;
  host::fv::Volume parsed;
  ASSERT_EQ(host::fv::ParseVolume(bytes.data(), bytes.size(), &parsed), EFI_SUCCESS);
  ASSERT_EQ(parsed.files.size(), 1u);
  EXPECT_EQ(parsed.files[0].headerSize, sizeof(EFI_FFS_FILE_HEADER2));
  // The file's data is the section with its own 8-byte header; the file header is not counted, and
  // no padding follows the only section.
  EXPECT_EQ(parsed.files[0].dataSize, 0x1000000u + 8u);
}

// A bare file built on its own goes into volumes of either erase polarity, named through a
// manifest variable.
TEST(FvBuildManifest, PrebuiltFilesAndVariables) {
  std::string error;
  // A manifest with a bare file gives just the bytes of that file, with no volume around it, which
  // is the form the ffs statement takes in below.
  std::vector<uint8_t> ffs = Build(
      "file 0DD024AD-A4DA-439C-B1A4-292F33B12109 DRIVER { ui \"Driver\" raw \"abc\" }", &error);
  ASSERT_FALSE(ffs.empty()) << error;
  std::string path = ::testing::TempDir() + "/fvbuild-prebuilt.ffs";
  {
    // The inner block closes the stream, so all bytes are on disk before the manifest that names
    // the file is handled.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(ffs.data()), (std::streamsize)ffs.size());
  }
  // File state bits are stored inverted when erased flash reads as ones, so the same prebuilt file
  // needs a different state byte in each volume. Finding exactly one file in both shows that it
  // was adapted.
  for (const char *polarity : {"1", "0"}) {
    tools::fv::Manifest manifest;
    std::vector<uint8_t> image;
    ASSERT_TRUE(tools::fv::ParseManifest(
        std::string("volume erase-polarity=") + polarity + " { ffs @${DIR}/fvbuild-prebuilt.ffs }",
        ".", &manifest, &error, {{"DIR", ::testing::TempDir()}}))
        << error;
    ASSERT_TRUE(tools::fv::BuildManifest(manifest, &image, &error)) << error;
    host::fv::Volume volume;
    ASSERT_EQ(host::fv::ParseVolume(image.data(), image.size(), &volume), EFI_SUCCESS);
    ASSERT_EQ(volume.files.size(), 1u) << "erase polarity " << polarity;
    std::vector<host::fv::Section> sections;
    ASSERT_EQ(host::fv::ParseSections(volume.files[0].data, volume.files[0].dataSize, 0, &sections),
              EFI_SUCCESS);
    EXPECT_EQ(host::fv::FindUiName(sections), "Driver");
  }
  // A damaged prebuilt file is refused, and so is an unknown variable.
  ffs[16] ^= 1;
  {
    // Byte 16, just past the 16-byte name GUID, is the header checksum. One flipped bit there
    // makes the header's sum wrong while the contents stay intact.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(ffs.data()), (std::streamsize)ffs.size());
  }
  tools::fv::Manifest manifest;
  std::vector<uint8_t> image;
  // Parsing accepts the damaged file and only building refuses it, so the two steps are called
  // apart here instead of through Build. The unknown variable, in contrast, already fails in
  // parsing.
  ASSERT_TRUE(tools::fv::ParseManifest("volume { ffs @" + path + " }", ".", &manifest, &error));
  EXPECT_FALSE(tools::fv::BuildManifest(manifest, &image, &error));
  EXPECT_EQ(error, "prebuilt file has a bad header checksum");
  EXPECT_FALSE(tools::fv::ParseManifest("volume { ffs @${NOPE}/x }", ".", &manifest, &error));
  EXPECT_EQ(error, "no value for ${NOPE}");
  std::remove(path.c_str());
}

// What an image unpacks to is bounded for the image as a whole, not per file: a file in a nested
// volume draws on the same budget as the files around it.
TEST(FvDumpBudget, TheWholeImageSharesOneUnpackingBudget) {
  using tools::fv::SectionKind;
  using tools::fv::SectionSpec;
  // An LZMA section around one raw section of zeros: tiny in the image, but it unpacks to the
  // zeros plus a 4-byte section header, 400004 bytes for 400000 zeros.
  auto packed = [](size_t zeros) {
    SectionSpec raw;
    raw.kind = SectionKind::kRaw;
    raw.data.assign(zeros, 0);
    SectionSpec lzma;
    lzma.kind = SectionKind::kLzma;
    lzma.children = {raw};
    return lzma;
  };
  // The image is put together from the inside out, because each list takes a copy of its parts: a
  // change to this file after it is placed in its volume would not reach the image.
  tools::fv::FileSpec inner;
  inner.name.Data1 = 3;
  inner.type = EFI_FV_FILETYPE_FREEFORM;
  inner.sections = {packed(400000)};
  SectionSpec volumeSection;
  volumeSection.kind = SectionKind::kVolume;
  volumeSection.volume = std::make_shared<tools::fv::VolumeSpec>();
  volumeSection.volume->files = {inner};
  SectionSpec outerLzma;
  outerLzma.kind = SectionKind::kLzma;
  outerLzma.children = {volumeSection};
  tools::fv::VolumeSpec spec;
  tools::fv::FileSpec first;
  first.name.Data1 = 1;
  first.type = EFI_FV_FILETYPE_FREEFORM;
  first.sections = {packed(400000)};
  tools::fv::FileSpec second;
  second.name.Data1 = 2;
  second.type = EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE;
  second.sections = {outerLzma};
  spec.files = {first, second};
  std::vector<uint8_t> image;
  std::string error;
  ASSERT_TRUE(tools::fv::BuildVolume(spec, &image, &error)) << error;

  std::ostringstream whole;
  tools::fv::DumpTotals totals = tools::fv::DumpImage(image.data(), image.size(), whole);
  EXPECT_FALSE(totals.budgetSpent);
  EXPECT_EQ(totals.damaged, 0u) << whole.str();
  EXPECT_EQ(totals.files, 3u);
  // Enough for the first file and the nested volume, not for the file inside it.
  std::ostringstream cut;
  // The first file takes 400004 bytes and leaves 299996, from which the nested volume comes out
  // while still small, its own file being packed. That file then needs another 400004 and is
  // refused. It still counts among the three files, since its header could be read.
  totals = tools::fv::DumpImage(image.data(), image.size(), cut, 700000);
  EXPECT_TRUE(totals.budgetSpent);
  EXPECT_EQ(totals.files, 3u);
  EXPECT_EQ(totals.damaged, 1u) << cut.str();
  EXPECT_NE(cut.str().find("(the image unpacks to more than 700000 bytes"), std::string::npos) << cut.str();

  // The walks themselves: a budget handed to two walks is drawn on by both.
  host::fv::Volume volume;
  ASSERT_EQ(host::fv::ParseVolume(image.data(), image.size(), &volume), EFI_SUCCESS);
  host::fv::DecodeBudget budget;
  // Room for one unpacking of the first file but not two: after 400004 bytes only 99996 are left
  // for the second walk.
  budget.remaining = 500000;
  std::vector<host::fv::Section> sections;
  ASSERT_EQ(host::fv::ParseSections(volume.files[0].data, volume.files[0].dataSize, 0, &budget, &sections),
            EFI_SUCCESS);
  EXPECT_EQ(sections[0].state, host::fv::SectionState::kOk);
  EXPECT_FALSE(budget.spent);
  // Emptied so that the state checked next can only come from the second walk. That walk still
  // returns success; the spent budget shows in the section's state and in the budget itself.
  sections.clear();
  ASSERT_EQ(host::fv::ParseSections(volume.files[0].data, volume.files[0].dataSize, 0, &budget, &sections),
            EFI_SUCCESS);
  EXPECT_EQ(sections[0].state, host::fv::SectionState::kDamaged);
  EXPECT_TRUE(budget.spent);
}

TEST(FvBuildManifest, ErrorsNameTheLineAndTheFault) {
  // Volumes nested in fv sections, Levels deep.
  auto nested = [](int Levels) {
    std::string text = "volume { ";
    for (int i = 0; i < Levels; i++) {
      text += "file 00000000-0000-0000-0000-000000000001 FIRMWARE_VOLUME_IMAGE { fv { ";
    }
    for (int i = 0; i < Levels; i++) {
      text += "} } ";
    }
    return text + "}";
  };
  const std::string kTooDeep = "volumes and sections nested more than 12 deep";
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"volume { file 1234 DRIVER { } }", "line 1: bad GUID '1234'"},
      {"volume {\n file 00000000-0000-0000-0000-000000000001 NOSUCH { } }",
       "line 2: unknown file type 'NOSUCH'"},
      {"file 00000000-0000-0000-0000-000000000001 DRIVER {\n\n  blob \"x\" }",
       "line 3: unknown section 'blob'"},
      {"file 00000000-0000-0000-0000-000000000001 DRIVER { ui \"open }",
       "line 1: unterminated string"},
      {"file 00000000-0000-0000-0000-000000000001 RAW { ui \"x\" }",
       "line 1: a RAW file holds only raw data"},
      {"file 00000000-0000-0000-0000-000000000001 DRIVER { raw hex:123 }",
       "line 1: odd number of hex digits"},
      {"file 00000000-0000-0000-0000-000000000001 DRIVER { raw @no/such/file }",
       "line 1: ./no/such/file: No such file or directory"},
      // Only regular files are read: never a folder, and never a device or FIFO, which would
      // fail, block or never end.
      {"file 00000000-0000-0000-0000-000000000001 DRIVER { raw @/tmp }", "line 1: /tmp: is a folder, not a file"},
      {"volume { ffs @/tmp }", "line 1: /tmp: is a folder, not a file"},
      {"file 00000000-0000-0000-0000-000000000001 DRIVER { raw @/dev/zero }",
       "line 1: /dev/zero: is a device, not a regular file"},
      {"volume block-size=0 { }", "line 1: the block size must be a non-zero multiple of 8 up to 16 MiB"},
      {"volume block-size=12 { }", "line 1: the block size must be a non-zero multiple of 8 up to 16 MiB"},
      // A block this large would have made an image of 4 GiB out of nothing.
      {"volume block-size=0xFFFFFFF8 { }", "line 1: the block size must be a non-zero multiple of 8 up to 16 MiB"},
      {"", "the manifest holds no volume and no file"},
      {"# only a comment\n", "the manifest holds no volume and no file"},
      {nested(11), ""},
      {nested(13), kTooDeep},
      // Deep enough to overflow the stack if the depth were not bounded.
      {nested(20000), kTooDeep},
      {"volume { file 00000000-0000-0000-0000-000000000001 DRIVER { raw \"x\" }",
       "line 0: expected 'file', 'ffs' or '}', found '<end of manifest>'"},
      {"volume { } file 00000000-0000-0000-0000-000000000001 DRIVER { }",
       "a manifest holds volumes or bare files, not both"},
  };
  for (const Case &c : cases) {
    // Cut short because the deepest case is about 1.5 million characters long, which would bury a
    // failure message.
    SCOPED_TRACE(c.text.substr(0, 80));
    // A fresh string for each case, so that a text that builds is compared with an empty error and
    // not with the message of the case before.
    std::string error;
    std::vector<uint8_t> image = Build(c.text, &error);
    // Checked both ways: a refused text must give no image, and an accepted one must give some
    // bytes.
    EXPECT_EQ(image.empty(), !c.error.empty());
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
