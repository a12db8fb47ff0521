// Small plain rules behind the controls.
#include "wexa/ctlmodels.h"

#include <algorithm>
#include <cstdint>
#include <cmath>

// --- zoom bar ---------------------------------------------------------------------

void CWEXAZoomModel::SetZoomRange(int min, int normal, int max) {
  min_ = min;
  max_ = max;
  // std::clamp needs ordered bounds, so a max below min is replaced by min here.
  normal_ = std::clamp(normal, min, std::max(min, max));
}

// Slider 50 is the normal zoom and each half is scaled on its own: with 10, 100 and 500 as min,
// normal and max, 25 gives 10 + 90 * 25 / 50 = 55 and 75 gives 300.
int CWEXAZoomModel::SliderToZoom(int s) const {
  if (s >= 50) return normal_ + (max_ - normal_) * (s - 50) / 50;
  return min_ + (normal_ - min_) * s / 50;
}

// Inverse of SliderToZoom, up to integer truncation; with the same range 300 gives 200 * 50 / 400
// + 50 = 75. An empty half is answered directly, which avoids a division by zero.
int CWEXAZoomModel::ZoomToSlider(int z) const {
  if (z >= normal_) return max_ == normal_ ? 50 : (z - normal_) * 50 / (max_ - normal_) + 50;
  return normal_ == min_ ? 0 : (z - min_) * 50 / (normal_ - min_);
}

int CWEXAZoomModel::ChannelClickPos(int x, int channelLeft, int channelWidth) {
  if (channelWidth <= 0) return 0;
  return std::clamp(int((int64_t(x) - channelLeft) * 100 / channelWidth), 0, 100);
}

int CWEXAZoomModel::MinusPos() const {
  // The normal zoom is a stop on the way: with step 30 and normal 100, a click at 120 gives 100,
  // not 90.
  const int bound = pos_ > normal_ ? normal_ : min_;
  if (step_ <= 0) return bound;
  if (pos_ % step_ == 0) return std::max(pos_ - step_, bound);
  const int r = (pos_ + step_ / 2) / step_;  // rounded half up
  const int next = (r - 1) * step_;
  return next >= bound ? next : bound;
}

int CWEXAZoomModel::PlusPos() const {
  const int bound = pos_ < normal_ ? normal_ : max_;
  if (step_ <= 0) return bound;
  if (pos_ % step_ == 0) return std::min(pos_ + step_, bound);
  const int next = (pos_ / step_ + 1) * step_;
  return next <= bound ? next : bound;
}

int CWEXAZoomModel::LabelWidth() const {
  // Natural logarithm, truncated before the multiplication: 500 gives 6.2, then 6, then 60.
  return 10 * int(std::log(max_ < 1 ? 10.0 : double(max_)));
}

CString CWEXAZoomModel::Label(const CString& format, int zoom) {
  CString s;
  s.Format(format, zoom);
  return s.Left(15);
}

// --- split window --------------------------------------------------------------------

WexaSplitLayout wexaSplitLayout(DWORD flags, int splitterSize, int paneSize, int fullSplitNo,
                                const WEXA_RECT& c) {
  WexaSplitLayout l;
  if (fullSplitNo == 0 || fullSplitNo == 1) {
    l.pane[fullSplitNo] = c;
    return l;
  }
  const bool vert = flags & WEXA_SPLIT_VERT, binding = flags & WEXA_SPLIT_BINDING;
  const LONG lo = vert ? c.left : c.top, hi = vert ? c.right : c.bottom;
  const LONG extent = std::max<LONG>(0, hi - lo);
  const LONG splitter = std::clamp<LONG>(splitterSize, 0, extent);
  // The splitter gets its room first: an extent of 100 with splitter 6 leaves at most 94 for the
  // sized pane, and then 0 for the other.
  const LONG fixed = std::clamp<LONG>(paneSize, 0, extent - splitter);
  LONG a0, a1, b0, b1;  // pane 0 and pane 1 along the axis
  // Binding gives paneSize to pane 0; otherwise pane 1 has it and pane 0 takes the rest. For 0 to
  // 200, size 60 and splitter 4, the splitter lies at 60 to 64 or at 136 to 140.
  if (binding) {
    a0 = lo;
    a1 = lo + fixed;
    b0 = a1 + splitter;
    b1 = hi;
  } else {
    b1 = hi;
    b0 = hi - fixed;
    a1 = b0 - splitter;
    a0 = lo;
  }
  auto span = [&](LONG from, LONG to) {
    return vert ? WEXA_RECT{from, c.top, to, c.bottom} : WEXA_RECT{c.left, from, c.right, to};
  };
  l.pane[0] = span(a0, a1);
  l.pane[1] = span(b0, b1);
  l.splitter = span(a1, b0);
  return l;
}

int wexaSplitDrag(DWORD flags, int paneSize, int delta) {
  // A positive delta enlarges pane 0 but shrinks pane 1, whichever holds paneSize.
  const int size = (flags & WEXA_SPLIT_BINDING) ? paneSize + delta : paneSize - delta;
  return std::max(0, size);
}

// --- small helpers ---------------------------------------------------------------------------

BOOL wexaGetNextFilenameOfMultiselectDlg(const CString& strBuffer, CString& strFile, LONG, LONG& nPos) {
  const std::u16string& b = strBuffer.str();
  if (nPos < 0 || size_t(nPos) >= b.size()) return FALSE;
  size_t end = b.find(u'\0', size_t(nPos));
  if (end == std::u16string::npos) end = b.size();
  const std::u16string name = b.substr(size_t(nPos), end - size_t(nPos));
  // Steps past the terminator for the next call. In "/a\0x.txt\0" a start of 3 yields "/a/x.txt"
  // and leaves nPos at 9; an empty name ends the list.
  nPos = LONG(end + 1);
  if (name.empty()) return FALSE;
  std::u16string dir = b.substr(0, b.find(u'\0'));
  // Paths on this system use "/"; a directory ending in one keeps it single.
  if (dir.empty() || dir.back() != u'/') dir += u'/';
  strFile = CString(dir + name);
  return TRUE;
}

CString wexaTooltipText(const CString& resource) {
  const int nl = resource.ReverseFind(u'\n');
  if (nl < 0) return CString();
  return resource.Mid(nl + 1).Left(79);
}

COLORREF wexaAverageColor(COLORREF a, COLORREF b) {
  return RGB(BYTE((GetRValue(a) + GetRValue(b)) / 2), BYTE((GetGValue(a) + GetGValue(b)) / 2),
             BYTE((GetBValue(a) + GetBValue(b)) / 2));
}

// --- connection dialog ---------------------------------------------------------------------------

CString wexaNetworkDisplayName(const CString& remoteName) {
  CString s = remoteName;
  s.Remove(u'\\');
  return s.Left(259);
}

// --- property tab ---------------------------------------------------------------------------------

void CWEXAPageSwitch::SelectPageNo(UINT n) {
  if (n >= PageCount() || LONG(n) == selected_) return;
  if (selected_ >= 0 && !HidePage(UINT(selected_))) {
    // The old page refused to go, so the selection display is set back to it.
    SelectionShown(selected_);
    return;
  }
  selected_ = LONG(n);
  ShowPage(n);
  SelectionShown(selected_);
}

LONG CWEXAPageSwitch::NextPageNo(bool backward) const {
  const LONG count = LONG(PageCount());
  if (count == 0) return -1;
  const LONG cur = selected_ < 0 ? 0 : selected_;
  // Adding count keeps the remainder from going negative: back from page 0 of 3 gives (0 + 3 - 1)
  // % 3 = 2.
  return backward ? (cur + count - 1) % count : (cur + 1) % count;
}

void CWEXAPageSwitch::SelectNextPage(bool backward) {
  const LONG next = NextPageNo(backward);
  if (next >= 0) SelectPageNo(UINT(next));
}
