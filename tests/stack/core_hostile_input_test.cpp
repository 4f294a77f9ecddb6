// Hostile input and careless callers: values set through accessors never
// break a header line, and messages with thousands of distinct headers are
// read in bounded time.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>

#include "sipstack/stack/ExtensionHeader.h"
#include "sipstack/stack/ExtensionParameter.h"
#include "sipstack/stack/HeaderTypes.h"
#include "sipstack/stack/SipMessage.h"
#include "tests/stack/core_messages.h"

using namespace resip;

namespace
{

// Gives the bytes as they would go out, so the checks look at wire text and not at parsed values.
std::string encoded(const SipMessage& m)
{
   std::ostringstream os;
   m.encode(os);
   return os.str();
}

// One value with three kinds of line break: a CRLF before X-Evil, a lone LF before X-Evil2 and a
// lone CR at the end. An encoder that caught just CRLF pairs would still let the second name start
// a line.
const Data kEvil("a\r\nX-Evil: 1\nX-Evil2: 2\r");

struct InjectionCase
{
   // Besides labelling failures, this text is compared with "extension name" in the test, so
   // renaming that case changes the outcome.
   const char* what;
   const char* message;
   // A plain function pointer, so the edits are lambdas without captures and reach nothing but the
   // message passed in.
   void (*edit)(SipMessage&);
};

const InjectionCase kInjections[] = {
   {"uri host", core_messages::kInviteWithSdp, [](SipMessage& m) { m.header(h_From).uri().host() = kEvil; }},
   {"typed parameter", core_messages::kInviteWithSdp, [](SipMessage& m) { m.header(h_From).param(p_tag) = kEvil; }},
   {"extension parameter", core_messages::kInviteWithSdp,
    [](SipMessage& m) { m.header(h_To).param(ExtensionParameter("x")) = kEvil; }},
   {"call-id", core_messages::kInviteWithSdp, [](SipMessage& m) { m.header(h_CallId).value() = kEvil; }},
   {"via sent-by", core_messages::kInviteWithSdp, [](SipMessage& m) { m.header(h_Vias).front().sentHost() = kEvil; }},
   {"extension value", core_messages::kInviteWithSdp,
    [](SipMessage& m) {
       StringCategory v;
       v.value() = kEvil;
       m.header(ExtensionHeader("X-Account")).push_back(v);
    }},
   {"extension name", core_messages::kInviteWithSdp,
    [](SipMessage& m) {
       StringCategory v;
       v.value() = "a";
       m.header(ExtensionHeader(Data("X-A") + kEvil)).push_back(v);
    }},
   {"status reason", core_messages::kOk, [](SipMessage& m) { m.header(h_StatusLine).reason() = kEvil; }},
};

} // namespace

TEST(HostileInput, LineBreaksSetThroughAccessorsStayInsideTheirLine)
{
   for (const auto& c : kInjections)
   {
      SCOPED_TRACE(c.what);
      std::unique_ptr<SipMessage> m(SipMessage::make(Data(c.message)));
      ASSERT_TRUE(m);
      c.edit(*m);
      const std::string text = encoded(*m);
      // Stops at the first empty line, because the SDP body has line ends of its own.
      const std::string head = text.substr(0, text.find("\r\n\r\n"));
      EXPECT_EQ(head.find("\nX-Evil"), std::string::npos) << head;
      EXPECT_EQ(head.find('\r', 0), head.find("\r\n")) << "a bare CR in the header block";
      for (std::size_t at = head.find('\n'); at != std::string::npos; at = head.find('\n', at + 1))
      {
         EXPECT_EQ(head[at - 1], '\r') << "a bare LF in the header block";
      }
      // A header name with blanks in it is not readable, but it adds no line.
      std::unique_ptr<SipMessage> again(SipMessage::make(Data(text)));
      if (!again)
      {
         // Null is accepted for this one case, and the existence checks below are then skipped.
         EXPECT_STREQ(c.what, "extension name");
         continue;
      }
      EXPECT_FALSE(again->exists(ExtensionHeader("X-Evil")));
      EXPECT_FALSE(again->exists(ExtensionHeader("X-Evil2")));
   }
}

TEST(HostileInput, ThousandsOfDistinctExtensionHeadersAreReadInLinearTime)
{
   // About what fits in the largest header block the framer accepts.
   const int n = 12000;
   std::string s = "OPTIONS sip:a@b SIP/2.0\r\nVia: SIP/2.0/UDP h;branch=z9hG4bK1\r\nCall-ID: x\r\n"
                   "CSeq: 1 OPTIONS\r\nFrom: <sip:a@b>;tag=1\r\nTo: <sip:a@b>\r\n";
   for (int i = 0; i < n; ++i)
   {
      s += "X-H" + std::to_string(i) + ": v\r\n";
   }
   // Repeats the loop's X-H7 in lower case. That header therefore has 2 values below, none after
   // remove, and 1 after the push_back that creates it again.
   s += "x-h7: second\r\nContent-Length: 0\r\n\r\n";

   // The measured span covers parsing, the lookups, the edits and the copy.
   const auto start = std::chrono::steady_clock::now();
   std::unique_ptr<SipMessage> m(SipMessage::make(Data(s)));
   ASSERT_TRUE(m);
   // The step of 97 makes 124 lookups, from 0 to 11931, each with a case that differs from the
   // wire.
   for (int i = 0; i < n; i += 97)
   {
      ASSERT_TRUE(m->exists(ExtensionHeader(Data(("x-H" + std::to_string(i)).c_str()))));
   }
   EXPECT_EQ(m->header(ExtensionHeader("X-H7")).size(), 2u);
   m->remove(ExtensionHeader("X-H7"));
   EXPECT_FALSE(m->exists(ExtensionHeader("x-h7")));
   m->header(ExtensionHeader("X-h7")).push_back(StringCategory());
   EXPECT_EQ(m->header(ExtensionHeader("x-H7")).size(), 1u);
   SipMessage copy(*m);
   // The last generated name is n - 1, so this literal follows n.
   EXPECT_TRUE(copy.exists(ExtensionHeader("X-H11999")));
   EXPECT_EQ(copy.header(h_CSeq).sequence(), 1u);
   const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
   // Comparing each new name with all earlier ones would take about 72 million comparisons for
   // 12000 names.
   EXPECT_LT(seconds, 3.0);
}
