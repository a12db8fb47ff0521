// The readers of the wall configuration text, one set of rules per panel
// generation (see ReaderRules).  The text is read as a stream: each panel
// record is filled while its element is read and stored when it ends, so a
// wall of any size loads without a tree of the whole text.
#include <array>
#include <utility>
#include <vector>

#include "platform/text.h"
#include "platform/xml.h"
#include "wallmodel/panels_info.h"

namespace wallmodel {

namespace {

using platform::xml::NodeType;
using platform::xml::StreamAttribute;

// Result of a missing required attribute or a `data` element without a source.
constexpr HRESULT kMissingAttribute = S_FALSE;

// The attributes of one node.  Processing instructions and entity references
// are nodes without attributes.  Lookups start after the last match, as the
// written text keeps them in the order they are read.
class Attributes {
 public:
  explicit Attributes(const std::vector<StreamAttribute>* list) : list_(list) {}

  const std::string_view* Find(std::string_view name) {
    if (!list_) return nullptr;
    const std::size_t n = list_->size();
    for (std::size_t k = 0, i = next_; k < n; ++k, ++i) {
      if (i >= n) i = 0;
      if ((*list_)[i].name == name) {
        next_ = i + 1;
        return &(*list_)[i].value;
      }
    }
    return nullptr;
  }

  // A numeric attribute cut to the width of T; false when absent.
  template <class T>
  bool Number(std::string_view name, T& out) {
    const std::string_view* v = Find(name);
    if (!v) return false;
    out = static_cast<T>(ParseXmlNumber(*v));
    return true;
  }

 private:
  const std::vector<StreamAttribute>* list_;
  std::size_t next_ = 0;
};

std::u16string Wide(std::string_view utf8) { return platform::utf8_to_utf16(utf8); }

// The attribute names of the picture and tracking bytes, as the text holds them.
template <std::size_t N>
std::array<std::string, N> Narrow(const char16_t* const (&names)[N]) {
  std::array<std::string, N> out;
  for (std::size_t i = 0; i < N; ++i) out[i] = platform::utf16_to_utf8(names[i]);
  return out;
}
const std::array<std::string, kPictureBytes> kPictureAttributeNames = Narrow(kPictureAttributes);
const std::array<std::string, kTrackingBytes> kTrackingAttributeNames = Narrow(kTrackingAttributes);

template <class R>
class WallXmlReader final : public platform::xml::StreamHandler {
 public:
  WallXmlReader(_PanelsInfo<R>& model, const ReaderRules& rules) : model_(model), rules_(rules) {}

  // The result once the whole text was read and found well-formed.
  HRESULT Result() const {
    if (result_ != S_OK) return result_;
    return anyGroup_ ? S_OK : rules_.resultNoGroups;
  }

  // Numbers the groups and indexes the enabled panels read.
  void NumberGroups() { NumberGroupsAfterReading(model_, stored_); }

  bool startElement(std::string_view name, const std::vector<StreamAttribute>& attributes) override {
    Kind kind = Kind::Ignored;
    if (!Node(name, &attributes, kind)) return false;
    open_.push_back(kind);
    return true;
  }

  bool endElement() override {
    const Kind kind = open_.back();
    open_.pop_back();
    if (kind == Kind::Panel) return Stop(StorePanel());
    return true;
  }

  bool leaf(NodeType, std::string_view name, std::string_view) override {
    Kind kind;
    return Node(name, nullptr, kind);
  }

 private:
  // What an open element is to the reader.
  enum class Kind { Ignored, Map, Group, Panel, TotalData };

  bool Stop(HRESULT hr) {
    result_ = hr;
    return hr == S_OK;
  }

  // A node starts under the innermost open element: `kind` is what it is
  // while open (elements only).  False once the load has failed.
  bool Node(std::string_view name, const std::vector<StreamAttribute>* list, Kind& kind) {
    Attributes attributes(list);
    kind = Kind::Ignored;
    if (open_.empty()) {
      if (name != "map") return true;
      kind = Kind::Map;
      return Stop(ReadMap(attributes));
    }
    switch (open_.back()) {
      case Kind::Map: {
        if (name != "group") return true;
        kind = Kind::Group;
        anyGroup_ = true;
        const std::string_view* port = attributes.Find("port");
        if (!port) return Stop(kMissingAttribute);
        port_ = CString(Wide(*port));
        return true;
      }
      case Kind::Group:
        if (name != "panel") return true;
        kind = Kind::Panel;
        record_ = R();
        record_.port = port_;
        return Stop(ReadPanel(attributes));
      case Kind::Panel:
        if (name == "trackingdata") return Stop(ReadTracking(attributes));
        if (name == "totaldata") kind = Kind::TotalData;
        return true;
      case Kind::TotalData:
        if (name != "data") return true;
        return Stop(ReadData(attributes));
      case Kind::Ignored:
        return true;
    }
    return true;
  }

  LONG Code(std::string_view name) {
    for (const auto& [known, code] : codes_)
      if (known == name) return code;
    const LONG code = ValueNameToCode(Wide(name), rules_);
    if (codes_.size() < 64) codes_.emplace_back(std::string(name), code);
    return code;
  }

  bool Code(Attributes& a, std::string_view name, LONG& out) {
    const std::string_view* v = a.Find(name);
    if (!v) return false;
    out = Code(*v);
    return true;
  }

  HRESULT ReadMap(Attributes& map) {
    DWORD rows = 0, cols = 0;
    if (!map.Number("cols", cols) || !map.Number("rows", rows)) return kMissingAttribute;
    // Checked before anything is allocated: a record keeps row and col in 8 bits.
    if (rows > kMaxGridSide || cols > kMaxGridSide) return E_INVALIDARG;
    ResizeForReading(model_, rows, cols);
    const std::string_view* description = map.Find("description");
    const std::string_view* name = map.Find("name");
    model_.description = CComBSTR(std::u16string_view(description ? Wide(*description) : u"..."));
    model_.name = CComBSTR(std::u16string_view(name ? Wide(*name) : u"..."));
    return S_OK;
  }

  // The panel attributes into the record, its position into row_ and col_.
  HRESULT ReadPanel(Attributes& panel) {
    R& r = record_;
    if (!panel.Number("id", r.index) || !panel.Number("col", col_) || !panel.Number("row", row_))
      return kMissingAttribute;
    LONG code = 0;
    r.source = Code(panel, "source", code) ? static_cast<WORD>(code) : 24;
    r.mode = Code(panel, "mode", code) ? code : 15;
    r.pattern = Code(panel, "pattern", code) ? code : 8;
    if (!panel.Number("multiscale_group", r.multiscaleGroup)) r.multiscaleGroup = 0;
    if (!panel.Number("multiscale_index", r.multiscaleIndex)) r.multiscaleIndex = 1;
    if (!panel.Number("multiscale_cols", r.multiscaleCols) || !panel.Number("multiscale_rows", r.multiscaleRows))
      r.multiscaleCols = r.multiscaleRows = 1;
    panel.Number("config_flag", r.flags);
    return S_OK;
  }

  HRESULT ReadTracking(Attributes& a) {
    for (int i = 0; i < kTrackingBytes; ++i)
      if (!a.Number(kTrackingAttributeNames[i], record_.tracking[i])) return kMissingAttribute;
    return S_OK;
  }

  HRESULT ReadData(Attributes& a) {
    LONG source = 0;
    BYTE* block = Code(a, "source", source) ? record_.SourceBlock(source) : nullptr;
    if (!block) return kMissingAttribute;
    for (int i = 0; i < kPictureBytes; ++i)
      if (!a.Number(kPictureAttributeNames[i], block[i])) return kMissingAttribute;
    return S_OK;
  }

  // At the end of a panel element: the record goes to the cell it names.
  HRESULT StorePanel() {
    // A panel outside the declared grid is refused rather than stored in
    // another cell: the position is checked before it is cut to 8 bits.
    if (row_ < 0 || col_ < 0 || DWORD(row_) >= model_.panels.GetRows() || DWORD(col_) >= model_.panels.GetCols())
      return E_INVALIDARG;
    R& record = record_;
    record.row = static_cast<BYTE>(row_);
    record.col = static_cast<BYTE>(col_);
    *model_.panels.At(record.row, record.col) = record;
    if (record.flags & kFlagEnabled) stored_.push_back({record.port, record.index, (DWORD(record.col) << 16) | record.row});
    return S_OK;
  }

  _PanelsInfo<R>& model_;
  const ReaderRules& rules_;
  HRESULT result_ = S_OK;
  bool anyGroup_ = false;
  std::vector<Kind> open_;
  CString port_;
  std::vector<StoredPanel> stored_;  // indexed once the groups are numbered
  R record_;
  LONG row_ = 0, col_ = 0;
  // Value names met so far and their codes: a wall repeats a few names.
  std::vector<std::pair<std::string, LONG>> codes_;
};

// Text that is not well-formed leaves the model as a failed parse leaves it
// before anything is read: empty, with its former name and description.
template <class R, class Stream>
HRESULT Read(_PanelsInfo<R>& model, const ReaderRules& rules, Stream&& stream) {
  model.Clear();
  const CComBSTR name = model.name, description = model.description;
  WallXmlReader<R> reader(model, rules);
  platform::xml::ParseError error;
  HRESULT hr = stream(reader, error);
  reader.NumberGroups();  // also what a failed load leaves in the model
  if (hr == S_OK) return reader.Result();
  model.Clear();
  model.name = name;
  model.description = description;
  // A file that cannot be opened gives its Win32 error (file not found,
  // access denied), so that callers can tell it from text that is not
  // well-formed (S_FALSE, as for text).
  return FAILED(error.errorCode) && HRESULT_FACILITY(error.errorCode) == FACILITY_WIN32 ? error.errorCode : hr;
}

template <class R>
HRESULT ReadText(_PanelsInfo<R>& model, std::u16string_view xml, const ReaderRules& rules) {
  return Read(model, rules, [&](auto& reader, auto& error) { return platform::xml::stream_xml(xml, reader, &error); });
}

template <class R>
HRESULT ReadFile(_PanelsInfo<R>& model, const std::string& path, const ReaderRules& rules) {
  return Read(model, rules,
              [&](auto& reader, auto& error) { return platform::xml::stream_xml_file(path, reader, &error); });
}

}  // namespace

}  // namespace wallmodel

HRESULT _PanelsInfo1::LoadXml(std::u16string_view xml) {
  return wallmodel::ReadText(*this, xml, wallmodel::kGeneration1Rules);
}
HRESULT _PanelsInfo1::LoadXmlFile(const std::string& path) {
  return wallmodel::ReadFile(*this, path, wallmodel::kGeneration1Rules);
}
HRESULT _PanelsInfo2::LoadXml(std::u16string_view xml) {
  return wallmodel::ReadText(*this, xml, wallmodel::kGeneration23Rules);
}
HRESULT _PanelsInfo2::LoadXmlFile(const std::string& path) {
  return wallmodel::ReadFile(*this, path, wallmodel::kGeneration23Rules);
}
HRESULT _PanelsInfo3::LoadXml(std::u16string_view xml) {
  return wallmodel::ReadText(*this, xml, wallmodel::kGeneration23Rules);
}
HRESULT _PanelsInfo3::LoadXmlFile(const std::string& path) {
  return wallmodel::ReadFile(*this, path, wallmodel::kGeneration23Rules);
}
