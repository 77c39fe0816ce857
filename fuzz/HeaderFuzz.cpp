// The tagged binary header: a header that reads gives every value through every getter, and
// written again (sealed, as a save writes it) it reads back with the same tags and a valid
// seal; reading only its fast-load part agrees with the full read.

#include <unistd.h>

#include <bit>
#include <cstring>
#include <sstream>

#include "data/FileIO.h"
#include "data/HeaderEntries.h"
#include "data/HeaderSeal.h"
#include "fuzz/FuzzSupport.h"

namespace vsk::fuzz {

namespace {

// Every getter of every entry; what they give is not the point, that they give it is.
void ReadEveryValue(const THeaderEntries& header) {
  for (int32_t i = 0; i < header.GetCount(); ++i) {
    const TBaseHeaderEntry& e = *header.GetEntry(i);
    NoThrow("a header getter", [&] {
      (void)e.GetTypeIdent();
      (void)e.GetAsVariant();
      (void)e.GetAsInt();
      (void)e.GetAsColor();
      (void)e.GetAsFloat();
      (void)e.GetAsString();
      (void)e.GetAsBool();
      (void)e.GetAsXML();
    });
  }
}

// The tags as stored: identity, type and the exact value.
std::string DescribeTags(const THeaderEntries& header) {
  std::ostringstream out;
  for (int32_t i = 0; i < header.GetCount(); ++i) {
    const TBaseHeaderEntry& e = *header.GetEntry(i);
    out << e.Ident() << "[" << e.Idx() << "] " << std::hex << e.Typ() << std::dec << " = ";
    if (const auto* f = dynamic_cast<const TFloatEntry*>(&e)) {
      out << std::hex << std::bit_cast<uint64_t>(f->Value()) << std::dec;
    } else if (const auto* n = dynamic_cast<const TIntEntry*>(&e)) {
      out << n->Value();
    } else if (const auto* s = dynamic_cast<const TStringEntry*>(&e)) {
      out << "\"" << s->Value() << "\"";
    } else if (const auto* a = dynamic_cast<const TFloatArray*>(&e)) {
      out << a->Count() << " doubles:";
      for (double v : a->Values()) out << " " << std::hex << std::bit_cast<uint64_t>(v) << std::dec;
    } else if (const auto* b = dynamic_cast<const TBinaryBlob*>(&e)) {
      const std::vector<uint8_t>& bytes = b->Bytes();
      out << bytes.size() << " bytes: " << std::string(bytes.begin(), bytes.end());
    }
    out << "\n";
  }
  return out.str();
}

}  // namespace

int FuzzHeader(const uint8_t* data, size_t size) {
  ScratchFolder scratch;
  const std::string path = scratch.Write("input.dvdat", data, size);
  AllocationBound bound(size);

  THeaderEntries header(path);
  const int32_t code = header.LoadHeader({}, false);
  ReadEveryValue(header);
  THeaderEntries fast(path);
  const int32_t fastCode = fast.LoadHeader({}, true);
  ReadEveryValue(fast);
  if (code != lhOK) return 0;
  Check(fastCode == lhOK, "the fast-load part of a header that reads reads too");
  Check(fast.GetCount() <= header.GetCount(), "the fast-load part has no more tags than the header");

  const std::string tags = DescribeTags(header);
  const std::string copy = scratch.Path("copy.dvdat");
  int64_t written;
  {
    TFile out;
    Check(out.CreateNew(copy), "the copy can be created");
    std::string error;
    written = header.WriteHeaderToFile(out.Fd(), "DVDATA", true, &error);
    Check(written > 0, "a header that reads is written again: " + error);
  }
  THeaderEntries again(copy);
  Check(again.LoadHeader("DVDATA", false) == lhOK, "a written header reads back");
  Check(again.Offset() == written, "the header read back ends where it was written to end");
  Check(CheckHeaderSeal(copy, written) == csValid, "a written header reads back with a valid seal");
  CheckEqual(tags, DescribeTags(again), "a written header reads back with the same tags");
  return 0;
}

}  // namespace vsk::fuzz
