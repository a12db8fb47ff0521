// The panel and wall dialogs' logic, and the panel properties' round trip
// with the service.
#include "wallpages/panel_dialogs.h"

#include <algorithm>

#include "platform/text.h"
#include "wallconsole/doc_commands.h"
#include "wallconsole/panel_operations.h"
#include "wallmodel/firmware_version.h"

namespace {

// A VARIANT out-argument that is cleared on every path.
struct OutVariant {
  VARIANT v;
  // Starts as VT_EMPTY, so the destructor's VariantClear is valid even when the service call never
  // fills the value.
  OutVariant() { VariantInit(&v); }
  ~OutVariant() { VariantClear(&v); }
};

// The serial number's text: its bytes up to the first zero, in the 8-bit
// code page.
CString SerialText(const std::vector<BYTE>& sn) {
  // At most kSerialNumberLength bytes are looked at. A number that uses them all has no zero; find
  // then returns the end of that range, and the whole of it is taken.
  const size_t n = std::min<size_t>(sn.size(), kSerialNumberLength);
  const auto end = std::find(sn.begin(), sn.begin() + ptrdiff_t(n), BYTE(0));
  return CString(platform::ansi_to_utf16(std::string(sn.begin(), end)));
}

// The serial number's bytes for the service: the text's 8-bit characters,
// filled up with zeros to the ten bytes a serial number has.
HRESULT SerialVariant(const CString& text, VARIANT& v) {
  std::string bytes = platform::utf16_to_ansi(text.str());
  // Short text grows with zeros, and the max keeps text that is already longer whole: "AB12"
  // becomes four characters and six zeros.
  bytes.resize(std::max<size_t>(bytes.size(), kSerialNumberLength), '\0');
  SAFEARRAY* sa = SafeArrayCreateVector(VT_UI1, 0, ULONG(bytes.size()));
  if (!sa) return E_OUTOFMEMORY;
  void* data = nullptr;
  // The array is not yet in v here, so it has to be destroyed by hand; v stays as the caller
  // initialised it.
  if (FAILED(SafeArrayAccessData(sa, &data))) {
    SafeArrayDestroy(sa);
    return E_OUTOFMEMORY;
  }
  std::copy(bytes.begin(), bytes.end(), static_cast<char*>(data));
  SafeArrayUnaccessData(sa);
  // From here on v owns the array, and the caller's VariantClear frees it.
  v.vt = VT_ARRAY | VT_UI1;
  v.parray = sa;
  return S_OK;
}

}  // namespace

// ---- panel properties ----

CString VersionLabel() { return CString(u"Version:"); }
CString DateLabel() { return CString(u"Date:"); }

// Writes version and date only when the bytes can be read as a firmware version; otherwise both
// keep what they held. OpenPanelProperties relies on that and ignores the result.
bool FormatFirmware(const std::vector<BYTE>& fw, CString& version, CString& date) {
  wallmodel::FirmwareVersion v;
  if (!wallmodel::ReadFirmwareVersion(fw, v)) return false;
  version = wallmodel::FirmwareVersionText(v);
  date = wallmodel::FirmwareDateText(v);
  return true;
}

// False means that there is no document or no selected panel, so nothing to show. Service calls
// that fail still give true, with their fields left as they were.
bool OpenPanelProperties(IPagesHost& host, CPanelPropertiesDlg& dlg) {
  CClientDoc* doc = host.ActiveDocument();
  if (!doc) return false;
  _ClientPanelsInfo& m = doc->m_panels;
  const DWORD n = m.GetSelectionCount();
  const _OnePanelInfo3* first = m.SelectedRecord(0);
  if (n == 0 || !first) return false;
  dlg.port = first->port;
  dlg.severalSelected = n > 1;
  dlg.attached = doc->IsConnected();
  // With several panels selected the identifier stays untouched; port comes from the first of
  // them.
  if (n == 1) dlg.identifier = first->index;
  const std::shared_ptr<IPanelControl> c = host.Control();
  // Firmware and serial number belong to one panel, so the service is asked only for a single
  // selection on a connected document.
  if (!dlg.attached || !c || n != 1) return true;
  const LONG group = first->group, index = first->index;
  {
    OutVariant fw;
    const HRESULT hr = c->getFirmWareVersion(group, index, &fw.v);
    std::vector<BYTE> bytes;
    // CheckServiceResult gets to see each result, good or bad. Only an exact S_OK is taken as
    // carrying data, so S_FALSE leaves the labels alone.
    if (c->CheckServiceResult(hr) && hr == S_OK && BytesOfVariant(fw.v, bytes))
      FormatFirmware(bytes, dlg.version, dlg.date);
  }
  {
    // Asked for even when the firmware call failed, as the two fields are filled independently.
    OutVariant sn;
    const HRESULT hr = c->getSerialNumber(group, index, &sn.v);
    std::vector<BYTE> bytes;
    if (c->CheckServiceResult(hr) && hr == S_OK && BytesOfVariant(sn.v, bytes)) dlg.serialNumber = SerialText(bytes);
  }
  return true;
}

// Without a connection the port and identifier go into the document; with one, only a changed
// serial number is sent to the service. Returns S_FALSE without a document, and S_OK when there
// was nothing to send.
HRESULT AcceptPanelProperties(IPagesHost& host, const CPanelPropertiesDlg& dlg, const CString& serialBefore) {
  CClientDoc* doc = host.ActiveDocument();
  if (!doc) return S_FALSE;
  _ClientPanelsInfo& m = doc->m_panels;
  if (!doc->IsConnected()) {
    SetPanelProperties(*doc, dlg.port, BYTE(dlg.identifier));
    host.UpdateAllViews();
    return S_OK;
  }
  HRESULT hr = S_OK;
  const _OnePanelInfo3* r = m.SelectedRecord(0);
  const std::shared_ptr<IPanelControl> c = host.Control();
  // serialBefore is the text the dialog opened with: closing it with OK and no edit makes no
  // service call.
  if (m.GetSelectionCount() == 1 && r && c && dlg.serialNumber != serialBefore) {
    VARIANT v;
    VariantInit(&v);
    hr = SerialVariant(dlg.serialNumber, v);
    if (SUCCEEDED(hr)) hr = c->setSerialNumber(r->group, r->index, v);
    // Valid on both paths: after a failed SerialVariant v is still empty, otherwise this frees the
    // array.
    VariantClear(&v);
    // A false from CheckServiceResult means that it has dealt with the failure itself, so
    // reporting here would show it twice.
    if (c->CheckServiceResult(hr) && FAILED(hr)) host.ReportHResult(hr);
  }
  // Also reached when the serial number was refused or not sent at all.
  doc->SetModifiedFlag();
  host.UpdateAllViews();
  return hr;
}

// ---- multiscale groups ----

CString NoGroupText() { return CString(u"No group"); }

void CPanelMultiscaleDlg::Add(const CString& text) {
  // The combo box keeps its entries sorted, ignoring case.
  const auto before = [](const CString& a, const CString& b) { return a.CompareNoCase(b) < 0; };
  // The order is that of text, not of numbers: "10" comes before "2". upper_bound puts an equal
  // entry after those already there.
  entries.insert(std::upper_bound(entries.begin(), entries.end(), text, before), text);
}

void CPanelMultiscaleDlg::Init() {
  entries.clear();
  selected = -1;
  CClientDoc* doc = host_.ActiveDocument();
  if (!doc) return;
  for (BYTE g : panelops::listMultiscaleGroups(doc->m_panels)) {
    // Group 0 means ungrouped panels, which the "No group" entry below stands for.
    if (g == 0) continue;
    CString s;
    s.Format(u"%d", int(g));
    Add(s);
  }
  Add(NoGroupText());
  // Digits sort before letters, so this is the first numbered group if there is one, and "No
  // group" otherwise.
  selected = 0;
}

bool CPanelMultiscaleDlg::UngroupEnabled() const {
  return selected >= 0 && selected < int(entries.size()) && entries[size_t(selected)] != NoGroupText();
}

void CPanelMultiscaleDlg::Highlight() {
  CClientDoc* doc = host_.ActiveDocument();
  if (!doc || selected < 0 || selected >= int(entries.size())) return;
  // "12" gives group 12; "No group" has no leading digits and gives 0, which selects the ungrouped
  // panels.
  panelops::selectMultiscaleGroup(doc->m_panels, BYTE(LeadingInteger(entries[size_t(selected)])));
  host_.UpdateAllViews();
}

void CPanelMultiscaleDlg::Ungroup() {
  // UngroupEnabled also checks the range of selected, which the erase below depends on.
  if (!host_.ActiveDocument() || !UngroupEnabled()) return;
  RunDocOperation(host_,
                  [](CClientDoc& doc, IPanelControl* c) { return panelops::cancelMultiscaleSelected(doc, c); });
  host_.UpdateAllViews();
  // The list is not rebuilt from the document; just the chosen entry goes, and the selection
  // returns to the top.
  entries.erase(entries.begin() + selected);
  selected = entries.empty() ? -1 : 0;
}

// ---- multiscale group source ----

const std::array<SourceRadio, 6>& SourceRadios() {
  // The codes do not follow the order of the ids, so a source has to be looked up here and cannot
  // be computed from its button.
  static const std::array<SourceRadio, 6> radios = {{{1101, u"DVI", 24},
                                                     {1102, u"DVD", 27},
                                                     {1103, u"PC", 25},
                                                     {1104, u"S-VIDEO", 28},
                                                     {1105, u"DTV-YUV", 26},
                                                     {1106, u"VIDEO", 29}}};
  return radios;
}

// Gives an index into SourceRadios, not a control id: source 25 gives 2, the "PC" button. A source
// outside the table gives -1, no button checked.
int CMultiscaleGroupDlg::Checked() const {
  for (size_t i = 0; i < SourceRadios().size(); ++i)
    if (SourceRadios()[i].code == source) return int(i);
  return -1;
}
