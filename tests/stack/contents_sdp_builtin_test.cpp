// SDP bodies of received messages come out as SDP bodies from the factory's
// own table, with nothing before the lookup naming the SDP class (which is
// what a program that only receives messages looks like). The class is
// named only to check the result.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>

#include "sipstack/stack/Contents.h"
#include "sipstack/stack/ContentsFactory.h"
#include "sipstack/stack/MultipartContents.h"
#include "sipstack/stack/SdpContents.h"
#include "sipstack/stack/SipMessage.h"

using namespace resip;

namespace
{

// Ends in CR LF after the last a= line. The whole string is compared byte for byte at the end of
// the test, so an edit here changes the expected body as well as the input.
const std::string kSdp = "v=0\r\n"
                         "o=alice 2890844526 2890844526 IN IP4 192.0.2.101\r\n"
                         "s=-\r\n"
                         "c=IN IP4 192.0.2.101\r\n"
                         "t=0 0\r\n"
                         "m=audio 49172 RTP/AVP 0\r\n"
                         "a=rtpmap:0 PCMU/8000\r\n";

// Content-Length is taken from the body's real size, so a case can swap in another body without
// touching the headers. The content type goes in unquoted and unescaped, parameters such as
// boundary=b1 included.
std::string invite(const std::string& contentType, const std::string& body)
{
   return "INVITE sip:bob@biloxi.example.com SIP/2.0\r\n"
          "Via: SIP/2.0/UDP 192.0.2.101;branch=z9hG4bK-sdp\r\n"
          "Max-Forwards: 70\r\n"
          "To: <sip:bob@biloxi.example.com>\r\n"
          "From: <sip:alice@atlanta.example.com>;tag=19\r\n"
          "Call-ID: sdp-builtin\r\n"
          "CSeq: 1 INVITE\r\n"
          "Contact: <sip:alice@192.0.2.101>\r\n"
          "Content-Type: " +
          contentType +
          "\r\n"
          "Content-Length: " +
          std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Must stay below kSdp, because both are built at start-up in the order they are written. The CR
// LF in front of "--b1--" belongs to the delimiter, so the second part still ends with kSdp's own
// CR LF and can be compared with it whole.
const std::string kMixed = "--b1\r\n"
                           "Content-Type: text/plain\r\n\r\n"
                           "hello\r\n"
                           "--b1\r\n"
                           "Content-Type: application/sdp\r\n\r\n" +
                           kSdp + "\r\n--b1--\r\n";

} // namespace

TEST(ContentsSdpBuiltin, ReceivedSdpBodiesAreReadAsSdp)
{
   // Asked before any message is parsed, so the entry cannot be a side effect of reading one.
   EXPECT_TRUE(ContentsFactory::isRegistered(Mime("application", "sdp")));
   EXPECT_TRUE(ContentsFactory::isRegistered(Mime("Application", "SDP")));

   const struct
   {
      const char* label;
      std::string contentType;
      std::string body;
      bool multipart;
   } cases[] = {
      {"plain", "application/sdp", kSdp, false},
      {"type_in_other_case", "Application/SDP", kSdp, false},
      {"part_of_mixed", "multipart/mixed;boundary=b1", kMixed, true},
   };
   for (const auto& c : cases)
   {
      SCOPED_TRACE(c.label);
      const std::string wire = invite(c.contentType, c.body);
      std::unique_ptr<SipMessage> msg(SipMessage::make(Data(wire)));
      ASSERT_NE(msg, nullptr);
      // A plain pointer that the test does not delete; msg stays alive to the end of the loop
      // pass, beyond the last use of body.
      Contents* body = msg->getContents();
      ASSERT_NE(body, nullptr);

      const Contents* sdpPart = body;
      if (c.multipart)
      {
         auto* mixed = dynamic_cast<MultipartMixedContents*>(body);
         ASSERT_NE(mixed, nullptr);
         // Stops the test before parts()[1] could index past the end. Part 0 is the text/plain
         // "hello", part 1 the SDP.
         ASSERT_EQ(mixed->numParts(), 2u);
         sdpPart = mixed->parts()[1];
      }
      const auto* sdp = dynamic_cast<const SdpContents*>(sdpPart);
      // On failure typeid prints the class the body really got, since sdpPart points to a
      // polymorphic type.
      ASSERT_NE(sdp, nullptr) << "read as " << typeid(*sdpPart).name();
      EXPECT_TRUE(sdp->isWellFormed());
      // front() on an empty list is undefined, hence the fatal check on the size first.
      ASSERT_EQ(sdp->session().media().size(), 1u);
      EXPECT_EQ(sdp->session().media().front().port(), 49172u);
      // Read but unchanged: the bytes go back out as they came.
      EXPECT_EQ(sdp->getBodyData(), Data(kSdp));
   }
}
