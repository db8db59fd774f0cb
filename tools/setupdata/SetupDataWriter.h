// Writer of compiled setup data: page, control, variable, page-id, package-length and
// special-control tables serialized into the setup-data format the engine indexes (header,
// offset tables, screen strings), and the freeform section that carries it in the driver's
// firmware file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/SetupData.h"
#include "engine/forms/Records.h"

namespace tools::setupdata {

// One control record: the 64-byte header (ValueWidth, SlotWidth and DefaultCount as they are
// to be stored) and its value area, which must be 2W + (W + 2) x DefaultCount bytes.
struct ControlSpec {
  std::vector<uint8_t> valueArea;
  CONTROL_INFO header{};  // Last: the record ends in its value area.
};

// One page: the header fields (ControlCount is taken from controls) and its controls as indexes
// into SetupDataSpec::controls.
struct PageSpec {
  std::vector<uint32_t> controls;
  PAGE_INFO header{};  // Last: the record ends in its control offsets.
};

struct SetupDataSpec {
  EFI_GUID formSetGuid{};
  SCREEN_STRINGS screenStrings{};
  std::vector<PageSpec> pages;              // Page 0 is the root page.
  std::vector<ControlSpec> controls;        // Control 0 is the empty control (one is made
                                            // when the list is empty).
  std::vector<VARIABLE_INFO> variables;
  std::vector<PAGE_ID_INFO> pageIds;
  std::vector<uint32_t> packageLengths;     // Entry k - 1 for page id k.
  std::vector<SPECIAL_CONTROL> specialControls;
};

// Where each table landed (offsets from the start of the setup data), for tests that damage it.
struct SetupDataLayout {
  SETUP_DATA_HEADER header{};
  std::vector<uint32_t> pageOffsets;
  std::vector<uint32_t> controlOffsets;  // From the start of the control data.
};

// Serializes the tables. False with a message when a page names a control that does not exist
// or a value area does not match its record's widths.
bool WriteSetupData(const SetupDataSpec &spec, std::vector<uint8_t> *out, SetupDataLayout *layout,
                    std::string *error);

// The section data as ReadSection returns it: SETUP_DATA_SECTION_GUID, then the setup data.
std::vector<uint8_t> SetupDataSectionData(const std::vector<uint8_t> &setupData);

// The whole freeform-subtype-GUID section (common header included).
bool BuildSetupDataSection(const std::vector<uint8_t> &setupData, std::vector<uint8_t> *section,
                           std::string *error);

// Parses the small description language of setupdata (see SetupDataMain.cpp), and checks its
// indexes with CheckSetupIndexes.
bool ParseSetupDescription(const std::string &text, SetupDataSpec *spec, std::string *error);

// False with a message when the tables do not hold a root page, or an index points nowhere: a
// page's page id, parent or controls, a control's page, destination (CONTROL_NO_DESTINATION for
// none) or variable (0 also meaning no storage of its own).
bool CheckSetupIndexes(const SetupDataSpec &spec, std::string *error);

}  // namespace tools::setupdata
