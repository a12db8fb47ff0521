// The panel, wall and settings dialogs' presenters, and the round trips with
// the service around the panel properties and the service settings.
#include "wallpages/panel_dialogs.h"
#include "wallpages/settings_dialogs.h"

#include "pages_fakes.h"

using pagestest::PagesTest;

namespace {

// ---- data exchange ----

struct FieldCase {
  RangeField field;
  const char16_t* text;
  bool ok;
};

// Each limit is tried from both sides: rows take 256 but refuse 0 and 257, the identifier takes
// 253 but not 254, and the first client field begins at 6000. Text with a trailing letter, empty
// text and a number far beyond 32 bits must be refused as well.
TEST(DialogFields, RangesRefuseWhatLiesOutside) {
  const FieldCase cases[] = {
      {kRowsField, u"0", false},       {kRowsField, u"257", false},     {kRowsField, u"256", true},
      {kColumnsField, u"1", true},     {kIdentifierField, u"254", false}, {kIdentifierField, u"253", true},
      {ClientSettingsFields()[0], u"5999", false}, {ClientSettingsFields()[0], u"6000", true},
      {kRowsField, u"12x", false},     {kRowsField, u"", false},        {kRowsField, u"99999999999", false},
  };
  for (const FieldCase& c : cases) {
    LONG v = -1;
    CString message;
    EXPECT_EQ(ReadRangeField(c.field, c.text, v, message), c.ok) << CString(c.text).utf8();
    if (!c.ok) {
      EXPECT_FALSE(message.IsEmpty());
    }
  }
  LONG v = 0;
  CString message;
  ReadRangeField(kRowsField, u"300", v, message);
  EXPECT_EQ(message, u"Please enter an integer between 1 and 256.");
}

// ---- client settings ----

TEST(LocalSettings, DefaultsKeepTheColourTemperature) {
  ClientSettings s;
  s.customColorTemperature = 4100;
  s.powerOnInterval = 9000;
  s.autoFillId = 0;
  s.pocketConfigsDirectory = u"/srv/walls";
  CLocalSettingsDlg dlg(s);
  dlg.Defaults();
  EXPECT_EQ(dlg.values.customColorTemperature, 4100u);
  EXPECT_EQ(dlg.values.powerOnInterval, 6500u);
  EXPECT_EQ(dlg.values.autoFillId, 1u);
  EXPECT_EQ(dlg.values.pocketConfigsDirectory, DefaultPocketConfigsDirectory());
  EXPECT_NE(dlg.values.pocketConfigsDirectory, u"C:");
}

TEST(LocalSettings, APowerDelayBelowTheRangeIsRefused) {
  CLocalSettingsDlg dlg{ClientSettings{}};
  UINT bad = 0;
  CString message;
  // The list is positional: the first text ends in powerOnInterval and the second in powerOnBlock.
  // A refusal reports the id of the offending edit in `bad`, here 1010 because 5999 is one below
  // the delay's minimum.
  EXPECT_FALSE(dlg.ReadFields({u"5999", u"1", u"500"}, bad, message));
  EXPECT_EQ(bad, 1010u);
  EXPECT_TRUE(dlg.ReadFields({u"6000", u"4", u"100"}, bad, message));
  EXPECT_EQ(dlg.values.powerOnInterval, 6000u);
  EXPECT_EQ(dlg.values.powerOnBlock, 4u);
}

// ---- service settings dialog ----

TEST(ServiceSettingsDlg, PassiveMonitoringFollowsTheFrequencyAndTheBox) {
  ServiceSettings s;
  s.passiveFrequency = kPassiveOff;
  CServiceSettingsDlg dlg(s);
  // Off travels as a frequency, the largest LONG, and not as a flag. Init has to run first because
  // it derives the box from that value. Ticking the box then gives 15000, and clearing it puts
  // 2147483647 back, which the edit shows as it stands.
  dlg.Init();
  EXPECT_FALSE(dlg.PassiveEditEnabled());
  dlg.PassiveClicked(true);
  EXPECT_EQ(dlg.values.passiveFrequency, 15000);
  dlg.PassiveClicked(false);
  EXPECT_EQ(dlg.values.passiveFrequency, 2147483647);
  EXPECT_EQ(dlg.FieldTexts()[kPassiveField], u"2147483647");
}

TEST(ServiceSettingsDlg, PresetsSetTheTableAndRespectThePassiveBox) {
  struct Case {
    UINT id;
    LONG response, reading, maxReading, active, passive, busy;
  };
  const Case cases[] = {{1131, 1000, 15, 1000, 5000, 15000, 60},
                        {1134, 3000, 25, 2000, 10000, 20000, 200},
                        {1136, 400, 10, 100, 5000, 15000, 40}};
  for (const Case& c : cases) {
    CServiceSettingsDlg on{ServiceSettings{}};
    on.Init();
    on.Preset(c.id);
    const ServiceSettings& v = on.values;
    EXPECT_EQ(std::vector<LONG>({v.responseTimeout, v.readingTimeout, v.maxReadingTimeout, v.activeFrequency,
                                 v.passiveFrequency, v.deactivationTime, v.notRespondingLimit, v.busyTimer}),
              std::vector<LONG>({c.response, c.reading, c.maxReading, c.active, c.passive, 1, 3, c.busy}));
    ServiceSettings offSettings;
    offSettings.passiveFrequency = kPassiveOff;
    CServiceSettingsDlg off(offSettings);
    off.Init();
    // A preset brings its own passive frequency, 15000 or 20000, but must not switch passive
    // monitoring back on for an operator who turned it off.
    off.Preset(c.id);
    EXPECT_EQ(off.values.passiveFrequency, kPassiveOff);
    EXPECT_FALSE(off.values.passiveEnabled);
  }
}

TEST(ServiceSettingsDlg, CancelledGpiEditorEmptiesTheMap) {
  ServiceSettings s;
  s.gpiConfiguration = u"<eventMap/>";
  CServiceSettingsDlg dlg(s);
  // The first argument is the editor's result, with 2 for cancel and 1 for OK. Cancelling does not
  // bring the earlier map back: it clears the map, whatever text comes with it, and an empty map
  // is then left out when the settings are written.
  dlg.GpiEdited(2, u"<eventMap><x/></eventMap>");
  EXPECT_TRUE(dlg.values.gpiConfiguration.IsEmpty());
  dlg.GpiEdited(1, u"<eventMap><x/></eventMap>");
  EXPECT_EQ(dlg.values.gpiConfiguration, u"<eventMap><x/></eventMap>");
}

// ---- service settings round trip ----

struct SettingsService : IPanelControl {
  // Names in order of arrival, failed calls included. Tests clear it after reading so that the
  // setters alone are left to compare.
  std::vector<std::string> calls;
  std::map<std::string, HRESULT> fail;
  // The one setting carried from a write to later reads, which lets a test see the value that
  // arrived.
  LONG passive = 15000;
  HRESULT Call(const std::string& name) {
    calls.push_back(name);
    auto it = fail.find(name);
    return it == fail.end() ? S_OK : it->second;
  }
  HRESULT getPortSettings(LONG* a, LONG* b, LONG* c) override { return *a = 900, *b = 20, *c = 800, Call("getPortSettings"); }
  HRESULT setPortSettings(LONG, LONG, LONG) override { return Call("setPortSettings"); }
  // The outputs are filled even when the call is set to fail. A reader that ignored the result
  // would take over 6000 as the active frequency, while the test expects its default of 5000 to
  // stay.
  HRESULT getMonitoringSettings(LONG* a, LONG* p, LONG* d, LONG* n, LONG* b) override {
    *a = 6000, *p = passive, *d = 2, *n = 4, *b = 90;
    return Call("getMonitoringSettings");
  }
  HRESULT setMonitoringSettings(LONG, LONG p, LONG, LONG, LONG) override {
    passive = p;
    return Call("setMonitoringSettings");
  }
  HRESULT getAntiBurnEnable(LONG* f) override { return *f = 0, Call("getAntiBurnEnable"); }
  HRESULT setAntiBurnEnable(LONG) override { return Call("setAntiBurnEnable"); }
  HRESULT getServerMode(LONG* m) override { return *m = 0, Call("getServerMode"); }
  HRESULT setServerMode(LONG) override { return Call("setServerMode"); }
  HRESULT getAntiBurnInterval(LONG* d) override { return *d = 30, Call("getAntiBurnInterval"); }
  HRESULT setAntiBurnInterval(LONG) override { return Call("setAntiBurnInterval"); }
  HRESULT getGpiEventMap(CString& c, CString& d) override {
    c = u"<eventMap/>";
    d = u"<eventMap default=\"1\"/>";
    return Call("getGpiEventMap");
  }
  HRESULT setGpiEventMap(const CString&) override { return Call("setGpiEventMap"); }
};

TEST(ServiceSettingsRoundTrip, OnlyWhatWasReadIsWrittenBack) {
  SettingsService svc;
  svc.fail["getMonitoringSettings"] = E_FAIL;
  std::vector<HRESULT> reports;
  ServiceSettings s;
  const ServiceSettingsRead read = ReadServiceSettings(svc, s, [&](HRESULT hr) { reports.push_back(hr); });
  EXPECT_EQ(reports, std::vector<HRESULT>{E_FAIL});
  EXPECT_EQ(s.responseTimeout, 900);
  EXPECT_EQ(s.activeFrequency, 5000);  // left at its default
  EXPECT_EQ(s.serverMode, 0);
  EXPECT_EQ(s.gpiDefaultMap, u"<eventMap default=\"1\"/>");
  svc.calls.clear();
  // setMonitoringSettings has to be absent. What s holds for monitoring is defaults, and sending
  // them would overwrite the values the service could not give.
  WriteServiceSettings(svc, s, read, {});
  EXPECT_EQ(svc.calls, (std::vector<std::string>{"setPortSettings", "setAntiBurnEnable", "setServerMode",
                                                  "setAntiBurnInterval", "setGpiEventMap"}));
}

TEST(ServiceSettingsRoundTrip, PassiveOffReachesTheServiceAndAnEmptyMapIsNotSent) {
  SettingsService svc;
  ServiceSettings s;
  const ServiceSettingsRead read = ReadServiceSettings(svc, s, {});
  CServiceSettingsDlg dlg(s);
  dlg.Init();
  EXPECT_TRUE(dlg.PassiveEditEnabled());
  dlg.PassiveClicked(false);
  // Result 2 leaves the map empty, so of the six setters five remain and the antiburn interval
  // becomes the last call.
  dlg.GpiEdited(2, u"");
  svc.calls.clear();
  WriteServiceSettings(svc, dlg.values, read, {});
  EXPECT_EQ(svc.passive, 2147483647);
  EXPECT_EQ(svc.calls.size(), 5u);
  EXPECT_EQ(svc.calls.back(), "setAntiBurnInterval");
}

TEST(ServiceSettingsRoundTrip, UnreadGpiMapIsNotSentEvenWhenEdited) {
  SettingsService svc;
  svc.fail["getGpiEventMap"] = E_FAIL;
  ServiceSettings s;
  const ServiceSettingsRead read = ReadServiceSettings(svc, s, {});
  // Filled in as an edit would do it. The flag from the failed read decides, not the content,
  // because the map the service holds is unknown and would be lost.
  s.gpiConfiguration = u"<eventMap/>";
  svc.calls.clear();
  WriteServiceSettings(svc, s, read, {});
  EXPECT_EQ(std::count(svc.calls.begin(), svc.calls.end(), "setGpiEventMap"), 0);
}

// ---- panel properties ----

TEST(PanelProperties, FirmwareNeedsSixBytes) {
  CString version = u"0.0", date = u"00.00.0000";
  // The bytes are major and minor version, the year with its low byte first, month and day: 0x07E3
  // is 2019. With five bytes the day is missing, so the call fails and the version text stays as
  // it was.
  EXPECT_FALSE(FormatFirmware({2, 5, 0xE3, 0x07, 12}, version, date));
  EXPECT_EQ(version, u"0.0");
  EXPECT_TRUE(FormatFirmware({2, 5, 0xE3, 0x07, 12, 31}, version, date));
  EXPECT_EQ(version, u"2.5");
  EXPECT_EQ(date, u"31.12.2019");
}

// A control object with firmware and serial answers.
struct PropertiesService : pagestest::CallLog {
  std::vector<BYTE> firmware;
  // The answer is ten bytes, with the text padded by zeros; the dialog is expected to show SN42
  // without the padding.
  std::vector<BYTE> serial{'S', 'N', '4', '2', 0, 0, 0, 0, 0, 0};
  std::vector<BYTE> written;
  // Hands the bytes over as a byte array in a VARIANT, which the caller then owns and has to
  // clear. The copy must happen between access and unaccess, since the array is locked just for
  // that time. The old content of v is overwritten without being released, so v must come in
  // empty.
  static HRESULT Bytes(const std::vector<BYTE>& b, VARIANT* v) {
    SAFEARRAY* sa = SafeArrayCreateVector(VT_UI1, 0, ULONG(b.size()));
    void* data = nullptr;
    SafeArrayAccessData(sa, &data);
    std::copy(b.begin(), b.end(), static_cast<BYTE*>(data));
    SafeArrayUnaccessData(sa);
    v->vt = VT_ARRAY | VT_UI1;
    v->parray = sa;
    return S_OK;
  }
  HRESULT getFirmWareVersion(LONG, LONG, VARIANT* v) override { return Bytes(firmware, v); }
  HRESULT getSerialNumber(LONG, LONG, VARIANT* v) override { return Bytes(serial, v); }
  HRESULT setSerialNumber(LONG g, LONG i, const VARIANT& v) override {
    BytesOfVariant(v, written);
    return Log("setSerialNumber", {g, i});
  }
};

struct PanelPropertiesTest : PagesTest {
  PropertiesService service;
  void SetUp() override {
    // The base goes first because it installs its plain logging control. The document and the host
    // each hold a control of their own, so both are redirected; the base's TearDown detaches the
    // document before service is destroyed.
    PagesTest::SetUp();
    doc.SetControl(cctest::Unowned(service));
    host.control = &service;
  }
};

TEST_F(PanelPropertiesTest, TwoSelectedOfflineEditThePortButNotTheId) {
  // Both pointers are cleared to be offline. The base has two panels selected, with ids 1 and 2:
  // an id belongs to one panel and so is locked, a port can be set for both, and the serial number
  // needs a control.
  doc.SetControl(nullptr);
  host.control = nullptr;
  CPanelPropertiesDlg dlg;
  ASSERT_TRUE(OpenPanelProperties(host, dlg));
  EXPECT_FALSE(dlg.IdentifierEnabled());
  EXPECT_TRUE(dlg.PortEnabled());
  EXPECT_FALSE(dlg.SerialEnabled());
  dlg.port = u"COM3";
  AcceptPanelProperties(host, dlg, dlg.serialNumber);
  EXPECT_EQ(Panel(0).port, u"COM3");
  EXPECT_EQ(Panel(1).port, u"COM3");
  EXPECT_EQ(Panel(1).index, 2);
  EXPECT_TRUE(doc.IsModified());
}

TEST_F(PanelPropertiesTest, ShortFirmwareAnswerKeepsTheInitialTexts) {
  cctest::Select(doc.m_panels, {{0, 1}});
  service.firmware = {1, 2, 3};
  CPanelPropertiesDlg dlg;
  ASSERT_TRUE(OpenPanelProperties(host, dlg));
  EXPECT_EQ(dlg.version, u"0.0");
  EXPECT_EQ(dlg.date, u"00.00.0000");
  EXPECT_EQ(dlg.serialNumber, u"SN42");
  EXPECT_TRUE(dlg.SerialEnabled());
  EXPECT_FALSE(dlg.PortEnabled());
}

TEST_F(PanelPropertiesTest, AChangedSerialNumberIsSentAsTenBytes) {
  cctest::Select(doc.m_panels, {{0, 1}});
  service.firmware = {3, 1, 0xE8, 0x07, 2, 29};
  CPanelPropertiesDlg dlg;
  ASSERT_TRUE(OpenPanelProperties(host, dlg));
  EXPECT_EQ(dlg.version, u"3.1");
  EXPECT_EQ(dlg.date, u"29.2.2024");
  const CString before = dlg.serialNumber;
  AcceptPanelProperties(host, dlg, before);
  EXPECT_TRUE(service.calls.empty());  // unchanged: nothing sent
  dlg.serialNumber = u"AB7";
  // Compared with `before`, the new text counts as a change. It goes to group 0, id 2, and its
  // three characters are filled up with seven zeros to ten bytes.
  AcceptPanelProperties(host, dlg, before);
  EXPECT_EQ(service.calls, std::vector<std::string>{"setSerialNumber 0 2"});
  EXPECT_EQ(service.written, (std::vector<BYTE>{'A', 'B', '7', 0, 0, 0, 0, 0, 0, 0}));
}

// ---- multiscale ----

TEST_F(PagesTest, MultiscaleDialogWithoutGroupsOffersOnlyNoGroup) {
  CPanelMultiscaleDlg dlg(host);
  dlg.Init();
  EXPECT_EQ(dlg.entries, std::vector<CString>{u"No group"});
  EXPECT_EQ(dlg.selected, 0);
  EXPECT_FALSE(dlg.UngroupEnabled());
}

TEST_F(PagesTest, MultiscaleHighlightSelectsTheGroupAndUngroupRemovesIt) {
  cctest::MakeWall(doc.m_panels, 1, 3);
  for (auto& r : doc.m_panels.panels.items()) r.state = 2;
  Panel(0).multiscaleGroup = 12;
  Panel(2).multiscaleGroup = 3;
  CPanelMultiscaleDlg dlg(host);
  dlg.Init();
  EXPECT_EQ(dlg.entries, (std::vector<CString>{u"12", u"3", u"No group"}));
  // Entry 1 is group 3, which just the panel in column 2 belongs to, so highlighting must leave
  // exactly that one selected. Ungrouping then sets its group to 0, drops the entry and returns
  // the choice to entry 0.
  dlg.selected = 1;
  dlg.Highlight();
  EXPECT_EQ(doc.m_panels.GetSelectionCount(), 1u);
  EXPECT_TRUE(Panel(2).flags & wallmodel::kFlagSelected);
  EXPECT_TRUE(dlg.UngroupEnabled());
  dlg.Ungroup();
  EXPECT_EQ(Panel(2).multiscaleGroup, 0);
  EXPECT_EQ(dlg.entries, (std::vector<CString>{u"12", u"No group"}));
  EXPECT_EQ(dlg.selected, 0);
}

TEST(MultiscaleGroup, AnUnknownSourceDisablesOkUntilOneIsChosen) {
  CMultiscaleGroupDlg dlg(15);  // a mode code
  EXPECT_EQ(dlg.Checked(), -1);
  EXPECT_FALSE(dlg.OkEnabled());
  // A button's index is not the source code: button 4 stands for 26 and button 1 for 27. -1 means
  // no button is checked, and OK stays disabled until one is.
  dlg.Click(4);
  EXPECT_EQ(dlg.source, 26);
  EXPECT_TRUE(dlg.OkEnabled());
  EXPECT_EQ(CMultiscaleGroupDlg(27).Checked(), 1);
}

TEST(DoublingId, TheButtonsFollowTheOffer) {
  CDoublingIdDlg dlg;
  EXPECT_TRUE(dlg.OkShown());
  dlg.offerDisconnect = 1;
  EXPECT_FALSE(dlg.OkShown());
  EXPECT_TRUE(dlg.DisconnectShown());
}

}  // namespace
