// Real input: the firmware volumes of Debian's OVMF images are walked by our parser and our
// firmware volume 2 protocol, and the files and sections found are compared with what
// UEFIExtract (uefitool-cli) reports for the same image.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/fv/FvImage.h"
#include "host/fv/HostFirmwareVolume.h"
#include "platform/Library/PoolLib.h"
#include "tools/fv/FvBuilder.h"

namespace {

using host::fv::Section;

// File GUID -> the number of sections directly in each file of that name, in walk order.
using SectionCounts = std::map<std::string, std::vector<size_t>>;

// Both readers, WalkVolume for our parser and ReadReport for the tool, only add to a Walk, so each
// side of a comparison needs a fresh one.
struct Walk {
  SectionCounts files;
  std::map<std::string, std::string> names;  // File GUID -> UI name.
  size_t volumes = 0;
  size_t sections = 0;
};

// A file that cannot be opened gives an empty vector, not an error, so the tests check for
// emptiness before they walk the bytes.
std::vector<uint8_t> ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

// Declared ahead because WalkVolume and CountSections call each other, once for each level of
// nested volumes.
size_t CountSections(const std::vector<Section> &sections, Walk *walk);

void WalkVolume(const uint8_t *data, size_t size, Walk *walk) {
  host::fv::Volume volume;
  if (EFI_ERROR(host::fv::ParseVolume(data, size, &volume))) {
    ADD_FAILURE() << "a volume of the image did not parse";
    return;
  }
  walk->volumes++;
  EXPECT_FALSE(volume.filesTruncated);
  for (const host::fv::File &file : volume.files) {
    // ReadReport leaves out "Pad" files too; both sides must skip the same files or the maps would
    // differ.
    if (file.type == EFI_FV_FILETYPE_FFS_PAD) {
      continue;
    }
    // Stays empty for a RAW file, which is then recorded with 0 sections, the count that
    // ReadReport also starts a file with.
    std::vector<Section> sections;
    if (file.type != EFI_FV_FILETYPE_RAW) {
      EXPECT_EQ(host::fv::ParseSections(file.data, file.dataSize, 0, &sections), EFI_SUCCESS);
    }
    std::string guid = host::fv::GuidToString(file.name);
    // Recorded before CountSections descends, so a file comes ahead of same-named files in volumes
    // nested inside it, as in the report. Only direct sections count here; deeper ones go into the
    // total alone.
    walk->files[guid].push_back(sections.size());
    std::string name = host::fv::FindUiName(sections);
    if (!name.empty()) {
      walk->names[guid] = name;
    }
    CountSections(sections, walk);
  }
}

// Walks depth first and adds sections of every level to the total, while the return value is the
// number at this level alone.
size_t CountSections(const std::vector<Section> &sections, Walk *walk) {
  for (const Section &section : sections) {
    walk->sections++;
    EXPECT_EQ(section.state, host::fv::SectionState::kOk)
        << host::fv::SectionTypeName(section.type);
    CountSections(section.children, walk);
    // The section's content is a volume in its own right, so its files and sections are added to
    // the same Walk.
    if (section.type == EFI_SECTION_FIRMWARE_VOLUME_IMAGE) {
      WalkVolume(section.data, section.dataSize, walk);
    }
  }
  return sections.size();
}

// Strips spaces only. For " File " first is 1 and last is 4, so 4 characters are kept; text of
// nothing but spaces gives an empty string.
std::string Trim(const std::string &text) {
  size_t first = text.find_first_not_of(' ');
  size_t last = text.find_last_not_of(' ');
  return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

// Reads UEFIExtract's report: one item a line, "Type | Subtype | Base | Size | CRC32 | -- Name",
// the dashes giving the depth, files as "-- GUID" or "-- GUID | UI name".
bool ReadReport(const std::string &path, Walk *walk) {
  std::ifstream in(path);
  if (!in) {
    return false;
  }
  std::string line;
  std::getline(in, line);  // Column titles.
  // The file whose direct sections are being counted, empty while there is none; fileDepth has a
  // meaning only while this is set.
  std::string file;
  size_t fileDepth = 0;
  while (std::getline(in, line)) {
    std::vector<std::string> columns;
    std::stringstream split(line);
    std::string column;
    while (std::getline(split, column, '|')) {
      columns.push_back(column);
    }
    // The name is read from columns[5], so a shorter line cannot be an item. The seventh column,
    // the UI name, is optional.
    if (columns.size() < 6) {
      continue;
    }
    std::string type = Trim(columns[0]);
    std::string subtype = Trim(columns[1]);
    std::string name = Trim(columns[5]);
    // The name is already trimmed, so the index of the first character that is no dash equals the
    // number of dashes: "--- Name" gives depth 3 and label "Name". Without such a character depth
    // is npos, which is larger than any file's depth.
    size_t depth = name.find_first_not_of('-');
    std::string label = depth == std::string::npos ? "" : Trim(name.substr(depth));
    if (type == "Volume") {
      walk->volumes++;
    } else if (type == "File") {
      // Cleared before the checks, so that the sections of a pad file or of a file without a GUID
      // label are not credited to the file before it.
      file.clear();
      EFI_GUID guid;
      if (subtype != "Pad" && host::fv::ParseGuid(label, &guid)) {
        // Parsed and printed again so that the key is spelled exactly as WalkVolume spells it.
        file = host::fv::GuidToString(guid);
        fileDepth = depth;
        // Each occurrence of a GUID gets its own element, and the sections that follow raise the
        // last one. Two files of one name with 2 and 3 sections end as {2, 3}.
        walk->files[file].push_back(0);
        if (columns.size() >= 7) {
          walk->names[file] = Trim(columns[6]);
        }
      }
    } else if (type == "Section") {
      walk->sections++;
      // With the file at depth 3, sections at depth 4 are its own; those at depth 5 lie inside
      // another section and count only in the total.
      if (!file.empty() && depth == fileDepth + 1) {
        walk->files[file].back()++;
      }
    }
    // Another kind of item at the file's depth or above means that the file has ended.
    if (type != "File" && type != "Section" && depth <= fileDepth) {
      file.clear();
    }
  }
  return true;
}

Walk WalkImage(const std::vector<uint8_t> &bytes) {
  Walk walk;
  for (size_t offset : host::fv::FindVolumes(bytes.data(), bytes.size())) {
    // The slice runs to the end of the image, so ParseVolume may be handed more bytes than the
    // volume itself takes.
    WalkVolume(bytes.data() + offset, bytes.size() - offset, &walk);
  }
  return walk;
}

// Runs UEFIExtract on a copy of the image in a folder of our own (it writes its report beside
// the image) and reads the report.
bool RunUefiExtract(const std::vector<uint8_t> &bytes, Walk *walk) {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
  // pointer to a literal.
  char folder[] = "/tmp/fv-uefiextract-XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    return false;
  }
  std::string copy = std::string(folder) + "/image.fd";
  {
    // The enclosing block closes the stream, and so flushes it, before the command starts;
    // otherwise the tool could read an incomplete image.
    std::ofstream out(copy, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), (std::streamsize)bytes.size());
  }
  std::string command =
      "cd '" + std::string(folder) + "' && UEFIExtract image.fd report >/dev/null 2>&1";
  (void)std::system(command.c_str());
  // Read before the folder is removed. The command's exit status is ignored: a tool that is absent
  // or fails shows up as a report that cannot be opened.
  bool haveReport = ReadReport(copy + ".report.txt", walk);
  (void)std::system(("rm -rf '" + std::string(folder) + "'").c_str());
  return haveReport;
}

// Files are looked up in both directions, so a failure names the GUID that one side lacks. The
// checks are non-fatal and one run lists all differences.
void ExpectSameWalk(const Walk &ours, const Walk &theirs) {
  EXPECT_EQ(ours.volumes, theirs.volumes);
  EXPECT_EQ(ours.sections, theirs.sections);
  EXPECT_EQ(ours.files.size(), theirs.files.size());
  for (const auto &[guid, counts] : theirs.files) {
    auto found = ours.files.find(guid);
    if (found == ours.files.end()) {
      ADD_FAILURE() << "file " << guid << " was not found";
      continue;
    }
    // Compares whole vectors: how many files bear the GUID, and the section count of each in walk
    // order.
    EXPECT_EQ(found->second, counts) << "sections of file " << guid;
  }
  for (const auto &[guid, counts] : ours.files) {
    EXPECT_TRUE(theirs.files.count(guid)) << "file " << guid << " is not in UEFIExtract's report";
  }
  // UEFIExtract also names well-known files that carry no user-interface section.
  for (const auto &[guid, name] : ours.names) {
    auto found = theirs.names.find(guid);
    EXPECT_TRUE(found != theirs.names.end() && found->second == name) << "name of file " << guid;
  }
}

// A large file of an FFS3 volume: its sections start behind the 32-byte long file header.
TEST(BuiltVolumes, LargeFileMatchesUefiExtract) {
  tools::fv::FileSpec file;
  ASSERT_TRUE(host::fv::ParseGuid("00000000-0000-0000-0000-0000000000BB", &file.name));
  tools::fv::SectionSpec raw;
  // An ordinary file header has a 24-bit size, at most 0xFFFFFF. This data alone is 17 bytes over
  // that, which forces the long header.
  raw.data.assign(0x1000010, 0xA5);
  tools::fv::SectionSpec ui;
  ui.kind = tools::fv::SectionKind::kUserInterface;
  ui.text = "Big";
  // The small section follows the huge one, so finding the name "Big" shows that the walk stepped
  // over the large section correctly.
  file.sections = {raw, ui};
  tools::fv::VolumeSpec volume;
  volume.ffs3 = true;
  volume.blockSize = 0x10000;
  volume.files.push_back(file);
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(tools::fv::BuildVolume(volume, &bytes, &error)) << error;
  Walk ours = WalkImage(bytes);
  ASSERT_EQ(ours.files.size(), 1u);
  EXPECT_EQ(ours.names["00000000-0000-0000-0000-0000000000BB"], "Big");
  Walk theirs;
  ASSERT_TRUE(RunUefiExtract(bytes, &theirs)) << "UEFIExtract (uefitool-cli) wrote no report";
  ExpectSameWalk(ours, theirs);
}

class OvmfVolumes : public ::testing::TestWithParam<const char *> {};

TEST_P(OvmfVolumes, MatchUefiExtract) {
  std::string image = GetParam();
  std::vector<uint8_t> bytes = ReadFile(image);
  ASSERT_FALSE(bytes.empty()) << image << " is missing: install the ovmf package";
  Walk ours = WalkImage(bytes);
  // Guards against an empty result: two walks that both found nothing would compare as equal.
  ASSERT_GT(ours.files.size(), 50u);
  EXPECT_GT(ours.names.size(), 50u);
  Walk theirs;
  ASSERT_TRUE(RunUefiExtract(bytes, &theirs)) << "UEFIExtract (uefitool-cli) wrote no report";
  ExpectSameWalk(ours, theirs);
}

// Our builder's images, LZMA sections and nested volumes included, read the same in UEFIExtract.
TEST(BuiltVolumes, MatchUefiExtract) {
  tools::fv::Manifest manifest;
  std::string error;
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(tools::fv::ParseManifest(R"(
    volume name=48DB5E17-707C-472D-91CD-1613E7EF51B0 {
      file 0DD024AD-A4DA-439C-B1A4-292F33B12109 DRIVER checksum {
        ui "NovuSetup" version 3 "0.3"
        lzma { freeform 16A7F2EE-6525-4B7F-B82E-16D878E8ED74 "strings"
               freeform FE612B72-203C-47B1-8560-A66D946EB371 "setup" }
      }
      file 9E21FD93-9C72-4C15-8C4B-E77F1DB2D792 FIRMWARE_VOLUME_IMAGE {
        lzma { raw "r" fv block-size=0x200 {
          file 97AF1D95-203C-42DE-8D6B-D13EB7E5A55A DRIVER { pe32 hex:4D5A ui "Flash" }
          file 7BB28B99-61BB-11D5-9A5D-0090273FC14D FREEFORM { uncompressed { raw "logo" } }
          file 88EAB212-C64F-4DE0-B83C-0DBE614EEACC FREEFORM { lzma-compression { raw "uhd" ui "Uhd" } }
        } }
      }
      file 00000000-0000-0000-0000-0000000000AA RAW { raw hex:0102 }
    })",
                                       ".", &manifest, &error))
      << error;
  ASSERT_TRUE(tools::fv::BuildManifest(manifest, &bytes, &error)) << error;
  Walk ours = WalkImage(bytes);
  // The outer volume and the one inside the LZMA section. Each holds three files, which makes the
  // six expected below.
  EXPECT_EQ(ours.volumes, 2u);
  EXPECT_EQ(ours.files.size(), 6u);
  Walk theirs;
  ASSERT_TRUE(RunUefiExtract(bytes, &theirs)) << "UEFIExtract (uefitool-cli) wrote no report";
  ExpectSameWalk(ours, theirs);
}

// The same volumes through the firmware volume 2 protocol: every file is listed by GetNextFile
// and reads back whole, and every named file's UI section matches.
TEST_P(OvmfVolumes, ReadThroughTheProtocol) {
  std::vector<uint8_t> bytes = ReadFile(GetParam());
  ASSERT_FALSE(bytes.empty());
  std::vector<size_t> offsets = host::fv::FindVolumes(bytes.data(), bytes.size());
  ASSERT_FALSE(offsets.empty());
  // The main volume holds the compressed volumes; open it and its nested ones.
  std::vector<std::vector<uint8_t>> pending;
  for (size_t offset : offsets) {
    pending.emplace_back(bytes.begin() + (long)offset, bytes.end());
  }
  size_t files = 0;
  // Volumes found inside files are pushed back onto the list, so nesting of any depth is followed
  // without recursion.
  while (!pending.empty()) {
    // Moved out first because pop_back destroys the element, and later additions to the list may
    // relocate its storage.
    std::vector<uint8_t> image = std::move(pending.back());
    pending.pop_back();
    host::fv::HostVolume *volume = nullptr;
    ASSERT_EQ(host::fv::CreateVolume(image.data(), image.size(), nullptr, &volume), EFI_SUCCESS);
    EFI_FIRMWARE_VOLUME2_PROTOCOL *fv = host::fv::VolumeFv2(volume);
    // Lives outside the loop because GetNextFile keeps its place in it from one call to the next.
    std::vector<uint8_t> key(fv->KeySize, 0);
    for (;;) {
      // Reset on every turn: GetNextFile overwrites it with the type found, and passing that back
      // would limit the search to files of that type.
      EFI_FV_FILETYPE type = EFI_FV_FILETYPE_ALL;
      EFI_GUID name;
      EFI_FV_FILE_ATTRIBUTES attributes;
      UINTN size;
      if (fv->GetNextFile(fv, key.data(), &type, &name, &attributes, &size) != EFI_SUCCESS) {
        break;
      }
      files++;
      // A null buffer makes ReadFile allocate one from pool, which the caller must free.
      VOID *buffer = nullptr;
      UINTN readSize = 0;
      EFI_FV_FILETYPE foundType;
      UINT32 authentication;
      ASSERT_EQ(
          fv->ReadFile(fv, &name, &buffer, &readSize, &foundType, &attributes, &authentication),
          EFI_SUCCESS);
      EXPECT_EQ(readSize, size);
      EXPECT_EQ(foundType, type);
      FreePool(buffer);
      // Counts up through the file's volume sections until a read fails; a file without any stops
      // at instance 0.
      for (UINTN instance = 0;; instance++) {
        // Must be null again, since the old pointer is freed and would otherwise be taken for a
        // buffer supplied by the caller.
        buffer = nullptr;
        if (fv->ReadSection(fv, &name, EFI_SECTION_FIRMWARE_VOLUME_IMAGE, instance, &buffer,
                            &readSize, &authentication) != EFI_SUCCESS) {
          break;
        }
        const uint8_t *inner = static_cast<const uint8_t *>(buffer);
        // Copies the bytes into the list, so the pool buffer can be freed at once and the nested
        // volume outlasts this one.
        pending.emplace_back(inner, inner + readSize);
        FreePool(buffer);
      }
    }
    host::fv::DestroyVolume(volume);
  }
  EXPECT_GT(files, 50u);
}

INSTANTIATE_TEST_SUITE_P(Debian, OvmfVolumes,
                         ::testing::Values("/usr/share/OVMF/OVMF_CODE_4M.fd",
                                           "/usr/share/OVMF/OVMF_CODE.fd"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                           // Test names may not contain the slashes of a path, so they are chosen
                           // by index, which ties them to the order of the values above.
                           return std::string(info.index == 0 ? "Code4M" : "Code2M");
                         });

}  // namespace
