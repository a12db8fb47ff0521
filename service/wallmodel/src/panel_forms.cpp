// The binary forms of panel records: one record, the matrix, the selection
// list and the dump.
#include "wallmodel/panel_forms.h"

#include <cstring>

namespace wallmodel {
namespace {

// Even an empty port string takes at least one byte, so this is a lower bound for any stored
// record.
constexpr size_t kMinRecordBytes = kPanelRecordFixedBytes + 1;
constexpr size_t kSelectionEntryBytes = 8;

// Puts the archive back where a failed read started, so that a caller sees
// nothing consumed.
class Rewind {
 public:
  explicit Rewind(CArchive& ar) : ar_(ar), pos_(ar.GetFile()->GetPosition()) {}
  // Runs while an exception unwinds. Loaders nest: an inner one seeks back to its own start, then
  // the outer one to the start of the whole form, which is the position the caller sees.
  ~Rewind() {
    if (!done_) ar_.GetFile()->Seek(pos_);
  }
  void Done() { done_ = true; }

 private:
  CArchive& ar_;
  size_t pos_;
  bool done_ = false;
};

[[noreturn]] void Damaged(const char* what) { throw CArchiveException(CArchiveException::badIndex, what); }
[[noreturn]] void Short(const char* what) { throw CArchiveException(CArchiveException::endOfFile, what); }

// 256 itself passes, since rows and columns then run from 0 to 255.
void CheckSide(DWORD n, const char* what) {
  if (n > kMaxGridSide) Damaged(what);
}

// Reads one record into `out` (a copy the caller assigns only on success);
// `ext9` receives the status block, which record assignment leaves alone.
void ReadRecord(CArchive& ar, _OnePanelInfo3& out, BYTE (&ext9)[9], bool& hasExtension) {
  DWORD version;
  ar >> version >> out.port;
  WORD flags;
  // The flags travel as an unsigned WORD and are turned back into the signed field below, so the
  // bit pattern survives.
  ar >> flags >> out.source;
  out.flags = SHORT(flags);
  ar >> out.mode >> out.pattern;
  ar >> out.group >> out.index >> out.row >> out.col >> out.multiscaleIndex >> out.multiscaleRows >>
      out.multiscaleCols >> out.multiscaleGroup;
  ar >> out.aux32 >> out.aux16;
  for (signed char& t : out.tracking) ar >> t;
  ar.Read(out.picture, sizeof out.picture);
  ar >> out.sourceMask >> out.state;
  BYTE ext10[10];
  BYTE extByte;
  // The extension bytes and the trailer are read for every version, so that the next record starts
  // at the right place; the version only decides whether their values are kept.
  ar.Read(ext10, sizeof ext10);
  ar.Read(ext9, sizeof ext9);
  ar >> extByte;
  BYTE trailer[kPanelRecordTrailerBytes];
  ar.Read(trailer, sizeof trailer);
  hasExtension = version > 1;
  if (hasExtension) {
    std::memcpy(out.ext10, ext10, sizeof ext10);
    out.extByte = extByte;
  }
}

}  // namespace

// The order of the fields must match ReadRecord exactly, as nothing in the stream marks where a
// field begins.
CArchive& StorePanelRecord(CArchive& ar, const _OnePanelInfo3& r) {
  ar << kPanelRecordVersion << r.port << WORD(r.flags) << r.source << r.mode << r.pattern;
  ar << r.group << r.index << r.row << r.col << r.multiscaleIndex << r.multiscaleRows << r.multiscaleCols
     << r.multiscaleGroup;
  ar << r.aux32 << r.aux16;
  for (signed char t : r.tracking) ar << t;
  ar.Write(r.picture, sizeof r.picture);
  ar << r.sourceMask << r.state;
  ar.Write(r.ext10, sizeof r.ext10);
  ar.Write(r.ext9, sizeof r.ext9);
  ar << r.extByte;
  const BYTE zeros[kPanelRecordTrailerBytes] = {};
  ar.Write(zeros, sizeof zeros);
  return ar;
}

CArchive& LoadPanelRecord(CArchive& ar, _OnePanelInfo3& record) {
  Rewind rewind(ar);
  // Starts from the caller's record, so a version 1 record keeps the extension values already
  // there, and an exception leaves `record` unchanged.
  _OnePanelInfo3 next(record);
  BYTE ext9[9];
  bool hasExtension;
  ReadRecord(ar, next, ext9, hasExtension);
  record = next;
  // Assignment skips ext9, so it is copied by hand, and only once the whole record has been read.
  if (hasExtension) std::memcpy(record.ext9, ext9, sizeof ext9);
  rewind.Done();
  return ar;
}

void StorePanelMatrix(CArchive& ar, const PanelMatrix3& matrix) {
  ar << matrix.GetRows() << matrix.GetCols();
  for (DWORD r = 0; r < matrix.GetRows(); ++r)
    for (DWORD c = 0; c < matrix.GetCols(); ++c) StorePanelRecord(ar, *matrix.At(r, c));
}

void LoadPanelMatrix(CArchive& ar, PanelMatrix3& matrix) {
  Rewind rewind(ar);
  DWORD rows, cols;
  ar >> rows >> cols;
  CheckSide(rows, "panel matrix: more than 256 rows");
  CheckSide(cols, "panel matrix: more than 256 columns");
  const size_t cells = size_t(rows) * cols;
  // Checked before Resize, so a damaged header cannot ask for 65536 records when the archive holds
  // only a few bytes.
  if (cells * kMinRecordBytes > ar.BytesLeft()) Short("panel matrix: fewer bytes than its records need");
  PanelMatrix3 next;
  // Cells start as default records, which is what version 1 records keep in their extension
  // fields.
  next.Resize(rows, cols, _OnePanelInfo3());
  for (DWORD r = 0; r < rows; ++r)
    for (DWORD c = 0; c < cols; ++c) LoadPanelRecord(ar, *next.At(r, c));
  matrix = std::move(next);
  rewind.Done();
}

void StorePanelSelectionList(CArchive& ar, const PanelSelection& selection) {
  ar << DWORD(selection.size());
  for (const _PanelSelectionInfo& s : selection) ar << s.row << s.col;
}

void LoadPanelSelectionList(CArchive& ar, PanelSelection& selection) {
  Rewind rewind(ar);
  DWORD n;
  ar >> n;
  if (n > kMaxGridSide * kMaxGridSide) Damaged("selection list: more entries than a wall has panels");
  // Each entry is two DWORDs: 100 entries need 800 bytes, and with fewer left nothing is
  // allocated.
  if (size_t(n) * kSelectionEntryBytes > ar.BytesLeft()) Short("selection list: fewer bytes than its entries need");
  PanelSelection next;
  next.resize(n);
  for (_PanelSelectionInfo& s : next) ar >> s.row >> s.col;
  selection = std::move(next);
  rewind.Done();
}

// The count and pairs have the same layout as StorePanelSelectionList writes, so
// ReadPanelsDataDump can use the two ordinary loaders one after the other.
void WritePanelsDataDump(CArchive& ar, _PanelsInfo<_OnePanelInfo3>& model) {
  const DWORD n = model.GetSelectionCount();
  StorePanelMatrix(ar, model.panels);
  ar << n;
  for (DWORD i = 0; i < n; ++i) {
    const _PanelSelectionInfo* s = model.GetSelectionItem(i);
    ar << s->row << s->col;
  }
}

size_t PanelsDataDumpBytes(_PanelsInfo<_OnePanelInfo3>& model) {
  // Rows and columns take 8 bytes and the count 4; with three selected panels that makes 36 before
  // the records are added.
  size_t n = 8 + 4 + kSelectionEntryBytes * model.GetSelectionCount();
  for (const _OnePanelInfo3& r : model.panels.items())
    n += kPanelRecordFixedBytes + CArchive::WideStringBytes(size_t(r.port.GetLength()));
  return n;
}

void ReadPanelsDataDump(CArchive& ar, PanelMatrix3& matrix, PanelSelection& selection) {
  Rewind rewind(ar);
  PanelMatrix3 nextMatrix;
  PanelSelection nextSelection;
  LoadPanelMatrix(ar, nextMatrix);
  LoadPanelSelectionList(ar, nextSelection);
  // The list loader does not know the size of the wall, so places are checked here, against the
  // matrix from the same dump and before either output changes.
  for (const _PanelSelectionInfo& s : nextSelection)
    if (!nextMatrix.At(s.row, s.col)) Damaged("panel dump: a selected place outside the wall");
  matrix = std::move(nextMatrix);
  selection = std::move(nextSelection);
  rewind.Done();
}

}  // namespace wallmodel
