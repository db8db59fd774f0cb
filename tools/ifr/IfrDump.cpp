// Listing of the formsets of firmware images and form packages.
#include "tools/ifr/IfrDump.h"

#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/EngineState.h"
#include "engine/HiiStrings.h"
#include "engine/ifr/IfrAccessors.h"
#include "engine/ifr/IfrExpression.h"
#include "engine/ifr/IfrParser.h"
#include "engine/ifr/IfrTables.h"
#include "engine/ifr/IfrWalk.h"
#include "host/fv/FvImage.h"
#include "platform/Library/PoolLib.h"
#include "tools/ifr/IfrSession.h"

namespace tools::ifr {

namespace {

// The resource section of our own firmware files.
const EFI_GUID kDriverResourceSectionGuid = {0x9C3A5B7E, 0x2D41, 0x4F8A, {0xB6, 0xE0, 0x5A, 0x1D, 0x7C, 0x93, 0xE2, 0xF4}};
// The package list of the board's setup forms in the driver's file (data/forms).
const EFI_GUID kBoardFormsSectionGuid = {0x2F6B8C1D, 0x5E47, 0x4A93, {0x8D, 0x20, 0x7C, 0x1E, 0x4B, 0x9A, 0x6F, 0x35}};

// Assembled byte by byte, so the pointer needs no alignment: 18 01 00 00 gives 0x118. The top byte
// is cast first because shifting it into bit 31 of a signed int could overflow. There is no size
// argument, so callers check that four bytes remain.
uint32_t Read32(const uint8_t *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t Read16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Tests a blob by its structure alone: 16 bytes of GUID, a 32-bit length at offset 16, then
// packages from offset 20. The smallest list that passes is 24 bytes, the header plus a bare
// 4-byte END package.
bool LooksLikePackageList(const uint8_t *data, size_t size) {
  if (size < 24) {
    return false;
  }
  uint32_t length = Read32(data + 16);
  // The length may be smaller than the buffer, so trailing bytes are tolerated; a length beyond
  // the buffer is refused, which keeps the walk below in bounds.
  if (length < 24 || length > size) {
    return false;
  }
  // Its packages must chain to an END package.
  size_t at = 20;
  while (at + 4 <= length) {
    uint32_t packageLength = data[at] | (data[at + 1] << 8) | (data[at + 2] << 16);
    // A length under 4 could not even cover the package header, and 0 would keep the loop at the
    // same place forever. The subtraction cannot wrap because the loop condition holds at + 4 <=
    // length.
    if (packageLength < 4 || packageLength > length - at) {
      return false;
    }
    // The END package decides the answer as soon as it is met, even when the list's length reaches
    // further.
    if (data[at + 3] == 0xDF) {
      return true;
    }
    at += packageLength;
  }
  // The chain used up the length without an END package.
  return false;
}

// The "HII" resource of a PE32 image, found through its resource directory.
void PeResources(const uint8_t *image, size_t size, std::vector<std::vector<uint8_t>> *lists) {
  // A TE image does not start with MZ, so it yields nothing here and ScanSections goes on to
  // EmbeddedPackages. The 0x40 bytes cover the read of the PE header offset at 0x3C.
  if (size < 0x40 || image[0] != 'M' || image[1] != 'Z') {
    return;
  }
  uint32_t pe = Read32(image + 0x3C);
  // 24 bytes are the signature and the COFF file header. Comparing size - pe rather than pe + 24
  // avoids a 32-bit wrap for a huge header offset.
  if (pe > size || size - pe < 24 || std::memcmp(image + pe, "PE\0\0", 4) != 0) {
    return;
  }
  uint16_t sections = Read16(image + pe + 6);
  uint16_t optionalSize = Read16(image + pe + 20);
  // The section table follows the optional header, whose size differs between images and so has to
  // be read from the file header.
  size_t table = pe + 24 + static_cast<size_t>(optionalSize);
  for (uint16_t index = 0; index < sections; index++) {
    size_t header = table + 40 * static_cast<size_t>(index);
    if (header + 40 > size) {
      return;
    }
    if (std::memcmp(image + header, ".rsrc", 5) != 0) {
      continue;
    }
    uint32_t virtualAddress = Read32(image + header + 12);
    uint32_t rawSize = Read32(image + header + 16);
    uint32_t rawOffset = Read32(image + header + 20);
    // Written as a subtraction so that a large rawOffset plus rawSize cannot wrap and pass. The
    // walker relies on this range when it reads through rsrc.
    if (rawOffset > size || rawSize > size - rawOffset) {
      return;
    }
    const uint8_t *rsrc = image + rawOffset;
    // Directory entries: walk at most three levels below a top entry named "HII".
    struct Walker {
      const uint8_t *rsrc;
      size_t size;
      const uint8_t *image;
      size_t imageSize;
      uint32_t virtualAddress;
      uint32_t rawOffset;
      std::vector<std::vector<uint8_t>> *lists;
      // Walks one directory: a 16-byte header with the counts of named and numbered entries at 12
      // and 14, then 8 bytes per entry. Offsets count from the start of the section, not of the
      // image. The hii flag is settled at depth 0 and handed down, since lower levels hold only
      // ids and languages. The depth limit also ends the recursion when a directory points back to
      // itself.
      void Directory(uint32_t offset, unsigned depth, bool hii) {
        if (depth > 3 || offset > size || size - offset < 16) {
          return;
        }
        unsigned entries = Read16(rsrc + offset + 12) + Read16(rsrc + offset + 14);
        for (unsigned e = 0; e < entries; e++) {
          size_t entry = offset + 16 + 8 * static_cast<size_t>(e);
          if (entry + 8 > size) {
            return;
          }
          uint32_t name = Read32(rsrc + entry);
          uint32_t target = Read32(rsrc + entry + 4);
          bool named = hii;
          if (depth == 0) {
            named = false;
            // A set high bit means the rest is the offset of a name: a 16-bit character count,
            // then UTF-16 text. "HII" is stored as 03 00 48 00 49 00 49 00, hence the 8 bytes
            // required and the letters at 2, 4 and 6.
            if ((name & 0x80000000u) != 0) {
              uint32_t at = name & 0x7FFFFFFFu;
              if (at + 8 <= size && Read16(rsrc + at) == 3 && rsrc[at + 2] == 'H' && rsrc[at + 4] == 'I' &&
                  rsrc[at + 6] == 'I') {
                named = true;
              }
            }
          }
          // Here the high bit marks a subdirectory. Without it the target is a 16-byte data entry,
          // used only below the "HII" name.
          if ((target & 0x80000000u) != 0) {
            Directory(target & 0x7FFFFFFFu, depth + 1, named);
          } else if (named && target + 16 <= size) {
            uint32_t rva = Read32(rsrc + target);
            uint32_t length = Read32(rsrc + target + 4);
            // An address before the section would wrap in the subtraction that follows.
            if (rva < virtualAddress) {
              continue;
            }
            // Turns a memory address into a file offset: with the section at address 0x5000 and
            // file offset 0x3000, data at 0x5010 lies at 0x3010. The 64-bit sum cannot wrap, so
            // the check against the image size is reliable.
            uint64_t file = static_cast<uint64_t>(rva - virtualAddress) + rawOffset;
            if (file < imageSize && length <= imageSize - file && LooksLikePackageList(image + file, length)) {
              lists->emplace_back(image + file, image + file + length);
            }
          }
        }
      }
    } walker{rsrc, rawSize, image, size, virtualAddress, rawOffset, lists};
    walker.Directory(0, 0, false);
  }
}

// Declared ahead because ScanSections and ScanVolume call each other for nested volumes.
void ScanVolume(const uint8_t *data, size_t size, unsigned depth, std::vector<std::vector<uint8_t>> *lists);

// Drivers that publish their forms at run time carry them in their data: each package array of
// the build starts with its 32-bit length (the packages' bytes + 4), then the packages. Each FORMS
// array (a formset first) makes one package list with the string array nearest to it: an image
// that links several modules' forms and strings keeps each module's arrays together.
void EmbeddedPackages(const uint8_t *image, size_t size, std::vector<std::vector<uint8_t>> *lists) {
  // The offsets point at the package header, past the 4-byte array length, while StringRun::offset
  // points at that length.
  std::vector<std::pair<size_t, size_t>> forms;    // Offset and length of each FORMS package.
  struct StringRun {
    size_t offset;
    std::vector<std::pair<size_t, size_t>> packages;
  };
  std::vector<StringRun> runs;  // Each string array: its string packages.
  // Tries every byte offset, as no alignment is assumed. After a match the position moves by total
  // - 1 and the loop's increment adds the last byte, so the inside of an accepted array is not
  // scanned again.
  for (size_t at = 0; at + 12 <= size; at++) {
    uint32_t total = Read32(image + at);
    if (total < 12 || total > size - at) {
      continue;
    }
    const uint8_t *package = image + at + 4;
    uint32_t length = package[0] | (package[1] << 8) | (package[2] << 16);
    // Cheap tests come first and the full CheckFormsPackage last, because this runs at nearly
    // every offset. The array must hold exactly one package: a total of 0x104 needs a package
    // length of 0x100. The mask drops the scope bit from the opcode length, and the minimum of 24
    // guarantees that the formset's GUID can be read later.
    if (package[3] == EFI_HII_PACKAGE_FORMS && length == total - 4 && package[4] == EFI_IFR_FORM_SET_OP &&
        (package[5] & 0x7F) >= 24 && (package[5] & 0x7F) <= length - 4 &&
        !EFI_ERROR(CheckFormsPackage(package, length, nullptr))) {
      forms.push_back({at + 4, length});
      at += total - 1;
      continue;
    }
    if (package[3] == EFI_HII_PACKAGE_STRINGS && length >= 46 && length <= total - 4 && total - 4 - length < total) {
      // A run of string packages filling the array exactly.
      size_t inner = 0;
      bool ok = true;
      std::vector<std::pair<size_t, size_t>> found;
      // The lengths must add up to the array's end: with a total of 0x104, two packages of 0x80
      // fit, while 0x80 and 0x7E leave two bytes over and reject the run. A rejected run moves the
      // scan on by one byte only.
      while (inner < total - 4) {
        const uint8_t *next = package + inner;
        if (total - 4 - inner < 4) {
          ok = false;
          break;
        }
        uint32_t nextLength = next[0] | (next[1] << 8) | (next[2] << 16);
        if (next[3] != EFI_HII_PACKAGE_STRINGS || nextLength < 46 || nextLength > total - 4 - inner) {
          ok = false;
          break;
        }
        found.push_back({at + 4 + inner, nextLength});
        inner += nextLength;
      }
      if (ok && !found.empty()) {
        runs.push_back({at, found});
        at += total - 1;
      }
    }
  }
  // Several FORMS packages may pick the same string run; each list gets its own copy of the bytes.
  for (const auto &[offset, length] : forms) {
    // Room for the GUID and the length, filled in once the packages are appended and the size is
    // known.
    std::vector<uint8_t> list(20, 0);
    list.insert(list.end(), image + offset, image + offset + length);
    const StringRun *nearest = nullptr;
    for (const StringRun &run : runs) {
      size_t distance = run.offset > offset ? run.offset - offset : offset - run.offset;
      size_t best = nearest == nullptr ? SIZE_MAX
                                       : (nearest->offset > offset ? nearest->offset - offset : offset - nearest->offset);
      // The strict comparison keeps the earlier run on a tie. The pointer stays valid because runs
      // no longer changes at this point.
      if (distance < best) {
        nearest = &run;
      }
    }
    // An image without a string array gets a list with the forms alone.
    for (const auto &[stringOffset, stringLength] : nearest != nullptr ? nearest->packages
                                                                       : std::vector<std::pair<size_t, size_t>>{}) {
      list.insert(list.end(), image + stringOffset, image + stringOffset + stringLength);
    }
    list.insert(list.end(), {4, 0, 0, EFI_HII_PACKAGE_END});
    // The length counts the header and the END package too: a 0x100-byte forms package without
    // strings gives 20 + 256 + 4 = 280.
    uint32_t listLength = static_cast<uint32_t>(list.size());
    std::memcpy(list.data() + 16, &listLength, 4);
    // The list's GUID: the formset's own.
    std::memcpy(list.data(), image + offset + 6, sizeof(EFI_GUID));
    lists->push_back(std::move(list));
  }
}

// Collects lists from a section tree, parents before children. The depth counts nested volumes,
// not nested sections, so it is passed on unchanged to the children.
void ScanSections(const std::vector<host::fv::Section> &sections, unsigned depth,
                  std::vector<std::vector<uint8_t>> *lists) {
  for (const host::fv::Section &section : sections) {
    if (section.type == EFI_SECTION_PE32 || section.type == EFI_SECTION_TE) {
      std::vector<std::vector<uint8_t>> found;
      PeResources(section.data, section.dataSize, &found);
      bool haveForms = false;
      for (const std::vector<uint8_t> &list : found) {
        // The slower search through the image's data runs only when no resource list holds forms;
        // otherwise the same forms could be listed twice. Resource lists without forms are kept
        // either way.
        haveForms = haveForms || !FormsPackagesOf(list).empty();
      }
      if (!haveForms) {
        EmbeddedPackages(section.data, section.dataSize, &found);
      }
      lists->insert(lists->end(), found.begin(), found.end());
    } else if (section.type == EFI_SECTION_FREEFORM_SUBTYPE_GUID &&
               (section.guid == kDriverResourceSectionGuid || section.guid == kBoardFormsSectionGuid) &&
               section.dataSize > sizeof(EFI_GUID) &&
               LooksLikePackageList(section.data + sizeof(EFI_GUID), section.dataSize - sizeof(EFI_GUID))) {
      lists->emplace_back(section.data + sizeof(EFI_GUID), section.data + section.dataSize);
    } else if (section.type == EFI_SECTION_FIRMWARE_VOLUME_IMAGE && depth < 8) {
      ScanVolume(section.data, section.dataSize, depth + 1, lists);
    }
    ScanSections(section.children, depth, lists);
  }
}

// Adds the lists of one volume's files. Data that does not parse as a volume adds nothing and
// reports nothing, so the caller's other volumes are still scanned.
void ScanVolume(const uint8_t *data, size_t size, unsigned depth, std::vector<std::vector<uint8_t>> *lists) {
  host::fv::Volume volume;
  if (EFI_ERROR(host::fv::ParseVolume(data, size, &volume))) {
    return;
  }
  for (const host::fv::File &file : volume.files) {
    // Raw and pad files are not made of sections, so there is nothing to parse in them.
    if (file.type == EFI_FV_FILETYPE_RAW || file.type == EFI_FV_FILETYPE_FFS_PAD) {
      continue;
    }
    // The parser's status is dropped on purpose of going on: whatever sections are in the vector
    // afterwards get scanned.
    std::vector<host::fv::Section> sections;
    (void)host::fv::ParseSections(file.data, file.dataSize, 0, &sections);
    ScanSections(sections, depth, lists);
  }
}

std::string Narrow(const CHAR16 *text) {
  std::string result;
  for (; text != nullptr && *text != 0; text++) {
    result += *text < 0x80 ? static_cast<char>(*text) : '?';
  }
  return result;
}

// String id 0 means no string and is not looked up. The text returned by GetHiiString belongs to
// the caller, so it is copied and then freed here; a failed lookup gives an empty string.
std::string Text(EFI_HII_HANDLE handle, EFI_STRING_ID id) {
  if (id == 0) {
    return "";
  }
  CHAR16 *text = GetHiiString(handle, id, u"en-US");
  std::string result = Narrow(text);
  if (text != nullptr) {
    FreePool(text);
  }
  return result;
}

std::string Hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof(text), "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

const char *TypeName(UINT16 type) {
  switch (type) {
    case CONTROL_TYPE_NONE: return "none";
    case CONTROL_TYPE_SUBMENU: return "ref";
    case CONTROL_TYPE_TEXT: return "text";
    case CONTROL_TYPE_DATE: return "date";
    case CONTROL_TYPE_TIME: return "time";
    case CONTROL_TYPE_ONE_OF: return "one_of";
    case CONTROL_TYPE_LABEL: return "subtitle";
    case CONTROL_TYPE_INCONSISTENT_IF: return "inconsistent_if";
    case CONTROL_TYPE_CHECKBOX: return "checkbox";
    case CONTROL_TYPE_NUMERIC: return "numeric";
    case CONTROL_TYPE_PASSWORD: return "password";
    case CONTROL_TYPE_ORDERED_LIST: return "ordered_list";
    case CONTROL_TYPE_STRING: return "string";
    case CONTROL_TYPE_NO_SUBMIT_IF: return "no_submit_if";
    case CONTROL_TYPE_INTERACTIVE_TEXT: return "action";
    case CONTROL_TYPE_RESET_BUTTON: return "reset_button";
    case CONTROL_TYPE_RULE: return "rule";
    case CONTROL_TYPE_MARKED_CHECKBOX: return "marked_checkbox";
    default: return "other";
  }
}

// Null means that the control has no condition, and the listing then leaves out its "if=" part. An
// opcode that is not one of the named conditions is shown as an expression.
const char *ConditionName(const UINT8 *condition) {
  if (condition == nullptr) {
    return nullptr;
  }
  switch (IfrOpcode(condition)) {
    case EFI_IFR_SUPPRESS_IF_OP: return "suppress_if";
    case EFI_IFR_GRAY_OUT_IF_OP: return "gray_out_if";
    case EFI_IFR_DISABLE_IF_OP: return "disable_if";
    case EFI_IFR_INCONSISTENT_IF_OP: return "inconsistent_if";
    case EFI_IFR_NO_SUBMIT_IF_OP: return "no_submit_if";
    default: return "expression";
  }
}

// ValueArea holds the manufacturing default first and the standard default right after it, each
// SlotWidth bytes wide. With width 2, the bytes 01 00 02 00 print as std=0x2,mfg=0x1, followed by
// the default count. Width 0 prints "-", and a width that does not fit an integer prints only
// itself, such as w12.
std::string DefaultsText(const CONTROL_INFO *control) {
  UINT16 width = control->SlotWidth;
  if (width == 0 || width > 8) {
    return width == 0 ? "-" : "w" + std::to_string(width);
  }
  // Zeroed first because the copies may fill only the low bytes.
  uint64_t mfg = 0;
  uint64_t std = 0;
  std::memcpy(&mfg, control->ValueArea, width);
  std::memcpy(&std, control->ValueArea + width, width);
  return "std=" + Hex(std) + ",mfg=" + Hex(mfg) + " (" + std::to_string(control->DefaultCount) + ")";
}

}  // namespace

// Tries three readings in order: a bare FORMS package, a package list, then a firmware image
// searched for volumes. The first two return at once with a single list. Input that matches none
// gives an empty result.
std::vector<std::vector<uint8_t>> FindPackageLists(const std::vector<uint8_t> &image) {
  std::vector<std::vector<uint8_t>> lists;
  // The package's 24-bit length must equal the whole file size, so that a larger image whose
  // fourth byte happens to match is not taken for a bare package.
  if (image.size() >= 4 && image[3] == EFI_HII_PACKAGE_FORMS &&
      static_cast<size_t>(image[0] | (image[1] << 8) | (image[2] << 16)) == image.size()) {
    // The zero GUID is enough, since DumpPackageLists stamps its own tag into the list and prints
    // the GUID from the formset.
    lists.push_back(PackageListAround(image, EFI_GUID{}));
    return lists;
  }
  if (LooksLikePackageList(image.data(), image.size())) {
    lists.push_back(image);
    return lists;
  }
  for (size_t offset : host::fv::FindVolumes(image.data(), image.size())) {
    ScanVolume(image.data() + offset, image.size() - offset, 0, &lists);
  }
  return lists;
}

// Writes one block and returns one summary for each FORMS package, including those that fail. The
// order matters: reset the engine, install the list, check and parse the forms, merge, and only
// then read pages, controls and variables.
std::vector<FormsetSummary> DumpPackageLists(const std::vector<std::vector<uint8_t>> &lists, std::ostream &out) {
  std::vector<FormsetSummary> summaries;
  size_t number = 0;
  for (const std::vector<uint8_t> &list : lists) {
    for (const std::vector<uint8_t> &forms : FormsPackagesOf(list)) {
      number++;
      // Page and variable numbers come from shared engine state, so each formset starts from an
      // empty one.
      ResetEngineState();
      FormsetSummary summary;
      IfrSession session;
      // Each list is installed under a GUID of its own: several images carry the same forms.
      std::vector<uint8_t> unique = list;
      // Static, so the tags keep counting across calls in one process.
      static uint32_t serial = 0;
      uint32_t tag = ++serial;
      // Overwrites the last four GUID bytes of the copy. A list with two FORMS packages is
      // installed twice, each time under a different tag.
      std::memcpy(unique.data() + 12, &tag, 4);
      EFI_HII_HANDLE handle = session.Install(unique);
      if (handle == nullptr) {
        // A list the database refuses (string packages of several modules in one language):
        // the forms alone, without their texts.
        EFI_GUID alone{0x49465244, 0x554D, 0x5000, {0, 0, 0, 0, 0, 0, 0, 0}};
        std::memcpy(alone.Data4 + 4, &tag, 4);
        handle = session.Install(PackageListAround(forms, alone));
      }
      UINTN badOffset = 0;
      // Runs even when the install failed, so that the error line can still give the offset of a
      // malformed opcode.
      EFI_STATUS check = CheckFormsPackage(forms.data(), forms.size(), &badOffset);
      EFI_GUID guid{};
      // The GUID follows the 4-byte package header and the 2-byte opcode header, so it ends at
      // byte 22. A shorter package is shown with a zero GUID.
      if (forms.size() >= 4 + 18) {
        std::memcpy(&guid, forms.data() + 6, sizeof(guid));
      }
      summary.guid = host::fv::GuidToString(guid);
      EFI_STATUS status = handle == nullptr ? EFI_INVALID_PARAMETER : check;
      if (!EFI_ERROR(status)) {
        status = session.Parse(handle, forms);
      }
      std::string title = forms.size() >= 26 ? Text(handle, Read16(forms.data() + 4 + 18)) : "";
      out << "formset " << number << " " << summary.guid << " \"" << title << "\"\n";
      // EFI_ABORTED does not count as a failure here: the formset goes on to be merged and listed.
      // Any other error ends this formset only, and the next one is still dumped.
      if (EFI_ERROR(status) && status != EFI_ABORTED) {
        out << "  error: formset " << number << " " << summary.guid << ": status " << Hex(status)
            << (EFI_ERROR(check) ? " at byte offset " + Hex(badOffset) : "") << "\n";
        summary.failed = true;
        summaries.push_back(summary);
        continue;
      }
      if (EFI_ERROR(session.Merge())) {
        out << "  error: formset " << number << ": tables could not be merged\n";
        summary.failed = true;
        summaries.push_back(summary);
        continue;
      }
      // The base for the "@" offsets below: a condition's position is its pointer minus this one.
      const UINT8 *package = session.Entries().back().Package;
      UINT32 pages = SessionPageCount();
      // Starts at 1, so entry 0 is not listed; the variable loop below does the same, and a
      // control's VariableIndex of 0 means that it has no variable.
      for (UINT32 index = 1; index < pages; index++) {
        const PAGE_INFO *page = SessionPage(index);
        if (page == nullptr) {
          continue;
        }
        summary.pages++;
        out << "  page " << page->PageIndex << " form " << Hex(page->FormId) << " \""
            << Text(handle, page->TitleStringId) << "\" parent " << page->ParentPageIndex << " flags "
            << Hex(page->PageFlags) << " controls " << page->ControlCount << "\n";
        for (UINT32 c = 0; c < page->ControlCount; c++) {
          const CONTROL_INFO *control = SessionPageControl(page, c);
          if (control == nullptr) {
            continue;
          }
          summary.controls++;
          const VARIABLE_INFO *variable = control->VariableIndex != 0 ? SessionVariable(control->VariableIndex)
                                                                      : nullptr;
          out << "    " << TypeName(control->ControlType) << " q=" << Hex(control->QuestionId) << " \""
              << Text(handle, control->PromptStringId) << "\"";
          if (variable != nullptr) {
            // Byte 10 of a question opcode is its offset in the variable store: 2 bytes of opcode
            // header, then prompt, help, question id and store id at 2 bytes each.
            out << " store=" << Narrow(variable->Name) << " offset=" << Hex(IfrRead16(control->Opcode, 10))
                << " width=" << GetQuestionStorageWidth(control->Opcode);
          }
          out << " defaults=" << DefaultsText(control);
          if (control->DestinationPageIndex != CONTROL_NO_DESTINATION) {
            out << " to=" << control->DestinationPageIndex;
          }
          const char *condition = ConditionName(control->Condition);
          if (condition != nullptr) {
            // Prints where the condition lies and what it evaluates to with the values the session
            // holds at this moment.
            out << " if=" << condition << "@" << Hex(static_cast<size_t>(control->Condition - package))
                << " state=" << static_cast<unsigned>(EvaluateControlCondition(control));
          }
          out << "\n";
        }
      }
      UINT32 variables = SessionVariableCount();
      for (UINT32 index = 1; index < variables; index++) {
        const VARIABLE_INFO *variable = SessionVariable(index);
        if (variable == nullptr || variable->HiiHandle == 0) {
          continue;
        }
        out << "  varstore " << index << " \"" << Narrow(variable->Name) << "\" "
            << host::fv::GuidToString(variable->VendorGuid) << " id " << variable->VarStoreId << " size "
            << Hex(variable->Size) << " flags " << Hex(variable->VariableFlags) << "\n";
      }
      // Reached only by formsets that were parsed and merged; the failure paths above store their
      // summary without an opcode count.
      summary.opcodes = CountOpcodes(forms);
      out << "  totals: " << summary.pages << " pages, " << summary.controls << " controls, " << summary.opcodes
          << " opcodes\n";
      summaries.push_back(summary);
    }
  }
  // Clears what the last formset left, so the caller does not inherit its pages and variables.
  ResetEngineState();
  return summaries;
}

}  // namespace tools::ifr
