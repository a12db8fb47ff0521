// Re-reading the model from the service and applying service events.
#include "wallconsole/service_refresh.h"

#include <cstring>
#include <vector>

#include "wallconsole/doc_commands.h"
#include "wallconsole/panel_operations.h"
#include "wallconsole/strings.h"

using wallmodel::kFlagEnabled;
using wallmodel::kFlagSelected;

bool BytesOfVariant(const VARIANT& v, std::vector<BYTE>& out) {
  if (v.vt != (VT_ARRAY | VT_UI1) || !v.parray) return false;
  SAFEARRAY* sa = v.parray;
  if (sa->cDims != 1 || sa->cbElements != 1) return false;
  const ULONG n = sa->rgsabound[0].cElements;
  if (n && !sa->pvData) return false;
  const BYTE* data = static_cast<const BYTE*>(sa->pvData);
  out.assign(data, data + n);
  return true;
}

namespace {

bool Stop(IPanelControl* control, HRESULT hr) { return !control->CheckServiceResult(hr); }

// A VARIANT out-argument that is cleared on every path.
struct OutVariant {
  VARIANT v;
  OutVariant() { VariantInit(&v); }
  ~OutVariant() { VariantClear(&v); }
};

LONG Hint(const _OnePanelInfo3& r, LONG base) { return (r.flags & kFlagSelected) ? (base | 1) : base; }

bool ValidAddress(LONG group, LONG index) { return group >= 0 && group <= 255 && index >= 0 && index <= 254; }

}  // namespace

LONG reloadModelFromService(CClientDoc& doc, IPanelControl* control) {
  if (!control) return kHintNone;
  CString text;
  const HRESULT hr = control->saveConfiguration(text);
  if (Stop(control, hr) || hr != S_OK) return kHintNone;
  _ClientPanelsInfo wall;
  if (wall.LoadXml(std::u16string_view(text.GetString(), size_t(text.GetLength()))) != S_OK) return kHintNone;
  doc.m_panels.name = wall.name;
  doc.m_panels.description = wall.description;
  doc.m_panels.ReplacePanels(std::move(wall.panels));
  doc.m_sendFlag = 1;
  _ClientPanelsInfo& m = doc.m_panels;
  for (DWORD r = 0; r < m.GetRows(); ++r)
    for (DWORD c = 0; c < m.GetCols(); ++c) {
      _OnePanelInfo3* p = m.GetPanel(r, c);
      if (!p || !(p->flags & kFlagEnabled)) continue;
      LONG mode = 0, source = 0, powered = 0, pattern = 0;
      const HRESULT phr = control->getPanelInfo(p->group, p->index, &mode, &source, &powered, &pattern);
      if (Stop(control, phr)) return kHintAll;
      // A failed call or a state the console does not know keeps the state
      // the configuration text gave.
      if (phr == S_OK && powered >= 0 && powered <= 4) p->state = powered;
    }
  m.CollectSelection();
  return kHintAll;
}

LONG RefreshPanelFromService(CClientDoc& doc, IPanelControl* control, LONG group, LONG index) {
  if (!control || !ValidAddress(group, index)) return kHintNone;
  _OnePanelInfo3* p = doc.m_panels.FindPanel(WORD(group), index);
  if (!p) return kHintNone;
  OutVariant out;
  const HRESULT hr = control->getFullPanelInfo(group, index, &out.v);
  if (Stop(control, hr)) return kHintNone;
  std::vector<BYTE> block;
  if (hr == S_OK && BytesOfVariant(out.v, block)) return TakePanelBlock(doc, group, index, block);
  return Hint(*p, kHintReread);
}

LONG TakePanelBlock(CClientDoc& doc, LONG group, LONG index, const std::vector<BYTE>& block) {
  if (!ValidAddress(group, index)) return kHintNone;
  _OnePanelInfo3* p = doc.m_panels.FindPanel(WORD(group), index);
  if (!p) return kHintNone;
  _OnePanelInfo3 fresh = *p;
  if (_ClientPanelsInfo::UnpackPanelInfo(block.data(), block.size(), fresh) == 0) {
    // The panel stays where it is on the wall and keeps its selection.
    fresh.row = p->row;
    fresh.col = p->col;
    fresh.flags = SHORT((fresh.flags & ~kFlagSelected) | (p->flags & kFlagSelected));
    const bool readdressed = fresh.group != p->group || fresh.index != p->index ||
                             (fresh.flags & kFlagEnabled) != (p->flags & kFlagEnabled);
    *p = fresh;
    if (readdressed) doc.m_panels.RebuildIndexMap();
  }
  return Hint(*p, kHintReread);
}

LONG refreshSerialNumber(CClientDoc& doc, IPanelControl* control, LONG group, LONG index) {
  if (!control || !ValidAddress(group, index)) return kHintNone;
  _OnePanelInfo3* p = doc.m_panels.FindPanel(WORD(group), index);
  if (!p) return kHintNone;
  OutVariant out;
  const HRESULT hr = control->getSerialNumber(group, index, &out.v);
  if (Stop(control, hr) || hr != S_OK) return kHintNone;
  std::vector<BYTE> sn;
  if (!BytesOfVariant(out.v, sn) || sn.size() < sizeof p->ext10) return kHintNone;
  std::memcpy(p->ext10, sn.data(), sizeof p->ext10);
  return Hint(*p, kHintReread);
}

LONG applyTrackingValue(_OnePanelInfo3& record, LONG command, BYTE value) {
  if (command >= 74 && command <= 77) record.SetSetting(command, value);
  return Hint(record, kHintModified);
}

namespace {


void SetFlag(_OnePanelInfo3& r, SHORT bit, BYTE on) { r.flags = SHORT(on ? (r.flags | bit) : (r.flags & ~bit)); }

bool IsPictureCommand(LONG kind, LONG command) {
  switch (kind) {
    case kEvGraphicsUserMode: return command >= 30 && command <= 34;
    case kEvGraphicsWhiteBalance: return command >= 35 && command <= 44;
    case kEvGraphicsRgbYuv: return command >= 45 && command <= 50;
    case kEvVideoUserMode: return command >= 51 && command <= 55;
    case kEvVideoWhiteBalance: return command >= 56 && command <= 65;
    case kEvComponentData: return command >= 66 && command <= 73;
    default: return false;
  }
}

// One panel of a record; the update hint of what changed.
LONG ApplyToPanel(CClientDoc& doc, IPanelControl* control, const ServiceEventRecord& e, LONG index) {
  _OnePanelInfo3* p = doc.m_panels.FindPanel(WORD(e.group), index);
  if (!p) return kHintNone;
  _OnePanelInfo3& r = *p;
  const BYTE b = e.bytes[0];
  switch (e.kind) {
    case kEvReset: case kEvFactoryMode: case kEvTrackingAuto: case kEvResendSettings:
      return RefreshPanelFromService(doc, control, e.group, index);
    case kEvSetMode:
      if (DA_CMD_NameTable::ModeIndex(e.command) < 0) return kHintNone;
      r.mode = e.command;
      return Hint(r, kHintReread);
    case kEvMultiScale:
      if (DA_CMD_NameTable::SourceIndex(e.value) < 0) return kHintNone;
      r.source = WORD(e.value);
      r.multiscaleCols = e.bytes[0];
      r.multiscaleRows = e.bytes[1];
      r.multiscaleIndex = e.bytes[2];
      r.multiscaleGroup = e.bytes[3];
      return Hint(r, kHintReread);
    case kEvMultiScaleFollowUp:
      return doc.m_settings.autoRequestData ? RefreshPanelFromService(doc, control, e.group, index) : kHintNone;
    case kEvGraphicsUserMode: case kEvGraphicsWhiteBalance: case kEvGraphicsRgbYuv:
    case kEvVideoUserMode: case kEvVideoWhiteBalance: case kEvComponentData:
      if (!IsPictureCommand(e.kind, e.command) || r.SetSetting(e.command, b) != S_OK) return kHintNone;
      return Hint(r, kHintModified);
    case kEvTrackingManual:
      if (e.command < 74 || e.command > 77) return kHintNone;
      return applyTrackingValue(r, e.command, b);
    case kEvPowerOn: case kEvPowerOff: r.state = b ? 2 : 0; return Hint(r, kHintReread);
    case kEvTestPattern:
      if (e.command < 4 || e.command > 14) return kHintNone;
      r.pattern = e.command;
      return Hint(r, kHintModified);
    case kEvBusy: r.state = 3; return Hint(r, kHintReread);
    case kEvInit: r.state = 1; return Hint(r, kHintReread);
    case kEvUnknown: r.state = 4; return Hint(r, kHintReread);
    case kEvSerialNumber: return refreshSerialNumber(doc, control, e.group, index);
    case kEvAutoPower: SetFlag(r, kFlagAutoPower, b); return Hint(r, kHintReread);
    case kEvGlobalOffset:
      SetFlag(r, kFlagGlobalOffset, b);
      r.sourceMask = WORD(r.sourceMask & ~kStatusGlobalOffsetRead);
      return Hint(r, kHintReread);
    case kEvVideoWindowSize:
      if (b > 10) return kHintNone;
      r.extByte = b;
      return Hint(r, kHintReread);
    case kEvCustomPattern:
      if (DWORD(e.command) > 0x00FFFFFF) return kHintNone;
      r.extColor = DWORD(e.command);
      r.pattern = panelops::kCustomTestPattern;
      return Hint(r, kHintReread);
    case kEvTx: SetFlag(r, kFlagTx, b); return Hint(r, kHintReread);
    case kEvApl: SetFlag(r, kFlagApl, b); return Hint(r, kHintReread);
    case kEvStudioMode: SetFlag(r, kFlagStudioMode, b); return Hint(r, kHintReread);
    default: return kHintNone;  // always power, position move and unknown kinds
  }
}

}  // namespace

void ApplyServiceEvent(CClientDoc& doc, IPanelControl* control, IServiceEventHost& host, ServiceEventPtr record) {
  if (!record) return;
  const ServiceEventRecord& e = *record;
  doc.SetStatusText(IDS_RECEIVING_DATA);
  LONG mask = kHintNone;
  PanelUpdateHint hint;
  switch (e.kind) {
    case kEvLoadConfiguration:
      mask = reloadModelFromService(doc, control);
      break;
    case kEvSaveConfiguration: case kEvNone22:
      break;
    case kEvOpenPortFail: {
      // The service could not open a port of this configuration: the
      // operator is told, then the configuration is closed on the service,
      // so that it holds none of its ports any longer.  The closing runs
      // after this handler: it releases the sink that delivered this record.
      CString text;
      text.Format(ConsoleString(IDS_CANNOT_OPEN_PORT).GetString(), e.text.GetString());
      doc.ui().ShowError(text);
      if (doc.IsConnected()) host.CloseAttachedConfiguration();
      break;
    }
    case kEvCloseConfiguration: {
      // Another console closed the configuration: the operator is told
      // first, then the console lets go of it and offers the list again.
      // Both commands run after this handler: the disconnect releases the
      // sink that delivered this record.
      CString text;
      text.Format(ConsoleString(IDS_CONFIGURATION_CLOSED).GetString(), CString(doc.m_panels.name.view()).GetString());
      doc.ui().ShowError(text);
      host.PostCommand(ID_DISCONNECT);
      host.PostCommand(ID_CONNECT_LAST);
      break;
    }
    default: {
      if (e.kind < 0 || e.kind >= kEvKindCount || !ValidAddress(e.group, e.index)) break;
      // The panels the event names: every panel of the group for index 254,
      // in row order.
      std::vector<LONG> ids;
      _ClientPanelsInfo& m = doc.m_panels;
      if (e.index == 254) {
        for (DWORD r = 0; r < m.GetRows(); ++r)
          for (DWORD c = 0; c < m.GetCols(); ++c) {
            const _OnePanelInfo3* p = m.GetPanel(r, c);
            if (p && p->group == e.group) ids.push_back(p->index);
          }
      } else {
        ids.push_back(e.index);
      }
      // Only the records of these panels change, each in its place, so the
      // views are told which cells to redraw.
      for (LONG id : ids) {
        // The panel's place, as the model's index keeps it (position: column
        // in the high word, row in the low); a panel it lacks has no record.
        const auto at = m.index.find((DWORD(id) << 16) | DWORD(e.group));
        if (at == m.index.end()) continue;
        const _PanelSelectionInfo place{LOWORD(at->second), HIWORD(at->second)};
        const LONG changed = ApplyToPanel(doc, control, e, id);  // may rebuild the index
        if (changed & 4) hint.positions.push_back(place);
        mask |= changed;
      }
      if (mask & 4) {
        doc.ui().UpdateAllViews(hint);
        mask &= ~4;
      }
    }
  }
  if (mask & 4) doc.ui().UpdateAllViews();
  if (mask & 2) doc.SetModifiedFlag();
  if (mask & 1) host.RefreshAdjustmentPages();
  doc.SetStatusText(IDS_OPERATION_COMPLETED);
  // The record (and its text) is freed here, whatever happened.
}
