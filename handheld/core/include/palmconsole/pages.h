#pragma once
// What the pages decide without their windows: the connect page's server
// list, the values and enabled controls of the command pages, and the value
// an edit sends.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "palmconsole/wall_model.h"
#include "platform/cstring.h"

class CCLRegMan;

namespace palmconsole {

// The connect page's servers, most recently used first, kept as the
// current user's "Configuration" values "Server 0", "Server 1", ...
class ServerList {
 public:
  // Values "Server 0" to "Server 4": empty ones and repeats are skipped.
  void Load(const CCLRegMan& registry);
  // Every entry, under "Server %d" of its place.
  void Save(const CCLRegMan& registry) const;
  // Puts a new server at the front; one already listed stays where it is.
  void Remember(const CString& server);
  const std::vector<CString>& Entries() const { return entries_; }

 private:
  std::vector<CString> entries_;
};

// The address typed into the server box without white space around it;
// empty when nothing is left.
std::string TrimmedAddress(const CString& typed);

// The range of one edit of the Picture or Tracking page.
struct EditRange {
  LONG low;
  LONG high;
};
inline constexpr EditRange kPictureRange{0, 100};
inline constexpr std::array<EditRange, 4> kTrackingRanges{{{-50, 50}, {0, 31}, {-24, 50}, {-50, 50}}};
inline constexpr EditRange kWindowSizeRange{0, 10};

// The value an edit sends when its text changes: the number typed, clamped
// to the edit's range, as the byte of the command (a negative value in its
// two's complement, so -50 is 206).  Nothing for text that is no number.
std::optional<BYTE> EditValueToSend(const CString& text, EditRange range);
// The number that byte stands for in the edit's range (206 is -50 in a range
// that reaches below 0).
LONG EditValueOfByte(BYTE value, EditRange range);

// An edit's text for a common value: "%d", or empty when mixed.
CString CommonValueText(LONG value);

// The command pages' controls act on the console's document: while the
// handheld is not connected (disconnected, or the connection lost with the
// last wall still shown) every one of them is disabled, as the menu's panel
// commands are.  `connected` is the connection's state.

// The Picture page when it is shown.
struct PicturePageState {
  bool enabled = false;
  std::array<CString, 5> values;
};
PicturePageState PicturePage(CHandheldWallModel& model, bool connected);

// The Tracking page when it is shown.
struct TrackingPageState {
  std::array<CString, 4> tracking;
  CString windowSize;
  bool checkBoxEnabled = false;
  std::optional<bool> globalOffset;  // nothing: the check box keeps its state
  bool trackingEnabled = false;      // four edits, their spins and Auto
  bool windowSizeEnabled = false;
  bool positionEnabled = false;
};
TrackingPageState TrackingPage(CHandheldWallModel& model, bool connected);
// Source, Advanced and Picture commands need an active selected panel.
inline bool CommandsEnabled(CHandheldWallModel& model, bool connected) {
  return connected && SelectionActivity(model) > 0;
}

}  // namespace palmconsole
