#pragma once
// _ClientPanelsInfo: the console's wall model.  The service's generation-3
// model with its XML reader and writers, plus what only the console needs:
// clear also empties the selection list, collecting the selection tells the
// document and rebuilds the per-port tally, the panel information block of
// the service, and the selection queries of the user interface.
#include <cstddef>
#include <functional>

#include "platform/archive.h"
#include "wallmodel/panel_forms.h"
#include "wallmodel/panels_info.h"

// Option bits of a record's flag word beside enabled and selected, and the
// status-word bit that says the global offset was read from the panel.
inline constexpr SHORT kFlagAutoPower = 0x0004;
inline constexpr SHORT kFlagGlobalOffset = 0x0010;
inline constexpr SHORT kFlagStudioMode = 0x0020;
inline constexpr SHORT kFlagApl = 0x0040;
inline constexpr SHORT kFlagTx = 0x0080;
inline constexpr WORD kStatusGlobalOffsetRead = 0x0800;

// One port of the wall: its panels, how many of them are selected, and
// whether an operation has already addressed the whole port (index 254).
struct PortTallyEntry {
  CString port;
  DWORD panels = 0;
  DWORD selected = 0;
  DWORD wholePort = 0;
};

class _ClientPanelsInfo : public _PanelsInfo3 {
 public:
  // Ports in the order they first appear row by row; rebuilt by every
  // collection of the selection.
  VLVector<PortTallyEntry> PortTally;
  // Runs after every collection of the selection (the document refreshes its
  // selection pane).
  std::function<void()> onSelectionCollected;

  _ClientPanelsInfo() = default;
  _ClientPanelsInfo(const _ClientPanelsInfo& o) : _PanelsInfo3(o), PortTally(o.PortTally) {}
  _ClientPanelsInfo& operator=(const _ClientPanelsInfo& o) {
    _PanelsInfo3::operator=(o);
    PortTally = o.PortTally;
    return *this;
  }

  // The service's clear, then the selection list is emptied.
  void Clear() override;
  // The service's collection, then the document is told and the tally rebuilt.
  void CollectSelection() override;

  // Fills `record` from a panel information block (the service's
  // getFullPanelInfo): 0, 1 for a block of fewer than 100 bytes, E_INVALIDARG
  // for a block that ends before its port name or tail does.  The record
  // changes only on 0.
  static LONG UnpackPanelInfo(const BYTE* block, size_t size, _OnePanelInfo3& record);
  // The record of selection entry i; null when i is not below the count or
  // the entry is outside the wall.
  _OnePanelInfo3* SelectedRecord(DWORD i);
  DWORD CountEnabledPanels() const;
  // 0 when two enabled panels share port and id (they are named), else 1.
  LONG FindDuplicateAddress(CString& port, BYTE& id) const;
  // Stores a picture byte into the block of `source` at the place of
  // `setting` (30..73); E_INVALIDARG and nothing changed when either has none.
  static HRESULT SetPictureSetting(_OnePanelInfo3& record, LONG source, LONG setting, BYTE value);

  // The matrix archive: storing writes it, loading replaces the matrix (all
  // or nothing), rebuilds the index map and collects the selection.
  void Serialize(CArchive& ar);
  // Takes a whole matrix read elsewhere, with the same rebuilding.
  void ReplacePanels(wallmodel::PanelMatrix3&& matrix);
  // After records changed their address: the index map anew.
  void RebuildIndexMap() { RebuildIndex(); }

  // ---- selection queries ----
  // Tri-state over every selected panel: -1 nothing selected, 0 or 1 when
  // all agree, 2 when they differ.
  LONG selEnabledState();
  LONG selPoweredState();
  LONG selAutoPowerState();
  LONG selGlobalOffsetState();
  LONG selStudioModeState();
  LONG selAplState();
  LONG selTxState();
  // Common values over the powered selected panels.
  WORD selCommonSource();
  LONG selCommonMode();
  LONG selCommonTestPattern();
  BYTE selCommonWindowSize();
  LONG selCommonUserMode(int item);      // picture bytes 0..4
  LONG selCommonWhiteBalance(int item);  // picture bytes 5..14
  LONG selCommonRgbYuv(int item);        // picture bytes 15..20
  LONG selCommonComponentData(int item); // picture bytes 21..28
  LONG selCommonTracking(int item);      // tracking values 0..3
  LONG anySelectedBusy();
  LONG selAllNormalScreen();

  // Whether a record counts as powered: enabled and on (2) or busy (3).
  static bool IsPowered(const _OnePanelInfo3& r);

  static constexpr LONG kMixedPicture = LONG(0x80000000);

 private:
  void RebuildPortTally();
  template <class F>
  LONG TriState(F value);
  LONG FlagState(SHORT mask);
  // The common value of `value` over powered selected panels; `none` when
  // nothing is selected, `mixed` when none is powered or two differ.  A
  // value of nullopt counts as differing.
  template <class T, class F>
  T CommonValue(F value, T none, T mixed);
  LONG CommonPicture(int place);
};
