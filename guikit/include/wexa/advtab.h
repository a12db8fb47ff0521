#pragma once
// Tab strips: items, one strip docked to a side, and the set of strips a
// multi-tab window holds.  Layout, hit tests, scrolling and selection are
// plain code (text is measured through an interface, image sizes come from
// the strip's image lists); drawing and the window live in multitab.h.
// The handheld console compiles these sources into its own program.
#include <array>
#include <memory>
#include <vector>

#include "platform/cstring.h"
#include "wexa/ctlgeom.h"
#include "wexa/export.h"

class wxDC;
class wxWindow;
class wxImageList;

// Item state bits.
enum : LONG {
  WEXA_TIS_DISABLED = 0x01, WEXA_TIS_HOT = 0x02, WEXA_TIS_ACTIVE = 0x04, WEXA_TIS_LAIDOUT = 0x08,
  WEXA_TIS_FILL = 0x10,
  // The item shows its caption on a strip styled WEXA_TS_SELECTEDLABEL.
  WEXA_TIS_LABELLED = 0x20,
};
// Strip style bits.
enum : ULONG {
  WEXA_TS_CAPTIONS = 0x00000001, WEXA_TS_IMAGES = 0x00000002, WEXA_TS_SHOWN = 0x00000004,
  WEXA_TS_NOMOUSE = 0x00000008, WEXA_TS_RIGHT = 0x00000020, WEXA_TS_TOP = 0x00000040,
  WEXA_TS_BOTTOM = 0x00000080, WEXA_TS_SIDEMASK = 0x000000E0, WEXA_TS_IMAGERIGHT = 0x00000200,
  WEXA_TS_IMAGEABOVE = 0x00000400, WEXA_TS_IMAGEBELOW = 0x00000800, WEXA_TS_IMAGEMASK = 0x00000E00,
  WEXA_TS_DESCRIPTION = 0x00001000, WEXA_TS_ROT90 = 0x00002000, WEXA_TS_ROT180 = 0x00004000,
  WEXA_TS_ROT270 = 0x00008000, WEXA_TS_RECT = 0x00010000, WEXA_TS_ROUNDRECT = 0x00020000,
  WEXA_TS_EDGE = 0x000C0000,
  // Only labelled items show their captions, and selecting an item moves the
  // label to it: the selected tab alone is labelled (as the handheld's tab
  // strip shows its pages).
  WEXA_TS_SELECTEDLABEL = 0x00100000,
};
// IDs of the scroll items: page back, step back, step forward, page forward.
constexpr UINT WEXA_TAB_PAGEBACK = UINT(-1), WEXA_TAB_STEPBACK = UINT(-2), WEXA_TAB_STEPFWD = UINT(-3),
               WEXA_TAB_PAGEFWD = UINT(-4);

class WEXA_API CWEXAAdvancedTabItem {
 public:
  CWEXAAdvancedTabItem() = default;
  CWEXAAdvancedTabItem(UINT id, UINT image, LPCWSTR text, wxWindow* wnd)
      : id_(id), image_(image), text_(text), wnd_(wnd) {}
  UINT GetID() const { return id_; }
  void SetID(UINT v) { id_ = v; }
  UINT GetImage() const { return image_; }
  void SetImage(UINT v) { image_ = v; }
  LONG GetState() const { return state_; }
  void SetState(LONG v) { state_ = v; }
  void ModifyState(LONG remove, LONG add) { state_ = (state_ & ~remove) | add; }
  ULONG GetData() const { return data_; }
  void SetData(ULONG v) { data_ = v; }
  const CString& GetText() const { return text_; }
  void SetText(LPCWSTR v) { text_ = v; }
  wxWindow* GetWnd() const { return wnd_; }
  void SetWnd(wxWindow* v) { wnd_ = v; }
  const WEXA_RECT& GetItemRect() const { return rect_; }
  void SetItemRect(const WEXA_RECT& r) { rect_ = r; }
  bool IsScrollItem() const { return id_ >= WEXA_TAB_PAGEFWD; }

 private:
  UINT id_ = 0;
  UINT image_ = UINT(-1);
  LONG state_ = WEXA_TIS_LAIDOUT;
  ULONG data_ = 0;
  CString text_;
  wxWindow* wnd_ = nullptr;
  WEXA_RECT rect_;
};

// Size of one image of an image list; an interface so that layout runs
// without a display.
class WEXA_API IWEXATabImages {
 public:
  virtual ~IWEXATabImages() = default;
  virtual WEXA_SIZE ImageSize() const = 0;
  virtual wxImageList* List() { return nullptr; }
};

// Text extent in the strip's font.
class WEXA_API IWEXATextMeasure {
 public:
  virtual ~IWEXATextMeasure() = default;
  virtual WEXA_SIZE TextExtent(const CString& text) const = 0;
};

class CWEXAAdvancedTab;

// What a strip asks of the window that holds it.
class WEXA_API IWEXATabOwner {
 public:
  virtual ~IWEXATabOwner() = default;
  virtual BOOL OnItemDeactivate(CWEXAAdvancedTabItem* item) = 0;
  virtual void OnItemActivate(CWEXAAdvancedTabItem* item) = 0;
  virtual void OnItemChanged() = 0;
  // A new item's page window stays hidden until its item is selected.
  virtual void OnItemAdded(CWEXAAdvancedTabItem* item) {}
};

class WEXA_API CWEXAAdvancedTab {
 public:
  enum ImageKind { kNormal = 0, kHot = 1, kDisabled = 2 };

  CWEXAAdvancedTab(UINT id, ULONG tabStyle, IWEXATabOwner* parent);
  virtual ~CWEXAAdvancedTab();
  CWEXAAdvancedTab(const CWEXAAdvancedTab&) = delete;
  CWEXAAdvancedTab& operator=(const CWEXAAdvancedTab&) = delete;

  CWEXAAdvancedTabItem* AddItem(UINT id, UINT image, LPCWSTR text, wxWindow* wnd);
  void DelItem(ULONG index);
  void DelAllItems();
  CWEXAAdvancedTabItem* GetItem(ULONG index) const;
  ULONG GetItemCount() const { return ULONG(items_.size()); }
  BOOL AddItemBase(UINT id);
  ULONG GetItemBase() const { return base_; }

  BOOL SelectItem(UINT id);
  BOOL SelectItem(ULONG index, int direction) { return DoItem(index, direction); }
  CWEXAAdvancedTabItem* GetSelectedItem() const { return GetItem(ULONG(selected_)); }
  LONG GetSelectedItemNo() const { return selected_; }
  LONG GetSelectedItemNo_MinusBase() const { return selected_ < 0 ? -1 : selected_ - LONG(base_); }

  // Image lists (owned).  The loaders build toolkit image lists (multitab.cpp).
  void SetImageList(ImageKind kind, std::unique_ptr<IWEXATabImages> list);
  IWEXATabImages* GetImageList(ImageKind kind) const { return images_[kind].get(); }
  IWEXATabImages* GetImageList_n() const { return GetImageList(kNormal); }
  IWEXATabImages* GetImageList_h() const { return GetImageList(kHot); }
  IWEXATabImages* GetImageList_d() const { return GetImageList(kDisabled); }
  IWEXATabImages* GetImageList(const CWEXAAdvancedTabItem* item) const;
  BOOL LoadImageList_n(LPCWSTR file, LONG count);
  BOOL LoadImageList_h(LPCWSTR file, LONG count);
  BOOL LoadImageList_d(LPCWSTR file, LONG count);
  BOOL LoadImageList_n(UINT bitmapId, int cx, int grow, COLORREF mask);
  BOOL LoadImageList_h(UINT bitmapId, int cx, int grow, COLORREF mask);
  BOOL LoadImageList_d(UINT bitmapId, int cx, int grow, COLORREF mask);

  const WEXA_RECT& GetBorders() const { return borders_; }
  void SetBorders(const WEXA_RECT& r) { borders_ = r; }
  const WEXA_RECT& GetItemBorders() const { return itemBorders_; }
  void SetItemBorders(const WEXA_RECT& r) { itemBorders_ = r; }
  LONG GetItemSpace() const { return space_; }
  void SetItemSpace(LONG v) { space_ = v; }
  const WEXA_RECT& GetTabRect() const { return tabRect_; }
  ULONG GetTabStyle() const { return style_; }
  void SetTabStyle(ULONG s) { style_ = s; }
  void ModifyTabStyle(ULONG remove, ULONG add) { style_ = (style_ & ~remove) | add; }
  const CString& GetDescription() const { return description_; }
  void SetDescription(LPCWSTR d) { description_ = d; }
  UINT GetID() const { return id_; }
  IWEXATabOwner* GetParentWnd() const { return parent_; }
  bool IsHorizontal() const { return (style_ & (WEXA_TS_TOP | WEXA_TS_BOTTOM)) != 0; }

  COLORREF GetNormalColor() const { return colors_[0]; }
  void SetNormalColor(COLORREF c) { colors_[0] = c; }
  COLORREF GetHilightColor() const { return colors_[1]; }
  void SetHilightColor(COLORREF c) { colors_[1] = c; }
  COLORREF GetSelectColor() const { return colors_[2]; }
  void SetSelectColor(COLORREF c) { colors_[2] = c; }
  COLORREF GetDisableColor() const { return colors_[3]; }
  void SetDisableColor(COLORREF c) { colors_[3] = c; }
  COLORREF GetFillColor() const { return colors_[4]; }
  void SetFillColor(COLORREF c) { colors_[4] = c; }
  COLORREF GetBackgroundColor() const { return colors_[5]; }
  void SetBackgroundColor(COLORREF c) { colors_[5] = c; }
  // Whether the item's caption is measured and drawn: the strip shows
  // captions and, on a WEXA_TS_SELECTEDLABEL strip, the item is labelled.
  bool ShowsCaption(const CWEXAAdvancedTabItem& item) const;
  // Makes `item` the one labelled item of the strip (none for null).
  void LabelOnly(const CWEXAAdvancedTabItem* item);
  // Fill colour of an item by its state.
  COLORREF ItemColor(const CWEXAAdvancedTabItem& item) const;

  void RecalcLayout(const IWEXATextMeasure& measure, const WEXA_RECT& free);
  void Draw(wxDC& dc) const;  // multitab.cpp
  CWEXAAdvancedTabItem* HitTest(const WEXA_POINT& pt) const;
  // Mouse; each returns non-zero when something changed.
  int MouseMove(UINT flags, const WEXA_POINT& pt);
  int MouseDown(UINT flags, const WEXA_POINT& pt);
  int MouseUp(UINT flags, const WEXA_POINT& pt);
  int Scroll();
  int DoScroll(CWEXAAdvancedTabItem* item);
  int DoItem(ULONG index, int direction);
  int Selection2Center();
  ULONG GetFirstShown() const { return firstShown_; }
  ULONG GetEndShown() const { return endShown_; }

 protected:
  BOOL OnItemDeactivate(CWEXAAdvancedTabItem* item) { return parent_ ? parent_->OnItemDeactivate(item) : TRUE; }
  void OnItemActivate(CWEXAAdvancedTabItem* item) {
    if (parent_) parent_->OnItemActivate(item);
  }
  void OnItemChanged() {
    if (parent_) parent_->OnItemChanged();
  }

 private:
  LONG Length(ULONG i) const;
  LONG IndexOf(const CWEXAAdvancedTabItem* item) const;
  BOOL LoadList(ImageKind kind, LPCWSTR file, LONG count);
  BOOL LoadList(ImageKind kind, UINT bitmapId, int cx, int grow, COLORREF mask);

  ULONG style_;
  UINT id_;
  IWEXATabOwner* parent_;
  CString description_;
  WEXA_RECT tabRect_;
  WEXA_RECT borders_{3, 3, 3, 3};
  WEXA_RECT itemBorders_{2, 2, 2, 2};
  LONG space_ = 1;
  ULONG base_ = 0;
  std::vector<std::unique_ptr<CWEXAAdvancedTabItem>> items_;
  CWEXAAdvancedTabItem* hot_ = nullptr;
  CWEXAAdvancedTabItem* pressed_ = nullptr;
  CWEXAAdvancedTabItem* pressedScroll_ = nullptr;
  LONG selected_ = -1;
  ULONG firstShown_ = 0;
  ULONG endShown_ = 0;
  LONG usable_ = 0;  // length left for the content items at the last layout
  std::array<std::unique_ptr<IWEXATabImages>, 3> images_;
  std::array<COLORREF, 6> colors_;
};

// The strips of a multi-tab window, without the window: laying them out on
// the client area, mouse dispatch and the active item.  Page windows are
// moved and shown through the virtual hooks.
class WEXA_API CWEXAMultiTabCore : public IWEXATabOwner {
 public:
  CWEXAMultiTabCore() = default;
  ~CWEXAMultiTabCore() override = default;

  CWEXAAdvancedTab* AddTab(UINT id, ULONG tabStyle);
  void DelTab(ULONG index);
  void DelAllTabs();
  CWEXAAdvancedTab* GetTab(ULONG index) const;
  ULONG GetTabCount() const { return ULONG(strips_.size()); }
  CWEXAAdvancedTabItem* GetSelectedItem() const { return active_; }
  BOOL SelectItem(CWEXAAdvancedTab* strip, UINT id) { return strip ? strip->SelectItem(id) : 0; }
  BOOL SelectItem(CWEXAAdvancedTab* strip, ULONG index, int direction) {
    return strip ? strip->SelectItem(index, direction) : 0;
  }
  void SelectItems(ULONG index);
  // Lays the shown strips out on `client`; the rest is the free area.
  void LayoutStrips(const IWEXATextMeasure& measure, const WEXA_RECT& client);
  void GetClientRectEx(WEXA_RECT& r) const { r = free_; }
  // The page window of the first strip with a selected page goes onto the
  // free area.
  void UpdateWndPos();
  // Mouse over the strips that are shown and take it; non-zero when a hot
  // item changed.
  int StripsMouseMove(UINT flags, const WEXA_POINT& pt);
  void StripsMouseDown(UINT flags, const WEXA_POINT& pt);
  void StripsMouseUp(UINT flags, const WEXA_POINT& pt);
  int StripsScroll();
  bool AnyHot() const;

  BOOL OnItemDeactivate(CWEXAAdvancedTabItem* item) override;
  void OnItemActivate(CWEXAAdvancedTabItem* item) override;
  void OnItemChanged() override {}
  void OnItemAdded(CWEXAAdvancedTabItem* item) override {
    if (item->GetWnd()) PageHide(item->GetWnd());
  }

 protected:
  // Page window work.
  virtual void PageShow(wxWindow* page, const WEXA_RECT& area) {}
  virtual void PageHide(wxWindow* page) {}
  static bool TakesMouse(const CWEXAAdvancedTab& s) {
    return (s.GetTabStyle() & WEXA_TS_SHOWN) && !(s.GetTabStyle() & WEXA_TS_NOMOUSE);
  }

  std::vector<std::unique_ptr<CWEXAAdvancedTab>> strips_;
  CWEXAAdvancedTabItem* active_ = nullptr;
  WEXA_RECT free_;
};
