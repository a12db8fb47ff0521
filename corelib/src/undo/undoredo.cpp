// Undo and redo by stream snapshots, with deferred check points that a
// window-less timer announces on the requesting thread's message queue.
#include "vcore/undoredo.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "platform/sync.h"

// Records a stream's text as snapshots to undo and redo edits, and provides an in-memory stream.
// The front of the undo list is the state last recorded or loaded, with older ones behind it; Init
// lays down the base, and a new check point empties the redo list. A deferred check point starts a
// timer that posts a message to the requesting thread, which must hand it to DispatchTimerMessage
// to have the snapshot taken.
VLStream::~VLStream() = default;

HRESULT VLMemoryStream::Read(void* buffer, ULONG size, ULONG* read) {
  ULONGLONG available = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
  // Reading at or past the end succeeds with a count of 0; with 10 bytes and position 8, a request
  // for 5 returns 2.
  ULONG n = static_cast<ULONG>(std::min<ULONGLONG>(size, available));
  if (n) std::memcpy(buffer, bytes_.data() + position_, n);
  position_ += n;
  if (read) *read = n;
  return S_OK;
}

HRESULT VLMemoryStream::Write(const void* data, ULONG size, ULONG* written) {
  if (position_ + size > bytes_.size()) bytes_.resize(position_ + size);
  if (size) std::memcpy(bytes_.data() + position_, data, size);
  position_ += size;
  if (written) *written = size;
  return S_OK;
}

HRESULT VLMemoryStream::Seek(LONGLONG move, DWORD origin, ULONGLONG* position) {
  LONGLONG base = origin == STREAM_SEEK_SET   ? 0
                  : origin == STREAM_SEEK_CUR ? static_cast<LONGLONG>(position_)
                  : origin == STREAM_SEEK_END ? static_cast<LONGLONG>(bytes_.size())
                                              : -1;
  // An unknown origin gives base -1 and fails here, leaving position_ unchanged. Positions past
  // the end are accepted, and a later Write grows the buffer to reach them.
  if (base < 0 || base + move < 0) return STG_E_INVALIDFUNCTION;
  position_ = static_cast<ULONGLONG>(base + move);
  if (position) *position = position_;
  return S_OK;
}

HRESULT VLMemoryStream::SetSize(ULONGLONG size) {
  bytes_.resize(size);
  return S_OK;
}

HRESULT VLMemoryStream::GetSize(ULONGLONG* size) {
  *size = bytes_.size();
  return S_OK;
}

namespace {

// The objects waiting for a deferred check point, by timer service and id.
struct PendingTimers {
  std::mutex lock;
  std::map<std::pair<platform::TimerService*, UINT_PTR>, CVLUndoRedo*> objects;
};

PendingTimers& pending() {
  static PendingTimers p;
  return p;
}

// Never destroyed, so objects that outlive static destruction can still
// cancel their timers.
platform::TimerService& default_timers() {
  static auto* service = new platform::TimerService();
  return *service;
}

}  // namespace

CVLUndoRedo::CVLUndoRedo(VLStream* stream, LONG levels) : CVLUndoRedo(stream, levels, default_timers()) {}

CVLUndoRedo::CVLUndoRedo(VLStream* stream, LONG levels, platform::TimerService& timers)
    : m_stream(stream), m_levels(levels), m_timers(&timers) {}

CVLUndoRedo::CVLUndoRedo(const CVLUndoRedo& other)
    : m_undo(other.m_undo),
      m_redo(other.m_redo),
      m_stream(other.m_stream),
      m_levels(other.m_levels),
      m_delay(other.m_delay),
      m_timers(other.m_timers) {}

CVLUndoRedo& CVLUndoRedo::operator=(const CVLUndoRedo& other) {
  if (this == &other) return *this;
  // Must run while m_timers still names the old service, since the timer and its map entry are
  // found through it. A check point pending in the other object is not copied.
  KillTimer();
  m_undo = other.m_undo;
  m_redo = other.m_redo;
  m_stream = other.m_stream;
  m_levels = other.m_levels;
  m_delay = other.m_delay;
  m_timers = other.m_timers;
  return *this;
}

CVLUndoRedo::~CVLUndoRedo() { KillTimer(); }

int CVLUndoRedo::Init() {
  KillTimer();
  ClearUndoList();
  ClearRedoList();
  CString now;
  Store(&now);
  m_undo.insert(m_undo.begin(), now);
  return 1;
}

int CVLUndoRedo::CheckPoint(int immediate) {
  if (immediate) return RealCheckPoint();
  // Restarts the delay, so a burst of requests ends in one check point after the last of them.
  KillTimer();
  SetTimer();
  return 1;
}

int CVLUndoRedo::RealCheckPoint() {
  KillTimer();
  CString now;
  Store(&now);
  AddUndo(&now);
  ClearRedoList();
  return 1;
}

void CVLUndoRedo::Undo() {
  if (m_undo.size() < 2) return;
  KillTimer();
  m_undo.erase(m_undo.begin());
  // Takes the stream as it is now, not the erased snapshot, so edits made since the last check
  // point come back with Redo.
  CString now;
  Store(&now);
  AddRedo(&now);
  Load(&m_undo.front());
  // Drops any check point requested while Load was writing; running it would clear the redo list
  // just filled.
  KillTimer();
}

void CVLUndoRedo::Redo() {
  if (m_redo.empty()) return;
  KillTimer();
  CString next = std::move(m_redo.front());
  m_redo.erase(m_redo.begin());
  AddUndo(&next);
  Load(&next);
}

void CVLUndoRedo::Clear() {
  KillTimer();
  ClearUndoList();
  ClearRedoList();
}

void CVLUndoRedo::AddUndo(CString* item) {
  // Trimming before the insert leaves up to m_levels + 1 snapshots, the current one and m_levels
  // to go back to. With 2 levels, a fourth snapshot pushes out the oldest of three.
  if (static_cast<LONGLONG>(m_undo.size()) > m_levels && !m_undo.empty()) m_undo.pop_back();
  m_undo.insert(m_undo.begin(), *item);
}

void CVLUndoRedo::AddRedo(CString* item) { m_redo.insert(m_redo.begin(), *item); }

void CVLUndoRedo::Store(CString* item) {
  item->Empty();
  if (!m_stream) return;
  ULONGLONG size = 0, position = 0;
  m_stream->GetSize(&size);
  m_stream->Seek(0, STREAM_SEEK_CUR, &position);
  ULONG bytes = static_cast<ULONG>(std::min<ULONGLONG>(size, 0xFFFFFFF0u));
  // Room for `bytes` bytes and a NUL after them, all zeroed.
  std::u16string buffer(bytes / 2 + 1, u'\0');
  ULONG read = 0;
  m_stream->Read(buffer.data(), bytes, &read);
  m_stream->Seek(static_cast<LONGLONG>(position), STREAM_SEEK_SET, nullptr);
  // A snapshot ends at the first NUL, so anything in the stream after it is not kept.
  buffer.resize(std::char_traits<char16_t>::length(buffer.c_str()));
  *item = CString(std::move(buffer));
}

void CVLUndoRedo::Load(CString* item) {
  if (!m_stream) return;
  ULONGLONG position = 0;
  m_stream->Seek(0, STREAM_SEEK_CUR, &position);
  ULONG bytes = static_cast<ULONG>(item->GetLength()) * 2;
  m_stream->Write(item->GetString(), bytes, nullptr);
  // Cuts off the tail of a longer earlier text: 3 characters loaded at position 0 leave a stream
  // of 6 bytes.
  m_stream->SetSize(position + bytes);
  m_stream->Seek(static_cast<LONGLONG>(position), STREAM_SEEK_SET, nullptr);
}

void CVLUndoRedo::SetTimer() {
  platform::TimerService* timers = m_timers;
  DWORD owner = platform::current_thread_id();
  platform::ThreadQueue();  // the announcement needs the caller's queue
  std::lock_guard<std::mutex> guard(pending().lock);
  m_timer = timers->SetTimer(
      0, m_delay,
      [timers, owner](UINT_PTR id) {
        // Carries the id and service rather than the object, so a message that arrives after
        // KillTimer or destruction finds no map entry.
        platform::PostThreadMessage(owner, kTimerMessage, id, reinterpret_cast<LONG_PTR>(timers));
      },
      false);
  pending().objects[{timers, m_timer}] = this;
}

void CVLUndoRedo::KillTimer() {
  if (!m_timer) return;
  m_timers->KillTimer(m_timer);
  std::lock_guard<std::mutex> guard(pending().lock);
  pending().objects.erase({m_timers, m_timer});
  m_timer = 0;
}

bool CVLUndoRedo::DispatchTimerMessage(const platform::ThreadMessage& msg) {
  if (msg.message != kTimerMessage) return false;
  CVLUndoRedo* object = nullptr;
  {
    std::lock_guard<std::mutex> guard(pending().lock);
    auto it = pending().objects.find({reinterpret_cast<platform::TimerService*>(msg.lParam), msg.wParam});
    if (it == pending().objects.end()) return false;
    object = it->second;
  }
  // Runs after the lock is released because RealCheckPoint calls KillTimer, which takes the same
  // non-recursive mutex.
  object->RealCheckPoint();
  return true;
}
