// updatetree: builds an update server's tree (the index and one archive per image) from firmware
// images, to be served as it stands by any web server.
//
//   updatetree -o DIR [--index PATH] --image FILE --version DIGITS --date D/M/YYYY --path PATH
//              [--member NAME] [--image ... (another record)]
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/support/FileIo.h"
#include "tools/update/UpdateTree.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: updatetree -o DIR [--index PATH] --image FILE --version DIGITS --date D/M/YYYY --path PATH\n"
               "                  [--member NAME] [--image FILE ... for each further record]\n");
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  std::string out;
  std::string index = tools::update::kDefaultIndexPath;
  std::vector<tools::update::UpdateRecord> records;
  for (int i = 1; i < argc; i++) {
    std::string name = argv[i];
    if (i + 1 >= argc) {
      return Usage();
    }
    std::string value = argv[++i];
    if (name == "-o") {
      out = value;
    } else if (name == "--index") {
      index = value;
    } else if (name == "--image") {
      tools::update::UpdateRecord record;
      std::string error;
      if (!host::ReadRegularFile(value, &record.image, &error)) {
        std::fprintf(stderr, "updatetree: %s\n", error.c_str());
        return 1;
      }
      size_t slash = value.find_last_of('/');
      record.member = slash == std::string::npos ? value : value.substr(slash + 1);
      records.push_back(record);
    } else if (records.empty()) {
      return Usage();
    } else if (name == "--version") {
      records.back().version = value;
    } else if (name == "--date") {
      records.back().date = value;
    } else if (name == "--path") {
      records.back().path = value;
    } else if (name == "--member") {
      records.back().member = value;
    } else {
      return Usage();
    }
  }
  if (out.empty() || records.empty()) {
    return Usage();
  }
  for (const auto &record : records) {
    if (record.path.empty()) {
      std::fprintf(stderr, "updatetree: every image needs --path\n");
      return 1;
    }
  }
  std::string error;
  if (!tools::update::WriteUpdateTree(out, index, records, &error)) {
    std::fprintf(stderr, "updatetree: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
