#pragma once
// CWEXAUndoRedo: undo and redo for a document by whole-document snapshots.
// At each checkpoint the document serialises itself into a memory file;
// undo and redo serialise a stored snapshot back.  Unforced checkpoints that
// come within the interval of the last snapshot are merged: a deferred
// checkpoint is armed on a timer instead.  Time and timers come from an
// IWEXAUndoClock, so tests drive them with a manual clock.
#include <deque>
#include <functional>
#include <map>
#include <memory>

#include "platform/wintypes.h"
#include "platform/archive.h"
#include "wexa/export.h"

// What undo needs of a document.
class WEXA_API IWEXAUndoDocument {
 public:
  virtual ~IWEXAUndoDocument() = default;
  // Writes or reads the whole document (ar.IsStoring() tells which).
  virtual void Serialize(CArchive& ar) = 0;
  // After a snapshot was loaded: every view rebuilds itself from the data.
  virtual void OnSnapshotLoaded() {}
};

// Milliseconds and one-shot timers on the UI thread.
class WEXA_API IWEXAUndoClock {
 public:
  virtual ~IWEXAUndoClock() = default;
  virtual DWORD GetTickCount() = 0;
  // Calls `fire` once, `ms` milliseconds from now, on the UI thread; returns
  // a non-zero id.
  virtual UINT_PTR SetTimer(DWORD ms, std::function<void()> fire) = 0;
  virtual void KillTimer(UINT_PTR id) = 0;
};

// The clock of the running program: a steady millisecond counter and wx timers.
WEXA_API IWEXAUndoClock& wexaUndoSystemClock();

// A clock that moves only when told to; due timers fire inside Advance.
class WEXA_API CWEXAManualClock : public IWEXAUndoClock {
 public:
  explicit CWEXAManualClock(DWORD start = 1) : now_(start) {}
  DWORD GetTickCount() override { return now_; }
  UINT_PTR SetTimer(DWORD ms, std::function<void()> fire) override;
  void KillTimer(UINT_PTR id) override;
  void Advance(DWORD ms);
  size_t PendingTimers() const { return timers_.size(); }

 private:
  struct Timer {
    DWORD due;
    std::function<void()> fire;
  };
  DWORD now_;
  UINT_PTR nextId_ = 1;
  std::map<UINT_PTR, Timer> timers_;
};

class WEXA_API CWEXAUndoRedo {
 public:
  CWEXAUndoRedo(IWEXAUndoDocument* pDoc, LONG nUndoLevels, LONG nGrowBytes,
                IWEXAUndoClock& clock = wexaUndoSystemClock());
  ~CWEXAUndoRedo();
  CWEXAUndoRedo(const CWEXAUndoRedo&) = delete;
  CWEXAUndoRedo& operator=(const CWEXAUndoRedo&) = delete;

  // Starts a history: one snapshot of the document as it is.
  BOOL Init();
  // Takes a snapshot when forced or when more than the interval has passed
  // since the last one (TRUE); otherwise arms the deferred checkpoint (FALSE).
  BOOL CheckPoint(BOOL bForce);
  // The time test of CheckPoint alone.
  BOOL UpdateTickCount(BOOL bForce);
  void Undo();
  void Redo();
  void Clear();
  BOOL CanUndo() const { return undo_.size() > 1; }
  BOOL CanRedo() const { return !redo_.empty(); }
  LONG GetRedoCount() const { return LONG(redo_.size()); }
  LONG GetUndoLevels() const { return levels_; }
  // Values below 1 store 1; a longer list shrinks by one per addition.
  void SetUndoLevels(LONG n) { levels_ = n < 1 ? 1 : n; }

  static constexpr DWORD kCheckpointInterval = 2000;

 protected:
  LONG GetUndoCount() const { return LONG(undo_.size()); }
  CMemFile* GetLastUndoFile() const { return undo_.empty() ? nullptr : undo_.front().get(); }
  void ClearUndoList() { undo_.clear(); }
  void ClearRedoList() { redo_.clear(); }
  void AddUndo(std::unique_ptr<CMemFile> file);
  void AddRedo(std::unique_ptr<CMemFile> file);
  void Store(CMemFile* file);
  void Load(CMemFile* file);
  void SetTimer();
  void KillTimer();

 private:
  IWEXAUndoDocument* doc_;
  std::deque<std::unique_ptr<CMemFile>> undo_;  // newest first
  std::deque<std::unique_ptr<CMemFile>> redo_;  // newest first
  LONG grow_;
  LONG levels_;
  DWORD lastTick_ = 0;
  DWORD interval_ = kCheckpointInterval;
  IWEXAUndoClock& clock_;
  UINT_PTR timerId_ = 0;
  bool timerPending_ = false;
};
