// The transport notices: their texts, copies and transaction roles.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "sipstack/stack/ConnectionCorrupted.h"
#include "sipstack/stack/ConnectionTerminated.h"
#include "sipstack/stack/Transport.h"
#include "sipstack/stack/TransportFailure.h"

using namespace resip;

namespace
{

// Checks the notices a transport raises: how they print in full and in brief, whether they count
// as belonging to a client transaction, and whether a clone prints the same text. The helper turns
// either printed form into a string, and one table drives the three types through pointers to
// their common base. A second test ties the failure reasons and a transport flag to fixed numbers.
std::string
text(const Message& m, bool brief)
{
   std::ostringstream os;
   if (brief)
   {
      os << m.brief();
   }
   else
   {
      m.encode(os);
   }
   return os.str();
}

TEST(TransportNotices, TextsCopiesAndRoles)
{
   Tuple flow("127.0.0.1", 5062, V4, TCP);
   flow.setTransportKey(5);
   flow.setFlowKey(9);

   struct Case
   {
      std::shared_ptr<TransactionMessage> msg;
      std::string text;
      bool client;
   };
   const Case cases[] = {
      {std::make_shared<ConnectionCorrupted>(51), "ConnectionCorrupted key:51", false},
      {std::make_shared<ConnectionTerminated>(flow),
       "ConnectionTerminated [ V4 127.0.0.1:5062 TCP key=5 flow=9 ]", false},
      {std::make_shared<TransportFailure>("abc", TransportFailure::CertNameMismatch, 0),
       "TransportFailure: tid=abc reason=CertNameMismatch code=0", true},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.text);
      EXPECT_EQ(text(*c.msg, false), c.text);
      EXPECT_EQ(text(*c.msg, true), c.text);
      EXPECT_EQ(c.msg->isClientTransaction(), c.client);
      // clone() returns a new object that the caller owns, seen through the base type. Printing it
      // shows that the derived type and its fields were copied too.
      std::unique_ptr<Message> copy(c.msg->clone());
      ASSERT_NE(copy, nullptr);
      EXPECT_EQ(text(*copy, false), c.text);
   }
   EXPECT_TRUE(cases[0].msg->getTransactionId().empty());
   // The static casts check nothing at run time, so the ConnectionTerminated row must stay at
   // index 1.
   EXPECT_EQ(static_cast<ConnectionTerminated&>(*cases[1].msg).getFlowKey(), 9u);
   EXPECT_EQ(static_cast<ConnectionTerminated&>(*cases[1].msg).getTransportKey(), 5u);
}

TEST(TransportNotices, FailureReasonsKeepTheirNumbers)
{
   EXPECT_EQ(TransportFailure::None, 0);
   EXPECT_EQ(TransportFailure::TransportBindFailed, 2);
   EXPECT_EQ(TransportFailure::TransportNoSocket, 3);
   EXPECT_EQ(TransportFailure::ConnectionFailed, 4);
   EXPECT_EQ(TransportFailure::CertNameMismatch, 10);
   EXPECT_EQ(RESIP_TRANSPORT_FLAG_NOBIND, 0x40u);
}

} // namespace
