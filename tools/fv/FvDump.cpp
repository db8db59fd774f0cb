// Listing of the firmware volumes of an image.
#include "tools/fv/FvDump.h"

#include <cstdio>
#include <string>
#include <vector>

#include "host/fv/FvImage.h"
#include "platform/Guid/FirmwareFileSystem.h"
#include "platform/Guid/LzmaDecompress.h"

namespace tools::fv {

namespace {

using host::fv::Section;
using host::fv::SectionState;
using host::fv::Volume;

// Walks the firmware volumes of an image and prints them as an indented tree. DumpImage locates
// the volumes and hands each one to DumpVolume, which parses the files and passes their sections
// to DumpSections; that function recurses into child sections and calls DumpVolume again for a
// volume held in a section. One set of totals and one unpacking budget travel by pointer through
// the whole recursion, so counts and limits add up over the image. Damage is printed where it is
// met and counted, and the walk goes on with what remains.
std::string Hex(size_t value) {
  char text[24];
  std::snprintf(text, sizeof(text), "0x%08zX", value);
  return text;
}

std::string Indent(unsigned depth) { return std::string(depth * 2, ' '); }

// Volumes nested in volumes are listed this many levels deep.
constexpr unsigned kMaxVolumeNesting = 8;

// Every walk of the image's files draws on one unpacking budget, so that an image of many small
// files or nested volumes that each unpack to a lot is bounded as a whole.
void DumpVolume(const uint8_t *data, size_t size, const std::string &where, unsigned depth,
                unsigned volumeDepth, host::fv::DecodeBudget *budget, std::ostream &out, DumpTotals *totals);

// depth only sets the indentation, while volumeDepth counts the enclosing volumes and is what
// bounds the nesting. Child sections therefore raise depth but keep volumeDepth.
void DumpSections(const std::vector<Section> &sections, unsigned depth, unsigned volumeDepth,
                  host::fv::DecodeBudget *budget, std::ostream &out, DumpTotals *totals) {
  for (const Section &section : sections) {
    totals->sections++;
    out << Indent(depth) << "section " << host::fv::SectionTypeName(section.type) << " size "
        << Hex(section.totalSize);
    if (section.type == EFI_SECTION_GUID_DEFINED) {
      out << " guid " << host::fv::GuidToString(section.guid);
      if (section.guid == gLzmaCustomDecompressGuid) {
        out << " (LZMA)";
      }
    } else if (section.type == EFI_SECTION_FREEFORM_SUBTYPE_GUID &&
               section.state == SectionState::kOk) {
      out << " subtype " << host::fv::GuidToString(section.guid);
    } else if (section.type == EFI_SECTION_USER_INTERFACE) {
      out << " \"" << host::fv::UiName(section) << "\"";
    }
    // A section left unopened is not counted as damage; only kDamaged raises the total.
    if (section.state == SectionState::kUnsupported) {
      out << " (not opened)";
    } else if (section.state == SectionState::kDamaged) {
      out << " (damaged)";
      totals->damaged++;
    }
    out << "\n";
    DumpSections(section.children, depth + 1, volumeDepth, budget, out, totals);
    if (section.type == EFI_SECTION_FIRMWARE_VOLUME_IMAGE) {
      // Volumes found directly in the image have volumeDepth 0, so levels 0 to 7 are listed.
      // Inside a level 7 volume the test is 8 < 8, and a further volume is reported and counted as
      // damaged instead of being parsed.
      if (volumeDepth + 1 < kMaxVolumeNesting) {
        DumpVolume(section.data, section.dataSize, "nested", depth + 1, volumeDepth + 1, budget, out,
                   totals);
      } else {
        out << Indent(depth + 1) << "(volume nested too deeply)\n";
        totals->damaged++;
      }
    }
  }
}

void DumpVolume(const uint8_t *data, size_t size, const std::string &where, unsigned depth,
                unsigned volumeDepth, host::fv::DecodeBudget *budget, std::ostream &out, DumpTotals *totals) {
  Volume volume;
  if (EFI_ERROR(host::fv::ParseVolume(data, size, &volume))) {
    out << Indent(depth) << "volume " << where << " (damaged header)\n";
    totals->damaged++;
    return;
  }
  totals->volumes++;
  std::string fileSystem = volume.fileSystem == gEfiFirmwareFileSystem2Guid ? "FFS2"
                           : volume.fileSystem == gEfiFirmwareFileSystem3Guid
                               ? "FFS3"
                               : host::fv::GuidToString(volume.fileSystem);
  out << Indent(depth) << "volume " << where << " length " << Hex(volume.length) << " "
      << fileSystem;
  if (volume.hasName) {
    out << " name " << host::fv::GuidToString(volume.name);
  }
  out << " files " << volume.files.size() << "\n";
  for (const host::fv::File &file : volume.files) {
    totals->files++;
    std::vector<Section> sections;
    // Raw and pad files are not read as section lists, so they are listed without a name or
    // children.
    bool sectioned = file.type != EFI_FV_FILETYPE_RAW && file.type != EFI_FV_FILETYPE_FFS_PAD;
    EFI_STATUS status = EFI_SUCCESS;
    if (sectioned) {
      // Parsing comes before the file's line is printed because the name shown on that line is
      // looked up in the sections. An error waits in status until the sections that were obtained
      // have been listed.
      status = host::fv::ParseSections(file.data, file.dataSize, 0, budget, &sections);
    }
    out << Indent(depth + 1) << "file " << host::fv::GuidToString(file.name) << " "
        << host::fv::FileTypeName(file.type) << " size " << Hex(file.totalSize);
    std::string name = host::fv::FindUiName(sections);
    if (!name.empty()) {
      out << " \"" << name << "\"";
    }
    out << "\n";
    DumpSections(sections, depth + 2, volumeDepth, budget, out, totals);
    if (EFI_ERROR(status)) {
      out << Indent(depth + 2) << "(damaged section list)\n";
      totals->damaged++;
    }
  }
  if (volume.filesTruncated) {
    out << Indent(depth + 1) << "(damaged file list)\n";
    totals->damaged++;
  }
}

}  // namespace

DumpTotals DumpImage(const uint8_t *data, size_t size, std::ostream &out, size_t decodeBudget) {
  DumpTotals totals;
  host::fv::DecodeBudget budget;
  budget.remaining = decodeBudget;
  for (size_t offset : host::fv::FindVolumes(data, size)) {
    // The volume gets every byte from its offset to the end of the image as its bound, not a
    // length of its own.
    DumpVolume(data + offset, size - offset, "at " + Hex(offset), 0, 0, &budget, out, &totals);
  }
  // Checked after the last volume, since any of them may have used up the shared budget.
  if (budget.spent) {
    totals.budgetSpent = true;
    out << "(the image unpacks to more than " << decodeBudget
        << " bytes: the sections beyond that are not opened)\n";
  }
  out << "totals: " << totals.volumes << " volumes, " << totals.files << " files, "
      << totals.sections << " sections";
  if (totals.damaged != 0) {
    out << ", " << totals.damaged << " damaged";
  }
  out << "\n";
  return totals;
}

}  // namespace tools::fv
