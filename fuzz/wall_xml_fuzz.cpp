// The wall configuration readers of the three panel generations, from text
// and from a file (whose declared encoding is honoured).  The stream reader
// must leave the same model and give the same result as the tree-walking
// reader of the tests; a configuration that loads must write a text that
// loads again to the same text.
#include <cstdint>

#include <type_traits>

#include "dom_wall_reader.h"
#include "fuzz_support.h"
#include "platform/text.h"
#include "wallmodel/panels_info.h"

namespace {

template <class Model>
void Exercise(vwfuzz::Input in) {
  Model model;
  const bool fromFile = in.selector & 4;
  const std::string path = fromFile ? vwfuzz::scratch_file(in.payload) : std::string();
  const std::u16string text = fromFile ? std::u16string() : platform::utf8_to_utf16(in.payload);
  HRESULT hr = fromFile ? model.LoadXmlFile(path) : model.LoadXml(text);
  Model reference;
  const auto& rules = std::is_same_v<Model, _PanelsInfo1> ? wallmodel::kGeneration1Rules : wallmodel::kGeneration23Rules;
  FUZZ_CHECK(hr == (fromFile ? wmtest::dom::ReadFile(reference, path, rules) : wmtest::dom::ReadText(reference, text, rules)));
  CComBSTR mine, theirs;
  model.WriteMapXml(&mine);
  reference.WriteMapXml(&theirs);
  FUZZ_CHECK(mine.view() == theirs.view() && model.index == reference.index);
  FUZZ_CHECK(model.GetRows() <= wallmodel::kMaxGridSide && model.GetCols() <= wallmodel::kMaxGridSide);
  // Every address the index holds leads to a cell of the grid.
  for (const auto& [address, cell] : model.index) {
    (void)cell;
    model.FindPanel(WORD(address & 0xFFFF), LONG(address >> 16));
  }
  model.CollectSelection();
  model.ApplySelection();
  if (hr != S_OK) return;

  CComBSTR first;
  FUZZ_CHECK(model.WriteMapXml(&first) == S_OK);
  Model again;
  // A grid without cells writes no group element, which generations 2 and 3
  // read as E_FAIL (even when the text it came from held an empty group).
  const HRESULT expected = model.GetRows() * model.GetCols() == 0 ? rules.resultNoGroups : S_OK;
  FUZZ_CHECK(again.LoadXml(first.view()) == expected);
  CComBSTR second;
  FUZZ_CHECK(again.WriteMapXml(&second) == S_OK);
  FUZZ_CHECK(first.view() == second.view());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vwfuzz::Input in = vwfuzz::split_input(data, size);
  switch (in.selector % 3) {
    case 0: Exercise<_PanelsInfo1>(in); break;
    case 1: Exercise<_PanelsInfo2>(in); break;
    default: Exercise<_PanelsInfo3>(in); break;
  }
  return 0;
}
