#pragma once
// The wall model: a grid of panel records with the configuration's name and
// description, an index that finds a panel by its address (group and index),
// and the list of selected cells.  One class template over the record type of
// each panel generation; the generations differ only in how they read their
// XML text.
//
// The model has no lock: callers that share one between threads serialise
// their access.
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/bstr.h"
#include "platform/winerror.h"
#include "platform/wintypes.h"
#include "wallmodel/panel_info.h"
#include "vcore/vlmatrix.h"
#include "wallmodel/wall_xml.h"

struct _PanelSelectionInfo {
  DWORD row = 0;
  DWORD col = 0;
};

template <class R>
class _PanelsInfo {
 public:
  using Record = R;

  CComBSTR description{u"..."};
  CComBSTR name{u"Unnamed"};
  VLMatrix<R> panels;
  // (panel index << 16) | group  ->  (col << 16) | row
  std::map<DWORD, DWORD> index;
  VLVector<_PanelSelectionInfo> selection;

  _PanelsInfo() = default;
  _PanelsInfo(const _PanelsInfo&) = default;
  _PanelsInfo& operator=(const _PanelsInfo&) = default;
  // A move hands over the records (a large wall's are tens of MiB); the
  // source is left with this model's former contents, or empty.
  _PanelsInfo(_PanelsInfo&& o) : _PanelsInfo() { Swap(o); }
  _PanelsInfo& operator=(_PanelsInfo&& o) noexcept {
    Swap(o);
    return *this;
  }
  virtual ~_PanelsInfo() = default;

  void Swap(_PanelsInfo& o) noexcept {
    using std::swap;
    swap(description, o.description);
    swap(name, o.name);
    swap(panels, o.panels);
    swap(index, o.index);
    swap(selection, o.selection);
  }

  // Slot 0: empties the grid and reads the text; the generations override it.
  virtual HRESULT LoadXml(std::u16string_view xml) {
    Clear();
    return E_NOTIMPL;
  }

  // Slot 1: the panel element of the cell.  E_INVALIDARG (and a null string)
  // for a cell outside the grid.
  virtual HRESULT WritePanelXml(BSTR* out, DWORD row, DWORD col) const {
    const R* r = panels.At(row, col);
    if (!r) {
      wallmodel::AssignBstr(out, std::u16string_view());
      return out ? E_INVALIDARG : E_POINTER;
    }
    std::u16string text;
    wallmodel::AppendPanelXml(text, *r);
    return wallmodel::AssignBstr(out, text);
  }

  // Slot 2: the whole configuration text.
  // The text is made in one small piece, reused, that moves into a text on
  // huge pages whenever it is full; the string is made from that text.  A
  // large wall is so held about twice, never in a growing buffer, and its
  // fresh memory faults in 2 MiB at a time.
  virtual HRESULT WriteMapXml(BSTR* out) const {
    if (!out) return E_POINTER;
    wallmodel::HugeText text;
    bool whole = true;
    std::u16string piece;
    piece.reserve(kFlushBytes / sizeof(char16_t) + 16384);
    AppendMapXml(piece, [&](std::u16string& full) {
      if (full.size() < kFlushBytes / sizeof(char16_t)) return;
      whole = whole && text.Append(full);
      full.clear();
    });
    whole = whole && text.Append(piece);
    if (!whole) {
      wallmodel::AssignBstr(out, std::u16string_view());
      return E_OUTOFMEMORY;
    }
    return wallmodel::AssignBstr(out, text);
  }

  // Slot 3: the record of a cell; null outside the grid.
  virtual R* GetPanel(DWORD row, DWORD col) { return panels.At(row, col); }

  // Slot 4: the record of a panel address; null when the index does not hold
  // it (or holds a cell the grid no longer has).  A record keeps its panel
  // index in 8 bits, so a larger one finds nothing rather than wrapping onto
  // another panel's key.
  virtual R* FindPanel(WORD group, LONG panelIndex) {
    if (panelIndex < 0 || panelIndex > 0xFF) return nullptr;
    auto it = index.find((DWORD(panelIndex) << 16) | group);
    if (it == index.end()) return nullptr;
    return GetPanel(LOWORD(it->second), HIWORD(it->second));
  }

  // Slot 5: grid 0 x 0 and an empty index; name, description and selection stay.
  virtual void Clear() {
    panels.Resize(0, 0, R());
    index.clear();
  }

  // Slot 6.  The grid is at most 256 x 256 (records keep row and column in 8
  // bits): a larger size gives E_INVALIDARG and changes nothing.
  virtual HRESULT Resize(DWORD rows, DWORD cols) {
    if (rows > wallmodel::kMaxGridSide || cols > wallmodel::kMaxGridSide) return E_INVALIDARG;
    panels.Resize(rows, cols, R());
    RebuildIndex();
    return S_OK;
  }

  // Slots 7 to 12.  Insert and delete do nothing (S_FALSE) for a position at
  // or beyond the grid; adding or inserting beyond 256 gives E_INVALIDARG.
  virtual HRESULT AddRow() { return Resize(panels.GetRows() + 1, panels.GetCols()); }
  virtual HRESULT InsertRow(DWORD at) {
    if (at >= panels.GetRows()) return S_FALSE;
    if (panels.GetRows() >= wallmodel::kMaxGridSide) return E_INVALIDARG;
    panels.InsertRow(at, R());
    RebuildIndex();
    return S_OK;
  }
  virtual HRESULT DeleteRow(DWORD at) {
    if (at >= panels.GetRows()) return S_FALSE;
    panels.DeleteRow(at);
    RebuildIndex();
    return S_OK;
  }
  virtual HRESULT AddColumn() { return Resize(panels.GetRows(), panels.GetCols() + 1); }
  virtual HRESULT InsertColumn(DWORD at) {
    if (at >= panels.GetCols()) return S_FALSE;
    if (panels.GetCols() >= wallmodel::kMaxGridSide) return E_INVALIDARG;
    panels.InsertColumn(at, R());
    RebuildIndex();
    return S_OK;
  }
  virtual HRESULT DeleteColumn(DWORD at) {
    if (at >= panels.GetCols()) return S_FALSE;
    panels.DeleteColumn(at);
    RebuildIndex();
    return S_OK;
  }

  // Slots 13 to 15.  The list holds at most one entry per cell of the
  // largest grid; a longer count gives E_INVALIDARG.
  virtual DWORD GetSelectionCount() const { return static_cast<DWORD>(selection.size()); }
  virtual HRESULT SetSelectionCount(DWORD n) {
    if (n > wallmodel::kMaxGridSide * wallmodel::kMaxGridSide) return E_INVALIDARG;
    selection.resize(n);
    return S_OK;
  }
  virtual _PanelSelectionInfo* GetSelectionItem(DWORD i) { return i < selection.size() ? &selection[i] : nullptr; }

  // Slot 16: the selected cells, row by row.
  virtual void CollectSelection() {
    selection.clear();
    for (DWORD r = 0; r < panels.GetRows(); ++r)
      for (DWORD c = 0; c < panels.GetCols(); ++c)
        if (panels.At(r, c)->flags & wallmodel::kFlagSelected) selection.push_back({r, c});
  }

  // Slot 17: marks exactly the listed cells selected; entries outside the
  // grid are skipped.
  virtual void ApplySelection() {
    ClearSelectedFlags();
    for (const _PanelSelectionInfo& s : selection)
      if (R* r = panels.At(s.row, s.col)) r->flags |= wallmodel::kFlagSelected;
  }

  // Slot 18.
  virtual void ClearSelection() {
    selection.clear();
    ClearSelectedFlags();
  }

  // Reads a configuration file: its declared encoding is honoured, and a file
  // that claims UTF-8 but is not valid UTF-8 is read in the ANSI code page.
  // Empties the grid first, like LoadXml, and gives the same results; a file
  // that cannot be opened gives its Win32 error as an HRESULT.  The
  // generations override it.
  virtual HRESULT LoadXmlFile(const std::string& path) {
    Clear();
    return E_NOTIMPL;
  }

  // Writes the configuration text to a file in UTF-8, as its declaration
  // says, in one pass.  The file is replaced only when the whole text was
  // written.
  HRESULT SaveXmlFile(const std::string& path) const {
    return wallmodel::WriteUtf8File(path, [this](std::string& out, const wallmodel::Utf8Flush& flush) {
      AppendMapXml(out, [&](std::string& full) {
        if (full.size() >= kFlushBytes) flush(full);
      });
    });
  }

  DWORD GetRows() const { return panels.GetRows(); }
  DWORD GetCols() const { return panels.GetCols(); }
  const R* GetPanel(DWORD row, DWORD col) const { return panels.At(row, col); }

  // The group numbering of the whole service: one group per distinct port,
  // numbered by the port's first appearance row by row.  The writer writes
  // its group elements in this order, the reader numbers the records by it
  // and the monitor opens one port per group in it.
  struct GroupNumbering {
    std::vector<std::u16string_view> ports;  // by group number
    std::vector<std::size_t> ofRecord;       // the group of each record, row by row
  };
  GroupNumbering NumberGroups() const {
    GroupNumbering n;
    n.ofRecord.reserve(panels.size());
    std::unordered_map<std::u16string_view, std::size_t> groupOf;
    for (const R& r : panels.items()) {
      auto [it, added] = groupOf.emplace(r.port.str(), n.ports.size());
      if (added) n.ports.push_back(it->first);
      n.ofRecord.push_back(it->second);
    }
    return n;
  }

  // The configuration text, appended to `out`.
  void AppendMapXml(std::u16string& out) const {
    out.reserve(out.size() + 256 + panels.size() * 4800);
    AppendMapXml(out, [](std::u16string&) {});
  }

  // The same into UTF-16 or UTF-8 text; `drain(out)` after each panel may
  // take away what `out` holds.
  template <class Out, class Drain>
  void AppendMapXml(Out& out, Drain&& drain) const {
    wallmodel::AppendMapStart(out, panels.GetRows(), panels.GetCols(), name.view(), description.view());
    const GroupNumbering numbering = NumberGroups();
    std::vector<std::vector<const R*>> members(numbering.ports.size());
    std::size_t k = 0;
    for (const R& r : panels.items()) members[numbering.ofRecord[k++]].push_back(&r);
    for (std::size_t g = 0; g < members.size(); ++g) {
      wallmodel::AppendGroupStart(out, numbering.ports[g]);
      for (const R* r : members[g]) {
        out += '\n';
        wallmodel::AppendPanelXml(out, *r);
        drain(out);
      }
      wallmodel::AppendGroupEnd(out);
    }
    wallmodel::AppendMapEnd(out);
  }

 protected:
  // A file is written in pieces of about this size.
  static constexpr std::size_t kFlushBytes = 1 << 20;

  // Rewrites every record's row and col to its cell and maps every record's
  // address to its cell; a later cell with the same address wins.
  void RebuildIndex() {
    index.clear();
    for (DWORD r = 0; r < panels.GetRows(); ++r)
      for (DWORD c = 0; c < panels.GetCols(); ++c) {
        R* p = panels.At(r, c);
        p->row = static_cast<BYTE>(r);
        p->col = static_cast<BYTE>(c);
        index[(DWORD(p->index) << 16) | p->group] = (c << 16) | r;
      }
  }

  void ClearSelectedFlags() {
    for (R& r : panels.items()) r.flags &= ~wallmodel::kFlagSelected;
  }
};

namespace wallmodel {

// The grid a reader starts from: rows x cols default records (the index is
// not rebuilt).  Cells that no panel element fills keep a default record; it
// is given its own cell so that writing the map names it there, not at
// (0, 0) over the panel that lives there.
template <class R>
void ResizeForReading(_PanelsInfo<R>& model, DWORD rows, DWORD cols) {
  model.panels.Resize(rows, cols, R());
  for (DWORD r = 0; r < rows; ++r)
    for (DWORD c = 0; c < cols; ++c) {
      R* cell = model.panels.At(r, c);
      cell->row = static_cast<BYTE>(r);
      cell->col = static_cast<BYTE>(c);
    }
}

// The group of a record that is no panel of the configuration: a cell that no
// panel element filled.  Readers mark each record they store with another
// value until the groups are numbered.
constexpr BYTE kNoGroup = 255;
constexpr BYTE kStoredGroup = 0;

// An enabled panel as a reader stored it: its port, address and cell.
struct StoredPanel {
  CString port;
  BYTE index;
  DWORD cell;  // (col << 16) | row
};

// The end of every read: gives each record the number of its port's group
// and indexes the enabled panels read under it.  The numbers follow the
// ports' first appearance row by row, as the writer orders its group
// elements and the monitor its ports, so that nothing else in the text (a
// comment, an unknown element, a port named by two group elements) can shift
// them.  A panel whose cell a later one took over under another port has no
// group and is not indexed.
template <class R>
void NumberGroupsAfterReading(_PanelsInfo<R>& model, const std::vector<StoredPanel>& stored) {
  const auto numbering = model.NumberGroups();
  std::unordered_map<std::u16string_view, BYTE> numberOf;
  for (std::size_t g = 0; g < numbering.ports.size(); ++g)
    numberOf.emplace(numbering.ports[g], static_cast<BYTE>(g));
  std::size_t k = 0;
  for (R& r : model.panels.items()) {
    const std::size_t group = numbering.ofRecord[k++];
    if (r.group != kNoGroup) r.group = static_cast<BYTE>(group);  // a cell no panel element filled stays on none
  }
  for (const StoredPanel& p : stored) {
    auto it = numberOf.find(p.port.str());
    if (it != numberOf.end()) model.index[(DWORD(p.index) << 16) | it->second] = p.cell;
  }
}

}  // namespace wallmodel

// The models of the three panel generations: the template plus their reader.
class _PanelsInfo1 : public _PanelsInfo<_OnePanelInfo1> {
 public:
  HRESULT LoadXml(std::u16string_view xml) override;
  HRESULT LoadXmlFile(const std::string& path) override;
};

class _PanelsInfo2 : public _PanelsInfo<_OnePanelInfo2> {
 public:
  HRESULT LoadXml(std::u16string_view xml) override;
  HRESULT LoadXmlFile(const std::string& path) override;
};

class _PanelsInfo3 : public _PanelsInfo<_OnePanelInfo3> {
 public:
  HRESULT LoadXml(std::u16string_view xml) override;
  HRESULT LoadXmlFile(const std::string& path) override;
};
