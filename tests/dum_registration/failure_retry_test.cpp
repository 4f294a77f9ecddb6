// The retry offered after a failure answer and how the handler's reply is
// read, shared by registration and publication.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sipstack/dum/FailureRetry.h"
#include "sipstack/dum/UserProfile.h"
#include "sipstack/stack/SipMessage.h"

namespace
{

// Builds a parsed 503 answer to a REGISTER. The extra text goes in just before Content-Length, so
// it must be empty or a whole header line with its own CRLF; without the CRLF it would swallow the
// Content-Length line.
std::unique_ptr<resip::SipMessage> failure(const std::string& extraHeader)
{
   const std::string text = "SIP/2.0 503 Service Unavailable\r\n"
                            "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK1\r\n"
                            "From: <sip:alice@127.0.0.1>;tag=1\r\n"
                            "To: <sip:alice@127.0.0.1>;tag=2\r\n"
                            "Call-ID: retry-1\r\n"
                            "CSeq: 1 REGISTER\r\n" +
                            extraHeader + "Content-Length: 0\r\n\r\n";
   return std::unique_ptr<resip::SipMessage>(resip::SipMessage::make(resip::Data(text), true));
}

struct OfferCase
{
   const char* name;
   const char* header;
   bool withProfile;
   int expected;
};

TEST(FailureRetry, OfferComesFromRetryAfterElseTheProfile)
{
   // The huge value is 2^32 - 1, which an int can't hold, so the offer stops at 0x7fffffff
   // (2147483647). "soon" isn't a number and counts as no header at all: with a profile the result
   // is 42.
   const OfferCase cases[] = {
      {"retry-after", "Retry-After: 17\r\n", true, 17},
      {"retry-after-without-profile", "Retry-After: 17\r\n", false, 17},
      {"huge-retry-after-is-capped", "Retry-After: 4294967295\r\n", true, 0x7fffffff},
      {"unreadable-retry-after-uses-profile", "Retry-After: soon\r\n", true, 42},
      {"no-retry-after-uses-profile", "", true, 42},
      {"nothing-offers-zero", "", false, 0},
   };
   auto profile = std::make_shared<resip::UserProfile>();
   // Differs from the 17 in the headers, so the result shows which source was used.
   profile->setDefaultRegistrationRetryTime(42);
   for (const OfferCase& c : cases)
   {
      SCOPED_TRACE(c.name);
      auto msg = failure(c.header);
      ASSERT_TRUE(msg);
      EXPECT_EQ(resip::retryOfferSeconds(*msg, c.withProfile ? profile.get() : nullptr),
                c.expected);
   }
}

TEST(FailureRetry, HandlerReplyGivesUpRetriesNowOrLater)
{
   // Any negative answer tried here gives up, whatever its size: -30 acts like -1. The seconds
   // carry the answer only for Later and stay 0 for the other two kinds.
   struct
   {
      int answer;
      resip::RetryChoice::Kind kind;
      int seconds;
   } const cases[] = {
      {-1, resip::RetryChoice::GiveUp, 0},
      {-30, resip::RetryChoice::GiveUp, 0},
      {0, resip::RetryChoice::Now, 0},
      {1, resip::RetryChoice::Later, 1},
      {3600, resip::RetryChoice::Later, 3600},
   };
   for (const auto& c : cases)
   {
      SCOPED_TRACE(c.answer);
      const resip::RetryChoice choice = resip::retryChoiceFor(c.answer);
      EXPECT_EQ(choice.kind, c.kind);
      EXPECT_EQ(choice.seconds, c.seconds);
   }
}

} // namespace
