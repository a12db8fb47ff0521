// The settings of a control object in the registry, anti-burn, the GPI map,
// the creation text and loading and closing configurations.
#include <gtest/gtest.h>

#include "control_rig.h"
#include "platform/text.h"

namespace control {
namespace {

using test::ControlRig;

// Passed as the default of a registry read, so that getting it back means the value is not there.
// No test may store this number itself.
constexpr DWORD kAbsent = 0xA5A5A5A5;

// Reads the registry directly instead of asking the control object, so a test sees what was really
// written and under which name.
DWORD Stored(const CCLRegMan& store, const WCHAR* name) {
  return store.GetCUParameter(kConfigurationSection, name, kAbsent);
}

// The caller owns the rig; the tests put it straight into a unique_ptr.
ControlRig<1>* OnePanel() { return new ControlRig<1>({{0, 0, u"COM1", 0, 1}}); }

TEST(ControlSettings, DefaultsFromACleanRegistryAndTheNamesTheSettersWrite) {
  // The object is built by hand because the rig's constructor calls setPortSettings, which would
  // write to the section before the defaults could be read.
  platform::ManualClock clock;
  test::FixedWallTime wallTime;
  CCLRegMan store = test::TestStore();
  CVQControlImplementation1::Environment env;
  env.store = &store;
  env.clock = &clock;
  env.wallTime = &wallTime;
  auto impl = std::make_unique<CVQControlImplementation1>(env, nullptr);

  LONG a = 0, b = 0, c = 0, d = 0, e = 0;
  ASSERT_EQ(impl->getPortSettings(&a, &b, &c), S_OK);
  EXPECT_EQ(std::vector<LONG>({a, b, c}), std::vector<LONG>({1000, 15, 1000}));
  ASSERT_EQ(impl->getMonitoringSettings(&a, &b, &c, &d, &e), S_OK);
  // In order: active frequency, passive frequency, deactivation time, limit of unanswered requests
  // and interval for a busy panel.
  EXPECT_EQ(std::vector<LONG>({a, b, c, d, e}), std::vector<LONG>({5000, 15000, 1, 3, 60}));
  ASSERT_EQ(impl->getServerMode(&a), S_OK);
  EXPECT_EQ(a, 0);
  ASSERT_EQ(impl->getAntiBurnInterval(&a), S_OK);
  EXPECT_EQ(a, 7);
  // S_FALSE with 0 minutes means switched off; it is a success code, so the value is valid.
  EXPECT_EQ(impl->getAntiBurnEnable(&a), S_FALSE);
  EXPECT_EQ(a, 0);
  CComBSTR title;
  impl->getTitle(title);
  EXPECT_EQ(title, u"Untitled");
  // Reading wrote nothing.
  EXPECT_EQ(Stored(store, u"Responce Waiting Timeout"), kAbsent);

  ASSERT_EQ(impl->setPortSettings(700, 20, 900), S_OK);
  ASSERT_EQ(impl->setMonitoringSettings(4000, 12000, 2, 5, 30), S_OK);
  ASSERT_EQ(impl->setServerMode(1), S_OK);
  ASSERT_EQ(impl->setAntiBurnEnable(90), S_OK);
  ASSERT_EQ(impl->setAntiBurnInterval(3), S_OK);
  // The names are the literal keys of stored settings and must match to the letter, "Responce"
  // included; a corrected spelling would no longer find existing values. The anti-burn period is
  // given in minutes but stored in milliseconds: 90 * 60000 = 5400000.
  const std::vector<std::pair<const WCHAR*, DWORD>> written = {
      {u"Responce Waiting Timeout", 700}, {u"Reading Timeout", 20},          {u"Maximum Reading Timeout", 900},
      {u"Active Mode Frequency", 4000},   {u"Passive Mode Frequency", 12000}, {u"Deactivation Time", 2},
      {u"Not Responding Request Limit", 5}, {u"Request Interval 4 Busy Panel", 30},
      {u"Source switching mode", 1},      {u"AntiBurn Frequency", 5400000},  {u"AntiBurn Interval", 3},
  };
  for (const auto& [name, value] : written) EXPECT_EQ(Stored(store, name), value) << platform::utf16_to_utf8(name);

  // A new object starts from what was stored.
  impl = std::make_unique<CVQControlImplementation1>(env, nullptr);
  // The replacement is constructed before the assignment destroys the old object, so what it reads
  // was stored by the setters and not by a destructor.
  ASSERT_EQ(impl->getMonitoringSettings(&a, &b, &c, &d, &e), S_OK);
  EXPECT_EQ(std::vector<LONG>({a, b, c, d, e}), std::vector<LONG>({4000, 12000, 2, 5, 30}));
  ASSERT_EQ(impl->getServerMode(&a), S_OK);
  EXPECT_EQ(a, 1);
}

TEST(ControlSettings, InvalidValuesAreRefusedAndNothingIsWritten) {
  std::unique_ptr<ControlRig<1>> rig(OnePanel());
  auto& c = *rig->impl;
  // Only 0 and 1 are modes; the neighbours on both sides are refused.
  EXPECT_EQ(c.setServerMode(2), E_INVALIDARG);
  EXPECT_EQ(c.setServerMode(-1), E_INVALIDARG);
  EXPECT_EQ(Stored(rig->store, u"Source switching mode"), kAbsent);
  LONG before = 0, unused = 0;
  // The rig's constructor has already stored port settings, so "nothing written" cannot be tested
  // with kAbsent here. The current response time-out is remembered and compared after the refused
  // calls.
  c.getPortSettings(&before, &unused, &unused);
  EXPECT_EQ(c.setPortSettings(-1, 15, 1000), E_INVALIDARG);
  EXPECT_EQ(c.setPortSettings(1000, 15, -1), E_INVALIDARG);
  // Each time-out is at most 10 s: a longer one would keep every caller of a
  // dead port (and the stop of the configuration) waiting.
  EXPECT_EQ(c.setPortSettings(10001, 15, 1000), E_INVALIDARG);
  EXPECT_EQ(c.setPortSettings(1000, 10001, 1000), E_INVALIDARG);
  EXPECT_EQ(c.setPortSettings(1000, 15, 0x7FFFFFFF), E_INVALIDARG);
  EXPECT_EQ(Stored(rig->store, u"Responce Waiting Timeout"), static_cast<DWORD>(before));  // the rig's own
  // The limit itself is accepted for all three time-outs; 10001 was refused above.
  EXPECT_EQ(c.setPortSettings(10000, 10000, 10000), S_OK);
  // Both frequencies must be above zero and the deactivation time must not be negative. Each row
  // breaks one of these and leaves the other values at their defaults.
  for (auto values : std::vector<std::vector<LONG>>{
           {0, 15000, 1, 3, 60}, {5000, 0, 1, 3, 60}, {-5, 15000, 1, 3, 60}, {5000, 15000, -1, 3, 60}}) {
    EXPECT_EQ(c.setMonitoringSettings(values[0], values[1], values[2], values[3], values[4]), E_INVALIDARG);
  }
  EXPECT_EQ(Stored(rig->store, u"Active Mode Frequency"), kAbsent);
  // 71582 minutes is the longest period 32 bits of milliseconds hold.
  EXPECT_EQ(c.setAntiBurnEnable(71583), E_INVALIDARG);
  EXPECT_EQ(c.setAntiBurnEnable(-1), E_INVALIDARG);
  EXPECT_EQ(Stored(rig->store, u"AntiBurn Frequency"), kAbsent);
  EXPECT_EQ(c.setAntiBurnInterval(-1), E_INVALIDARG);
  EXPECT_EQ(Stored(rig->store, u"AntiBurn Interval"), kAbsent);
  EXPECT_EQ(c.setAntiBurnEnable(71582), S_OK);
  // 71582 * 60000 = 4294920000 still fits below 4294967295, while 71583 would give 4294980000 and
  // wrap. The unsigned factors keep the product from overflowing a signed int.
  EXPECT_EQ(Stored(rig->store, u"AntiBurn Frequency"), 71582u * 60000u);
}

TEST(ControlSettings, AntiBurnSwitchFollowsThePeriodOfTheLoadedConfiguration) {
  std::unique_ptr<ControlRig<1>> rig(OnePanel());
  auto& c = *rig->impl;
  LONG minutes = -1;
  // Without a configuration only the setting is kept.
  ASSERT_EQ(c.setAntiBurnEnable(90), S_OK);
  // The getter reports the state of the running monitor, not the stored setting, so before a load
  // it says off although 90 is already in the registry.
  EXPECT_EQ(c.getAntiBurnEnable(&minutes), S_FALSE);
  EXPECT_EQ(minutes, 0);
  // Loading creates the monitor, which takes over the stored period of 90 minutes, or 5400000 ms.
  rig->load();
  ASSERT_EQ(c.getAntiBurnEnable(&minutes), S_OK);
  EXPECT_EQ(minutes, 90);
  EXPECT_EQ(c.monitor()->antiBurnPeriod(), 5400000u);
  // With a configuration loaded the setter acts on the running monitor at once; no reload is
  // needed.
  ASSERT_EQ(c.setAntiBurnEnable(0), S_OK);
  EXPECT_EQ(c.getAntiBurnEnable(&minutes), S_FALSE);
  EXPECT_EQ(minutes, 0);
  EXPECT_FALSE(c.monitor()->antiBurnOn());
}

TEST(ControlSettings, AntiBurnWizardIsNeededOnceTheIntervalHasPassed) {
  std::unique_ptr<ControlRig<1>> rig(OnePanel());
  auto& c = *rig->impl;
  // Starts at a value the call never produces, so the 0 below proves that the output is written
  // even when the call fails.
  LONG needed = 7;
  // Until the wizard has been completed once there is no time to count from, and the call fails
  // instead of answering yes or no.
  EXPECT_EQ(c.isAntiBurnWizNeeded(&needed), E_FAIL);
  EXPECT_EQ(needed, 0);

  const std::int64_t done = rig->wallTime.seconds;
  ASSERT_EQ(c.setAntiBurnWizComplete(), S_OK);
  BYTE bytes[8] = {};
  DWORD size = sizeof bytes;
  ASSERT_EQ(rig->store.GetCUParameter(kConfigurationSection, u"Last AntiBurn Wizard Complete", bytes, size), 0);
  EXPECT_EQ(size, 8u);
  std::int64_t stored = 0;
  // The time is stored as eight bytes with the lowest first. Going from index 7 down and shifting
  // by 8 each time puts bytes[0] in the lowest place.
  for (int i = 7; i >= 0; --i) stored = (stored << 8) | bytes[i];
  EXPECT_EQ(stored, done);

  ASSERT_EQ(c.setAntiBurnInterval(2), S_OK);
  // The interval of 2 days is 172800 s. Exactly that long after completion the wizard is not yet
  // needed; one second later it is.
  const struct {
    std::int64_t at;
    LONG needed;
  } cases[] = {{done, 0}, {done + 2 * 86400, 0}, {done + 2 * 86400 + 1, 1}, {done - 1, 1}};
  for (const auto& k : cases) {
    // The control object holds a pointer to this clock, so changing the field changes the time it
    // sees on the next call.
    rig->wallTime.seconds = k.at;
    ASSERT_EQ(c.isAntiBurnWizNeeded(&needed), S_OK);
    EXPECT_EQ(needed, k.needed) << k.at - done;  // a clock set back counts as long ago
  }
}

TEST(ControlSettings, CreationTextAndConfigurationInfo) {
  test::FixedWallTime wallTime;
  wallTime.local.tm_hour = 9;
  wallTime.local.tm_min = 5;
  wallTime.local.tm_sec = 7;
  wallTime.local.tm_mday = 3;
  wallTime.local.tm_mon = 10;
  wallTime.local.tm_year = 108;
  // In std::tm months count from 0 and years from 1900, so 10 becomes 11 and 108 becomes 2008.
  // Numbers are not padded with zeros, and the day comes before the month.
  EXPECT_EQ(FormatCreatedText(wallTime.local), u"9:5:7, 3/11/2008");

  std::unique_ptr<ControlRig<1>> rig(OnePanel());
  rig->load();
  CComBSTR name, descr, date;
  ASSERT_EQ(rig->impl->getConfigInfo(name, descr, date), S_OK);
  EXPECT_EQ(name, u"Unnamed");
  EXPECT_EQ(descr, u"...");
  EXPECT_FALSE(!date);
  LONG w = 0, h = 0;
  ASSERT_EQ(rig->impl->getMapSize(&w, &h), S_OK);
  EXPECT_EQ(w, 1);
  EXPECT_EQ(h, 1);
  LONG id = 0;
  rig->impl->setID(42);
  rig->impl->getID(&id);
  EXPECT_EQ(id, 42);
}

TEST(ControlSettings, GpiMapStartsFromTheDefaultAndIsKeptInItsFile) {
  std::unique_ptr<ControlRig<1>> rig(OnePanel());
  auto& c = *rig->impl;
  CComBSTR map, def;
  ASSERT_EQ(c.getGpiEventMap(map, def), S_OK);
  EXPECT_EQ(map, def);  // no file yet: the default map
  CEventMap parsed;
  // CEventMap methods return 0 on success, not an HRESULT like those of the control object.
  ASSERT_EQ(parsed.loadFromString(def), 0);
  ASSERT_EQ(parsed.getActions().size(), 1u);
  EXPECT_EQ(parsed.getActions()[0].name, u"Turn videowall");
  ASSERT_EQ(parsed.getActionParams().size(), 2u);
  // The two lists run in opposite order: index 0 is "On" among the action parameters but "Off"
  // among the event parameters. Indexes from one list must not be used for the other.
  EXPECT_EQ(parsed.getActionParams()[0].name, u"On");
  EXPECT_EQ(parsed.getActionParams()[1].name, u"Off");
  ASSERT_EQ(parsed.getEventParams().size(), 2u);
  EXPECT_EQ(parsed.getEventParams()[0].name, u"Off");
  EXPECT_EQ(parsed.getEventParams()[1].name, u"On");

  // A new map goes to the file, and a new object of the same store reads it.
  ASSERT_EQ(parsed.addEvent(u"GPI 1"), 0);
  ASSERT_EQ(parsed.addEventAction(0, 0, 0, 1), 0);
  CComBSTR text;
  parsed.saveToString(text);
  ASSERT_EQ(c.setGpiEventMap(text), S_OK);
  CString path;
  // The path is derived from the registry store, which is why a second object with the same store
  // finds the same file.
  ASSERT_EQ(GpiMapFilePath(rig->store, path), S_OK);
  EXPECT_NE(path.str().find(u"pdpGpiConfig.xml"), std::u16string::npos);

  // No API factory is set, because this object only reads the map and never loads a configuration.
  CVQControlImplementation1::Environment env;
  env.store = &rig->store;
  env.clock = &rig->clock;
  CVQControlImplementation1 other(env, nullptr);
  ASSERT_EQ(other.getGpiEventMap(map, def), S_OK);
  EXPECT_EQ(map, text);

  // Text that is no map is refused and the map stays; so is a map longer
  // than a client may send.
  EXPECT_NE(c.setGpiEventMap(CComBSTR(u"<eventMap")), S_OK);
  std::u16string huge = u"<eventMap><events>";
  // Entries are added until the text is just past the limit, then the elements are closed. The
  // result is well formed, so it can be refused only for its length.
  for (LONG i = 0; huge.size() <= kMaxGpiEventMapChars; ++i)
    huge += u"<event index=\"" + platform::utf8_to_utf16(std::to_string(i)) + u"\" name=\"p\"/>";
  huge += u"</events></eventMap>";
  EXPECT_EQ(c.setGpiEventMap(CComBSTR(std::u16string_view(huge))), E_INVALIDARG);
  // Neither refused text may have replaced the map set before them.
  ASSERT_EQ(c.getGpiEventMap(map, def), S_OK);
  EXPECT_EQ(map, text);
}

TEST(ControlSettings, ARejectedTextStopsTheMonitorAndKeepsThePreviousConfiguration) {
  std::unique_ptr<ControlRig<1>> rig(OnePanel());
  rig->load();
  CComBSTR before, after;
  rig->impl->saveConfiguration(before);
  EXPECT_NE(rig->impl->loadConfiguration(u"<map rows=\"1\""), S_OK);
  // The old monitor is stopped even though the new text was rejected. The model survives, but
  // nothing runs on it until the next successful load.
  EXPECT_EQ(rig->impl->monitor(), nullptr);
  rig->impl->saveConfiguration(after);
  EXPECT_EQ(after, before);
  EXPECT_EQ(rig->impl->setMode(0, 1, 16), E_INVALIDARG);  // no groups without a monitor

  // Loading again starts a monitor; closing empties the model.
  ASSERT_EQ(rig->impl->loadConfiguration(rig->wallText()), S_OK);
  EXPECT_NE(rig->impl->monitor(), nullptr);
  // The load goes straight to the object and not through rig->load(), which would switch the panel
  // on; a newly loaded panel is therefore still in the unknown state.
  EXPECT_EQ(rig->record(0, 1).state, kStateUnknown);
  ASSERT_EQ(rig->impl->closeConfiguration(), S_OK);
  EXPECT_EQ(rig->impl->monitor(), nullptr);
  // Starting at -1 shows that both sizes are really written as 0.
  LONG w = -1, h = -1;
  rig->impl->getMapSize(&w, &h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
}

TEST(ControlSettings, AMonitorThatCannotStartLeavesThePreviousConfiguration) {
  ControlRig<1> rig({{0, 0, u"COM1", 0, 1}});
  // The factory captures this by reference, so the ports can be made to fail after the first
  // configuration has loaded normally.
  bool portsFail = false;
  auto factory = rig.apiFactory();
  CVQControlImplementation1::Environment env;
  env.store = &rig.store;
  env.clock = &rig.clock;
  env.apiFactory = [&](const ApiSpec& spec) {
    // An empty pointer stands for a port whose command API could not be made.
    return portsFail ? std::shared_ptr<panelio::VXPdpApi1>() : factory(spec);
  };
  CVQControlImplementation1 impl(env, nullptr);
  ASSERT_EQ(impl.loadConfiguration(rig.wallText()), S_OK);
  CComBSTR before, after;
  impl.saveConfiguration(before);

  // This rig only supplies the text of a two-panel wall. It has to differ from the first one, or
  // the comparison at the end could not tell which configuration was kept.
  ControlRig<1> bigger({{0, 0, u"COM1", 0, 1}, {0, 1, u"COM1", 0, 2}});
  portsFail = true;
  EXPECT_EQ(impl.loadConfiguration(bigger.wallText()), E_FAIL);
  EXPECT_EQ(impl.monitor(), nullptr);
  impl.saveConfiguration(after);
  EXPECT_EQ(after, before);
}

TEST(ControlSettings, PortSettingsReachTheApisOfTheLoadedConfiguration) {
  std::unique_ptr<ControlRig<1>> rig(OnePanel());
  rig->load();
  ASSERT_EQ(rig->impl->setPortSettings(450, 25, 650), S_OK);
  // The values are read from the API already in use by group 0, which shows that the setter
  // reaches open ports as well as the registry.
  auto api = rig->impl->monitor()->groupApi(0);
  ASSERT_NE(api, nullptr);
  EXPECT_EQ(api->responseWaitingTimeout(), 450u);
  EXPECT_EQ(api->readingIntervalTimeout(), 25u);
  EXPECT_EQ(api->readingTotalTimeout(), 650u);
  ASSERT_EQ(rig->impl->setMonitoringSettings(2000, 8000, 3, 4, 20), S_OK);
  EXPECT_EQ(rig->impl->monitor()->monitoringSettings().passiveModeFrequency, 8000u);
  // The deactivation time is set in minutes and counted down in milliseconds: 3 * 60000 = 180000.
  EXPECT_EQ(rig->impl->monitor()->deactivationCountdown(), 180000);
}

}  // namespace
}  // namespace control
