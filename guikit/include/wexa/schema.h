#pragma once
// CWEXASchemaMan: switches a frame between numbered user-interface schemas.
// A schema is a set of control bars (each with a remembered visibility),
// status-bar indicators with their tooltips, and a menu.  The manager talks
// to its frame through IWEXABarHost, so the switching rules run headless.
#include <array>
#include <memory>

#include "platform/wintypes.h"
#include "wexa/export.h"
#include "wexa/profile.h"
#include "wexa/resources.h"

// What the schema manager needs of a frame.
class WEXA_API IWEXABarHost {
 public:
  virtual ~IWEXABarHost() = default;
  virtual bool HasBar(UINT nBarID) const = 0;
  virtual bool IsBarVisible(UINT nBarID) const = 0;
  virtual void ShowControlBar(UINT nBarID, BOOL bShow, BOOL bDelay) = 0;
  // Replaces the status bar's panes (ids and tooltip string ids).
  virtual void SetIndicators(const UINT* pIDs, const UINT* pTips, UINT nCount) = 0;
  // Makes the menu the frame's menu (at the next idle time).
  virtual void DelayUpdateFrameMenu(const WexaMenu* menu) = 0;
  virtual void RecalcLayout(BOOL bNotify) = 0;
};

class WEXA_API CWEXASchemaMan {
 public:
  static constexpr UINT kSchemas = 16;
  static constexpr UINT kBars = 64;
  static constexpr UINT kIndicators = 16;
  static constexpr UINT kNone = 0xFFFFFFFFu;

  explicit CWEXASchemaMan(UINT nSchema = kNone);
  // Copies share the menus with the original; the last owner frees them.
  CWEXASchemaMan(const CWEXASchemaMan&);
  CWEXASchemaMan& operator=(const CWEXASchemaMan&);
  virtual ~CWEXASchemaMan();

  // FALSE when a frame is attached already.
  // A CWEXAFrameWnd is an IWEXABarHost.
  BOOL Create(IWEXABarHost* pHost);
  void Destroy();

  // Calls beyond the capacities (or for a schema >= 16) are refused: they
  // change nothing.
  void AddToolBar(UINT nSchema, UINT nBarID, UINT nState);
  void AddIndicator(UINT nSchema, UINT nIndicatorID, UINT nTipID);
  // Loads the menu resource (through the active resource module); a missing
  // resource leaves an unloaded menu in the slot, which Validate reports.
  void AddMenu(UINT nSchema, UINT nMenuID);

  WexaMenu* GetMenu(UINT nSchema) const;
  // Takes ownership of `menu`.
  void SetMenu(UINT nSchema, WexaMenu* menu);
  WexaMenu* GetMainMenu() const { return GetMenu(current_); }

  UINT GetUISchema() const { return current_; }
  // Hides the bars of every schema (remembering the current schema's as the
  // user left them), then shows the new schema's visible bars, sets its
  // status panes and menu, and recalculates the layout.  Always TRUE; a
  // schema other than -1 and beyond 15 is refused (FALSE, nothing changes).
  BOOL SetUISchema(UINT nSchema);

  UINT GetToolBarCount(UINT nSchema) const;
  UINT GetToolBarID(UINT nSchema, UINT i) const;
  UINT GetToolBarState(UINT nSchema, UINT i) const;
  void SetToolBarState(UINT nSchema, UINT i, UINT state);
  UINT GetIndicatorCount(UINT nSchema) const;
  const UINT* GetIndicators(UINT nSchema) const;
  const UINT* GetIndicatorTips(UINT nSchema) const;

  BOOL IsBarInSchema(UINT nSchema, UINT nBarID) const;
  BOOL IsIndicatorInSchema(UINT nSchema, UINT nID) const;
  BOOL IsBarInSchemaVisible(UINT nSchema, UINT nBarID) const;
  // TRUE when the menu is any schema's menu (the schema is not consulted).
  BOOL IsMenuInSchema(UINT nSchema, const WexaMenu* menu) const;
  BOOL IsBarInCurentSchema(UINT nBarID) const { return IsBarInSchema(current_, nBarID); }
  BOOL IsIndicatorInCurentSchema(UINT nID) const { return IsIndicatorInSchema(current_, nID); }
  BOOL IsMenuInCurentSchema(const WexaMenu* menu) const { return IsMenuInSchema(current_, menu); }
  BOOL IsBarInCurentSchemaVisible(UINT nBarID) const { return IsBarInSchemaVisible(current_, nBarID); }

  // FALSE when a bar of some schema is missing from the frame or a schema
  // has a menu that was not loaded.
  BOOL Validate() const;

  // Bar states per schema in the profile: section "<profile>-Schema<n>",
  // values "Item-<i>-State".  FALSE only without a profile.
  BOOL LoadSettings(CWEXAProfile* pApp);
  BOOL SaveSettings(CWEXAProfile* pApp);

  void RecalcLayout();
  void UpdateStatusBar(UINT nCount, const UINT* pIDs, const UINT* pTips);
  void UpdateFrameMenu(const WexaMenu* menu);
  void DestroyMenu();

 private:
  static bool Valid(UINT s) { return s < kSchemas; }
  CString Section(const CWEXAProfile* app, UINT s) const;

  UINT current_;
  std::array<UINT, kSchemas> barCount_{};
  std::array<std::array<UINT, kBars>, kSchemas> barIds_{};
  std::array<std::array<UINT, kBars>, kSchemas> barStates_{};
  std::array<UINT, kSchemas> indCount_{};
  std::array<std::array<UINT, kIndicators>, kSchemas> indIds_{};
  std::array<std::array<UINT, kIndicators>, kSchemas> indTips_{};
  std::array<std::shared_ptr<WexaMenu>, kSchemas> menus_{};
  IWEXABarHost* host_ = nullptr;  // not owned
};
