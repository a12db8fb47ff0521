// The simulated panels: frames in, echoes and answers out.
#include <algorithm>
#include <chrono>

#include "panelsim/panelsim.h"

namespace panelsim {

namespace {

constexpr int kBroadcast = 254;

// A byte travels as two characters, one per nibble, running from '0' straight on past '9' to '?'
// for 15. So 0xF0 is sent as "?0", and 10 is ':' rather than 'A'.
char digit(int nibble) { return static_cast<char>('0' + (nibble & 15)); }
Bytes digits(BYTE v) { return {digit(v >> 4), digit(v)}; }
// The reverse of digits(): "?>" gives 15 * 16 + 14 = 254. Characters outside '0' to '?' are not
// refused; the result is cut to a byte.
BYTE pairValue(char a, char b) { return static_cast<BYTE>(((a - '0') & 0xFF) * 16 + ((b - '0') & 0xFF)); }

enum class Op {
  PowerOn, PowerOff, Reset, AutoTracking, TestPattern, Mode, Factory, MultiScreen,
  Graphics, Video, Tracking, QueryTracking, QueryStatusBlock, QueryFirmware, QueryPanelStatus,
  QuerySerial, SetSerial, AutoPowerOn, AutoPowerOff, AlwaysOn, AlwaysOff, OffsetOn, OffsetOff,
  PositionMove, WindowSize, QueryWindowSize, CustomPattern, TxOn, TxOff, AplOn, AplOff,
  StudioOn, StudioOff, Osd,
};
// The argument tells apart codes that share an operation: an index into the panel's arrays, or the
// number of a pattern or mode. Other operations ignore it.
struct Action {
  Op op;
  int arg = 0;
};
using CodeMap = std::map<std::string, Action>;

// "4" "7" + digit(i): the picture codes run through the digit characters.
void addRun(CodeMap& m, const std::string& prefix, int first_digit, int count, Op op, int first_arg) {
  // With prefix "523", first digit 1, count 4 and first argument 15, "5231" gets 15 and "5234"
  // gets 18. The digits must not run past 15, where digit() would wrap round to '0'.
  for (int i = 0; i < count; ++i) m[prefix + digit(first_digit + i)] = {op, first_arg + i};
}

// Generation 3 has its own table because the same code can mean something else there: "5278" asks
// for the panel status here but is AplOn there, and "5272" is a test pattern here but a reset
// there.
CodeMap codesGen12() {
  CodeMap m = {
      {"526>", {Op::PowerOn}}, {"5266", {Op::PowerOff}}, {"526<", {Op::Reset}},
      {"5261", {Op::AutoTracking}}, {"4=73", {Op::MultiScreen}}, {"5247", {Op::Factory, 19}},
      {"526?", {Op::AlwaysOn}}, {"5275", {Op::AlwaysOff}}, {"5241", {Op::QueryTracking}},
      {"4754", {Op::QueryStatusBlock}}, {"524=", {Op::QueryFirmware}}, {"5278", {Op::QueryPanelStatus}},
      {"7473", {Op::QuerySerial}}, {"7453", {Op::SetSerial}}, {"5264", {Op::AutoPowerOn}},
      {"5244", {Op::AutoPowerOff}}, {"504<", {Op::OffsetOn}}, {"5052", {Op::OffsetOff}},
      {"506>", {Op::WindowSize}}, {"504>", {Op::QueryWindowSize}},
      {"5246", {Op::Tracking, 0}}, {"5250", {Op::Tracking, 1}}, {"524<", {Op::Tracking, 2}},
      {"5258", {Op::Tracking, 3}}, {"5372", {Op::CustomPattern, 0}}, {"5367", {Op::CustomPattern, 1}},
      {"5362", {Op::CustomPattern, 2}},
  };
  const std::pair<const char*, int> patterns[] = {{"5272", 4}, {"5267", 5}, {"5262", 6}, {"5277", 7},
                                                  {"5242", 8}, {"5243", 9}, {"5263", 10}, {"5236", 11},
                                                  {"5237", 12}, {"5238", 13}, {"5239", 14}};
  for (auto [code, index] : patterns) m[code] = {Op::TestPattern, index};
  addRun(m, "523", 1, 4, Op::Mode, 15);
  for (const char* code : {"5075", "5064", "506<", "5072", "5053"}) m[code] = {Op::PositionMove};
  addRun(m, "476", 1, 15, Op::Graphics, 0);  // "4761" .. "476?": bytes 0-14
  addRun(m, "477", 0, 6, Op::Graphics, 15);  // "4770" .. "4775": bytes 15-20
  addRun(m, "566", 1, 15, Op::Video, 0);     // "5661" .. "566?": bytes 0-14
  // The index jumps from 14 to 21: no code in this table sets video bytes 15 to 20.
  addRun(m, "567", 0, 8, Op::Video, 21);     // "5670" .. "5677": bytes 21-28
  return m;
}

CodeMap codesGen3() {
  CodeMap m = {
      {"526>", {Op::PowerOn}}, {"5266", {Op::PowerOff}}, {"5261", {Op::AutoTracking}},
      {"4=73", {Op::MultiScreen}}, {"5241", {Op::QueryTracking}}, {"4754", {Op::QueryStatusBlock}},
      {"5256", {Op::QueryFirmware}}, {"524=", {Op::AutoPowerOn}}, {"526=", {Op::AutoPowerOff}},
      {"5248", {Op::TxOn}}, {"5253", {Op::TxOff}}, {"5278", {Op::AplOn}}, {"5279", {Op::AplOff}},
      {"474?", {Op::StudioOn}}, {"474>", {Op::StudioOff}}, {"5272", {Op::Reset}}, {"5252", {Op::Reset}},
      {"5249", {Op::Osd}}, {"5246", {Op::Tracking, 0}}, {"5250", {Op::Tracking, 1}},
      {"524<", {Op::Tracking, 2}}, {"5258", {Op::Tracking, 3}},
      {"4741", {Op::Graphics, 5}}, {"4742", {Op::Graphics, 6}}, {"4743", {Op::Graphics, 7}},
      {"4745", {Op::Graphics, 8}}, {"4746", {Op::Graphics, 9}}, {"4747", {Op::Graphics, 10}},
  };
  addRun(m, "523", 5, 5, Op::TestPattern, 4);  // "5235" .. "5239"
  addRun(m, "476", 1, 5, Op::Graphics, 0);     // "4761" .. "4765"
  return m;
}

// Both tables are built once, on the first call, and stay unchanged, so references into them
// remain valid.
const CodeMap& codesFor(int generation) {
  static const CodeMap gen12 = codesGen12();
  static const CodeMap gen3 = codesGen3();
  return generation == 3 ? gen3 : gen12;
}

// Picks the block a status query returns; any other source counts as video.
bool isGraphicsSource(const std::string& source) { return source == "69" || source == "70"; }

}  // namespace

PanelSimulator::PanelSimulator(int generation, const std::vector<int>& addresses)
    : generation_(generation) {
  // The last two serial digits come from the address: 5 gives "05", and 253 gives "53". An address
  // listed twice makes one panel.
  for (int a : addresses) {
    PanelState p;
    p.serial[8] = static_cast<BYTE>('0' + a / 10 % 10);
    p.serial[9] = static_cast<BYTE>('0' + a % 10);
    panels_[a] = p;
  }
}

// Input may hold part of a frame or several. What is unfinished stays in pending_ for the next
// call, and the chunks of all frames completed here are returned in order.
std::vector<Chunk> PanelSimulator::receive(const BYTE* bytes, size_t size) {
  std::vector<Chunk> out;
  std::unique_lock<std::mutex> lock(lock_);
  for (size_t i = 0; i < size; ++i) {
    char c = static_cast<char>(bytes[i]);
    pending_.push_back(c);
    if (pending_.size() > 1024) pending_.clear();  // noise without a frame end
    if (c != '\r') continue;
    // A 0x0D that ends only a lead (0x0D or 0x0A 0x0D) does not end the frame.
    if (pending_.find_first_not_of("\r\n") == Bytes::npos) continue;
    Bytes frame;
    frame.swap(pending_);
    // Recorded before it is looked at, so malformed frames and those for absent panels are kept
    // too, each with its lead and final 0x0D.
    frames_.push_back(frame);
    Bytes reply = handleFrame(frame);
    // The frame has already been carried out, so with noAnswer a panel still changes state; only
    // the echo and the answer are held back.
    if (reply.empty() || knobs_.noAnswer) continue;
    reply = knobs_.garbage + reply;
    // Never 0, as the reply is not empty, so the loop below ends. A reply of 14 bytes in pieces of
    // 4 gives 4, 4, 4 and 2; the first waits for the answer delay, the others for the gap.
    size_t piece = knobs_.splitBytes ? knobs_.splitBytes : reply.size();
    for (size_t at = 0; at < reply.size(); at += piece)
      out.push_back({at == 0 ? knobs_.answerDelayMs : knobs_.splitGapMs, reply.substr(at, piece)});
  }
  // Released first, so that a woken waitForFrames() can take the lock straight away.
  lock.unlock();
  framesChanged_.notify_all();
  return out;
}

// The caller holds lock_ and passes a frame that ends in 0x0D and has at least one byte besides
// line ends; the arithmetic below relies on both.
Bytes PanelSimulator::handleFrame(const Bytes& frame) {
  size_t start = frame.find_first_not_of("\r\n");
  Bytes body = frame.substr(start, frame.size() - 1 - start);  // without lead and final 0x0D
  // Ten is the shortest body: four characters of start, two of address and four of code. Values
  // follow from position 10.
  if (body.size() < 10 || body.compare(0, 4, "6;4=") != 0) return {};
  int address = pairValue(body[4], body[5]);
  std::string code = body.substr(6, 4);
  Bytes tail = body.substr(10);
  std::vector<BYTE> values;
  // An odd last character has no partner and is left out.
  for (size_t i = 0; i + 1 < tail.size(); i += 2) values.push_back(pairValue(tail[i], tail[i + 1]));

  bool broadcast = address == kBroadcast;
  // A frame for an address without a panel gets no echo either, even on generation 3.
  if (!broadcast && !panels_.count(address)) return {};
  Bytes reply = generation_ == 3 && !knobs_.noEcho ? frame : Bytes();
  auto it = codesFor(generation_).find(code);
  // An unknown code changes nothing; generation 3 still echoes it.
  if (it == codesFor(generation_).end()) return reply;
  switch (it->second.op) {
    case Op::QueryTracking:
    case Op::QueryStatusBlock:
    case Op::QueryFirmware:
    case Op::QueryPanelStatus:
    case Op::QuerySerial:
    case Op::QueryWindowSize:
      // A panel in standby answers no query, so a poll finds it off; only
      // the generation-2 panel-status query reports the standby itself.
      if (!broadcast && (panels_[address].power || it->second.op == Op::QueryPanelStatus))
        reply += answerQuery(address, panels_[address], code);
      return reply;
    default:
      break;
  }
  // Sets reach a panel in standby as well, or it could not be switched on again.
  for (auto& [a, p] : panels_)
    if (broadcast || a == address) applySet(p, code, values, tail);
  return reply;
}

Bytes PanelSimulator::answerQuery(int address, const PanelState& p, const std::string& code) {
  std::vector<BYTE> data;
  auto add = [&](const BYTE* b, size_t n) { data.insert(data.end(), b, b + n); };
  // at() cannot fail here, because handleFrame() has already found the code in the same table.
  switch (codesFor(generation_).at(code).op) {
    case Op::QueryTracking: add(p.tracking, 4); break;
    case Op::QueryStatusBlock: add(isGraphicsSource(p.source) ? p.graphics : p.video, 29); break;
    case Op::QueryFirmware:
      if (generation_ == 3)
        add(p.firmware3, 4);
      else
        add(p.firmware, 6);
      break;
    case Op::QueryPanelStatus:
      add(p.status, 9);
      // The first byte follows the current power state, whatever the stored status holds.
      data[0] = p.power ? 1 : 0;
      break;
    case Op::QuerySerial: add(p.serial, 10); break;
    default: data.push_back(p.windowSize); break;
  }
  // Generations 1 and 2 put a 0x0D before the answer. Generation 3 does not; its answer follows
  // the echo directly.
  Bytes answer = generation_ == 3 ? "" : "\r";
  answer += "6;4>" + digits(static_cast<BYTE>(address)) + code;
  for (BYTE b : data) answer += digits(b);
  return answer + "\r";
}

void PanelSimulator::applySet(PanelState& p, const std::string& code, const std::vector<BYTE>& values,
                              const Bytes& tail) {
  const Action& a = codesFor(generation_).at(code);
  // A set without a value counts as 0.
  BYTE v = values.empty() ? 0 : values[0];
  switch (a.op) {
    case Op::PowerOn: p.power = true; break;
    case Op::PowerOff: p.power = false; break;
    case Op::Reset: ++p.resets; break;
    case Op::TestPattern: p.testPattern = a.arg; break;
    case Op::Mode: p.mode = a.arg; break;
    case Op::MultiScreen:
      // Generations 1/2: a, b, c then the source; generation 3: the source first.
      if (tail.size() >= 8) {
        // On generation 2 the tail "01020374" gives screen values 1, 2, 3 and source "74"; on
        // generation 3 "69010203" gives source "69" and the same values. The source is kept as
        // characters, which is why the raw tail is passed along with the values.
        size_t src = generation_ == 3 ? 0 : 6, abc = generation_ == 3 ? 2 : 0;
        p.source = tail.substr(src, 2);
        for (int i = 0; i < 3; ++i) p.screen[i] = pairValue(tail[abc + 2 * i], tail[abc + 2 * i + 1]);
      }
      break;
    case Op::Graphics: p.graphics[a.arg] = v; break;
    case Op::Video: p.video[a.arg] = v; break;
    case Op::Tracking: p.tracking[a.arg] = v; break;
    case Op::SetSerial:
      // Fewer than ten values leave the serial as it was, and extra ones are ignored.
      if (values.size() >= 10) std::copy(values.begin(), values.begin() + 10, p.serial);
      break;
    case Op::AutoPowerOn: p.autoPower = true; break;
    case Op::AutoPowerOff: p.autoPower = false; break;
    case Op::AlwaysOn: p.alwaysPower = true; break;
    case Op::AlwaysOff: p.alwaysPower = false; break;
    case Op::OffsetOn: p.globalOffset = true; break;
    case Op::OffsetOff: p.globalOffset = false; break;
    case Op::WindowSize: p.windowSize = v; break;
    case Op::TxOn: p.transmitter = true; break;
    case Op::TxOff: p.transmitter = false; break;
    case Op::AplOn: p.apl = true; break;
    case Op::AplOff: p.apl = false; break;
    case Op::StudioOn: p.studio = true; break;
    case Op::StudioOff: p.studio = false; break;
    default: break;  // auto tracking, factory modes, position moves, patterns, OSD: accepted
  }
}

std::vector<Bytes> PanelSimulator::frames() const {
  std::lock_guard<std::mutex> lock(lock_);
  return frames_;
}

void PanelSimulator::clearFrames() {
  std::lock_guard<std::mutex> lock(lock_);
  frames_.clear();
}

// Counts all frames kept since the last clearFrames(), not just new ones, so it returns true at
// once if enough are there. False means the time ran out.
bool PanelSimulator::waitForFrames(size_t count, unsigned timeout_ms) const {
  std::unique_lock<std::mutex> lock(lock_);
  return framesChanged_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                 [&] { return frames_.size() >= count; });
}

PanelState PanelSimulator::panel(int address) const {
  std::lock_guard<std::mutex> lock(lock_);
  auto it = panels_.find(address);
  // An absent address gives a default state, which looks like a real one; hasPanel() tells them
  // apart.
  return it == panels_.end() ? PanelState() : it->second;
}

void PanelSimulator::setPanel(int address, const PanelState& state) {
  std::lock_guard<std::mutex> lock(lock_);
  // Adds the panel if the address had none.
  panels_[address] = state;
}

bool PanelSimulator::hasPanel(int address) const {
  std::lock_guard<std::mutex> lock(lock_);
  return panels_.count(address) != 0;
}

Knobs PanelSimulator::knobs() const {
  std::lock_guard<std::mutex> lock(lock_);
  return knobs_;
}

void PanelSimulator::setKnobs(const Knobs& knobs) {
  std::lock_guard<std::mutex> lock(lock_);
  // Applies from the next receive(); chunks already handed out keep their delays and contents.
  knobs_ = knobs;
}

}  // namespace panelsim
