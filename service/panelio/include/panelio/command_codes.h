#pragma once
// Command-code tables of the panel generations.  A frame carries one entry as
// its four command characters; an operation names the entry by its code index.
// Generations 1 and 2 share one table; generation 3 has its own, in which many
// indices are empty (0).
#include "platform/wintypes.h"
#include "vcore/vlvector.h"

// Code indices that the command API fixes itself; every other index comes
// from its caller (test patterns 4-14, modes 15-18 and 88-92, factory modes
// 19-22, picture values 30-73, manual tracking 74-77, ...).
namespace panelio::code {
constexpr LONG kPowerOn = 0;
constexpr LONG kPowerOff = 1;
constexpr LONG kReset = 2;
constexpr LONG kAutoTracking = 3;
constexpr LONG kMultiScale = 23;
constexpr LONG kTrackingQuery = 78;
constexpr LONG kStatusBlockQuery = 79;
constexpr LONG kFirmwareQuery = 80;
constexpr LONG kPanelStatusQuery = 81;    // generation 2
constexpr LONG kSerialNumberQuery = 82;   // generation 2
constexpr LONG kSerialNumberWrite = 83;   // generation 2
constexpr LONG kWindowSizeQuery = 94;     // generation 2
}  // namespace panelio::code

namespace panelio {

class CommandCodeTable {
 public:
  static constexpr LONG kEntryCount = 108;

  // Holds the generation-1/2 codes.
  CommandCodeTable() { FillPanelCommandCodes(); }

  // Empties the table and stores the generation-1/2 codes.
  void FillPanelCommandCodes();
  // Empties the table and stores the generation-3 codes; indices without a
  // generation-3 code hold 0.
  void FillPanelCommandCodes3();

  // The entry at `index`, four characters with the first in the most
  // significant byte; 0 for an index outside the table.
  DWORD codeAt(LONG index) const {
    return (index >= 0 && index < count_ && static_cast<std::size_t>(index) < codes_.size()) ? codes_[index] : 0;
  }
  LONG count() const { return count_; }

 private:
  void fill(const char* const* codes);

  LONG count_ = kEntryCount;
  VLVector<DWORD> codes_;
};

}  // namespace panelio
