// The control lent per action: what a lease gives before and after its
// attachment ends, and who is told.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core_test_util.h"
#include "wallconsole/control_lease.h"

namespace {

TEST(ControlLease, GivesTheControlUntilTheEndAndTellsOnlyThoseThatAskedAndStayed) {
  IPanelControl control;
  auto attachment = std::make_unique<ControlAttachment>(cctest::Unowned(control));
  std::vector<std::string> told;
  ControlLease first = attachment->Lease();
  first.WhenEnded([&] { told.push_back("first"); });
  ControlLease copy = first;  // not told unless it asks
  auto gone = std::make_unique<ControlLease>(attachment->Lease());
  gone->WhenEnded([&] { told.push_back("gone"); });
  ControlLease second = attachment->Lease();
  second.WhenEnded([&] { told.push_back("second"); });
  EXPECT_EQ(copy.Get().get(), &control);
  gone.reset();  // went before the end: never told
  attachment->End();
  EXPECT_EQ(told, (std::vector<std::string>{"first", "second"}));
  for (const ControlLease* l : {&first, &copy, &second}) {
    EXPECT_EQ(l->Get(), nullptr);
    EXPECT_TRUE(l->Ended());
  }
  attachment.reset();  // ends once only
  EXPECT_EQ(told.size(), 2u);
  // A lease asked after the end is not kept: it says it has ended.
  second.WhenEnded([&] { told.push_back("late"); });
  EXPECT_EQ(told.size(), 2u);
}

}  // namespace
