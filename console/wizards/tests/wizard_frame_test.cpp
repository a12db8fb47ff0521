// Wizard navigation without windows.
#include <gtest/gtest.h>

#include <vector>

#include "wizards/wizard_frame.h"

namespace {

// Drives the wizard dialog by calling its handlers directly, with pages whose answers a test sets
// and whose callbacks are counted. The fixture holds three pages and one dialog, and a test adds
// the pages before it calls SetFirstPage. From there each test checks the active page, the button
// states and the result, which stays 0 until the wizard closes.
struct Page : CNewWizPage {
  explicit Page(UINT id) : CNewWizPage(id) {}
  // 0 moves to the neighbouring page in the list, a page id jumps to that page, and kWizStay stays
  // put.
  LONG next = 0, back = 0;
  BOOL killActive = TRUE, queryCancel = TRUE, finish = TRUE;
  int created = 0, activated = 0, destroyed = 0;
  BOOL OnCreatePage() override { return ++created, TRUE; }
  void OnSetActive() override { ++activated; }
  void OnDestroyPage() override { ++destroyed; }
  BOOL OnKillActive() override { return killActive; }
  BOOL OnQueryCancel() override { return queryCancel; }
  LONG OnWizardNext() override { return next; }
  LONG OnWizardBack() override { return back; }
  BOOL OnWizardFinish() override { return finish; }
};

struct Wizard : ::testing::Test {
  // Declared before w, so the pages are destroyed after the dialog they were added to.
  Page a{10}, b{11}, c{12};
  CNewWizDialog w;
  void Three() {
    w.AddPage(&a);
    w.AddPage(&b);
    w.AddPage(&c);
    w.SetFirstPage();
  }
};

TEST_F(Wizard, OnePageShowsFinishFromTheStart) {
  w.AddPage(&a);
  w.SetFirstPage();
  // The first page is also the last here, so Finish takes the place of Next.
  EXPECT_TRUE(w.IsButtonEnabled(kWizFinish));
  EXPECT_FALSE(w.IsButtonEnabled(kWizNext));
  EXPECT_FALSE(w.IsButtonEnabled(kWizBack));
  EXPECT_EQ(w.GetActivePage(), &a);
}

TEST_F(Wizard, NextAndBackWalkTheListAndSetTheButtons) {
  Three();
  EXPECT_TRUE(w.IsButtonEnabled(kWizNext));
  EXPECT_FALSE(w.IsButtonEnabled(kWizFinish));
  EXPECT_EQ(b.created, 0);  // pages are made when first reached
  w.OnWizardNext();
  EXPECT_EQ(w.GetActiveIndex(), 1);
  EXPECT_TRUE(w.IsButtonEnabled(kWizBack));
  w.OnWizardNext();
  EXPECT_EQ(w.GetActivePage(), &c);
  EXPECT_FALSE(w.IsButtonEnabled(kWizNext));
  EXPECT_TRUE(w.IsButtonEnabled(kWizFinish));
  w.OnWizardBack();
  EXPECT_EQ(w.GetActivePage(), &b);
  EXPECT_TRUE(w.IsButtonEnabled(kWizNext));
  EXPECT_FALSE(w.IsButtonEnabled(kWizFinish));
  w.OnWizardBack();
  EXPECT_FALSE(w.IsButtonEnabled(kWizBack));
  EXPECT_EQ(b.created, 1);
  // Once going forward and once coming back from c, while the page itself was created a single
  // time.
  EXPECT_EQ(b.activated, 2);
}

TEST_F(Wizard, NextToAPageIdJumpsAndAnUnknownIdStays) {
  Three();
  // The id of c, so b at index 1 is skipped.
  a.next = 12;
  w.OnWizardNext();
  EXPECT_EQ(w.GetActivePage(), &c);
  c.back = 99;
  w.OnWizardBack();
  EXPECT_EQ(w.GetActivePage(), &c);
  c.back = kWizStay;
  w.OnWizardBack();
  EXPECT_EQ(w.GetActivePage(), &c);
}

TEST_F(Wizard, APageThatRefusesToLeaveKeepsNextBackAndFinish) {
  Three();
  w.OnWizardNext();
  // The same refusal blocks all three moves below, and the result of 0 shows that Finish did not
  // close the wizard.
  b.killActive = FALSE;
  w.OnWizardNext();
  w.OnWizardBack();
  w.OnWizardFinish();
  EXPECT_EQ(w.GetActivePage(), &b);
  EXPECT_EQ(w.Result(), 0);
  b.killActive = TRUE;
  // Closes from the middle page: the handler does not depend on the Finish button, which is off
  // there.
  w.OnWizardFinish();
  EXPECT_EQ(w.Result(), kWizFinish);
}

TEST_F(Wizard, CancelAsksEveryCreatedPage) {
  Three();
  w.OnWizardNext();
  // The page refusing is a, while b is the active one, so asking only the active page would let
  // this Cancel through.
  a.queryCancel = FALSE;
  w.OnCancel();
  EXPECT_EQ(w.Result(), 0);
  a.queryCancel = TRUE;
  w.OnCancel();
  EXPECT_EQ(w.Result(), kWizCancel);
  w.OnDestroy();
  EXPECT_EQ(a.destroyed, 1);
  EXPECT_EQ(b.destroyed, 1);
  EXPECT_EQ(c.destroyed, 0);  // never made
}

TEST_F(Wizard, GoToNextPageDoesNotAskTheActivePage) {
  Three();
  // A refusal that would hold back OnWizardNext; GoToNextPage moves on to b regardless.
  a.killActive = FALSE;
  w.GoToNextPage();
  EXPECT_EQ(w.GetActivePage(), &b);
  EXPECT_TRUE(w.IsButtonEnabled(kWizBack));
}

// A halted wizard (what it works on is gone) goes no further, whatever its
// pages ask for, and can always be closed: Cancel stays on, Finish closes.
TEST_F(Wizard, AHaltedWizardGoesNoFurtherAndStillCloses) {
  Three();
  w.OnWizardNext();
  w.Halt();
  EXPECT_FALSE(w.IsButtonEnabled(kWizNext));
  EXPECT_FALSE(w.IsButtonEnabled(kWizBack));
  EXPECT_TRUE(w.IsButtonEnabled(kWizCancel));
  // After Halt these requests change nothing: Next and Back stay off, and Cancel cannot be
  // switched off.
  w.EnableButton(kWizNext, true);
  w.EnableButton(kWizBack, true);
  w.EnableButton(kWizCancel, false);
  EXPECT_FALSE(w.IsButtonEnabled(kWizNext));
  EXPECT_FALSE(w.IsButtonEnabled(kWizBack));
  EXPECT_TRUE(w.IsButtonEnabled(kWizCancel));
  w.OnWizardNext();
  w.OnWizardBack();
  EXPECT_EQ(w.GetActivePage(), &b);
  w.OnWizardFinish();
  EXPECT_EQ(w.Result(), kWizFinish);
}

}  // namespace

