// The event-map reader, from text and from a file (WINDOWS-1251 or whatever
// the declaration names).  A map that was read must write a text that reads
// back to the same text.
#include <cstdint>

#include "fuzz_support.h"
#include "platform/text.h"
#include "vcore/eventmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vwfuzz::Input in = vwfuzz::split_input(data, size);
  CEventMap map;
  LONG rc;
  if (in.selector & 1) {
    const std::u16string path = platform::utf8_to_utf16(vwfuzz::scratch_file(in.payload));
    rc = map.loadFromFile(CComBSTR(std::u16string_view(path)));
  } else {
    rc = map.loadFromString(CComBSTR(std::u16string_view(platform::utf8_to_utf16(in.payload))));
  }
  FUZZ_CHECK(rc == 0 || rc == 1);

  // What was read is usable: every rule names items of its lists.
  for (const _onEventAction& rule : map.getActionList()) {
    map.getValueByIndex(map.getEvents(), rule.event);
    map.getValueByIndex(map.getActions(), rule.action);
  }
  if (map.getActionList().size()) map.moveDownEventAction(0);
  if (rc != 0) return 0;

  CComBSTR first;
  FUZZ_CHECK(map.saveToString(first) == 0);
  CEventMap again;
  FUZZ_CHECK(again.loadFromString(first) == 0);
  CComBSTR second;
  FUZZ_CHECK(again.saveToString(second) == 0);
  FUZZ_CHECK(first.view() == second.view());
  return 0;
}
