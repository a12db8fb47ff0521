// The wall configuration readers of the three panel generations, from text
// and from a file (whose declared encoding is honoured).  A configuration
// that loads must write a text that loads again to the same text.
#include <cstdint>

#include "fuzz_support.h"
#include "platform/text.h"
#include "wallmodel/panels_info.h"

namespace {

template <class Model>
void Exercise(vwfuzz::Input in) {
  Model model;
  const bool fromFile = in.selector & 4;
  HRESULT hr = fromFile ? model.LoadXmlFile(vwfuzz::scratch_file(in.payload))
                        : model.LoadXml(platform::utf8_to_utf16(in.payload));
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
  FUZZ_CHECK(again.LoadXml(first.view()) == S_OK);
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
