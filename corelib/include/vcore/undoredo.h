#pragma once
// Undo and redo by snapshots: CVLUndoRedo keeps full copies of a document's
// state, which the document writes to and reads from one stream as UTF-16
// text.  A check point copies the stream's text onto the undo list; undo and
// redo write an older or newer copy back.  Check points can be deferred, so
// that a burst of edits less than two seconds apart becomes one undo step.
#include <vector>

#include "platform/cstring.h"
#include "platform/thread_queue.h"
#include "platform/timers.h"
#include "platform/winerror.h"
#include "platform/wintypes.h"
#include "vcore/export.h"
#include "vcore/vlvector.h"

// Seek origins.
constexpr DWORD STREAM_SEEK_SET = 0;
constexpr DWORD STREAM_SEEK_CUR = 1;
constexpr DWORD STREAM_SEEK_END = 2;

// A byte stream with a position, in the manner of the COM stream.
class VCORE_API VLStream {
 public:
  virtual ~VLStream();
  // Reads up to `size` bytes from the position; `read` (optional) gets the
  // count.  Reading at or past the end reads nothing and succeeds.
  virtual HRESULT Read(void* buffer, ULONG size, ULONG* read) = 0;
  // Writes at the position, growing the stream as needed.
  virtual HRESULT Write(const void* data, ULONG size, ULONG* written) = 0;
  virtual HRESULT Seek(LONGLONG move, DWORD origin, ULONGLONG* position) = 0;
  // Cuts or extends (with zero bytes) the stream; the position stays.
  virtual HRESULT SetSize(ULONGLONG size) = 0;
  virtual HRESULT GetSize(ULONGLONG* size) = 0;
};

// A stream in memory.
class VCORE_API VLMemoryStream : public VLStream {
 public:
  HRESULT Read(void* buffer, ULONG size, ULONG* read) override;
  HRESULT Write(const void* data, ULONG size, ULONG* written) override;
  // STG_E_INVALIDFUNCTION for an unknown origin or a position before the start.
  HRESULT Seek(LONGLONG move, DWORD origin, ULONGLONG* position) override;
  HRESULT SetSize(ULONGLONG size) override;
  HRESULT GetSize(ULONGLONG* size) override;

  const std::vector<BYTE>& bytes() const { return bytes_; }

 private:
  std::vector<BYTE> bytes_;
  ULONGLONG position_ = 0;
};

class VCORE_API CVLUndoRedo {
 public:
  // The message that a deferred check point posts to the queue of the thread
  // that asked for it (as the window-less timer message does).
  static constexpr UINT kTimerMessage = 0x0113;

  // `stream` stays the caller's and must outlive this object; `levels` is
  // how many undo steps are kept.  Deferred check points are timed by
  // `timers` (a process-wide service unless given).
  CVLUndoRedo(VLStream* stream, LONG levels);
  CVLUndoRedo(VLStream* stream, LONG levels, platform::TimerService& timers);
  // A copy has the lists, stream and levels, but no pending check point.
  CVLUndoRedo(const CVLUndoRedo& other);
  CVLUndoRedo& operator=(const CVLUndoRedo& other);
  virtual ~CVLUndoRedo();

  // Empties both lists and puts a snapshot of the stream on the undo list.
  int Init();
  // Immediate (non-zero): RealCheckPoint().  Otherwise (re)arms the deferred
  // check point: it is taken 2000 ms after the last such call, when the
  // calling thread's message loop hands the timer message to
  // DispatchTimerMessage.  Returns 1.
  int CheckPoint(int immediate);
  // Takes a snapshot onto the undo list and empties the redo list.
  int RealCheckPoint();
  // Writes the previous (next) state back into the stream.
  void Undo();
  void Redo();
  void Clear();
  bool CanUndo() const { return m_undo.size() >= 2; }
  bool CanRedo() const { return !m_redo.empty(); }
  LONG GetUndoCount() const { return static_cast<LONG>(m_undo.size()); }
  LONG GetRedoCount() const { return static_cast<LONG>(m_redo.size()); }
  LONG GetUndoLevels() const { return m_levels; }
  // n, or 1 when n < 1.
  void SetUndoLevels(LONG n) { m_levels = n > 0 ? n : 1; }

  // For the message loop of a thread that uses deferred check points: runs
  // the check point that `msg` announces and returns true; false for any
  // other message (and for the timer of an object that no longer waits).
  static bool DispatchTimerMessage(const platform::ThreadMessage& msg);

 protected:
  // The newest undo item (empty text when there is none).
  CString GetLastUndoItem() const { return m_undo.empty() ? CString() : m_undo.front(); }
  // Adds at the front; the undo list drops its oldest item when it already
  // holds more than `levels`.
  void AddUndo(CString* item);
  void AddRedo(CString* item);
  void ClearUndoList() { m_undo.clear(); }
  void ClearRedoList() { m_redo.clear(); }
  // The stream's text from its position up to the first NUL.  The position
  // is left where it was.
  void Store(CString* item);
  // Writes the text at the stream's position and ends the stream after it,
  // so no longer former state shows behind it.  The position is left where
  // it was.
  void Load(CString* item);
  void SetTimer();
  void KillTimer();

 private:
  VLVector<CString> m_undo;  // newest first; the first is the current state
  VLVector<CString> m_redo;  // newest first
  VLStream* m_stream;
  LONG m_levels;
  DWORD m_delay = 2000;
  UINT_PTR m_timer = 0;
  platform::TimerService* m_timers;
};
