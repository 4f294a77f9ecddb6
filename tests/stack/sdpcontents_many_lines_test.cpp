// An SDP body with a great many attribute lines is read in time that grows
// with its size, and its codecs still come out right.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "sipstack/stack/SdpContents.h"

using resip::Data;
using resip::SdpContents;

TEST(SdpContentsManyLines, ManyFormatsAndAttributesReadInLinearTime)
{
   const int formats = 999;
   const int padding = 20000;
   std::string s = "v=0\r\no=- 1 1 IN IP4 192.0.2.1\r\ns=-\r\nc=IN IP4 192.0.2.1\r\nt=0 0\r\nm=audio 4000 RTP/AVP";
   for (int pt = 0; pt < formats; ++pt)
   {
      s += " " + std::to_string(pt);
   }
   s += "\r\n";
   for (int i = 0; i < padding; ++i)
   {
      s += "a=ssrc:" + std::to_string(i) + " cname:x\r\n";
   }
   // Payload types 96 and up are mapped; the first rtpmap and fmtp of a
   // payload type count, every rtcp-fb counts in order.
   for (int pt = 96; pt < formats; ++pt)
   {
      const std::string p = std::to_string(pt);
      s += "a=rtpmap:" + p + " c" + p + "/16000/2\r\na=rtpmap:" + p + " other/8000\r\n";
      s += "a=fmtp:" + p + " x=" + p + "\r\na=fmtp:" + p + " y=1\r\n";
      s += "a=rtcp-fb:" + p + " nack\r\na=rtcp-fb:" + p + " nack pli\r\n";
   }

   const auto start = std::chrono::steady_clock::now();
   SdpContents body{Data(s)};
   auto& codecs = body.session().media().front().codecs();
   const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
   EXPECT_LT(seconds, 3.0);

   ASSERT_EQ(codecs.size(), static_cast<std::size_t>(formats));
   int pt = 0;
   for (const auto& c : codecs)
   {
      SCOPED_TRACE(pt);
      EXPECT_EQ(c.payloadType(), pt);
      if (pt == 0)
      {
         EXPECT_EQ(c.getName(), "PCMU");
         EXPECT_EQ(c.getRate(), 8000u);
         EXPECT_TRUE(c.feedbackTypes().empty());
      }
      if (pt >= 96)
      {
         const Data p(std::to_string(pt).c_str());
         EXPECT_EQ(c.getName(), Data("c") + p);
         EXPECT_EQ(c.getRate(), 16000u);
         EXPECT_EQ(c.encodingParameters(), "2");
         EXPECT_EQ(c.parameters(), Data("x=") + p);
         ASSERT_EQ(c.feedbackTypes().size(), 2u);
         EXPECT_EQ(c.feedbackTypes().front(), "nack");
         EXPECT_EQ(c.feedbackTypes().back(), "nack pli");
      }
      ++pt;
   }
   EXPECT_EQ(body.getBodyData(), Data(s));
}
