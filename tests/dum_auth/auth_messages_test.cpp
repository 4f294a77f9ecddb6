// The messages around authentication: UserAuthInfo's modes and log line
// (which must never carry the A1), and TargetCommand's one-time delivery.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "sipstack/dum/TargetCommand.h"
#include "sipstack/dum/UserAuthInfo.h"
#include "sipstack/stack/DigestAuth.h"
#include "tests/dum_auth/server_auth_support.h"

using namespace resip;
using namespace dum_auth_test;

namespace
{

std::string brief(const Message& m)
{
   std::ostringstream os;
   m.encodeBrief(os);
   return os.str();
}

TEST(UserAuthInfoTest, ModeFollowsTheA1AndNoLogLineCarriesIt)
{
   const Data a1 = DigestAuth::makeA1("alice", "example.com", "secret");
   // No mode is passed in: it follows from the A1, where a filled one means RetrievedA1 and an
   // empty one UserUnknown.
   UserAuthInfo found("alice", "example.com", a1, "tid1");
   UserAuthInfo missing("alice", "example.com", Data::Empty, "tid2");
   EXPECT_EQ(found.getMode(), UserAuthInfo::RetrievedA1);
   EXPECT_EQ(missing.getMode(), UserAuthInfo::UserUnknown);

   // clone() returns a raw pointer that the caller owns, so it goes straight into a unique_ptr.
   std::unique_ptr<Message> copy(found.clone());
   auto* info = dynamic_cast<UserAuthInfo*>(copy.get());
   ASSERT_NE(info, nullptr);
   EXPECT_EQ(info->getA1(), a1);
   EXPECT_EQ(info->getTransactionId(), "tid1");

   for (const Message* m : {static_cast<const Message*>(&found), static_cast<const Message*>(copy.get())})
   {
      std::ostringstream full;
      m->encode(full);
      EXPECT_EQ(brief(*m).find(a1.c_str()), std::string::npos);
      EXPECT_EQ(full.str().find(a1.c_str()), std::string::npos);
      // Finding the transaction id shows that the line was really written; an empty line would
      // pass the A1 checks too.
      EXPECT_NE(brief(*m).find("tid1"), std::string::npos);
   }
}

// A message that refuses to be copied.
class Uncopyable : public ApplicationMessage
{
public:
   // Null is how a message says it cannot be copied, and TargetCommand::clone() must pass that on.
   Message* clone() const override { return nullptr; }
};

TEST(TargetCommandTest, DeliversItsMessageOnceAndCopiesOnlyWhatCanBeCopied)
{
   RecordingTarget target;
   TargetCommand command(target,
                         std::make_unique<UserAuthInfo>("alice", "example.com", "a1", "tid"));
   // Cloned before the first run, while the command still holds its message.
   std::unique_ptr<Message> copy(command.clone());
   ASSERT_NE(copy, nullptr);

   command.executeCommand();
   // The first run hands the message over, so this one has nothing left to deliver: one takeInfo()
   // succeeds and the next comes back empty.
   command.executeCommand();
   EXPECT_TRUE(target.takeInfo());
   EXPECT_FALSE(target.takeInfo());

   // The clone holds a message of its own, which can still be delivered after the original command
   // is spent.
   static_cast<TargetCommand&>(*copy).executeCommand();
   auto delivered = target.takeInfo();
   ASSERT_TRUE(delivered);
   EXPECT_EQ(delivered->getTransactionId(), "tid");

   TargetCommand uncopyable(target, std::make_unique<Uncopyable>());
   EXPECT_EQ(uncopyable.clone(), nullptr);
}

} // namespace
