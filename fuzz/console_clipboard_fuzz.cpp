// What the console reads of panel records from outside: the panel clipboard's
// block (another console's copy, or anything a program put on the clipboard
// under the console's format) and the panel information block of the
// service's getFullPanelInfo.  Even selector: a clipboard block; one that is
// read must write out as a block that reads back to the same bytes, one that
// is not throws CArchiveException and nothing else.  Odd selector: a panel
// information block; one that is taken writes out as a block that reads back
// to the same bytes, one that is not leaves the record as it was.
#include <cstdint>

#include "fuzz_support.h"
#include "wallconsole/client_panels_info.h"
#include "wallconsole/clipboard.h"

namespace {

std::vector<BYTE> StoreRecords(const std::vector<_OnePanelInfo3>& records) {
  CMemFile file(4096);
  CArchive ar(&file, CArchive::store);
  ar << DWORD(records.size());
  for (const _OnePanelInfo3& r : records) wallmodel::StorePanelRecord(ar, r);
  return file.Data();
}

void ClipboardBlock(std::string_view payload) {
  const std::vector<BYTE> block(payload.begin(), payload.end());
  std::vector<_OnePanelInfo3> records;
  try {
    records = ReadClipboardBlock(block);
  } catch (const CArchiveException&) {
    return;
  }
  const std::vector<BYTE> written = StoreRecords(records);
  std::vector<_OnePanelInfo3> again;
  try {
    again = ReadClipboardBlock(written);
  } catch (const CArchiveException&) {
    FUZZ_CHECK(!"a block the console wrote does not read back");
  }
  FUZZ_CHECK(again.size() == records.size());
  FUZZ_CHECK(StoreRecords(again) == written);
}

std::vector<BYTE> Blob(const _OnePanelInfo3& r) {
  std::vector<BYTE> out;
  FUZZ_CHECK(r.WritePanelBlob(out) == S_OK || r.port.GetLength() > 255);
  return out;
}

void PanelInfoBlock(std::string_view payload) {
  const BYTE* data = reinterpret_cast<const BYTE*>(payload.data());
  _OnePanelInfo3 record;
  record.port = u"COM7";
  record.row = 3;
  record.col = 4;
  const std::vector<BYTE> before = Blob(record);
  const LONG result = _ClientPanelsInfo::UnpackPanelInfo(data, payload.size(), record);
  FUZZ_CHECK(result == 0 || result == 1 || result == E_INVALIDARG);
  if (result != 0) {
    FUZZ_CHECK(Blob(record) == before);
    return;
  }
  const std::vector<BYTE> written = Blob(record);
  _OnePanelInfo3 copy;
  FUZZ_CHECK(_ClientPanelsInfo::UnpackPanelInfo(written.data(), written.size(), copy) == 0);
  FUZZ_CHECK(Blob(copy) == written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vwfuzz::private_machine_root();
  vwfuzz::silence_stdout();
  const vwfuzz::Input in = vwfuzz::split_input(data, size);
  if (in.selector & 1)
    PanelInfoBlock(in.payload);
  else
    ClipboardBlock(in.payload);
  return 0;
}
