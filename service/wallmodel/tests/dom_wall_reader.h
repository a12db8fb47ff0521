#pragma once
// The reference for the wall readers' tests: the former reader, which walks
// the whole document tree of the text.  The stream reader must give the same
// model and the same result for every text.
#include <optional>
#include <vector>

#include "platform/xml.h"
#include "wallmodel/panels_info.h"

namespace wmtest::dom {

using namespace wallmodel;

using platform::xml::Node;
using platform::xml::NodePtr;

// Result of a missing required attribute or a `data` element without a source.
constexpr HRESULT kMissingAttribute = S_FALSE;

template <class R>
class WallXmlReader {
 public:
  WallXmlReader(_PanelsInfo<R>& model, const ReaderRules& rules) : model_(model), rules_(rules) {}

  HRESULT Read(const platform::xml::Document& doc) {
    bool anyGroup = false;
    for (const NodePtr& top : doc.childNodes()) {
      if (top->nodeName() != u"map") continue;
      HRESULT hr = ReadMap(*top);
      if (hr != S_OK) return hr;
      const auto& children = top->childNodes();
      for (std::size_t p = 0; p < children.size(); ++p) {
        if (children[p]->nodeName() != u"group") continue;
        anyGroup = true;
        hr = ReadGroup(*children[p]);
        if (hr != S_OK) return hr;
      }
    }
    return anyGroup ? S_OK : rules_.resultNoGroups;
  }
  // Numbers the groups and indexes the enabled panels read.
  void NumberGroups() { NumberGroupsAfterReading(model_, stored_); }

 private:
  // A numeric attribute cut to the width of T; false when absent.
  template <class T>
  static bool Number(const Node& n, std::u16string_view name, T& out) {
    std::optional<std::u16string> v = n.getAttribute(name);
    if (!v) return false;
    out = static_cast<T>(ParseXmlNumber(*v));
    return true;
  }

  bool Code(const Node& n, std::u16string_view name, LONG& out) const {
    std::optional<std::u16string> v = n.getAttribute(name);
    if (!v) return false;
    out = ValueNameToCode(*v, rules_);
    return true;
  }

  HRESULT ReadMap(const Node& map) {
    DWORD rows = 0, cols = 0;
    if (!Number(map, u"cols", cols) || !Number(map, u"rows", rows)) return kMissingAttribute;
    // Checked before anything is allocated: a record keeps row and col in 8 bits.
    if (rows > kMaxGridSide || cols > kMaxGridSide) return E_INVALIDARG;
    ResizeForReading(model_, rows, cols);
    std::optional<std::u16string> description = map.getAttribute(u"description");
    std::optional<std::u16string> name = map.getAttribute(u"name");
    model_.description = CComBSTR(std::u16string_view(description ? *description : u"..."));
    model_.name = CComBSTR(std::u16string_view(name ? *name : u"..."));
    return S_OK;
  }

  HRESULT ReadGroup(const Node& group) {
    std::optional<std::u16string> port = group.getAttribute(u"port");
    if (!port) return kMissingAttribute;
    for (const NodePtr& child : group.childNodes()) {
      if (child->nodeName() != u"panel") continue;
      R record;
      record.port = CString(*port);
      LONG row = 0, col = 0;
      HRESULT hr = ReadPanel(*child, record, row, col);
      if (hr != S_OK) return hr;
      // A panel outside the declared grid is refused rather than stored in
      // another cell: the position is checked before it is cut to 8 bits.
      if (row < 0 || col < 0 || DWORD(row) >= model_.panels.GetRows() || DWORD(col) >= model_.panels.GetCols())
        return E_INVALIDARG;
      record.row = static_cast<BYTE>(row);
      record.col = static_cast<BYTE>(col);
      R* cell = model_.panels.At(record.row, record.col);
      *cell = record;
      if (record.flags & kFlagEnabled) stored_.push_back({record.port, record.index, (DWORD(record.col) << 16) | record.row});
    }
    return S_OK;
  }

  // Reads the panel element into `r`, its position into `row` and `col`.
  HRESULT ReadPanel(const Node& panel, R& r, LONG& row, LONG& col) {
    if (!Number(panel, u"id", r.index) || !Number(panel, u"col", col) || !Number(panel, u"row", row))
      return kMissingAttribute;
    LONG code = 0;
    r.source = Code(panel, u"source", code) ? static_cast<WORD>(code) : 24;
    r.mode = Code(panel, u"mode", code) ? code : 15;
    r.pattern = Code(panel, u"pattern", code) ? code : 8;
    if (!Number(panel, u"multiscale_group", r.multiscaleGroup)) r.multiscaleGroup = 0;
    if (!Number(panel, u"multiscale_index", r.multiscaleIndex)) r.multiscaleIndex = 1;
    if (!Number(panel, u"multiscale_cols", r.multiscaleCols) || !Number(panel, u"multiscale_rows", r.multiscaleRows))
      r.multiscaleCols = r.multiscaleRows = 1;
    Number(panel, u"config_flag", r.flags);

    for (const NodePtr& child : panel.childNodes()) {
      HRESULT hr = S_OK;
      if (child->nodeName() == u"trackingdata") {
        hr = ReadTracking(*child, r);
      } else if (child->nodeName() == u"totaldata") {
        for (const NodePtr& data : child->childNodes()) {
          if (data->nodeName() != u"data") continue;
          hr = ReadData(*data, r);
          if (hr != S_OK) break;
        }
      }
      if (hr != S_OK) return hr;
    }
    return S_OK;
  }

  static HRESULT ReadTracking(const Node& n, R& r) {
    for (int i = 0; i < kTrackingBytes; ++i)
      if (!Number(n, kTrackingAttributes[i], r.tracking[i])) return kMissingAttribute;
    return S_OK;
  }

  HRESULT ReadData(const Node& n, R& r) const {
    LONG source = 0;
    BYTE* block = Code(n, u"source", source) ? r.SourceBlock(source) : nullptr;
    if (!block) return kMissingAttribute;
    for (int i = 0; i < kPictureBytes; ++i)
      if (!Number(n, kPictureAttributes[i], block[i])) return kMissingAttribute;
    return S_OK;
  }

  _PanelsInfo<R>& model_;
  const ReaderRules& rules_;
  std::vector<StoredPanel> stored_;
};

// Reads the document and numbers the groups of what it read.
template <class R>
HRESULT ReadDocument(_PanelsInfo<R>& model, const platform::xml::Document& doc, const ReaderRules& rules) {
  WallXmlReader<R> reader(model, rules);
  const HRESULT hr = reader.Read(doc);
  reader.NumberGroups();
  return hr;
}

template <class R>
HRESULT ReadText(_PanelsInfo<R>& model, std::u16string_view xml, const ReaderRules& rules) {
  model.Clear();
  platform::xml::Document doc;
  HRESULT hr = doc.loadXML(xml);
  if (hr != S_OK) return hr;
  return ReadDocument(model, doc, rules);
}

// A file that cannot be opened gives its Win32 error (file not found, access
// denied), so that callers can tell it from text that is not well-formed
// (S_FALSE, as for text).
template <class R>
HRESULT ReadFile(_PanelsInfo<R>& model, const std::string& path, const ReaderRules& rules) {
  model.Clear();
  platform::xml::Document doc;
  HRESULT hr = doc.load(path);
  if (hr != S_OK) {
    HRESULT code = doc.parseError().errorCode;
    return FAILED(code) && HRESULT_FACILITY(code) == FACILITY_WIN32 ? code : hr;
  }
  return ReadDocument(model, doc, rules);
}

}  // namespace wmtest::dom
