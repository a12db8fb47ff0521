#pragma once
// Small plain rules behind the controls: zoom mapping and stepping, the split
// window's pane layout, multi-select file
// names, tooltip text, shade colours, and network names for the connection
// dialog.  The window classes use them; the headless tests check them.
#include <string>
#include <vector>

#include "platform/cstring.h"
#include "wexa/ctlgeom.h"
#include "wexa/export.h"

// --- zoom bar -------------------------------------------------------------------
class WEXA_API CWEXAZoomModel {
 public:
  void SetZoomRange(int min, int normal, int max);
  void SetZoomStep(int step) { step_ = step; }
  int GetZoomMin() const { return min_; }
  int GetZoomMax() const { return max_; }
  int GetZoomNormal() const { return normal_; }
  int GetZoomStep() const { return step_; }
  int GetZoomPos() const { return pos_; }
  void SetPos(int z) { pos_ = Clamp(z); }
  int Clamp(int z) const { return z < min_ ? min_ : (z > max_ ? max_ : z); }
  // Slider 0..100 with the normal value in the middle.
  int SliderToZoom(int s) const;
  int ZoomToSlider(int z) const;
  // Slider position for a click on its channel at x: the share of the channel
  // left of the click, in percent, held to 0..100 (0 for an empty channel).
  static int ChannelClickPos(int x, int channelLeft, int channelWidth);
  // Position after a click on minus or plus; stepping stops once at normal.
  int MinusPos() const;
  int PlusPos() const;
  // Label width: 10 x the integer part of ln(max) (of 10 when max < 1).
  int LabelWidth() const;
  // The label: the format applied to the zoom value, at most 15 characters.
  static CString Label(const CString& format, int zoom);

 private:
  int min_ = 10, max_ = 200, normal_ = 100, step_ = 10, pos_ = 100;
};

// --- split window ---------------------------------------------------------------
enum : DWORD { WEXA_SPLIT_VERT = 0x1, WEXA_SPLIT_BINDING = 0x2 };
struct WexaSplitLayout {
  WEXA_RECT pane[2];
  WEXA_RECT splitter;  // empty when one pane is shown alone
};
// Panes of a client rectangle.  A fixed size below zero or beyond the client
// is held inside it, so no pane gets a negative size.
WEXA_API WexaSplitLayout wexaSplitLayout(DWORD flags, int splitterSize, int paneSize, int fullSplitNo,
                                         const WEXA_RECT& client);
// Fixed pane size after the splitter moved by `delta` along its axis.
WEXA_API int wexaSplitDrag(DWORD flags, int paneSize, int delta);

// --- small helpers -------------------------------------------------------------------
// Walks a multi-select file dialog's buffer: the directory, a zero character,
// then names each ended by a zero.  nPos starts at nFileOffset.
WEXA_API BOOL wexaGetNextFilenameOfMultiselectDlg(const CString& strBuffer, CString& strFile, LONG nFileOffset,
                                                  LONG& nPos);
// Tooltip part of a control's string resource: the text after the last
// newline (empty without one), at most 79 characters.
WEXA_API CString wexaTooltipText(const CString& resource);

// Channel-wise average of two colours (truncated).
WEXA_API COLORREF wexaAverageColor(COLORREF a, COLORREF b);

// --- connection dialog ------------------------------------------------------------------
// A network name as shown in the computer list: every backslash removed, and
// no longer than a 260-character list buffer takes.
WEXA_API CString wexaNetworkDisplayName(const CString& remoteName);

// --- property tab -----------------------------------------------------------------------------
// Page switching of the property tab: a page may refuse to be left or shown.
class WEXA_API CWEXAPageSwitch {
 public:
  virtual ~CWEXAPageSwitch() = default;
  LONG GetSelectedPageNo() const { return selected_; }
  // Nothing happens for an index not below the page count or already shown.
  void SelectPageNo(UINT n);
  // Ctrl+Tab (Ctrl+Shift+Tab backward), wrapping around.
  void SelectNextPage(bool backward);
  // The page Ctrl+Tab (backward: Ctrl+Shift+Tab) goes to; -1 without pages.
  LONG NextPageNo(bool backward) const;

 protected:
  virtual UINT PageCount() const = 0;
  virtual BOOL HidePage(UINT n) = 0;
  virtual BOOL ShowPage(UINT n) = 0;
  virtual void SelectionShown(LONG n) {}
  void ResetSelection() { selected_ = -1; }

 private:
  LONG selected_ = -1;
};
