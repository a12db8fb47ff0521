// The command codes of both tables, as the characters that go on the line.
#include "panelio/command_codes.h"

namespace panelio {

namespace {

using Codes = const char* const[CommandCodeTable::kEntryCount];

// nullptr: no code at this index.  Indices 24-29 are the two-character
// sub-codes of the multi-screen command (upper 16 bits 0).
constexpr Codes kGeneration12 = {
    "526>", "5266", "526<", "5261", "5272", "5267", "5262", "5277", "5242", "5243",  //   0
    "5263", "5236", "5237", "5238", "5239", "5231", "5232", "5233", "5234", "5247",  //  10
    "526<", "526?", "5275", "4=73", "69",   "70",   "74",   "64",   "73",   "76",    //  20
    "4761", "4762", "4763", "4764", "4765", "4766", "4767", "4768", "4769", "476:",  //  30
    "476;", "476<", "476=", "476>", "476?", "4770", "4771", "4772", "4773", "4774",  //  40
    "4775", "5661", "5662", "5663", "5664", "5665", "5666", "5667", "5668", "5669",  //  50
    "566:", "566;", "566<", "566=", "566>", "566?", "5670", "5671", "5672", "5673",  //  60
    "5674", "5675", "5676", "5677", "5246", "5250", "524<", "5258", "5241", "4754",  //  70
    "524=", "5278", "7473", "7453", "5264", "5244", "504<", "5052", "5075", "5064",  //  80
    "506<", "5072", "5053", "506>", "504>", nullptr, "5372", "5367", "5362", nullptr,  //  90
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,           // 100
};

// Position is the index, so an entry can't be inserted or removed without shifting the codes after
// it. The same index may give another code than in kGeneration12: index 4 is "5235" here and
// "5272" there.
constexpr Codes kGeneration3 = {
    "526>",  "5266",  nullptr, "5261",  "5235",  "5236",  "5237",  "5238",  "5239",  nullptr,  //   0
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  //  10
    nullptr, nullptr, nullptr, "4=73",  "69",    "70",    "74",    "64",    "73",    "76",     //  20
    "4761",  "4762",  "4763",  "4764",  "4765",  "4741",  "4742",  "4743",  "4745",  "4746",   //  30
    "4747",  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  //  40
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  //  50
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  //  60
    nullptr, nullptr, nullptr, nullptr, "5246",  "5250",  "524<",  "5258",  "5241",  "4754",   //  70
    "5256",  nullptr, nullptr, nullptr, "524=",  "526=",  nullptr, nullptr, nullptr, nullptr,  //  80
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "5248",   //  90
    "5253",  "5278",  "5279",  "474?",  "474>",  "5252",  "5272",  "5249",                     // 100
};

// Characters packed first-in-most-significant-byte.
DWORD Pack(const char* code) {
  // A null pointer or an empty text packs to 0. "526>" gives 0x3532363E, while the two characters
  // of "69" give 0x00003639, which leaves the upper half 0. A fifth character would push the first
  // one out of the DWORD.
  DWORD v = 0;
  // The cast to BYTE keeps a character above 0x7F from being sign-extended over the bytes already
  // packed.
  for (const char* c = code; c && *c; ++c) v = (v << 8) | static_cast<BYTE>(*c);
  return v;
}

}  // namespace

// Replaces the whole table, so nothing of an earlier generation survives a second fill. The
// parameter is a bare pointer without a length: the caller must pass kEntryCount entries, which
// the type Codes ensures for both tables here.
void CommandCodeTable::fill(const char* const* codes) {
  count_ = kEntryCount;
  codes_.clear();
  codes_.resize(kEntryCount, 0);
  for (LONG i = 0; i < kEntryCount; ++i) codes_[i] = Pack(codes[i]);
}

void CommandCodeTable::FillPanelCommandCodes() { fill(kGeneration12); }

// The VXPdpApi3 constructor calls this, so the frame builders shared by all generations look up
// generation-3 codes through the same indices.
void CommandCodeTable::FillPanelCommandCodes3() { fill(kGeneration3); }

}  // namespace panelio
