// The generation-1/2 queue manager: a queue of commands and a port written
// and read with plain blocking I/O under the read time-outs.
#include "panelio/queue_manager.h"

#include <algorithm>

#include "port_device.h"

namespace panelio {

namespace {

bool isDigit(BYTE b) { return b >= '0' && b <= '9'; }

}  // namespace

VXQueueManager::VXQueueManager(const PortOptions& options, std::atomic<bool>* ready)
    : port_(openPortDevice(options)),
      ready_(ready),
      readingInterval_(options.readingInterval),
      readingTotal_(options.readingTotal) {
  if (!port_) throw PortOpenError("Can't open com port!");
  if (const DWORD r = setUpPortDevice(*port_, options, true)) {
    reportPortRefusal(options.portName, "the line settings were refused (error " + std::to_string(r) + ")");
    throw PortOpenError("Can't open com port!");
  }
  if (ready_) *ready_ = true;
}

VXQueueManager::~VXQueueManager() { release(); }

void VXQueueManager::release() {
  std::lock_guard<std::mutex> lock(queueLock_);
  if (ready_) *ready_ = false;
  ready_ = nullptr;
  queue_.clear();
  port_.reset();
}

int VXQueueManager::push(RecordPtr record) {
  std::lock_guard<std::mutex> lock(queueLock_);
  queue_.push_back(std::move(record));
  return 0;
}

VXQueueManager::RecordPtr VXQueueManager::popRecord() {
  std::lock_guard<std::mutex> lock(queueLock_);
  if (queue_.empty()) return nullptr;
  RecordPtr head = std::move(queue_.front());
  queue_.pop_front();
  return head;
}

int VXQueueManager::removeRecord(const RecordPtr& record) {
  std::lock_guard<std::mutex> lock(queueLock_);
  auto it = std::find(queue_.begin(), queue_.end(), record);
  if (it != queue_.end()) queue_.erase(it);
  return 0;
}

size_t VXQueueManager::count() const {
  std::lock_guard<std::mutex> lock(queueLock_);
  return queue_.size();
}

int VXQueueManager::setReadTimeouts(DWORD interval, DWORD total) {
  std::lock_guard<std::mutex> lock(queueLock_);
  readingInterval_ = interval;
  readingTotal_ = total;
  if (!port_) return 1;
  platform::COMMTIMEOUTS t;
  if (port_->getTimeouts(t) != 0) return 1;
  t.ReadIntervalTimeout = interval;
  t.ReadTotalTimeoutConstant = total;
  return port_->setTimeouts(t) == 0 ? 0 : 1;
}

bool VXQueueManager::failed() const {
  std::lock_guard<std::mutex> lock(queueLock_);
  // A look at the line without waiting notices a device that vanished while idle.
  return !port_ || port_->failed() || port_->waitReadable(0) == ERROR_GEN_FAILURE;
}

LONG VXQueueManager::processHead() {
  RecordPtr record = popRecord();
  if (!record) return 1;
  const LONG mode = record->mode();
  if (mode == 0) return 1;  // taken and dropped unsent
  if (!port_) return kIoFailure;
  const PanelFrame frame = record->frame();
  DWORD written = 0;
  if (port_->write(frame.data, frame.length, written) != 0 || written != frame.length) return kIoFailure;
  if (mode >= 2 && mode <= 6) {
    PanelFrame answer;
    if (LONG r = readAnswer(answer)) return r;
    record->complete(0, &answer);
  } else {
    record->complete(0, nullptr);
  }
  return 0;
}

// Reads until a 0x0D at a position from 1 on.  An answer must start with
// 0x0D or a digit: anything else is line noise, drained before failing.
LONG VXQueueManager::readAnswer(PanelFrame& answer) {
  answer.clear();
  for (;;) {
    size_t room = PanelFrame::kCapacity - answer.length;
    if (room == 0) {
      drainInput();  // 512 bytes without an end: not an answer
      return kIoFailure;
    }
    DWORD got = 0;
    if (port_->read(answer.data + answer.length, static_cast<DWORD>(std::min<size_t>(room, 511)), got) != 0 ||
        got == 0)
      return kIoFailure;
    answer.length = static_cast<WORD>(answer.length + got);
    if (answer.data[0] != 0x0D && !isDigit(answer.data[0])) {
      drainInput();
      return kIoFailure;
    }
    const BYTE* begin = answer.data;
    const BYTE* end = begin + answer.length;
    if (std::find(begin + 1, end, BYTE(0x0D)) != end) return 0;
  }
}

void VXQueueManager::drainInput() {
  BYTE sink[512];
  DWORD got = 0;
  while (port_->read(sink, sizeof sink, got) == 0 && got > 0) {
  }
}

}  // namespace panelio
