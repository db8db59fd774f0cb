// Writes NVAR variable stores (the format of the StdDefaults and MfgDefaults variables) from a
// text description, so that stores for the board and for tests are built from text.
//
// One statement a line; '#' starts a comment. Records are laid out in the order they appear.
//
//   store SIZE                    the store's size (default: records + GUID table, no free space)
//   guid INDEX GUID               GUID-table entry INDEX (at Size - 16 - 16 * INDEX)
//   var NAME [OPTIONS] [HEX...]   a variable record with NAME and the data bytes HEX
//   update [OPTIONS] [HEX...]     a data-only update of the previous variable, linked to the
//                                 newest record of its chain by Next
//   erased N                      N bytes of 0xFF (erased space)
//   raw HEX...                    bytes as they stand (damaged records)
//
// OPTIONS of var and update: ascii (ASCII name), guid=GUID (the GUID in the record) or index=N
// (a GUID-table index; default 0), checksum (a checksummed trailer), badsum (a checksummed
// trailer whose sum is wrong), size=N (RecordSize written as N), next=N (Next written as N).
// length=N (the data zero-filled to N bytes). HEX is bytes in two-digit hex, optionally run
// together ("0102" = "01 02"), written one after another; @N=HEX writes from data offset N on
// (the data grows with zeros as needed), and the words after it follow on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nvartext {

// Builds the store; false with Error set ("line N: ...") on a bad description.
bool BuildNvarStore(const std::string &Text, std::vector<uint8_t> &Store, std::string &Error);

}  // namespace nvartext
