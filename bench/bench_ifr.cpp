// Speed of the IFR parser: every formset of OVMF_CODE_4M.fd parsed into the engine's tables, as a
// ratio to one pass that reads the same bytes, measured in the same run, and formsets per second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <vector>

#include "engine/EngineState.h"
#include "engine/forms/TableBuilder.h"
#include "engine/ifr/IfrParser.h"
#include "host/core/HostCore.h"
#include "host/hii/HostHii.h"
#include "platform/Library/PoolLib.h"
#include "tools/ifr/IfrDump.h"
#include "tools/ifr/IfrSession.h"

namespace {

using Clock = std::chrono::steady_clock;

// The raw bytes of one forms package, and the entry handed to the parser, whose Package is a
// separate pool copy that BM_ParseOvmfFormsets frees at the end.
struct Formset {
  std::vector<uint8_t> bytes;
  FORMSET_ENTRY entry;
};

// Returns an empty list when the firmware image cannot be read, which the benchmark takes as a
// reason to skip. The core must be booted, because the package copies come from its pool.
std::vector<Formset> LoadOvmf() {
  std::ifstream file("/usr/share/OVMF/OVMF_CODE_4M.fd", std::ios::binary);
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration.
  std::vector<uint8_t> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<Formset> formsets;
  for (const auto &list : tools::ifr::FindPackageLists(image)) {
    for (const auto &forms : tools::ifr::FormsPackagesOf(list)) {
      formsets.push_back({forms, FORMSET_ENTRY{}});
    }
  }
  for (size_t index = 0; index < formsets.size(); index++) {
    Formset &formset = formsets[index];
    formset.entry.Package = static_cast<UINT8 *>(AllocateCopyPool(formset.bytes.size(), formset.bytes.data()));
    // Gives each formset a handle of its own: the third one gets 0x1002.
    formset.entry.HiiHandle = 0x1000 + index;
  }
  return formsets;
}

// Empties the build buffers between passes.
void ClearBuilders() {
  // The builders are globals shared by all passes, so each is freed and set up again with its own
  // kind. The root link count is a plain number beside the buffers and has to be zeroed with them.
  FreeTableBuilder(&gPageBuilder);
  InitTableBuilder(&gPageBuilder, TableBuilderPages);
  FreeTableBuilder(&gVariableBuilder);
  InitTableBuilder(&gVariableBuilder, TableBuilderVariables);
  FreeTableBuilder(&gPageIdBuilder);
  InitTableBuilder(&gPageIdBuilder, TableBuilderPageIds);
  FreeGrowableBuffer(&gControlDataBuilder);
  FreeGrowableBuffer(&gRootPageBuilder);
  gRootLinkCount = 0;
}

void BM_ParseOvmfFormsets(benchmark::State &state) {
  // The library may call this function several times while it settles on an iteration count, so
  // loading and freeing happen on every call, outside the timed loop.
  std::vector<Formset> formsets = LoadOvmf();
  if (formsets.empty()) {
    state.SkipWithError("the ovmf package is not installed");
    return;
  }
  Clock::time_point start = Clock::now();
  for (auto _ : state) {
    for (Formset &formset : formsets) {
      EFI_STATUS status = ParseFormset(&formset.entry);
      benchmark::DoNotOptimize(status);
    }
    // Inside the timed loop, so emptying the builders is part of the measured cost of a pass.
    ClearBuilders();
  }
  double ours = std::chrono::duration<double>(Clock::now() - start).count() / static_cast<double>(state.iterations());
  // The reference: one pass that reads every byte of the same packages.
  start = Clock::now();
  for (int64_t pass = 0; pass < state.iterations(); pass++) {
    uint64_t sum = 0;
    for (const Formset &formset : formsets) {
      // Reads the pool copy the parser was given, not the vector, so both passes go over the same
      // memory.
      const UINT8 *bytes = formset.entry.Package;
      for (size_t index = 0; index < formset.bytes.size(); index++) {
        sum += bytes[index];
      }
    }
    // Uses the sum, without which the compiler could remove the whole reading loop.
    benchmark::DoNotOptimize(sum);
  }
  double reference =
      std::chrono::duration<double>(Clock::now() - start).count() / static_cast<double>(state.iterations());
  // Both values are seconds per pass over all formsets, so 300 us of parsing against 10 us of
  // reading gives 30.
  state.counters["ratio_to_read"] = ours / reference;
  state.counters["formsets_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations() * formsets.size()), benchmark::Counter::kIsRate);
  // Only the pool copies need freeing by hand, and it must happen before main shuts the core down.
  for (Formset &formset : formsets) {
    FreePoolAndClear(&formset.entry.Package);
  }
  ResetEngineState();
}

BENCHMARK(BM_ParseOvmfFormsets)->Unit(benchmark::kMicrosecond);

}  // namespace

// The core is booted first because loading the formsets already allocates from the pool.
int main(int argc, char **argv) {
  host::BootCore();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  host::ShutdownCore();
  return 0;
}
