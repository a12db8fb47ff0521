// Document undo and redo by whole-document snapshots.  No wx here: the
// console's headless core links this alone (wexa_undo); the wx clock is in
// undoclock_wx.cpp.
#include "wexa/undoredo.h"

// ---- clocks ----

UINT_PTR CWEXAManualClock::SetTimer(DWORD ms, std::function<void()> fire) {
  const UINT_PTR id = nextId_++;
  timers_[id] = Timer{now_ + ms, std::move(fire)};
  return id;
}

void CWEXAManualClock::KillTimer(UINT_PTR id) { timers_.erase(id); }

void CWEXAManualClock::Advance(DWORD ms) {
  const DWORD end = now_ + ms;
  for (;;) {
    // The earliest timer due by `end`; each fires once, at its own time.
    auto next = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it)
      if (DWORD(it->second.due - now_) <= DWORD(end - now_) &&
          (next == timers_.end() || DWORD(it->second.due - now_) < DWORD(next->second.due - now_)))
        next = it;
    if (next == timers_.end()) break;
    now_ = next->second.due;
    auto fire = std::move(next->second.fire);
    timers_.erase(next);
    fire();
  }
  now_ = end;
}

// ---- undo and redo ----

CWEXAUndoRedo::CWEXAUndoRedo(IWEXAUndoDocument* pDoc, LONG nUndoLevels, LONG nGrowBytes, IWEXAUndoClock& clock)
    : doc_(pDoc), grow_(nGrowBytes), levels_(nUndoLevels < 1 ? 1 : nUndoLevels), clock_(clock) {}

CWEXAUndoRedo::~CWEXAUndoRedo() { KillTimer(); }

void CWEXAUndoRedo::Store(CMemFile* file) {
  file->SeekToBegin();
  CArchive ar(file, CArchive::store);
  doc_->Serialize(ar);
}

void CWEXAUndoRedo::Load(CMemFile* file) {
  file->SeekToBegin();
  CArchive ar(file, CArchive::load);
  doc_->Serialize(ar);
  doc_->OnSnapshotLoaded();
}

void CWEXAUndoRedo::AddUndo(std::unique_ptr<CMemFile> file) {
  if (LONG(undo_.size()) > levels_) undo_.pop_back();
  if (file) undo_.push_front(std::move(file));
}

void CWEXAUndoRedo::AddRedo(std::unique_ptr<CMemFile> file) {
  if (file) redo_.push_front(std::move(file));
}

void CWEXAUndoRedo::SetTimer() {
  if (timerPending_) return;
  timerId_ = clock_.SetTimer(interval_, [this] {
    timerPending_ = false;  // the clock has dropped its one-shot timer
    CheckPoint(FALSE);
  });
  timerPending_ = true;
}

void CWEXAUndoRedo::KillTimer() {
  if (!timerPending_) return;
  clock_.KillTimer(timerId_);
  timerPending_ = false;
}

BOOL CWEXAUndoRedo::Init() {
  KillTimer();
  // The snapshot is taken before anything is dropped, so a document that
  // fails to serialise leaves the history as it was.
  auto file = std::make_unique<CMemFile>(UINT(grow_));
  Store(file.get());
  undo_.clear();
  redo_.clear();
  undo_.push_front(std::move(file));
  lastTick_ = clock_.GetTickCount();
  return TRUE;
}

BOOL CWEXAUndoRedo::UpdateTickCount(BOOL bForce) {
  const DWORD now = clock_.GetTickCount();
  if (lastTick_ == 0) lastTick_ = now;
  if (DWORD(now - lastTick_) > interval_ || bForce) {
    lastTick_ = now;
    return TRUE;
  }
  return FALSE;
}

BOOL CWEXAUndoRedo::CheckPoint(BOOL bForce) {
  KillTimer();
  const DWORD now = clock_.GetTickCount();
  if (lastTick_ == 0) lastTick_ = now;
  if (DWORD(now - lastTick_) > interval_ || bForce) {
    auto file = std::make_unique<CMemFile>(UINT(grow_));
    Store(file.get());
    lastTick_ = now;
    AddUndo(std::move(file));
    redo_.clear();
    return TRUE;
  }
  SetTimer();
  return FALSE;
}

void CWEXAUndoRedo::Undo() {
  if (!CanUndo()) return;
  KillTimer();
  // The current document (with edits made since the last checkpoint) goes
  // to the redo list; it is stored first, so a failure loses no snapshot.
  auto current = std::make_unique<CMemFile>(UINT(grow_));
  Store(current.get());
  undo_.pop_front();
  AddRedo(std::move(current));
  Load(undo_.front().get());
}

void CWEXAUndoRedo::Redo() {
  if (!CanRedo()) return;
  KillTimer();
  std::unique_ptr<CMemFile> file = std::move(redo_.front());
  redo_.pop_front();
  CMemFile* loaded = file.get();
  AddUndo(std::move(file));
  Load(loaded);
}

void CWEXAUndoRedo::Clear() {
  KillTimer();
  undo_.clear();
  redo_.clear();
}
