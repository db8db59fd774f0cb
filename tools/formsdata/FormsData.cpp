// The board's forms compiled into setup data through the engine's parser.
#include "tools/formsdata/FormsData.h"

#include <cstring>

#include "engine/EngineState.h"
#include "engine/forms/RecordAccess.h"
#include "engine/forms/TableBuilder.h"
#include "engine/ifr/IfrParser.h"
#include "engine/ifr/IfrWalk.h"
#include "platform/Library/PoolLib.h"
#include "tools/formsdata/FixedVariables.h"
#include "tools/ifr/IfrSession.h"

namespace tools::formsdata {

namespace {

// The first three bytes of a package hold its length, low byte first, and the fourth its type: 34
// 12 00 02 gives 0x1234. Input shorter than that 4-byte header gives 0.
uint32_t PackageLength(const std::vector<uint8_t> &forms) {
  return forms.size() < 4 ? 0 : (forms[0] | (forms[1] << 8) | (forms[2] << 16));
}

}  // namespace

bool AppendParsedForms(const std::vector<uint8_t> &forms, tools::setupdata::SetupDataSpec *spec, std::string *error) {
  // The size test comes first because the others read bytes 3 to 5. Byte 5 holds the opcode's
  // length in its low seven bits and the scope flag in bit 7, which the mask drops.
  if (forms.size() < 6 || PackageLength(forms) != forms.size() || forms[3] != EFI_HII_PACKAGE_FORMS ||
      forms[4] != EFI_IFR_FORM_SET_OP || (forms[5] & 0x7F) < 22) {
    *error = "not a FORMS package that starts with a formset";
    return false;
  }
  if (spec->pages.size() != 1) {
    *error = "the description must hold its root page alone";
    return false;
  }
  if (!spec->variables.empty()) {
    *error = "the description must not declare variables of its own";
    return false;
  }
  // The GUID stands at offset 6, behind the 4-byte package header and the 2-byte opcode header.
  EFI_GUID formsetGuid;
  std::memcpy(&formsetGuid, forms.data() + 6, sizeof(formsetGuid));
  tools::ifr::IfrSession session;
  EFI_HII_HANDLE handle = session.Install(tools::ifr::PackageListAround(forms, formsetGuid));
  if (handle == nullptr) {
    *error = "the HII database refused the package";
    return false;
  }
  // The formset is the board's own: parsed as a compiled one (no root link, no foreign flag).
  gCompiledFormsetGuids = static_cast<EFI_GUID *>(AllocateCopyPool(sizeof(formsetGuid), &formsetGuid));
  gCompiledFormsetGuidCount = gCompiledFormsetGuids != nullptr ? 1 : 0;
  // The builder is global, and the fixed records get indexes 0 to 54 only if it is empty when they
  // are added.
  if (TableBuilderCount(&gVariableBuilder) != 0) {
    *error = "the parser's tables already hold variables";
    return false;
  }
  // The fixed records first, so that the parser binds the forms' stores of the same name and
  // GUID to them and appends the others after them.
  for (const VARIABLE_INFO &record : FixedVariableTable()) {
    if (EFI_ERROR(AddVariableRecord(&record, nullptr))) {
      *error = "no pool for the fixed variable records";
      return false;
    }
  }
  EFI_STATUS status = session.Parse(handle, forms);
  if (EFI_ERROR(status)) {
    *error = "the engine's parser refused the forms (status " + std::to_string(status & 0xFF) + ")";
    return false;
  }
  // Parsed opcode and condition pointers point into the session's copy of the package, not into
  // forms, so offsets are taken from this base.
  const uint8_t *package = session.Entries().back().Package;
  uint32_t pageIdBase = static_cast<uint32_t>(spec->pageIds.size());
  // Variables (the fixed records, then the forms' other stores in parse order) and page ids.
  for (uint32_t index = 0; index < TableBuilderCount(&gVariableBuilder); index++) {
    auto *variable = static_cast<const VARIABLE_INFO *>(TableBuilderRecord(&gVariableBuilder, index));
    VARIABLE_INFO copy = *variable;
    // The handle means something only in this session, so it is kept out of the written data.
    copy.HiiHandle = 0;
    spec->variables.push_back(copy);
  }
  if (!SettleFixedVariables(&spec->variables, error)) {
    return false;
  }
  for (uint32_t index = 0; index < TableBuilderCount(&gPageIdBuilder); index++) {
    auto *pageId = static_cast<const PAGE_ID_INFO *>(TableBuilderRecord(&gPageIdBuilder, index));
    spec->pageIds.push_back(*pageId);
  }
  // packageLengths is one entry shorter than pageIds, as page id 0 has no length: the length for
  // page id 3 is entry 2.
  while (spec->packageLengths.size() + 1 < spec->pageIds.size()) {
    spec->packageLengths.push_back(0);
  }
  for (uint32_t index = pageIdBase; index < spec->pageIds.size(); index++) {
    if (index != 0) {
      spec->packageLengths[index - 1] = static_cast<uint32_t>(forms.size());
    }
  }
  // Index 0 in a page's control list means "no control", so slot 0 gets an empty filler and real
  // controls start at 1.
  if (spec->controls.empty()) {
    tools::setupdata::ControlSpec empty;
    spec->controls.push_back(empty);
  }
  // Pages and their controls.
  for (uint32_t index = 1; index < TableBuilderCount(&gPageBuilder); index++) {
    // The loop starts at 1 because spec already holds the root page, so parsed page 1 becomes
    // spec->pages[1].
    auto *page = static_cast<const PAGE_INFO *>(TableBuilderRecord(&gPageBuilder, index));
    if (page == nullptr) {
      *error = "a parsed page is missing";
      return false;
    }
    tools::setupdata::PageSpec pageSpec;
    pageSpec.header = *page;
    pageSpec.header.HiiHandle = 0;
    pageSpec.header.PageIdIndex = static_cast<UINT16>(page->PageIdIndex + pageIdBase);
    pageSpec.header.ControlCount = 0;
    for (uint32_t c = 0; c < page->ControlCount; c++) {
      uint32_t offset = page->ControlOffsets[c];
      // An empty slot stays in the list as 0, so the controls after it keep their positions.
      if (offset == 0) {
        pageSpec.controls.push_back(0);
        continue;
      }
      const CONTROL_INFO *control = nullptr;
      if (EFI_ERROR(GetControlInfo(gControlDataBuilder.Data, gControlDataBuilder.Used, offset, &control))) {
        *error = "a parsed control does not fit the control data";
        return false;
      }
      size_t size = ControlInfoSize(control->SlotWidth, control->DefaultCount);
      tools::setupdata::ControlSpec controlSpec;
      controlSpec.header = *control;
      controlSpec.header.HiiHandle = 0;
      const uint8_t *opcode = control->Opcode;
      const uint8_t *condition = control->Condition;
      controlSpec.header.OpcodeOffset = opcode != nullptr ? static_cast<UINT64>(opcode - package) : 0;
      // A condition is stored relative to its opcode, or to the package when there is no opcode.
      // With the opcode at 0x120 and the condition at 0x100, the difference of -0x20 is stored as
      // 0xFFFFFFFFFFFFFFE0.
      controlSpec.header.ConditionOffset =
          condition == nullptr ? 0
                               : static_cast<UINT64>(condition - (opcode != nullptr ? opcode : package));
      const uint8_t *area = reinterpret_cast<const uint8_t *>(control) + sizeof(CONTROL_INFO);
      controlSpec.valueArea.assign(area, area + (size - sizeof(CONTROL_INFO)));
      pageSpec.controls.push_back(static_cast<uint32_t>(spec->controls.size()));
      spec->controls.push_back(controlSpec);
    }
    spec->pages.push_back(pageSpec);
  }
  // The session is closed only now, since the offsets above were computed from pointers into its
  // package.
  session.Close();
  return tools::setupdata::CheckSetupIndexes(*spec, error);
}

}  // namespace tools::formsdata
