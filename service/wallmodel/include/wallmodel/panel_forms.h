#pragma once
// The binary forms of panel records in the archive encoding, one codec for
// the desktop console, the handheld console and the relay:
//   record    DWORD version (2), STRING port, WORD flags, WORD source, DWORD
//             mode, DWORD pattern, 8 BYTEs (group, index, row, col, multiscale
//             index, rows, cols, group), aux32 and aux16 (6 bytes), the four
//             tracking bytes, the six picture blocks (174 bytes), WORD
//             sourceMask, DWORD state, ext10 (10), ext9 (9), extByte, and 44
//             zero bytes: 278 bytes plus the port STRING.
//   matrix    DWORD rows, DWORD cols, then the records row by row.
//   selection DWORD n, then n pairs of DWORD row, DWORD col.
//   dump      the matrix followed by the selection of the model.
// Readers check what they are given before they allocate or assign: rows and
// columns at most 256, counts the remaining bytes can hold, and a form that
// ends early or is damaged throws CArchiveException and leaves the target
// (and the archive's position) as it was.
#include "platform/archive.h"
#include "wallmodel/panel_info.h"
#include "wallmodel/panels_info.h"
#include "wallmodel/wall_xml.h"

namespace wallmodel {

constexpr DWORD kPanelRecordVersion = 2;
// Bytes of a record besides its port STRING; a record never takes fewer than
// this plus one (an empty 8-bit string is one length byte).
constexpr size_t kPanelRecordFixedBytes = 278;
constexpr size_t kPanelRecordTrailerBytes = 44;
// The largest record: its port at the longest name a panel record carries.
constexpr size_t kMaxPanelRecordBytes = kPanelRecordFixedBytes + CArchive::WideStringBytes(kMaxBlobPortLength);
// The largest dump: rows and cols, a 256 x 256 matrix of the largest
// records, and every panel in the selection list.
constexpr size_t kMaxPanelsDataDumpBytes =
    8 + size_t(kMaxGridSide) * kMaxGridSide * kMaxPanelRecordBytes + 4 + size_t(kMaxGridSide) * kMaxGridSide * 8;

using PanelMatrix3 = VLMatrix<_OnePanelInfo3>;
using PanelSelection = VLVector<_PanelSelectionInfo>;

CArchive& StorePanelRecord(CArchive& ar, const _OnePanelInfo3& record);
// Reads one record into `record`.  Version 2 and above also carry ext10,
// ext9 and extByte; older versions keep the record's own.  extColor is never
// carried.
CArchive& LoadPanelRecord(CArchive& ar, _OnePanelInfo3& record);

void StorePanelMatrix(CArchive& ar, const PanelMatrix3& matrix);
// Every cell starts from a new record; rows and cols above 256 are refused.
void LoadPanelMatrix(CArchive& ar, PanelMatrix3& matrix);

void StorePanelSelectionList(CArchive& ar, const PanelSelection& selection);
void LoadPanelSelectionList(CArchive& ar, PanelSelection& selection);

// The dump of a model: its matrix and its selection list.
void WritePanelsDataDump(CArchive& ar, _PanelsInfo<_OnePanelInfo3>& model);
// The bytes WritePanelsDataDump writes for `model`, counted without writing.
size_t PanelsDataDumpBytes(_PanelsInfo<_OnePanelInfo3>& model);
// Reads a dump into `matrix` and `selection`; both or neither change.  A
// selection entry outside the read matrix is refused.
void ReadPanelsDataDump(CArchive& ar, PanelMatrix3& matrix, PanelSelection& selection);

}  // namespace wallmodel
