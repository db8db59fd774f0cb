// The second compilation of the board's forms: a FORMS package parsed by the engine's own IFR
// parser, its pages, controls, stores and page id appended to a setup-data description, so that
// the driver's compiled setup data describes exactly the forms the board's setup driver installs
// (the package length is recorded with the formset's page id).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/setupdata/SetupDataWriter.h"

namespace tools::formsdata {

// Parses the FORMS package on the running emulated core (HII database started) and appends its
// pages to spec, which must hold only its root page so far (page indexes are kept) and no
// variables. The variable table starts with the fixed records (FixedVariables.h), to which the
// forms' stores of the same name and GUID are bound; the forms' other stores follow. Opcode and
// condition pointers become offsets into the package. False with a message on any failure.
bool AppendParsedForms(const std::vector<uint8_t> &formsPackage, tools::setupdata::SetupDataSpec *spec,
                       std::string *error);

}  // namespace tools::formsdata
