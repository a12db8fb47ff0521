#pragma once
// The adjustment pages without windows.  Each value page is a table of items
// (a slider, an edit and mostly an up-down per item); the presenter keeps
// what the item controls show, fills them from the selected panels' common
// values, and sends the operator's changes to every selected panel through
// the document's operations.  The test page sends patterns and commands, and
// the white-balance page adds the colour-temperature controls.  The wx pages
// mirror these presenters into their controls.
#include <array>
#include <vector>

#include "wallconsole/panel_operations.h"
#include "wallpages/dialog_fields.h"
#include "wallpages/pages_host.h"

// One item of a value page: the group box it opens (if any), the heading of
// the inner group it opens (if any), its label, its range and the value
// shown before the first refresh.
struct AdjustItem {
  const char16_t* box;
  const char16_t* heading;
  const char16_t* label;
  LONG min, max, initial;
};

enum class AdjustPage { kPicture, kWhiteBalance, kVideo, kTrack };

struct AdjustPageInfo {
  AdjustPage page;
  UINT dialog;
  const char16_t* caption;
};
// The five pages in tab order (the test page last, as kTest).
inline constexpr UINT kTestPageDialog = 13;
const AdjustPageInfo& AdjustPageOf(AdjustPage page);
const std::vector<AdjustItem>& AdjustItems(AdjustPage page);

// Control ids of item k, and the edit's commit notification.
constexpr UINT AdjustSliderId(int k) { return 1041 + UINT(k); }
constexpr UINT AdjustEditId(int k) { return 1010 + UINT(k); }
constexpr UINT AdjustUpDownId(int k) { return 1071 + UINT(k); }
constexpr UINT kEditCommitCode = 0x501;

// What one item's controls show.
struct AdjustItemView {
  LONG slider = 0;
  CString edit;
  bool enabled = true;
};

class CValuePagePresenter {
 public:
  CValuePagePresenter(AdjustPage page, IPagesHost& host);
  virtual ~CValuePagePresenter() = default;

  AdjustPage Page() const { return page_; }
  const std::vector<AdjustItem>& Items() const { return AdjustItems(page_); }
  int Count() const { return int(Items().size()); }
  std::vector<AdjustItemView> items;

  // Fills every item from the selected panels (the send flag held at 0):
  // the common value, an empty edit when the panels differ, all disabled
  // when nothing is selected.
  virtual void Refresh();
  // The slider of item k was released (by the mouse or a key) at `position`.
  void SliderReleased(int k, LONG position);
  // The edit of item k was committed with `text`: read, clamped to the
  // range, shown and sent.  An empty edit (panels that differ) and an
  // unchanged one send nothing.
  void EditCommitted(int k, const CString& text);
  // The up-down of item k moves to `position`: true when it lies inside the
  // range (the page then waits for the edit's change).
  bool UpDownMoved(int k, LONG position);
  // The edit of item k changed: true when the change came from the up-down,
  // and the page must post itself the edit's commit.
  bool EditChanged(int k);
  // Sends item k's value to the selected panels; 1 when nothing was sent
  // (no document, send flag off).
  HRESULT Send(int k, LONG value);

 protected:
  // The selected panels' common value of item k: -1 nothing selected,
  // kMixedPicture when they differ.
  LONG CommonValue(CClientDoc& doc, int k) const;
  IPagesHost& host_;

 private:
  void Show(int k, LONG value);
  AdjustPage page_;
  bool pendingUpDown_ = false;
};

// ---- colour temperature (white-balance page) ----

struct ColourTriple {
  LONG r = 0, g = 0, b = 0;
  bool operator==(const ColourTriple&) const = default;
};
inline constexpr LONG kTemperatureMin = 1000;
inline constexpr LONG kTemperatureMax = 13800;
inline constexpr LONG kTemperatureStep = 100;  // (13800 - 1000) / 128
inline constexpr int kTemperatureRows = 129;
// Row i: the colour of 1000 K + 100 K x i, each component 0..255.
const std::array<ColourTriple, kTemperatureRows>& TemperatureTable();
// The items' triple of a temperature (1000..13800, a multiple of 100): the
// table row, for group 1 scaled by 1/2.55 into 0..100 and adjusted by at
// most 1 per component so that the reverse conversion gives the temperature
// back wherever the scaled values can tell it apart.
ColourTriple TemperatureToItems(LONG kelvin, int group);
// The temperature whose row lies nearest to the items' triple (for group 1
// scaled back by 2.5501 first); ties keep the lower row.
LONG ItemsToTemperature(const ColourTriple& items, int group);
// A typed temperature: clamped to 1000..13800, then rounded down to 100.
LONG NormaliseTemperature(LONG kelvin);

// The three temperature groups' controls: slider 1051 + g, edit 1020 + g,
// preset radios 1101 + 4g .. 1104 + 4g; the page's dialog carries group 1.
struct TemperatureView {
  LONG slider = 6500;
  CString edit = u"6500";
  CString customCaption = u"2900";
};
inline constexpr int kTemperatureGroup = 1;
inline constexpr std::array<LONG, 3> kTemperaturePresets = {5500, 6500, 9400};
constexpr UINT TemperatureSliderId(int g) { return 1051 + UINT(g); }
constexpr UINT TemperatureEditId(int g) { return 1020 + UINT(g); }
constexpr UINT TemperatureRadioId(int g, int preset) { return 1101 + 4 * UINT(g) + UINT(preset); }

class CWhiteBalancePresenter : public CValuePagePresenter {
 public:
  explicit CWhiteBalancePresenter(IPagesHost& host) : CValuePagePresenter(AdjustPage::kWhiteBalance, host) {}
  std::array<TemperatureView, 3> temperature;
  LONG customTemperature = 2900;

  // Items as every value page, then the custom temperature from the
  // document and group 1's temperature from its items.
  void Refresh() override;
  // Preset radio 0..3 of group g (3: the custom temperature).
  void PresetChosen(int g, int preset);
  void TemperatureSliderReleased(int g, LONG position);
  void TemperatureEditCommitted(int g, const CString& text);
  // Shows `kelvin` in the group and sends its triple as items 3g..3g+2, R, G, B.
  void ChooseTemperature(int g, LONG kelvin);
};

// ---- tracking page ----

inline constexpr UINT kTrackAutoId = 1121;
inline constexpr UINT kTrackGlobalOffsetId = 1171;
struct PositionButton {
  UINT id;
  LONG code;
};
// Top, bottom, left, right, centre.
inline constexpr std::array<PositionButton, 5> kPositionButtons = {
    {{1173, 88}, {1175, 89}, {1172, 90}, {1174, 91}, {1176, 92}}};

class CTrackPresenter : public CValuePagePresenter {
 public:
  explicit CTrackPresenter(IPagesHost& host) : CValuePagePresenter(AdjustPage::kTrack, host) {}
  HRESULT AutoTracking();
  // Global offset with the box's state; then all pages are refreshed.
  HRESULT GlobalOffset(bool on);
  // Position move with a button's code; then all pages are refreshed.
  HRESULT PositionMove(LONG code);
};

// ---- test page ----

struct PatternRadio {
  UINT id;
  const char16_t* label;
  LONG code;
};
inline constexpr LONG kCustomPattern = panelops::kCustomTestPattern;
inline constexpr COLORREF kWhite = 0x00FFFFFF;
const std::array<PatternRadio, 9>& PatternRadios();
enum TestButton : UINT {
  kTestComplex = 1132, kTestReset = 1135, kTestLoad = 1130, kTestSave = 1131, kTestSend = 1147, kTestGet = 1148,
  kTestColourStatic = 1177
};

class CTestPagePresenter {
 public:
  explicit CTestPagePresenter(IPagesHost& host) : host_(host) {}
  // Index of the checked pattern radio, -1 for none.
  int checked = -1;
  bool enabled = false;  // radios and buttons
  COLORREF colour = kWhite;

  bool PickerEnabled() const;
  void Refresh();
  // A pattern radio was clicked: sends its pattern.
  HRESULT PatternChosen(int radio);
  // The picker reports a colour: the custom pattern of that colour.
  HRESULT ColourChosen(COLORREF c);
  HRESULT Reset();
  HRESULT LoadFactory();  // factory mode 20
  HRESULT SaveFactory();  // factory mode 19
  // "Send" (mode 0) and "Get" (mode 1): the synchronisation, the views and
  // an undo checkpoint.
  void Synchronise(int mode);

 private:
  IPagesHost& host_;
};

// The sheet's tab change: the send flag held at 0 while the page is
// switched, then every page refreshed.
template <class SelectPage>
void SheetTabChanged(IPagesHost& host, SelectPage&& select) {
  {
    SendFlagOff off(host.ActiveDocument());
    select();
  }
  host.RefreshAllPages();
}
