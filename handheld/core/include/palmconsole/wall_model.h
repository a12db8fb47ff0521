#pragma once
// The handheld's copy of the wall the desktop console has loaded: the
// generation-3 wall model, filled only from the console's wall data dump and
// changed here only in the selected bit of its records; plus the values the
// pages show for the selected panels.
#include "platform/archive.h"
#include "wallmodel/panel_forms.h"
#include "wallmodel/panels_info.h"

namespace palmconsole {

// config_flag bit 4: the panel's global-offset mark.
constexpr SHORT kFlagGlobalOffset = 0x0010;
// An aggregate over panels that disagree (or, for the value aggregates, with
// no active panel among the selected).
constexpr LONG kMixed = LONG(0x80000000u);

class CHandheldWallModel : public _PanelsInfo<_OnePanelInfo3> {
 public:
  // To defaults: an empty grid and an empty selection list.
  void Clear() override;

  // Reads a wall data dump: the matrix, then the selection list.  Selection
  // pairs outside the read wall are skipped.  A dump that is damaged or cut
  // short throws CArchiveException and leaves the model as it was.
  void ReadDump(CArchive& ar);
  // The selection list as the console's automSetSelection takes it.
  void WriteSelection(CArchive& ar) const;

  // Whether the panel of a record is active: enabled and on or busy.
  static bool IsActive(const _OnePanelInfo3& r);
};

// The aggregates over the selection list.  Selection activity: -1 nothing
// selected, 1 every selected panel active, 0 none, 2 some.
LONG SelectionActivity(CHandheldWallModel& model);
// Tracking byte `item` (0..3, signed) common to the active selected panels:
// -1 nothing selected, kMixed when none is active or they disagree.
LONG CommonTracking(CHandheldWallModel& model, int item);
// The video window size, as the tracking value.
LONG CommonWindowSize(CHandheldWallModel& model);
// Picture byte `item` (0..4) of each active selected panel's current source,
// as the tracking value; a panel whose source has no picture block is left
// out.
LONG CommonPicture(CHandheldWallModel& model, int item);
// The global-offset bit of every selected panel, active or not: -1 nothing
// selected, 0 or 1 when all agree, 2 when they differ.
LONG CommonGlobalOffset(CHandheldWallModel& model);
// Whether some active selected panel shows a source in [low, high].
bool AnyActiveWithSource(CHandheldWallModel& model, WORD low, WORD high);

}  // namespace palmconsole
