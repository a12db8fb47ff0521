#pragma once
// Panel records of the three panel generations, the process-wide table of
// "DA_CMD_" value names, and the record blob handed to clients.
#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/bstr.h"
#include "platform/cstring.h"
#include "platform/wintypes.h"

namespace wallmodel {

constexpr int kPictureBytes = 29;        // picture settings of one input source
constexpr int kPictureBlocks = 6;        // one block per input source
constexpr int kTrackingBytes = 4;        // Frequency, Phase, LineStart, PixelStart
constexpr std::size_t kMaxBlobPortLength = 127;  // UTF-16 units the one-byte length can count

// Bits of a record's flag word.
constexpr SHORT kFlagEnabled = 0x0001;
constexpr SHORT kFlagSelected = 0x0002;

// Where a setting number of the picture and tracking setters lands.
struct SettingPlace {
  bool tracking = false;  // true: `tracking[offset]`; false: picture block byte `offset`
  int offset = -1;
};

// Counts live panel records; the first one builds the name table and the last
// one frees it.  Every record type derives from it, so temporary records count
// like all others.  Safe to construct and destroy records on several threads.
class RecordCounter {
 protected:
  RecordCounter();
  RecordCounter(const RecordCounter&);
  RecordCounter& operator=(const RecordCounter&) { return *this; }
  ~RecordCounter();
};

}  // namespace wallmodel

// The process-wide name table: value names to codes and back, source codes to
// picture block indexes, mode codes to mode indexes and setting numbers to
// byte places.  Exists while at least one panel record exists; every lookup
// made while none exists finds nothing.
class DA_CMD_NameTable {
 public:
  // Name of a code as a new string; a null string for a code without a name.
  static CComBSTR CodeToName(LONG code);
  // Code of a name (exact, case-sensitive); 0 for a name not in the table.
  static LONG NameToCode(std::u16string_view name);
  // Picture block index 0..5 of a source code, -1 for a code that is no source.
  static int SourceIndex(LONG code);
  // Mode index 0..3 of a mode code, -1 for a code that is no mode.
  static int ModeIndex(LONG code);
  // Place of a setting number (30..77); offset -1 when the number has none.
  static wallmodel::SettingPlace SettingOffset(LONG setting);
  // The source codes in picture block order: DVI, DTV, PC, DVD, SVIDEO, VIDEO.
  static const WORD kSourceOrder[wallmodel::kPictureBlocks];

  // Live panel records, and whether the table is built (tests and diagnostics).
  static LONG InstanceCount();
  static bool IsBuilt();
};

// Generation-1 panel record: the fields every generation shares.
struct _OnePanelInfo1 : wallmodel::RecordCounter {
  CString port = u"COM1";
  SHORT flags = 1;
  WORD source = 25;
  LONG mode = 15;
  LONG pattern = 8;
  BYTE group = 255;
  BYTE index = 1;
  BYTE row = 0;
  BYTE col = 0;
  BYTE multiscaleIndex = 1;
  BYTE multiscaleRows = 1;
  BYTE multiscaleCols = 1;
  BYTE multiscaleGroup = 0;
  LONG aux32 = 0;
  WORD aux16 = 0;
  signed char tracking[wallmodel::kTrackingBytes] = {0, 7, 1, -31};
  BYTE picture[wallmodel::kPictureBlocks * wallmodel::kPictureBytes];
  WORD sourceMask = 0;
  LONG state = 0;

  _OnePanelInfo1();
  _OnePanelInfo1(const _OnePanelInfo1&) = default;
  _OnePanelInfo1& operator=(const _OnePanelInfo1&) = default;
  virtual ~_OnePanelInfo1() = default;

  // Picture block of a source code; null when the code is no source.
  BYTE* SourceBlock(LONG sourceCode);
  const BYTE* SourceBlock(LONG sourceCode) const;
  // Writes one value named by its setting number: 30..73 into the picture
  // block of the current `source`, 74..77 into `tracking`.  E_INVALIDARG and
  // nothing changed when the number has no place or `source` has no block.
  HRESULT SetSetting(LONG setting, BYTE value);
  HRESULT GetSetting(LONG setting, BYTE& value) const;

  // Appends the record blob of this record (version 1 here, version 2 for
  // generations 2 and 3).  E_INVALIDARG and nothing appended when the port
  // name is longer than the blob's one-byte length can count.
  virtual HRESULT WritePanelBlob(std::vector<BYTE>& out) const;
  // Reads a record blob of either version.  The version byte says whether
  // the generation-2/3 extension follows the port name (2) or not (any other
  // value): a generation-1 record ignores it, a generation-2/3 record keeps
  // its own extension when the blob has none.  `ext9` is read, `state` is not
  // in a blob.  E_FAIL for a blob that ends early; the record is then
  // unchanged.
  virtual HRESULT ReadPanelBlob(const BYTE* data, std::size_t size);

 protected:
  static constexpr BYTE kBlobVersion = 1;
  static constexpr BYTE kBlobVersionExtended = 2;
  HRESULT WriteBlob(std::vector<BYTE>& out, BYTE version) const;
  // Reads the common part into this record; `version` gets the version byte
  // and `pos` is left after the port name.
  HRESULT ReadBlob(const BYTE* data, std::size_t size, BYTE& version, std::size_t& pos);
};

// Generation-2 record: the common fields and an extension used by the
// generation-2/3 control implementation only.
struct _OnePanelInfo2 : _OnePanelInfo1 {
  BYTE ext10[10] = {};
  BYTE ext9[9] = {};  // not copied by copy or assignment
  BYTE extByte = 0;
  DWORD extColor = 0xFFFFFF;

  _OnePanelInfo2() = default;
  _OnePanelInfo2(const _OnePanelInfo2& o);
  _OnePanelInfo2& operator=(const _OnePanelInfo2& o);

  HRESULT WritePanelBlob(std::vector<BYTE>& out) const override;
  HRESULT ReadPanelBlob(const BYTE* data, std::size_t size) override;
};

// Generation-3 record: the same layout as generation 2.
struct _OnePanelInfo3 : _OnePanelInfo2 {
  _OnePanelInfo3() = default;
  _OnePanelInfo3(const _OnePanelInfo3&) = default;
  _OnePanelInfo3& operator=(const _OnePanelInfo3&) = default;
};
