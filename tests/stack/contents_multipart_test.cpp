// Multipart bodies: splitting into parts, finding the SDP offer, round trips
// and the malformed bodies that must fail cleanly.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <typeinfo>

#include "sipstack/stack/Contents.h"
#include "sipstack/stack/GenericContents.h"
#include "sipstack/stack/MultipartContents.h"
#include "sipstack/stack/PlainContents.h"
#include "sipstack/stack/SdpContents.h"
#include "sipstack/stack/SipMessage.h"

using namespace resip;

namespace
{

// The text ends with its own CRLF. The line end just before a boundary line belongs to the
// boundary, so bodies embedding this text add a second CRLF; without it the part would lose its
// last line end.
const char* const kSdp =
   "v=0\r\n"
   "o=- 1 1 IN IP4 192.0.2.1\r\n"
   "s=-\r\n"
   "c=IN IP4 192.0.2.1\r\n"
   "t=0 0\r\n"
   "m=audio 49170 RTP/AVP 0\r\n";

// An INVITE body carrying the offer next to an ISUP-like part.
const Data kMixedBody = Data("This preamble is ignored.\r\n"
                             "--unique-boundary-1\r\n"
                             "Content-Type: application/sdp\r\n"
                             "Content-Disposition: session\r\n"
                             "\r\n") +
                        kSdp +
                        "\r\n"
                        "--unique-boundary-1\r\n"
                        "Content-Type: application/ISUP;version=itu-t92+\r\n"
                        "Content-Disposition: signal; handling=optional\r\n"
                        "\r\n" +
                        Data("\x01\x00\x49\x00", 4) +
                        "\r\n"
                        "--unique-boundary-1--\r\n"
                        "epilogue\r\n";

// Sets the boundary exactly as passed and adds no quotes, so a caller testing a quoted boundary
// has to include the quotes itself.
Mime multipartType(const char* subType, const char* boundary)
{
   Mime type("multipart", subType);
   type.param(p_boundary) = boundary;
   return type;
}

// Builds the body as the receiving side does and returns it as a multipart, or null if another
// class was chosen. The alternative and signed types pass too, since their classes derive from
// MultipartMixedContents. Nothing is read here, so malformed bodies also come back non-null.
std::unique_ptr<MultipartMixedContents> received(const Data& body, const Mime& type)
{
   std::unique_ptr<Contents> c(Contents::createContents(type, body));
   auto* multi = dynamic_cast<MultipartMixedContents*>(c.get());
   if (!multi)
   {
      return nullptr;
   }
   // Ownership is given up only after the cast succeeded. On the early return the first pointer
   // still frees the object, and here releasing it prevents a double delete.
   c.release();
   return std::unique_ptr<MultipartMixedContents>(multi);
}

} // namespace

TEST(MultipartContents, SplitsPartsAndFindsTheOffer)
{
   auto multi = received(kMixedBody, multipartType("mixed", "unique-boundary-1"));
   ASSERT_NE(multi, nullptr);
   // The const view selects the read-only accessors. The comparison with the received bytes at the
   // end depends on the body not having been opened for editing.
   const auto& view = static_cast<const MultipartMixedContents&>(*multi);
   ASSERT_EQ(view.numParts(), 2u);

   const Contents& sdp = view.part(0);
   EXPECT_EQ(sdp.getType().subType(), Data("sdp"));
   EXPECT_EQ(sdp.getBodyData(), Data(kSdp));
   // The part has two header lines but lists one: Content-Type is taken out and becomes the part's
   // type.
   ASSERT_EQ(view.partHeaders(0).size(), 1u);
   EXPECT_EQ(view.partHeaders(0)[0].first, Data("Content-Disposition"));
   EXPECT_EQ(view.partHeaders(0)[0].second, Data("session"));

   const Contents& isup = view.part(1);
   EXPECT_EQ(isup.getType().subType(), Data("ISUP"));
   // The length is given explicitly because the data contains zero bytes; read as a C string it
   // would stop after the first byte.
   EXPECT_EQ(isup.getBodyData(), Data("\x01\x00\x49\x00", 4));

   // Comparing addresses shows that the search returns the part itself and not a copy, so the
   // result is valid only while the multipart lives.
   EXPECT_EQ(view.findSdpPart(), &sdp);
   EXPECT_EQ(findSdpBody(multi.get()), &sdp);
   // Read but unchanged: preamble and epilogue go out too.
   EXPECT_EQ(multi->getBodyData(), kMixedBody);
}

TEST(MultipartContents, AcceptsTheUsualVariants)
{
   struct Case
   {
      const char* name;
      Mime type;
      Data body;
      std::size_t parts;
      bool hasSdp;
   };
   // Two rows need a closer look. "--zzz" is ordinary text because more than blanks or a closing
   // "--" follows "--zz". In the last row one CRLF ends the headers and the next belongs to the
   // boundary, so the SDP part is empty, yet it still counts as the offer because the type
   // decides.
   const Case cases[] = {
      {"quoted boundary, LF line ends, no preamble", multipartType("alternative", "\"b 1\""),
       Data("--b 1\nContent-Type: text/plain\n\nfirst\n--b 1\ncontent-type: APPLICATION/SDP\n\n") + kSdp +
          "\n--b 1--\n",
       2, true},
      {"part without headers is text/plain", multipartType("mixed", "zz"),
       Data("--zz\r\n\r\njust text\r\n--zz--"), 1, false},
      {"blanks after the boundary, folded header", multipartType("mixed", "zz"),
       Data("--zz  \r\nContent-Type: application/sdp\r\nContent-ID:\r\n <a@b>\r\n\r\n") + kSdp +
          "\r\n--zz--\r\n",
       1, true},
      {"text that only starts like the boundary", multipartType("mixed", "zz"),
       Data("--zz\r\n\r\n--zzz is not a boundary\r\n--zz--\r\n"), 1, false},
      {"compact Content-Type, empty part", multipartType("signed", "zz"),
       Data("--zz\r\nc: application/sdp\r\n\r\n\r\n--zz\r\nContent-Type: application/pkcs7-signature\r\n\r\nsig\r\n--zz--\r\n"),
       2, true},
   };
   for (const auto& c : cases)
   {
      SCOPED_TRACE(c.name);
      auto multi = received(c.body, c.type);
      ASSERT_NE(multi, nullptr);
      ASSERT_TRUE(multi->isWellFormed());
      const auto& view = static_cast<const MultipartMixedContents&>(*multi);
      EXPECT_EQ(view.numParts(), c.parts);
      EXPECT_EQ(view.findSdpPart() != nullptr, c.hasSdp);
      EXPECT_EQ(multi->getBodyData(), c.body);
   }

   auto noHeaders = received(Data("--zz\r\n\r\njust text\r\n--zz--"), multipartType("mixed", "zz"));
   // The reference points into noHeaders, which therefore has to stay alive for the checks below.
   const Contents& text = static_cast<const MultipartMixedContents&>(*noHeaders).part(0);
   EXPECT_EQ(typeid(text), typeid(PlainContents));
   EXPECT_EQ(text.getBodyData(), Data("just text"));

   auto folded = received(Data("--zz\r\nContent-Type: text/plain\r\nContent-ID:\r\n <a@b>\r\n\r\nx\r\n--zz--\r\n"),
                          multipartType("mixed", "zz"));
   const auto& headers = static_cast<const MultipartMixedContents&>(*folded).partHeaders(0);
   ASSERT_EQ(headers.size(), 1u);
   // Unfolding drops the line break and the blank after it, so a value that starts on the
   // continuation line comes out without leading space.
   EXPECT_EQ(headers[0].second, Data("<a@b>"));
}

TEST(MultipartContents, FindsTheOfferInNestedMultiparts)
{
   // The inner multipart ends with a CRLF of its own, and the one after it belongs to the outer
   // boundary. The text part comes first so that the search has to go past it.
   const Data body = Data("--outer\r\n"
                          "Content-Type: multipart/alternative; boundary=inner\r\n"
                          "\r\n"
                          "--inner\r\n"
                          "Content-Type: text/plain\r\n"
                          "\r\n"
                          "no offer here\r\n"
                          "--inner\r\n"
                          "Content-Type: application/sdp\r\n"
                          "\r\n") +
                     kSdp +
                     "\r\n--inner--\r\n"
                     "\r\n--outer--\r\n";
   auto multi = received(body, multipartType("mixed", "outer"));
   ASSERT_NE(multi, nullptr);
   const Contents* sdp = findSdpBody(multi.get());
   ASSERT_NE(sdp, nullptr);
   EXPECT_EQ(sdp->getBodyData(), Data(kSdp));

   // A plain body has no offer; an SDP body is its own offer.
   PlainContents plain(Data("hi"));
   EXPECT_EQ(findSdpBody(&plain), nullptr);
   // A GenericContents with oddly cased type names is still found, so the search goes by
   // Content-Type, ignoring case, and not by class.
   GenericContents sdpBody(Data(kSdp), Mime("Application", "SDP"));
   EXPECT_EQ(findSdpBody(&sdpBody), &sdpBody);
   // Null is accepted, so a caller can pass on a message's contents without checking that there is
   // a body.
   EXPECT_EQ(findSdpBody(nullptr), nullptr);
}

TEST(MultipartContents, BuiltBodiesEncodeAndReadBack)
{
   MultipartMixedContents built;
   // This part is a temporary that dies with the statement, so the multipart must keep its own
   // copy. The call below hands over ownership instead.
   built.addPart(GenericContents(Data(kSdp), Mime("application", "sdp")));
   built.addPart(std::make_unique<PlainContents>(Data("note")),
                 MultipartMixedContents::PartHeaders{{"Content-Disposition", "render"}});
   // The boundary is generated, so the expected text is put together from it. It must therefore
   // stay the same between this call and the encoding.
   const Data boundary = built.boundary();
   ASSERT_FALSE(boundary.empty());

   const Data text = built.getBodyData();
   // Pins the layout: no preamble, Content-Type ahead of the other part headers, and kSdp's own
   // CRLF followed by the one that belongs to the boundary.
   EXPECT_EQ(text, Data("--") + boundary + "\r\nContent-Type: application/sdp\r\n\r\n" + kSdp + "\r\n--" + boundary +
                      "\r\nContent-Type: text/plain\r\nContent-Disposition: render\r\n\r\nnote\r\n--" + boundary +
                      "--\r\n");

   // built.getType() has to carry the boundary parameter, otherwise the encoded text could not be
   // split again.
   auto back = received(text, built.getType());
   ASSERT_NE(back, nullptr);
   const auto& view = static_cast<const MultipartMixedContents&>(*back);
   ASSERT_EQ(view.numParts(), 2u);
   EXPECT_EQ(view.part(0).getBodyData(), Data(kSdp));
   EXPECT_EQ(view.part(1).getBodyData(), Data("note"));
   EXPECT_EQ(view.partHeaders(1)[0].second, Data("render"));

   // Copies are deep: changing one leaves the other as it was.
   std::unique_ptr<MultipartMixedContents> copy(back->clone());
   // Goes through the non-const part() to edit the copy in place. The reference cast throws
   // std::bad_cast if the part is not plain text.
   dynamic_cast<PlainContents&>(copy->part(1)).text() = "changed";
   EXPECT_EQ(view.part(1).getBodyData(), Data("note"));
   // An edit inside a part has to reach the encoding of the whole, so the copy may no longer
   // answer with the bytes it was received with.
   EXPECT_NE(copy->getBodyData().find("changed"), Data::npos);
   EXPECT_EQ(back->getBodyData(), text);
}

TEST(MultipartContents, MalformedBodiesFailCleanly)
{
   struct Case
   {
      const char* name;
      Mime type;
      Data body;
   };
   // The first body is well formed in itself and fails only because its type names no boundary. In
   // the last two rows the splitting would work, but a bad part header makes the whole body
   // unreadable.
   const Case cases[] = {
      {"no boundary parameter", Mime("multipart", "mixed"), Data("--zz\r\n\r\nx\r\n--zz--\r\n")},
      {"empty body", multipartType("mixed", "zz"), Data("")},
      {"boundary never appears", multipartType("mixed", "zz"), Data("just some text\r\n")},
      {"never closed", multipartType("mixed", "zz"), Data("--zz\r\n\r\nx\r\n")},
      {"closed without parts", multipartType("mixed", "zz"), Data("preamble\r\n")},
      {"header line without a colon", multipartType("mixed", "zz"), Data("--zz\r\nno colon here\r\n\r\nx\r\n--zz--\r\n")},
      {"unreadable part type", multipartType("mixed", "zz"), Data("--zz\r\nContent-Type: ///\r\n\r\nx\r\n--zz--\r\n")},
   };
   for (const auto& c : cases)
   {
      SCOPED_TRACE(c.name);
      auto multi = received(c.body, c.type);
      ASSERT_NE(multi, nullptr);
      EXPECT_FALSE(multi->isWellFormed());
      EXPECT_THROW(static_cast<const MultipartMixedContents&>(*multi).numParts(), ParseException);
      // The search answers null for an unreadable body where numParts() throws, so code looking
      // for an offer needs no handler of its own.
      EXPECT_EQ(findSdpBody(multi.get()), nullptr);
      EXPECT_EQ(multi->getBodyData(), c.body);
   }
}

TEST(MultipartContents, InviteWithAMultipartBodyGivesItsSdpPartAsTheOffer)
{
   const Data body = Data("--b1\r\n"
                          "Content-Type: application/sdp\r\n"
                          "\r\n") +
                     kSdp +
                     "\r\n--b1\r\n"
                     "Content-Type: application/resource-lists+xml\r\n"
                     "Content-Disposition: recipient-list\r\n"
                     "\r\n"
                     "<resource-lists/>\r\n"
                     "--b1--\r\n";
   // Content-Length is computed from the body, so editing the parts above cannot leave a stale
   // length. The boundary "b1" in the header has to match the lines in the body.
   const Data invite = Data("INVITE sip:bob@192.0.2.2 SIP/2.0\r\n"
                            "Via: SIP/2.0/UDP 192.0.2.1;branch=z9hG4bKmulti1\r\n"
                            "From: <sip:alice@example.com>;tag=a1\r\n"
                            "To: <sip:bob@example.com>\r\n"
                            "Call-ID: multi-1@192.0.2.1\r\n"
                            "CSeq: 1 INVITE\r\n"
                            "Content-Type: multipart/mixed;boundary=b1\r\n"
                            "Content-Length: ") +
                       Data(static_cast<unsigned long>(body.size())) + "\r\n\r\n" + body;
   std::unique_ptr<SipMessage> msg(SipMessage::make(invite));
   ASSERT_NE(msg, nullptr);
   // The message keeps ownership of its contents, so the offer must not be used after msg is gone.
   const Contents* offer = findSdpBody(msg->getContents());
   ASSERT_NE(offer, nullptr);
   // The part is read by the class registered for its type.
   EXPECT_NE(dynamic_cast<const SdpContents*>(offer), nullptr);
   EXPECT_EQ(offer->getBodyData(), Data(kSdp));
   EXPECT_EQ(msg->getBodyData(), body);
}

TEST(MultipartContents, NestingIsBoundedAndShallowNestingStillFindsTheOffer)
{
   // depth levels of multipart/mixed around one SDP part.
   for (const int depth : {3, 16})
   {
      std::string body = kSdp;
      std::string typeText = "application/sdp";
      // Wraps from the inside out: pass 0 puts the SDP into b0, pass 1 puts that into b1, and so
      // on. With depth 3 the outermost boundary is b2, hence depth - 1 in the type passed below.
      // At depth 16, "--b1" is also the start of "--b10" to "--b15", so boundaries must be matched
      // as whole lines.
      for (int i = 0; i < depth; ++i)
      {
         const std::string b = "b" + std::to_string(i);
         // Each pass copies the whole text so far, which is fine for 16 levels but would be
         // quadratic for thousands.
         body = "--" + b + "\r\nContent-Type: " + typeText + "\r\n\r\n" + body + "\r\n--" + b + "--\r\n";
         typeText = "multipart/mixed;boundary=" + b;
      }
      auto multi = received(Data(body), multipartType("mixed", ("b" + std::to_string(depth - 1)).c_str()));
      ASSERT_TRUE(multi);
      const Contents* sdp = findSdpBody(multi.get());
      ASSERT_NE(sdp, nullptr) << depth;
      EXPECT_EQ(sdp->getBodyData(), kSdp);
   }

   // Thousands of levels in a large body: rejected quickly, nothing blows up.
   // Built outside in, so that making it is linear.
   const int deep = 20000;
   std::string body;
   for (int i = deep - 1; i >= 0; --i)
   {
      // Each level announces the boundary of the next one in, so level 19999 names b19998, and
      // level 0 holds the SDP itself.
      const std::string inner = i == 0 ? "application/sdp" : "multipart/mixed;boundary=b" + std::to_string(i - 1);
      body += "--b" + std::to_string(i) + "\r\nContent-Type: " + inner + "\r\n\r\n";
   }
   body += kSdp;
   // Closes in the opposite order, b0 first, because the innermost level was opened last.
   for (int i = 0; i < deep; ++i)
   {
      body += "\r\n--b" + std::to_string(i) + "--\r\n";
   }
   // The clock starts after the text is built and covers the search as well, because the body is
   // read only on first access. A steady clock is not affected by changes to the system time.
   const auto start = std::chrono::steady_clock::now();
   auto multi = received(Data(body), multipartType("mixed", ("b" + std::to_string(deep - 1)).c_str()));
   ASSERT_TRUE(multi);
   // Too deep a nesting gives no offer, even though an SDP part sits at the very centre, and no
   // exception reaches the caller.
   EXPECT_EQ(findSdpBody(multi.get()), nullptr);
   EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 3.0);
}
