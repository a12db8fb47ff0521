// The readers of the binary panel forms: one record, the matrix, the
// selection list and the dump.  A read that fails leaves its target and the
// archive's position as they were; a read that succeeds gives a form that
// writes and reads back to the same bytes.
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"
#include "wallmodel/panel_forms.h"

using namespace wallmodel;

namespace {

std::vector<BYTE> Bytes(const CMemFile& f) { return f.Data(); }

// Reads the payload with `read` into `target`; returns whether it succeeded,
// after checking that a failure changed nothing.
template <class T, class Read, class Same>
bool TryRead(std::string_view payload, T& target, Read read, Same same) {
  CMemFile f(reinterpret_cast<const BYTE*>(payload.data()), payload.size());
  CArchive ar(&f, CArchive::load);
  const T before = target;
  try {
    read(ar, target);
    return true;
  } catch (const CArchiveException&) {
    FUZZ_CHECK(f.GetPosition() == 0);
    FUZZ_CHECK(same(before, target));
    return false;
  }
}

bool SameRecord(const _OnePanelInfo3& a, const _OnePanelInfo3& b) {
  CMemFile fa, fb;
  CArchive wa(&fa, CArchive::store), wb(&fb, CArchive::store);
  StorePanelRecord(wa, a);
  StorePanelRecord(wb, b);
  return Bytes(fa) == Bytes(fb) && a.extColor == b.extColor;
}

bool SameMatrix(const PanelMatrix3& a, const PanelMatrix3& b) {
  CMemFile fa, fb;
  CArchive wa(&fa, CArchive::store), wb(&fb, CArchive::store);
  StorePanelMatrix(wa, a);
  StorePanelMatrix(wb, b);
  return Bytes(fa) == Bytes(fb);
}

bool SameSelection(const PanelSelection& a, const PanelSelection& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](const _PanelSelectionInfo& x, const _PanelSelectionInfo& y) {
           return x.row == y.row && x.col == y.col;
         });
}

// Writes with `store`, reads that back with `load` and writes again: both
// writings must agree.
template <class T, class Store, class Load>
void RoundTrip(const T& value, Store store, Load load) {
  CMemFile first;
  CArchive w1(&first, CArchive::store);
  store(w1, value);
  T again{};
  CMemFile in(first.Data().data(), first.GetLength());
  CArchive r(&in, CArchive::load);
  load(r, again);
  FUZZ_CHECK(r.BytesLeft() == 0);
  CMemFile second;
  CArchive w2(&second, CArchive::store);
  store(w2, again);
  FUZZ_CHECK(first.Data() == second.Data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const vwfuzz::Input in = vwfuzz::split_input(data, size);
  switch (in.selector % 4) {
    case 0: {
      _OnePanelInfo3 record;
      record.port = CString(u"untouched");
      if (TryRead(in.payload, record, [](CArchive& ar, _OnePanelInfo3& r) { LoadPanelRecord(ar, r); }, SameRecord))
        RoundTrip(record, [](CArchive& ar, const _OnePanelInfo3& r) { StorePanelRecord(ar, r); },
                  [](CArchive& ar, _OnePanelInfo3& r) { LoadPanelRecord(ar, r); });
      break;
    }
    case 1: {
      PanelMatrix3 matrix;
      matrix.Resize(1, 2, _OnePanelInfo3());
      if (TryRead(in.payload, matrix, LoadPanelMatrix, SameMatrix)) {
        FUZZ_CHECK(matrix.GetRows() <= kMaxGridSide && matrix.GetCols() <= kMaxGridSide);
        RoundTrip(matrix, StorePanelMatrix, LoadPanelMatrix);
      }
      break;
    }
    case 2: {
      PanelSelection selection;
      selection.push_back({7, 9});
      if (TryRead(in.payload, selection, LoadPanelSelectionList, SameSelection))
        RoundTrip(selection, StorePanelSelectionList, LoadPanelSelectionList);
      break;
    }
    default: {
      struct Dump {
        PanelMatrix3 matrix;
        PanelSelection selection;
      } dump;
      dump.matrix.Resize(1, 1, _OnePanelInfo3());
      const auto read = [](CArchive& ar, Dump& d) { ReadPanelsDataDump(ar, d.matrix, d.selection); };
      const auto same = [](const Dump& a, const Dump& b) {
        return SameMatrix(a.matrix, b.matrix) && SameSelection(a.selection, b.selection);
      };
      if (TryRead(in.payload, dump, read, same)) {
        for (const _PanelSelectionInfo& s : dump.selection) FUZZ_CHECK(dump.matrix.At(s.row, s.col) != nullptr);
        const auto store = [](CArchive& ar, const Dump& d) {
          StorePanelMatrix(ar, d.matrix);
          StorePanelSelectionList(ar, d.selection);
        };
        RoundTrip(dump, store, read);
      }
      break;
    }
  }
  return 0;
}
