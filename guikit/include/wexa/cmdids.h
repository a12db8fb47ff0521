#pragma once
// Command ids.  A program numbers its commands with any 16-bit value (as a
// rule 0x8000 and above, e.g. 32840 or 57643), while wx takes menu, tool and
// accelerator ids only below 32767.  One process-wide map turns each command
// id into the wx id that stands for it and back; the library's menus,
// toolbars, accelerators, update handlers and schema manager go through it,
// so a program writes its own command ids everywhere.
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include <wx/accel.h>
#include <wx/event.h>

#include "platform/wintypes.h"
#include "wexa/export.h"

// The allocation rules, free of any window (the process-wide map below is one
// instance).  A command id below 32767 keeps its own value unless wx reserves
// it (its stock ids 4999..5999) or another command already took it; any other
// command id gets the highest free value below 32767.
class WEXA_API CWEXACommandIdMap {
 public:
  static constexpr int kNone = -3;  // wxID_NONE: not a command
  static constexpr int kLimit = 32767;

  // The wx id of a command; kNone for 0 and for values beyond 16 bits.
  int ToWx(UINT nCmdID);
  // The command a wx id stands for; a value never handed out comes back as
  // it is (window ids, wx's stock ids), a negative one as 0.
  UINT FromWx(int wxId) const;
  // The wx id of a command that was mapped before; kNone otherwise.
  int Find(UINT nCmdID) const;
  size_t Size() const;

 private:
  static bool Reserved(int wxId);
  mutable std::mutex lock_;
  std::map<UINT, int> toWx_;
  std::map<int, UINT> fromWx_;
  int nextFree_ = kLimit - 1;
};

WEXA_API CWEXACommandIdMap& wexaCommandIds();
WEXA_API int wexaCommandToWx(UINT nCmdID);
WEXA_API UINT wexaCommandFromWx(int wxId);

// Command and update handlers under the command's own id.  The handler of a
// command gets the command id; a range binds each id from first to last.
WEXA_API void wexaOnCommand(wxEvtHandler* h, UINT nCmdID, std::function<void(UINT)> handler);
WEXA_API void wexaOnCommandRange(wxEvtHandler* h, UINT nFirst, UINT nLast, std::function<void(UINT)> handler);
WEXA_API void wexaOnUpdateCommand(wxEvtHandler* h, UINT nCmdID, std::function<void(wxUpdateUIEvent&)> handler);
WEXA_API void wexaOnUpdateCommandRange(wxEvtHandler* h, UINT nFirst, UINT nLast,
                                       std::function<void(UINT, wxUpdateUIEvent&)> handler);
// Sends a command to the window's handlers as a menu choice would.
WEXA_API bool wexaSendCommand(wxWindow* target, UINT nCmdID);

// One accelerator: wxACCEL_* flags, a key code (WXK_* or a character) and the
// command it gives.
struct WexaAccel {
  int flags;
  int keyCode;
  UINT cmd;
};
WEXA_API wxAcceleratorTable wexaCreateAcceleratorTable(const std::vector<WexaAccel>& entries);
