// Fuzz target of the IFR parser: a FORMS package is parsed into the tables, which are merged, and
// every control's conditions, expressions, options and accessors are then run over the package.
// fuzz-deps: fw_tool_ifr fw_tool_strings fw_host_fv fw_host_hii fw_engine fw_fake_boot fw_fake_screens fw_fake_update fw_seam_fake_log fw_engine
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/EngineState.h"
#include "engine/HiiStrings.h"
#include "engine/ifr/IfrAccessors.h"
#include "engine/ifr/IfrExpression.h"
#include "engine/ifr/IfrTables.h"
#include "host/core/HostCore.h"
#include "host/hii/HostHii.h"
#include "platform/Library/PoolLib.h"
#include "tools/ifr/IfrSession.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  host::BootCore();
  (void)host::StartHiiDatabase();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<uint8_t> forms(data, data + size);
  {
    tools::ifr::IfrSession session;
    EFI_HII_HANDLE handle = session.Install(tools::ifr::PackageListAround(forms, EFI_GUID{0x1F5F0001, 0, 0, {}}));
    // The parser reads the package from a pool block of exactly its size, so that any read past
    // it is caught; the package list above only serves the strings.
    EFI_STATUS status = session.Parse(handle, forms);
    if ((status == EFI_SUCCESS || status == EFI_ABORTED) && session.Merge() == EFI_SUCCESS) {
      for (UINT32 p = 0; p < SessionPageCount(); p++) {
        const PAGE_INFO *page = SessionPage(p);
        for (UINT32 c = 0; page != nullptr && c < page->ControlCount; c++) {
          const CONTROL_INFO *control = SessionPageControl(page, c);
          if (control == nullptr) {
            continue;
          }
          (void)EvaluateControlCondition(control);
          IFR_VALUE value;
          UINTN consumed = 0;
          (void)EvaluateIfrExpression(control, &value, &consumed);
          UINT8 out[64];
          (void)EvaluateDefaultExpression(control, out, sizeof(out));
          (void)GetQuestionPromptId(control->Opcode);
          (void)GetQuestionMinimum(control->Opcode);
          (void)GetQuestionMaximum(control->Opcode);
          (void)GetQuestionStep(control->Opcode);
          (void)GetQuestionVarOffset(control->Opcode);
          (void)GetControlValueWidth(control);
          (void)GetSuppressIfValue(control->Condition, control->Opcode);
          if (control->Opcode != nullptr) {
            EFI_HII_HANDLE optionsHandle = handle;
            UINT16 *ids = nullptr;
            UINT64 *values = nullptr;
            UINTN count = 0;
            if (GetQuestionOptions(control, &optionsHandle, &ids, &values, &count, nullptr, nullptr) == EFI_SUCCESS) {
              FreePool(ids);
              FreePool(values);
            }
            CONTROL_INFO copy = *control;
            (void)ExtendControlOpcode(2, &copy);
          }
        }
      }
      (void)CheckNoSubmitIf();
    }
    if (handle != nullptr && gHiiDatabase != nullptr) {
      (void)gHiiDatabase->RemovePackageList(gHiiDatabase, handle);
    }
    session.Close();
  }
  ResetEngineState();
  return 0;
}
