/*
 * Turns a line-based description into the bytes of an NVAR store. Statements append records,
 * erased filler or raw bytes to a growing body in the order they are read, while GUID lines are
 * collected separately. An update is linked to the variable before it by patching the previous
 * record's next field. Once all lines are read, the body goes to the start of the store, the GUID
 * table is laid out backwards from its end, and the gap stays 0xFF. Sizes, links and checksums can
 * be overridden to produce deliberately odd records.
 */
#include "tools/nvar/NvarText.h"

#include <cstdio>
#include <map>
#include <sstream>

namespace nvartext {
namespace {

// Requires 36 characters and all eleven fields. The first three fields are stored low byte first
// and the last eight bytes in the order written, so a GUID starting 11223344-5566 begins with the
// bytes 44 33 22 11 66 55.
bool ParseGuid(const std::string &Text, uint8_t Out[16]) {
  unsigned A, B, C, D[8];
  if (Text.size() != 36 ||
      std::sscanf(Text.c_str(), "%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x", &A, &B, &C, &D[0], &D[1], &D[2], &D[3],
                  &D[4], &D[5], &D[6], &D[7]) != 11) {
    return false;
  }
  for (int i = 0; i < 4; i++) Out[i] = static_cast<uint8_t>(A >> (8 * i));
  for (int i = 0; i < 2; i++) Out[4 + i] = static_cast<uint8_t>(B >> (8 * i));
  for (int i = 0; i < 2; i++) Out[6 + i] = static_cast<uint8_t>(C >> (8 * i));
  for (int i = 0; i < 8; i++) Out[8 + i] = static_cast<uint8_t>(D[i]);
  return true;
}

// Base 0 lets the prefix choose the radix: 16, 0x10 and 020 all give 16. Anything left over after
// the digits makes it fail.
bool ParseNumber(const std::string &Text, unsigned long &Out) {
  if (Text.empty()) return false;
  char *End = nullptr;
  Out = std::strtoul(Text.c_str(), &End, 0);
  return End != nullptr && *End == 0;
}

// Takes two digits per byte without a prefix, so "0AFF" appends 0A FF. An odd length or a bad pair
// fails, though pairs before the bad one have already been appended. An empty word succeeds and
// adds nothing.
bool AppendHex(const std::string &Word, std::vector<uint8_t> &Out) {
  if (Word.size() % 2 != 0) return false;
  for (size_t i = 0; i < Word.size(); i += 2) {
    unsigned long Byte;
    if (!ParseNumber("0x" + Word.substr(i, 2), Byte)) return false;
    Out.push_back(static_cast<uint8_t>(Byte));
  }
  return true;
}

// Stores the low 16 bits, low byte first, over bytes that must already exist in B.
void Put16(std::vector<uint8_t> &B, size_t At, unsigned long V) {
  B[At] = static_cast<uint8_t>(V);
  B[At + 1] = static_cast<uint8_t>(V >> 8);
}

void Put24(std::vector<uint8_t> &B, size_t At, unsigned long V) {
  for (int i = 0; i < 3; i++) B[At + i] = static_cast<uint8_t>(V >> (8 * i));
}

}  // namespace

// Store is filled only on success and Error only on failure. Parsing stops at the first bad line.
bool BuildNvarStore(const std::string &Text, std::vector<uint8_t> &Store, std::string &Error) {
  std::vector<uint8_t> Body;
  std::map<unsigned long, std::vector<uint8_t>> Guids;
  unsigned long Size = 0;
  bool HaveSize = false;
  long ChainTail = -1;  // Offset of the newest record of the last variable.
  std::istringstream Lines(Text);
  std::string Line;
  int Number = 0;
  // Returns false so that callers can report and leave in one statement. Number is captured by
  // reference, so the message names the line being read at that moment.
  auto Fail = [&](const std::string &Why) {
    Error = "line " + std::to_string(Number) + ": " + Why;
    return false;
  };
  while (std::getline(Lines, Line)) {
    Number++;
    if (size_t Hash = Line.find('#'); Hash != std::string::npos) Line.resize(Hash);
    std::istringstream Words(Line);
    std::vector<std::string> W;
    for (std::string Word; Words >> Word;) W.push_back(Word);
    if (W.empty()) continue;
    const std::string &Key = W[0];
    if (Key == "store") {
      if (W.size() != 2 || !ParseNumber(W[1], Size)) return Fail("store SIZE");
      // Tells an explicit size from an absent one. The statement may stand on any line, since the
      // size is not used until all lines are read; the last one wins.
      HaveSize = true;
    } else if (Key == "guid") {
      unsigned long Index;
      uint8_t G[16];
      if (W.size() != 3 || !ParseNumber(W[1], Index) || Index > 255 || !ParseGuid(W[2], G)) {
        return Fail("guid INDEX GUID");
      }
      // A repeated index replaces the earlier GUID.
      Guids[Index] = std::vector<uint8_t>(G, G + 16);
    } else if (Key == "erased" || Key == "raw") {
      if (Key == "erased") {
        unsigned long N;
        if (W.size() != 2 || !ParseNumber(W[1], N)) return Fail("erased N");
        Body.insert(Body.end(), N, 0xFF);
      } else {
        for (size_t i = 1; i < W.size(); i++) {
          if (!AppendHex(W[i], Body)) return Fail("bad hex '" + W[i] + "'");
        }
      }
    } else if (Key == "var" || Key == "update") {
      bool Update = Key == "update";
      size_t First = 1;
      std::string Name;
      if (!Update) {
        if (W.size() < 2) return Fail("var NAME");
        Name = W[1];
        First = 2;
      } else if (ChainTail < 0) {
        // An update has no name of its own, so it needs an earlier var to attach to. Erased or raw
        // statements in between do not break that link.
        return Fail("update without a variable");
      }
      bool Ascii = false, Checksum = false, BadSum = false, HaveGuid = false;
      unsigned long Index = 0, ForcedSize = 0, ForcedNext = 0;
      bool HaveForcedSize = false, HaveForcedNext = false;
      uint8_t G[16] = {};
      std::vector<uint8_t> Data;
      size_t Cursor = 0;
      unsigned long Length = 0;
      for (size_t i = First; i < W.size(); i++) {
        const std::string &O = W[i];
        if (O == "ascii") Ascii = true;
        else if (O == "checksum") Checksum = true;
        else if (O == "badsum") Checksum = BadSum = true;
        else if (O.rfind("guid=", 0) == 0) {
          if (!ParseGuid(O.substr(5), G)) return Fail("bad GUID");
          HaveGuid = true;
        } else if (O.rfind("index=", 0) == 0) {
          if (!ParseNumber(O.substr(6), Index) || Index > 255) return Fail("bad index");
        } else if (O.rfind("size=", 0) == 0) {
          if (!ParseNumber(O.substr(5), ForcedSize)) return Fail("bad size");
          HaveForcedSize = true;
        } else if (O.rfind("next=", 0) == 0) {
          if (!ParseNumber(O.substr(5), ForcedNext)) return Fail("bad next");
          HaveForcedNext = true;
        } else if (O.rfind("length=", 0) == 0) {
          if (!ParseNumber(O.substr(7), Length) || Length > 0xFFFF) return Fail("bad length");
        } else {
          std::string Hex = O;
          // "@AT=HEX" moves the cursor and plain hex words continue from it. "@4=AABB CC" puts AA
          // BB at 4 and CC at 6, leaves bytes 0 to 3 zero and makes the data 7 bytes long. Moving
          // back overwrites earlier bytes.
          if (O[0] == '@') {
            size_t Equals = O.find('=');
            unsigned long At;
            if (Equals == std::string::npos || !ParseNumber(O.substr(1, Equals - 1), At) || At > 0xFFFF) {
              return Fail("bad position '" + O + "'");
            }
            Cursor = At;
            Hex = O.substr(Equals + 1);
          }
          std::vector<uint8_t> Bytes;
          if (!AppendHex(Hex, Bytes)) return Fail("bad word '" + O + "'");
          if (Data.size() < Cursor + Bytes.size()) Data.resize(Cursor + Bytes.size(), 0);
          std::copy(Bytes.begin(), Bytes.end(), Data.begin() + Cursor);
          Cursor += Bytes.size();
        }
      }
      // length= only pads with zeros; data that is already longer is kept whole.
      if (Data.size() < Length) Data.resize(Length, 0);
      // The ten header bytes are the signature at 0, the record size at 4, the next link at 6 and
      // the flags at 9. Size, link and flags are filled in once the whole record is known.
      std::vector<uint8_t> R(10, 0);
      R[0] = 'N'; R[1] = 'V'; R[2] = 'A'; R[3] = 'R';
      uint8_t Flags = 0x80;
      if (Update) {
        Flags |= 0x08;
      } else {
        // An inline GUID takes precedence over index=. Without either, the single index byte is 0.
        if (HaveGuid) {
          Flags |= 0x04;
          R.insert(R.end(), G, G + 16);
        } else {
          R.push_back(static_cast<uint8_t>(Index));
        }
        if (Ascii) Flags |= 0x02;
        // Without ascii each name byte is followed by a zero byte and the terminator is two bytes
        // wide. "Ab" becomes 41 00 62 00 00 00, or 41 62 00 with ascii.
        for (char C : Name) {
          R.push_back(static_cast<uint8_t>(C));
          if (!Ascii) R.push_back(0);
        }
        R.push_back(0);
        if (!Ascii) R.push_back(0);
      }
      R.insert(R.end(), Data.begin(), Data.end());
      if (Checksum) {
        Flags |= 0x10;
        R.insert(R.end(), {0x01, 0x00, 0x04, 0x00});  // ExtFlags, checksum, ExtSize 4.
      }
      // The size field holds 16 bits, so a longer record could not be described by its own header.
      if (R.size() > 0xFFFE) return Fail("record too large");
      R[9] = Flags;
      Put16(R, 4, R.size());
      // All ones means that no newer record follows; a later update replaces it.
      Put24(R, 6, 0xFFFFFF);
      if (Checksum) {
        // The checksum makes flags, size bytes and everything after the header add up to 0 modulo
        // 256. Its own byte is still zero during the sum. An update with the single data byte 05
        // has flags 98 and size 0F: 98 + 0F + 05 + 01 + 04 = B1, so 4F is stored, or 50 with
        // badsum.
        uint8_t Sum = static_cast<uint8_t>(Flags + R[4] + R[5]);
        for (size_t i = 10; i < R.size(); i++) Sum = static_cast<uint8_t>(Sum + R[i]);
        R[R.size() - 3] = static_cast<uint8_t>(0x100 - Sum + (BadSum ? 1 : 0));
      }
      // Forced values go in after the checksum, which therefore still matches the real size. They
      // change only the header fields, not how many bytes are appended.
      if (HaveForcedSize) Put16(R, 4, ForcedSize);
      if (HaveForcedNext) Put24(R, 6, ForcedNext);
      long At = static_cast<long>(Body.size());
      if (Update) {
        // The link is relative to the record that holds it. With the variable at 0 and its update
        // at 20, the variable gets 20; a second update at 35 then puts 15 into the first one. This
        // also overwrites a next= value given to the earlier record.
        Put24(Body, ChainTail + 6, static_cast<unsigned long>(At - ChainTail));
      }
      ChainTail = At;
      Body.insert(Body.end(), R.begin(), R.end());
    } else {
      return Fail("unknown statement '" + Key + "'");
    }
  }
  // The table reaches up to the highest index, gaps included. Indices 0 and 2 need three slots, or
  // 48 bytes.
  unsigned long Slots = Guids.empty() ? 0 : Guids.rbegin()->first + 1;
  unsigned long Needed = Body.size() + 16 * Slots;
  if (!HaveSize) Size = Needed;
  if (Size < Needed) {
    Error = "store " + std::to_string(Size) + " is smaller than its " + std::to_string(Needed) + " bytes";
    return false;
  }
  Store.assign(Size, 0xFF);
  std::copy(Body.begin(), Body.end(), Store.begin());
  for (const auto &[Index, G] : Guids) {
    // Index 0 takes the last 16 bytes and higher indices sit below it. In a store of 148 bytes
    // index 0 starts at 132 and index 2 at 100, while the unused slot 1 stays 0xFF.
    std::copy(G.begin(), G.end(), Store.begin() + (Size - 16 - 16 * Index));
  }
  return true;
}

}  // namespace nvartext
