// The mailer runs a stand-in program that records its arguments; nothing real
// is ever launched.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "vcore/mailer.h"
#include "vwtest.h"

namespace {

class MailerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = vwtest::make_temp_dir("mail-");
    program_ = dir_ + "/fake-mail";
    std::ofstream(program_) << "#!/bin/sh\n"
                               "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n"
                               "exit ${FAKE_MAIL_EXIT:-0}\n";
    ::chmod(program_.c_str(), 0755);
    ::setenv(kMailProgramEnv, program_.c_str(), 1);
    ::unsetenv("FAKE_MAIL_EXIT");
  }
  void TearDown() override { ::unsetenv(kMailProgramEnv); }

  // The arguments the program was given, or nothing when it did not run.
  std::vector<std::string> args() const {
    std::vector<std::string> out;
    std::ifstream in(program_ + ".args");
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  std::string dir_, program_;
  CVLMailer mailer_;
};

}  // namespace

TEST_F(MailerTest, PassesTheMessageAsArguments) {
  EXPECT_TRUE(mailer_.SendMail(nullptr, u"C:\\logs\\wall log.txt", u"ops@example.org", u"Wall; \"report\" $(x)",
                               u"Привет `whoami`"));
  EXPECT_EQ(args(), (std::vector<std::string>{"--utf8", "--subject", "Wall; \"report\" $(x)", "--body",
                                              "Привет `whoami`", "--attach", "C:/logs/wall log.txt",
                                              "ops@example.org"}));
}

TEST_F(MailerTest, LongSubjectAndAttachmentAreCut) {
  std::u16string long_text(300, u's');
  EXPECT_TRUE(mailer_.SendMail(nullptr, (u"/" + long_text).c_str(), u"", long_text.c_str(), u""));
  auto a = args();
  ASSERT_EQ(a.size(), 5u);  // no body, no recipient
  EXPECT_EQ(a[2].size(), 259u);
  EXPECT_EQ(a[3], "--attach");
  EXPECT_EQ(a[4].size(), 259u);
}

TEST_F(MailerTest, Refusals) {
  // Nothing is launched for an empty attachment or an option-like recipient.
  EXPECT_FALSE(mailer_.SendMail(nullptr, u"", u"a@b", u"s", u"b"));
  EXPECT_FALSE(mailer_.SendMail(nullptr, u"/f", u"--attach=/etc/shadow", u"s", u"b"));
  EXPECT_TRUE(args().empty());
  // The program fails.
  ::setenv("FAKE_MAIL_EXIT", "4", 1);
  EXPECT_FALSE(mailer_.SendMail(nullptr, u"/f", u"a@b", u"s", u"b"));
  EXPECT_FALSE(args().empty());
  // The program is missing.
  ::setenv(kMailProgramEnv, (dir_ + "/no-such-program").c_str(), 1);
  EXPECT_FALSE(mailer_.SendMail(nullptr, u"/f", u"a@b", u"s", u"b"));
  ::setenv(kMailProgramEnv, "no-such-mail-program-on-path", 1);
  EXPECT_FALSE(mailer_.SendMail(nullptr, u"/f", u"a@b", u"s", u"b"));
}
