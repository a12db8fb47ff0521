// Shadow window settings and placement.
#include "wexa/shademodel.h"

#include <algorithm>

#include "wexa/ctlmodels.h"

// Holds the colours, alphas, widths and border settings of a shadow frame and works out the colour
// and opacity of a point in it. Setters store a value and then trigger a repaint, a new placement
// or a translucency update, depending on what the value affects. ShadowRect grows the master's
// rectangle by border and shade. ShadeWeights finds the side that owns a point, and the colour and
// alpha lookups blend four of the eight corner values from its answer. Points 0 to 3 are the outer
// corners, clockwise from top left, and 4 to 7 the inner ones.
CWEXAShadeModel::CWEXAShadeModel(COLORREF shadeDefault) { colors_.fill(shadeDefault); }

void CWEXAShadeModel::setBackgroundColor(COLORREF c) {
  if (c == backgroundColor_) return;
  backgroundColor_ = c;
  Repaint();
}

void CWEXAShadeModel::setTransparentAlpha(BYTE a) {
  // Type and alpha are both stored before the call, because CShadoWnd's ShadeTranslucency reads
  // them there and applies the alpha for type 2 only.
  transparentType_ = 2;
  transparentAlpha_ = a;
  ShadeTranslucency();
}

void CWEXAShadeModel::setTransparentColor(COLORREF c) {
  transparentType_ = 1;
  transparentColor_ = c;
  ShadeTranslucency();
}

// side must be 0 to 3, for left, top, right and bottom. A negative width is stored as given, but
// the geometry methods count it as zero.
void CWEXAShadeModel::SetShade(int side, LONG v) {
  if (shade_[side] == v) return;
  shade_[side] = v;
  ShadeRecalculate();
}

// One diagonal: points `first` and first + 4 take `a`, first + 2 and first + 6
// take `b`; the other four take their average.
template <typename T>
void CWEXAShadeModel::Diagonal(std::array<T, 8>& pts, int first, T a, T b) {
  T mid;
  // Packed colours can't be averaged as plain numbers, since a carry would spill from one channel
  // into the next. The size test tells them from WORD alphas, whose sum is computed as int and so
  // can't overflow.
  if constexpr (sizeof(T) == sizeof(COLORREF))
    mid = wexaAverageColor(a, b);
  else
    mid = T((a + b) / 2);
  // With first = 1, points 1 and 5 get a, points 3 and 7 get b, and the even points get mid. An
  // outer corner and its inner partner thus match.
  for (int i = 0; i < 8; ++i) pts[i] = (i % 2 != first % 2) ? mid : ((i % 4) == first ? a : b);
}

void CWEXAShadeModel::setShadeColor(int index, COLORREF c) {
  // at() throws for an index outside 0 to 7, before the mode changes or a repaint is asked for.
  colors_.at(index) = c;
  shadeColorMode_ = 4;
  Repaint();
}
void CWEXAShadeModel::setShadeColor1234(COLORREF c) {
  colors_.fill(c);
  shadeColorMode_ = 0;
  Repaint();
}
void CWEXAShadeModel::setShadeColor13(COLORREF c1, COLORREF c3) {
  Diagonal(colors_, 0, c1, c3);
  shadeColorMode_ = 1;
  Repaint();
}
void CWEXAShadeModel::setShadeColor24(COLORREF c2, COLORREF c4) {
  Diagonal(colors_, 1, c2, c4);
  shadeColorMode_ = 2;
  Repaint();
}
void CWEXAShadeModel::setShadeColor(COLORREF c1, COLORREF c2, COLORREF c3, COLORREF c4) {
  // Outer corner i and inner corner i + 4 share a colour, so the shade varies along a side but not
  // across its band.
  colors_ = {c1, c2, c3, c4, c1, c2, c3, c4};
  shadeColorMode_ = 3;
  Repaint();
}
void CWEXAShadeModel::setShadeColors(int mode, const COLORREF* eight) {
  for (int i = 0; i < 8; ++i) colors_[i] = eight[i];
  shadeColorMode_ = mode;
  Repaint();
}
void CWEXAShadeModel::setShadeAlpha(int index, WORD a) {
  alphas_.at(index) = a;
  Repaint();
}
void CWEXAShadeModel::setShadeAlpha1234(WORD a) {
  alphas_.fill(a);
  Repaint();
}
void CWEXAShadeModel::setShadeAlpha13(WORD a1, WORD a3) {
  Diagonal(alphas_, 0, a1, a3);
  Repaint();
}
void CWEXAShadeModel::setShadeAlpha24(WORD a2, WORD a4) {
  Diagonal(alphas_, 1, a2, a4);
  Repaint();
}
void CWEXAShadeModel::setShadeAlpha(WORD a1, WORD a2, WORD a3, WORD a4) {
  alphas_ = {a1, a2, a3, a4, a1, a2, a3, a4};
  Repaint();
}
void CWEXAShadeModel::setShadeAlphas(const WORD* eight) {
  for (int i = 0; i < 8; ++i) alphas_[i] = eight[i];
  Repaint();
}

void CWEXAShadeModel::setBorderType(LONG v) {
  if (v == borderType_) return;
  borderType_ = v;
  ShadeRecalculate();
}
void CWEXAShadeModel::setBorderThickness(LONG v) {
  // Clamping comes before the comparison, so passing -5 while the thickness is 0 counts as no
  // change.
  v = v < 0 ? 0 : v;
  if (v == borderThickness_) return;
  borderThickness_ = v;
  ShadeRecalculate();
}
void CWEXAShadeModel::setBorderValueSimple(LONG v) {
  if (v == borderValueSimple_) return;
  borderValueSimple_ = v;
  ShadeRecalculate();
}
void CWEXAShadeModel::setBorderColor(COLORREF c) {
  if (c == borderColor_) return;
  borderColor_ = c;
  Repaint();
}
void CWEXAShadeModel::setBorderColorShade(COLORREF c) {
  if (c == borderColorShade_) return;
  borderColorShade_ = c;
  Repaint();
}
void CWEXAShadeModel::setBorderValue(const CString& path) { borderValue_ = path; }
void CWEXAShadeModel::setScale(const double& s) {
  scale_ = s;
  ShadeRecalculate();
}

LONG CWEXAShadeModel::EffectiveBorder() const {
  if (!borderType_ && !borderValueSimple_) return 0;
  // The fraction is dropped: thickness 3 at scale 1.5 gives 4. CShadoWnd::OnPaint uses this same
  // value, which keeps the drawn border in step with ShadowRect.
  return LONG(borderThickness_ * scale_);
}

void CWEXAShadeModel::GetVisibleSides(WEXA_RECT& sides) const {
  // These widths are unscaled, unlike those in ShadowRect.
  const LONG b = (borderType_ || borderValueSimple_) ? borderThickness_ : 0;
  auto side = [&](int i) { return b + (shade_[i] > 0 ? shade_[i] : 0); };
  sides = {side(0), side(1), side(2), side(3)};
}

WEXA_RECT CWEXAShadeModel::ShadowRect(const WEXA_RECT& m) const {
  const LONG b = EffectiveBorder();
  // Border and shade are truncated separately: thickness 3 and shade 5 at scale 1.5 give 4 + 7 =
  // 11, not 12. The painting code rounds the same way and has to stay in step.
  auto grow = [&](int i) { return b + (shade_[i] > 0 ? LONG(shade_[i] * scale_) : 0); };
  return {m.left - grow(0), m.top - grow(1), m.right + grow(2), m.bottom + grow(3)};
}

namespace {
COLORREF Lerp(COLORREF a, COLORREF b, double t) {
  // Adding 0.5 rounds to the nearest value: halfway from 100 to 201 is 150.5, which becomes 151.
  // Both ends are ints, so a falling channel works too.
  auto ch = [t](int x, int y) { return BYTE(x + (y - x) * t + 0.5); };
  return RGB(ch(GetRValue(a), GetRValue(b)), ch(GetGValue(a), GetGValue(b)), ch(GetBValue(a), GetBValue(b)));
}
}  // namespace

bool CWEXAShadeModel::ShadeWeights(const WEXA_RECT& o, const WEXA_RECT& in, WEXA_POINT p, Weights& w) const {
  if (!wexaPtInRect(o, p) || wexaPtInRect(in, p)) return false;
  // How far into each side's band the point lies (0 at the inner edge, 1 at
  // the outer one); the side with the largest share owns the point.
  const double band[4] = {double(in.left - o.left), double(in.top - o.top), double(o.right - in.right),
                          double(o.bottom - in.bottom)};
  // Right and bottom edges are exclusive, hence the + 1: the first pixel beyond any inner edge
  // counts as 1. With in.right = 100 and a band of 10, x = 100 gives 1 and x = 109 gives 10.
  const double into[4] = {double(in.left - p.x), double(in.top - p.y), double(p.x - in.right + 1),
                          double(p.y - in.bottom + 1)};
  int side = -1;
  double best = 0;
  for (int i = 0; i < 4; ++i) {
    if (band[i] <= 0 || into[i] <= 0) continue;
    // Dividing by the band's width splits corners along their diagonal even when the bands differ.
    // A point 5 into a left band of 10 and 8 into a top band of 20 has shares 0.5 and 0.4, so the
    // left side owns it. On a tie the earlier side keeps it.
    const double share = into[i] / band[i];
    if (side < 0 || share > best) {
      side = i;
      best = share;
    }
  }
  if (side < 0) return false;
  w.toOuter = std::min(1.0, best);
  // Corner points of the side: outer start, outer end, inner start, inner end.
  static const int kPoints[4][4] = {{0, 3, 4, 7}, {0, 1, 4, 5}, {1, 2, 5, 6}, {3, 2, 7, 6}};
  w.points = kPoints[side];
  const bool vertical = side == 0 || side == 2;
  // Runs from 0 at the first row or column of the outer rectangle to 1 at the last. The minimum
  // divisor of 1 covers a rectangle one pixel high or wide.
  w.along = vertical ? double(p.y - o.top) / std::max<LONG>(1, o.Height() - 1)
                     : double(p.x - o.left) / std::max<LONG>(1, o.Width() - 1);
  return true;
}

bool CWEXAShadeModel::ShadeColorAt(const WEXA_RECT& o, const WEXA_RECT& in, WEXA_POINT p, COLORREF& color) const {
  Weights w;
  if (!ShadeWeights(o, in, p, w)) return false;
  const int* k = w.points;
  const COLORREF outerC = Lerp(colors_[k[0]], colors_[k[1]], w.along);
  const COLORREF innerC = Lerp(colors_[k[2]], colors_[k[3]], w.along);
  color = Lerp(innerC, outerC, w.toOuter);
  return true;
}

bool CWEXAShadeModel::ShadeAlphaAt(const WEXA_RECT& o, const WEXA_RECT& in, WEXA_POINT p, BYTE& alpha) const {
  Weights w;
  if (!ShadeWeights(o, in, p, w)) return false;
  // The cap keeps the quotient at 255 or less. Without it 0xFFFF would give about 256, which no
  // longer fits the BYTE result after rounding.
  auto at = [this](int i) { return double(std::min<WORD>(alphas_[size_t(i)], 0xFF00)) / 256.0; };
  const int* k = w.points;
  const double outerA = at(k[0]) + (at(k[1]) - at(k[0])) * w.along;
  const double innerA = at(k[2]) + (at(k[3]) - at(k[2])) * w.along;
  alpha = BYTE(innerA + (outerA - innerA) * w.toOuter + 0.5);
  return true;
}

// Eight zero alphas count as "none given", so ShownColorAt draws a solid shade for them and not an
// invisible one.
bool CWEXAShadeModel::HasShadeAlphas() const {
  return std::any_of(alphas_.begin(), alphas_.end(), [](WORD a) { return a != 0; });
}

bool CWEXAShadeModel::ShownColorAt(const WEXA_RECT& o, const WEXA_RECT& in, WEXA_POINT p, COLORREF& color) const {
  if (!ShadeColorAt(o, in, p, color)) return false;
  if (!HasShadeAlphas()) return true;  // no alphas given: the shade is solid
  BYTE alpha = 0;
  // The result can be ignored: the same point has just passed ShadeWeights inside ShadeColorAt.
  ShadeAlphaAt(o, in, p, alpha);
  color = Lerp(backgroundColor_, color, alpha / 255.0);
  return true;
}
