// The IFR assembler: a readable text form of IFR compiled to a UEFI FORMS package.
//
//   # comment (also //)
//   guid   SetupGuid = 12345678-9ABC-DEF0-1234-56789ABCDEF0
//   string STR_TITLE = "Main"          # the next free id, or: string STR_X = 0x20
//   strings "../../data/strings/Driver.strings"   # every name of a string source, by its id
//   formset guid=SetupGuid title=STR_TITLE help=STR_TITLE class=platform_setup {
//     varstore guid=SetupGuid id=1 size=8 name="Setup"
//     form id=1 title=STR_TITLE {
//       suppress_if {
//         eq_id_val question=2 value=1
//         checkbox prompt=STR_TITLE help=STR_TITLE question=1 varstore=1 offset=0 flags=default
//       }
//     }
//   }
//
// One opcode a line: its name, then its fields as key=value in any order (missing fields are
// 0); "{" at the end of the line opens its scope and a line "}" closes it with END. Numbers are
// decimal or 0x hex; flags may be names joined by "|"; string fields take a declared name or a
// number; GUID fields a declared name, a built-in one (platform_setup, driver_health,
// user_credential, standard_form, marked_checkbox) or the GUID text. Declared texts are UTF-8;
// a strings file is found beside the source. `ifrasm --opcodes` lists every opcode and its
// fields. Errors name the line.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/Uefi/UefiBaseType.h"

namespace tools::ifr {

struct AssembledForms {
  std::vector<uint8_t> package;             // The FORMS package, its 4-byte header first.
  std::map<uint16_t, std::u16string> strings;  // Strings declared with a text, by id.
  EFI_GUID formsetGuid{};                   // The first formset's GUID.
};

// Assembles a source; false with "name:line: message" in *error.
bool AssembleIfr(const std::string &source, const std::string &name, AssembledForms *out, std::string *error);

// A package list {guid} holding the forms package and an en-US string package of the strings.
std::vector<uint8_t> BuildFormsPackageList(const AssembledForms &forms, const EFI_GUID &listGuid);

// The opcode names and their fields, one line each, for the tool's help.
std::string DescribeOpcodes();

}  // namespace tools::ifr
