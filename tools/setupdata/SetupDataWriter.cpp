// Writer of compiled setup data and of the section that carries it.
#include "tools/setupdata/SetupDataWriter.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "tools/fv/FvBuilder.h"
#include "tools/strings/StringPackage.h"

namespace tools::setupdata {

namespace {

// Turns a line-based description into tables of records and serializes those into one contiguous
// byte image, which can then be put in a firmware section. ParseSetupDescription fills a
// SetupDataSpec and ends with CheckSetupIndexes; WriteSetupData lays the spec out, and
// SetupDataSectionData or BuildSetupDataSection pairs the image with the section GUID. The image
// grows by appending to a byte vector: slots for offsets are reserved first and patched once the
// position of their record is known. No state is kept between calls; a function that fails returns
// false with a message and may leave its output partly filled.
template <typename T>
void AppendRecord(std::vector<uint8_t> *out, const T &record) {
  // The record goes out as its bytes in memory, so T must be trivially copyable, and its field
  // order, padding and the host's byte order become the stored format.
  const uint8_t *bytes = reinterpret_cast<const uint8_t *>(&record);
  out->insert(out->end(), bytes, bytes + sizeof(T));
}

void Append32(std::vector<uint8_t> *out, uint32_t value) { AppendRecord(out, value); }

// Patches four bytes that are already in the vector; at + 4 must not exceed its size, which is not
// checked. It takes an offset and not a pointer because appending can move the vector's storage.
void Set32(std::vector<uint8_t> *out, size_t at, uint32_t value) {
  std::memcpy(out->data() + at, &value, sizeof(value));
}

// Pads with zeros, counting from the start of this vector: size 13 with alignment 8 grows to 16.
void Align(std::vector<uint8_t> *out, size_t alignment) {
  while (out->size() % alignment != 0) {
    out->push_back(0);
  }
}

// An offset table whose records follow it; Offsets count from the table (RelativeToTable) or
// from the start of the setup data.
template <typename T>
void AppendOffsetTable(std::vector<uint8_t> *out, const std::vector<T> &records, bool relativeToTable,
                       size_t stride = sizeof(T)) {
  // The base of relative offsets is the count word, not the first slot.
  size_t table = out->size();
  Append32(out, static_cast<uint32_t>(records.size()));
  size_t offsets = out->size();
  out->resize(out->size() + 4 * records.size());
  for (size_t i = 0; i < records.size(); i++) {
    size_t at = out->size();
    // With two 16-byte records and relative offsets, the count takes 4 bytes and the slots 8, so
    // the slots hold 12 and 28.
    Set32(out, offsets + 4 * i, static_cast<uint32_t>(relativeToTable ? at - table : at));
    AppendRecord(out, records[i]);
    // With the default stride this changes nothing. A larger stride pads the record with zeros; a
    // smaller one would cut off its tail.
    out->resize(at + stride, 0);
  }
}

}  // namespace

// Lays out the header, screen strings, pages, control data, variables, package lengths, special
// controls and page ids, in that order. Of the indexes in the spec it checks just the controls
// named by pages, the ones it has to turn into offsets. Layout may be null and is filled on
// success alone.
bool WriteSetupData(const SetupDataSpec &spec, std::vector<uint8_t> *out, SetupDataLayout *layout,
                    std::string *error) {
  // A copy, because the spec is const and an empty list has to gain its control 0 here.
  std::vector<ControlSpec> controls = spec.controls;
  if (controls.empty()) {
    controls.push_back(ControlSpec{});
  }
  SetupDataLayout local;
  SETUP_DATA_HEADER &header = local.header;
  std::vector<uint8_t> &data = *out;
  // Reserves the header's place with zeros, so that every offset taken from data.size() already
  // counts it.
  data.assign(sizeof(SETUP_DATA_HEADER), 0);
  header.FormSetGuid = spec.formSetGuid;

  header.ScreenStringsOffset = static_cast<uint32_t>(data.size());
  AppendRecord(&data, spec.screenStrings);
  Align(&data, 8);

  // Control data first in memory order of the writer, so that page records can name offsets.
  std::vector<uint8_t> controlData;
  for (size_t i = 0; i < controls.size(); i++) {
    const ControlSpec &control = controls[i];
    size_t width = control.header.SlotWidth;
    // A slot width of 2 with 3 defaults needs 2 * 2 + (2 + 2) * 3 = 16 bytes; a width and count of
    // zero need an empty area.
    size_t expected = 2 * width + (width + 2) * control.header.DefaultCount;
    if (control.valueArea.size() != expected) {
      *error = "control " + std::to_string(i) + ": value area of " +
               std::to_string(control.valueArea.size()) + " bytes, the widths need " +
               std::to_string(expected);
      return false;
    }
    // Padding comes before the offset is noted, so the offset names the record and not the gap in
    // front of it. It counts from the start of the control data, whose place in the image is not
    // known yet.
    Align(&controlData, CONTROL_RECORD_ALIGNMENT);
    local.controlOffsets.push_back(static_cast<uint32_t>(controlData.size()));
    AppendRecord(&controlData, control.header);
    controlData.insert(controlData.end(), control.valueArea.begin(), control.valueArea.end());
  }

  // Page table: offsets from the start of the setup data; compiled records are 4 bytes longer
  // than their header and offsets (40 bytes without controls).
  header.PageTableOffset = static_cast<uint32_t>(data.size());
  Append32(&data, static_cast<uint32_t>(spec.pages.size()));
  size_t pageOffsets = data.size();
  data.resize(data.size() + 4 * spec.pages.size());
  for (size_t i = 0; i < spec.pages.size(); i++) {
    const PageSpec &page = spec.pages[i];
    Align(&data, 4);
    local.pageOffsets.push_back(static_cast<uint32_t>(data.size()));
    Set32(&data, pageOffsets + 4 * i, static_cast<uint32_t>(data.size()));
    // Works on a copy so that the stored count comes from the list of controls, whatever the
    // spec's header holds.
    PAGE_INFO record = page.header;
    record.ControlCount = static_cast<uint32_t>(page.controls.size());
    AppendRecord(&data, record);
    for (uint32_t control : page.controls) {
      if (control >= controls.size()) {
        *error = "page " + std::to_string(i) + " names control " + std::to_string(control) +
                 ", which does not exist";
        return false;
      }
      // A page stores where each control lies within the control data, not the control's index.
      Append32(&data, local.controlOffsets[control]);
    }
    // No control and one control both give 40 bytes, three give 48. The resize fills what lies
    // past the last offset with zeros.
    size_t recordSize = page.controls.empty() ? 40 : 36 + 4 * page.controls.size();
    data.resize(local.pageOffsets.back() + recordSize, 0);
  }

  // The control records were aligned from the start of their own buffer, so their alignment in the
  // image also depends on where that buffer is placed.
  Align(&data, 8);
  header.ControlDataOffset = static_cast<uint32_t>(data.size());
  data.insert(data.end(), controlData.begin(), controlData.end());

  Align(&data, 8);
  header.VariableTableOffset = static_cast<uint32_t>(data.size());
  AppendOffsetTable(&data, spec.variables, true);

  Align(&data, 8);
  header.PackageLengthTableOffset = static_cast<uint32_t>(data.size());
  // Unlike the other tables this one has no count and no offsets; its entries stand back to back.
  for (uint32_t length : spec.packageLengths) {
    AppendRecord(&data, PACKAGE_LENGTH_ENTRY{length, 0});
  }
  // Taken without padding, so this table begins exactly where the length entries end.
  header.SpecialControlTableOffset = static_cast<uint32_t>(data.size());
  AppendOffsetTable(&data, spec.specialControls, true);

  Align(&data, 4);
  header.PageIdTableOffset = static_cast<uint32_t>(data.size());
  AppendOffsetTable(&data, spec.pageIds, true);

  // The header goes in last, when all its offsets are known.
  std::memcpy(data.data(), &header, sizeof(header));
  if (layout != nullptr) {
    *layout = local;
  }
  return true;
}

std::vector<uint8_t> SetupDataSectionData(const std::vector<uint8_t> &setupData) {
  std::vector<uint8_t> section(sizeof(EFI_GUID));
  EFI_GUID guid = SETUP_DATA_SECTION_GUID;
  std::memcpy(section.data(), &guid, sizeof(guid));
  section.insert(section.end(), setupData.begin(), setupData.end());
  return section;
}

// Takes the bare setup data. The GUID travels in the spec, so passing the result of
// SetupDataSectionData would put a second one into the data.
bool BuildSetupDataSection(const std::vector<uint8_t> &setupData, std::vector<uint8_t> *section,
                           std::string *error) {
  fv::SectionSpec spec;
  spec.kind = fv::SectionKind::kFreeform;
  spec.guid = SETUP_DATA_SECTION_GUID;
  spec.data = setupData;
  return fv::BuildSection(spec, section, error);
}

namespace {

// Base 0 lets the prefix choose: "0x10" is 16, "010" is 8 and "10" is 10. Trailing characters as
// in "12k" fail. A number too large for 64 bits comes back as the maximum, which the callers'
// limits then refuse.
bool ParseNumber(const std::string &text, uint64_t *value) {
  // strtoull would read an empty text as 0 and stop at its end, so "size=" would pass as a number
  // without this test.
  if (text.empty()) {
    return false;
  }
  char *end = nullptr;
  *value = std::strtoull(text.c_str(), &end, 0);
  return *end == '\0';
}

}  // namespace

// Records get their index from the order of their statements. A page may name controls or pages
// that come later in the text, because indexes are checked after the last line; those messages
// therefore carry no line number.
bool ParseSetupDescription(const std::string &text, SetupDataSpec *spec, std::string *error) {
  *spec = SetupDataSpec{};
  std::istringstream stream(text);
  std::string line;
  int lineNumber = 0;
  auto fail = [&](const std::string &message) {
    *error = "line " + std::to_string(lineNumber) + ": " + message;
    return false;
  };
  while (std::getline(stream, line)) {
    lineNumber++;
    // The cut falls at the first '#' anywhere in the line, so a value cannot contain one.
    size_t hash = line.find('#');
    if (hash != std::string::npos) {
      line.resize(hash);
    }
    std::istringstream words(line);
    std::string keyword;
    if (!(words >> keyword)) {
      continue;
    }
    // Every statement is a keyword followed by name=value fields.
    std::vector<std::pair<std::string, std::string>> fields;
    std::string word;
    while (words >> word) {
      // Splits at the first '=': "name=" gives an empty value, and a later '=' belongs to the
      // value.
      size_t equals = word.find('=');
      if (equals == std::string::npos || equals == 0) {
        return fail("expected name=value, found '" + word + "'");
      }
      fields.emplace_back(word.substr(0, equals), word.substr(equals + 1));
    }
    // The limit passed in is the largest value the target field holds, so the casts below drop no
    // bits.
    auto number = [&](const std::pair<std::string, std::string> &field, uint64_t limit,
                      uint64_t *value) {
      return ParseNumber(field.second, value) && *value <= limit;
    };
    uint64_t value = 0;
    if (keyword == "formset") {
      // ParseGuidText stores the GUID while the condition is evaluated, which is why that branch
      // is empty. A known field with a bad value falls through to the last else and gets the same
      // message as an unknown field. The other statements work the same way.
      for (const auto &field : fields) {
        if (field.first == "guid" && strings::ParseGuidText(field.second, &spec->formSetGuid)) {
        } else if (field.first == "title" && number(field, 0xFFFF, &value)) {
          spec->screenStrings.TitleStringId = static_cast<uint16_t>(value);
        } else if (field.first == "footer" && number(field, 0xFFFF, &value)) {
          spec->screenStrings.FooterStringId = static_cast<uint16_t>(value);
        } else {
          return fail("bad formset field " + field.first);
        }
      }
    } else if (keyword == "pageid") {
      PAGE_ID_INFO record{};
      uint64_t length = 0;
      bool haveLength = false;
      for (const auto &field : fields) {
        if (field.first == "guid" && strings::ParseGuidText(field.second, &record.FormSetGuid)) {
        } else if (field.first == "class" && number(field, 0xFFFF, &value)) {
          record.Class = static_cast<uint16_t>(value);
        } else if (field.first == "subclass" && number(field, 0xFFFF, &value)) {
          record.SubClass = static_cast<uint16_t>(value);
        } else if (field.first == "package-length" && number(field, 0xFFFFFF, &length)) {
          haveLength = true;
        } else {
          return fail("bad pageid field " + field.first);
        }
      }
      // Record 0 has no package-length entry; every later one has.
      if (spec->pageIds.empty() == haveLength) {
        // The two flags are equal in just the two wrong cases: a first record with a length, or a
        // later record without one.
        return fail(spec->pageIds.empty() ? "page id 0 has no package length"
                                          : "page ids after the first need package-length=");
      }
      // One length for each record but the first keeps this list one entry shorter than pageIds.
      if (haveLength) {
        spec->packageLengths.push_back(static_cast<uint32_t>(length));
      }
      spec->pageIds.push_back(record);
    } else if (keyword == "variable") {
      VARIABLE_INFO record{};
      for (const auto &field : fields) {
        if (field.first == "guid" && strings::ParseGuidText(field.second, &record.VendorGuid)) {
        } else if (field.first == "name" && !field.second.empty() &&
                   field.second.size() < VARIABLE_NAME_LENGTH) {
          // Each byte becomes one 16-bit unit, and the cast through unsigned char keeps bytes from
          // 0x80 up from being sign-extended. The length test above leaves room for a zero after
          // the name.
          for (size_t i = 0; i < field.second.size(); i++) {
            record.Name[i] = static_cast<CHAR16>(static_cast<unsigned char>(field.second[i]));
          }
        } else if (field.first == "size" && number(field, 0xFFFF, &value)) {
          record.Size = static_cast<uint16_t>(value);
        } else if (field.first == "attributes" && number(field, 0xFFFFFFFF, &value)) {
          record.Attributes = static_cast<uint32_t>(value);
        } else if (field.first == "flags" && number(field, 0xFFFFFFFF, &value)) {
          record.VariableFlags = static_cast<uint32_t>(value);
        } else if (field.first == "varstore" && number(field, 0xFFFF, &value)) {
          record.VarStoreId = static_cast<uint16_t>(value);
        } else {
          return fail("bad variable field " + field.first);
        }
      }
      spec->variables.push_back(record);
    } else if (keyword == "control") {
      ControlSpec control;
      CONTROL_INFO &record = control.header;
      // Set before the fields are read, so that a control without destination= leads nowhere
      // instead of to some page.
      record.DestinationPageIndex = CONTROL_NO_DESTINATION;
      for (const auto &field : fields) {
        if (field.first == "type" && number(field, 0xFFFF, &value)) {
          record.ControlType = static_cast<uint16_t>(value);
        } else if (field.first == "prompt" && number(field, 0xFFFF, &value)) {
          record.PromptStringId = static_cast<uint16_t>(value);
        } else if (field.first == "help" && number(field, 0xFFFF, &value)) {
          record.HelpStringId = static_cast<uint16_t>(value);
        } else if (field.first == "page" && number(field, 0xFFFF, &value)) {
          record.PageIndex = static_cast<uint16_t>(value);
        } else if (field.first == "destination" && number(field, 0xFFFF, &value)) {
          record.DestinationPageIndex = static_cast<uint16_t>(value);
        } else if (field.first == "variable" && number(field, 0xFFFFFFFF, &value)) {
          record.VariableIndex = static_cast<uint32_t>(value);
        } else if (field.first == "question" && number(field, 0xFFFF, &value)) {
          record.QuestionId = static_cast<uint16_t>(value);
        } else if (field.first == "flags" && number(field, 0xFFFFFFFF, &value)) {
          record.ControlFlags = static_cast<uint32_t>(value);
        } else {
          return fail("bad control field " + field.first);
        }
      }
      spec->controls.push_back(control);
    } else if (keyword == "page") {
      PageSpec page;
      for (const auto &field : fields) {
        if (field.first == "form" && number(field, 0xFFFF, &value)) {
          page.header.FormId = static_cast<uint16_t>(value);
        } else if (field.first == "title" && number(field, 0xFFFF, &value)) {
          page.header.TitleStringId = static_cast<uint16_t>(value);
        } else if (field.first == "pageid" && number(field, 0xFFFF, &value)) {
          page.header.PageIdIndex = static_cast<uint16_t>(value);
        } else if (field.first == "parent" && number(field, 0xFFFF, &value)) {
          page.header.ParentPageIndex = static_cast<uint16_t>(value);
        } else if (field.first == "flags" && number(field, 0xFFFFFFFF, &value)) {
          page.header.PageFlags = static_cast<uint32_t>(value);
        } else if (field.first == "controls") {
          std::istringstream list(field.second);
          std::string item;
          // "1,2" gives two indexes in that order. An empty item as in "1,,2" fails in
          // ParseNumber, while a comma at the very end adds nothing.
          while (std::getline(list, item, ',')) {
            if (!ParseNumber(item, &value) || value > 0xFFFFFFFF) {
              return fail("bad control index '" + item + "'");
            }
            page.controls.push_back(static_cast<uint32_t>(value));
          }
        } else {
          return fail("bad page field " + field.first);
        }
      }
      // The page's index is its position, so the first page gets 0.
      page.header.PageIndex = static_cast<uint16_t>(spec->pages.size());
      spec->pages.push_back(page);
    } else {
      return fail("unknown statement '" + keyword + "'");
    }
  }
  return CheckSetupIndexes(*spec, error);
}

// Reports the first bad index it meets, pages before controls.
bool CheckSetupIndexes(const SetupDataSpec &spec, std::string *error) {
  if (spec.pages.empty()) {
    *error = "the description has no page (the first page is the root page)";
    return false;
  }
  size_t pages = spec.pages.size();
  // This matches WriteSetupData, so a page may list control 0 without any control statement.
  size_t controls = std::max<size_t>(spec.controls.size(), 1);  // Control 0 is made when none is given.
  auto missing = [&](const std::string &what, size_t index, const char *field, size_t value, const char *kind) {
    *error = what + " " + std::to_string(index) + " names " + field + " " + std::to_string(value) + ", but there " +
             "is no such " + kind;
    return false;
  };
  for (size_t i = 0; i < spec.pages.size(); i++) {
    const PAGE_INFO &page = spec.pages[i].header;
    // With no page ids at all every page fails here, so a valid description has at least one
    // pageid statement.
    if (page.PageIdIndex >= spec.pageIds.size()) {
      return missing("page", i, "page id", page.PageIdIndex, "pageid statement");
    }
    // The root page is held to this too; when it is the only page, its parent can only be 0,
    // itself.
    if (page.ParentPageIndex >= pages) {
      return missing("page", i, "parent", page.ParentPageIndex, "page");
    }
    for (uint32_t control : spec.pages[i].controls) {
      if (control >= controls) {
        return missing("page", i, "control", control, "control");
      }
    }
  }
  for (size_t i = 0; i < spec.controls.size(); i++) {
    const CONTROL_INFO &control = spec.controls[i].header;
    if (control.PageIndex >= pages) {
      return missing("control", i, "page", control.PageIndex, "page");
    }
    // The marker for no destination is tested first, since it is not a page index and must not be
    // held to the page count.
    if (control.DestinationPageIndex != CONTROL_NO_DESTINATION && control.DestinationPageIndex >= pages) {
      return missing("control", i, "destination", control.DestinationPageIndex, "page");
    }
    // Variable 0 also stands for "no storage of its own", so it is always a valid index.
    if (control.VariableIndex != 0 && control.VariableIndex >= spec.variables.size()) {
      return missing("control", i, "variable", control.VariableIndex, "variable");
    }
  }
  return true;
}

}  // namespace tools::setupdata
