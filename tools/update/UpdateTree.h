// The files an update server serves: the update index (text) and the firmware archives (ZIP with
// one deflated member), made from firmware images. Tests and benchmarks serve such a tree with
// nginx; a board maker can build a server's tree with the updatetree tool.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools::update {

// One record of the index and the archive it names.
struct UpdateRecord {
  std::string version = "0603";       // The digits of "<version>".
  std::string date = "29/10/2018";    // day/month/year of "<release-date>".
  std::string path;                   // "<path>": the archive's path on the server ("/a/b/x.zip").
  std::string member;                 // The archive's member name.
  std::vector<uint8_t> image;         // The member's content.
  bool corruptCrc = false;            // Write a wrong CRC-32 into the archive (for tests).
};

// A ZIP archive with one deflated member.
std::vector<uint8_t> MakeZip(const std::string &member, const std::vector<uint8_t> &content, bool corruptCrc = false);

// The index text (CR LF lines) for the records, in order.
std::string MakeIndex(const std::vector<UpdateRecord> &records);

// Writes the index at indexPath and every record's archive under root. False with a reason.
bool WriteUpdateTree(const std::string &root, const std::string &indexPath, const std::vector<UpdateRecord> &records,
                     std::string *error);

// The index path the online update asks for.
inline const char *kDefaultIndexPath = "/pub/NOVU/mb/idx/AM4/private/KESTR-Z910Q-L.idx";

}  // namespace tools::update
