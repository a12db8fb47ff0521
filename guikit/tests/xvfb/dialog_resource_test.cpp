// Dialog resources load through the active module.
#include <gtest/gtest.h>

#include <wx/dialog.h>
#include <wx/log.h>
#include <wx/stattext.h>
#include <wx/xrc/xmlres.h>

#include "gui_harness.h"
#include "wexa/resources.h"

namespace wexatest {
namespace {

TEST(DialogResource, LoadsFromXrcTextAndRefusesOtherText) {
  CWEXAResourceModule::App().AddDialog(5001, R"(<?xml version="1.0"?>
<resource xmlns="http://www.wxwidgets.org/wxxrc" version="2.5.3.0">
  <object class="wxDialog" name="ConnectDialog">
    <title>Connect</title>
    <object class="wxBoxSizer"><orient>wxVERTICAL</orient>
      <object class="sizeritem"><object class="wxStaticText" name="Prompt"><label>Machine:</label></object></object>
    </object>
  </object>
</resource>)");
  CWEXAResourceModule::App().AddDialog(5002, "not xml at all");
  wxDialog dlg;
  ASSERT_TRUE(wexaLoadDialog(&dlg, nullptr, 5001));
  EXPECT_EQ(dlg.GetTitle(), "Connect");
  auto* prompt = dynamic_cast<wxStaticText*>(dlg.FindWindow(XRCID("Prompt")));
  ASSERT_NE(prompt, nullptr);
  EXPECT_EQ(prompt->GetLabel(), "Machine:");
  dlg.Destroy();
  // A resource written without a format version loads beside it without a
  // warning (wx would show a message box for it).
  CWEXAResourceModule::App().AddDialog(5004, R"(<?xml version="1.0"?><resource>
  <object class="wxDialog" name="Plain"><title>Plain</title></object></resource>)");
  wxDialog plain;
  ASSERT_TRUE(wexaLoadDialog(&plain, nullptr, 5004));
  EXPECT_EQ(plain.GetTitle(), "Plain");
  plain.Destroy();
  wxDialog bad;
  wxLogNull quiet;
  EXPECT_FALSE(wexaLoadDialog(&bad, nullptr, 5002));
  EXPECT_FALSE(wexaLoadDialog(&bad, nullptr, 5003));
}

}  // namespace
}  // namespace wexatest
