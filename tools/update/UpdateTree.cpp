// Update server trees: index text and ZIP archives.
#include "tools/update/UpdateTree.h"

#include <zlib.h>

#include <filesystem>

#include "host/support/FileIo.h"

namespace tools::update {

namespace {

// Builds each ZIP archive in memory, field by field in little-endian order, and places it with the
// text index under a root directory. MakeZip compresses the content first because both of its
// headers need the compressed size. WriteUpdateTree places the index, then makes and places one
// archive per record, and stops at the first failure, leaving the files already written.
void Put16(std::vector<uint8_t> &out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

// The low half goes first, so 0x04034B50 comes out as the bytes 50 4B 03 04.
void Put32(std::vector<uint8_t> &out, uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

std::vector<uint8_t> Deflate(const std::vector<uint8_t> &content) {
  z_stream stream = {};
  // Negative window bits give a raw deflate stream without the zlib header and trailer, which is
  // what a ZIP member holds.
  deflateInit2(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // Room for the worst case lets a single Z_FINISH call complete the stream.
  std::vector<uint8_t> out(deflateBound(&stream, content.size()) + 16);
  stream.next_in = const_cast<uint8_t *>(content.data());
  stream.avail_in = static_cast<uInt>(content.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

}  // namespace

std::vector<uint8_t> MakeZip(const std::string &member, const std::vector<uint8_t> &content, bool corruptCrc) {
  uint32_t crc = static_cast<uint32_t>(crc32(0, content.data(), static_cast<uInt>(content.size())));
  // The XOR with a nonzero value always changes the CRC. Both headers then carry the same wrong
  // value over intact data.
  if (corruptCrc) {
    crc ^= 0x5A5A5A5A;
  }
  std::vector<uint8_t> data = Deflate(content);
  std::vector<uint8_t> zip;
  // The order of these calls is the header layout. The local form takes 30 bytes before the name
  // and the central form 46.
  auto header = [&](bool central) {
    Put32(zip, central ? 0x02014B50 : 0x04034B50);
    if (central) {
      Put16(zip, 20);  // Made by.
    }
    Put16(zip, 20);  // Needed to extract.
    Put16(zip, 0);   // Flags.
    Put16(zip, 8);   // Deflate.
    Put16(zip, 0);   // Time.
    Put16(zip, 0x21);  // Date: 1980-01-01.
    Put32(zip, crc);
    Put32(zip, static_cast<uint32_t>(data.size()));
    Put32(zip, static_cast<uint32_t>(content.size()));
    Put16(zip, static_cast<uint32_t>(member.size()));
    Put16(zip, 0);  // Extra field.
    if (central) {
      Put16(zip, 0);  // Comment.
      Put16(zip, 0);  // Disk.
      Put16(zip, 0);  // Internal attributes.
      Put32(zip, 0);  // External attributes.
      // Zero holds because the only local header starts the archive.
      Put32(zip, 0);  // Offset of the local header.
    }
    zip.insert(zip.end(), member.begin(), member.end());
  };
  header(false);
  zip.insert(zip.end(), data.begin(), data.end());
  // For a 5-byte name and 100 compressed bytes this is 30 + 5 + 100 = 135, and centralSize becomes
  // 46 + 5 = 51.
  uint32_t centralStart = static_cast<uint32_t>(zip.size());
  header(true);
  uint32_t centralSize = static_cast<uint32_t>(zip.size()) - centralStart;
  Put32(zip, 0x06054B50);
  Put16(zip, 0);
  Put16(zip, 0);
  Put16(zip, 1);
  Put16(zip, 1);
  Put32(zip, centralSize);
  Put32(zip, centralStart);
  Put16(zip, 0);
  return zip;
}

std::string MakeIndex(const std::vector<UpdateRecord> &records) {
  std::string text = "# update index\r\n";
  for (const UpdateRecord &record : records) {
    text += "<version>\t" + record.version + "\r\n";
    text += "<release-date> " + record.date + "\r\n";
    text += "<path> " + record.path + "\r\n";
  }
  return text;
}

bool WriteUpdateTree(const std::string &root, const std::string &indexPath, const std::vector<UpdateRecord> &records,
                     std::string *error) {
  namespace fs = std::filesystem;
  auto place = [&](const std::string &path, const void *data, size_t size) {
    // Two dots are refused anywhere, so a file name such as "a..b" fails too.
    if (path.empty() || path[0] != '/' || path.find("..") != std::string::npos) {
      *error = "not an absolute server path: " + path;
      return false;
    }
    // The leading slash is dropped because joining an absolute path would replace root.
    fs::path target = fs::path(root) / path.substr(1);
    std::error_code code;
    fs::create_directories(target.parent_path(), code);
    if (code) {
      *error = "cannot make " + target.parent_path().string() + ": " + code.message();
      return false;
    }
    return host::WriteFileAtomically(target.string(), data, size, error);
  };
  std::string index = MakeIndex(records);
  if (!place(indexPath, index.data(), index.size())) {
    return false;
  }
  for (const UpdateRecord &record : records) {
    std::vector<uint8_t> zip = MakeZip(record.member, record.image, record.corruptCrc);
    if (!place(record.path, zip.data(), zip.size())) {
      return false;
    }
  }
  return true;
}

}  // namespace tools::update
