// Requests and responses built by Helper: the RFC 3261 copying rules for
// responses, CANCEL and the ACK of a failed INVITE, and new requests. Every
// built message is encoded and read back, so what is checked is what goes
// on the wire.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "sipstack/stack/CSeqCategory.h"
#include "sipstack/stack/CallId.h"
#include "sipstack/stack/Helper.h"
#include "sipstack/stack/NameAddr.h"
#include "sipstack/stack/RequestLine.h"
#include "sipstack/stack/SipMessage.h"
#include "sipstack/stack/StatusLine.h"
#include "sipstack/stack/UInt32Category.h"
#include "sipstack/stack/Uri.h"
#include "sipstack/stack/Via.h"

using namespace resip;

namespace
{

// Turns a fixed request text into a SipMessage, hands it to Helper and compares the fields of what
// comes back. Most built messages go through wire(), which encodes them and parses the bytes
// again, so a field has to survive both steps to pass. The response, CANCEL and failure ACK tests
// share one sample request from requestText(), and their literal expectations (tags, branches,
// hosts) are taken from it. MakeRequest starts from addresses instead, and two of the tests use
// deliberately incomplete messages. parse() can return null after recording a failure, so callers
// assert on the pointer before they use it.
std::unique_ptr<SipMessage> parse(const Data& text)
{
   std::unique_ptr<SipMessage> msg(SipMessage::make(text));
   // A non-fatal check, because gtest's ASSERT macros do not compile in a function that returns a
   // value. The null pointer still goes back to the caller.
   EXPECT_TRUE(msg) << text;
   return msg;
}

// Encodes and parses again: the built message must survive the wire.
std::unique_ptr<SipMessage> wire(const SipMessage& msg)
{
   std::ostringstream os;
   msg.encode(os);
   return parse(Data(os.str()));
}

// Gives a header field as it is encoded, so two fields can be compared with their display name,
// URI and parameters in one check.
Data text(const ParserCategory& c)
{
   std::ostringstream os;
   c.encode(os);
   return Data(os.str());
}

// The method goes into both the request line and CSeq, so the two agree for any method passed.
// toTag is pasted directly behind the To address and must bring its own ";tag=" or be empty; extra
// must consist of whole header lines, each ending in CRLF. The body "v=0\n" is 4 bytes long, which
// is what Content-Length says, so a change to one needs a change to the other.
Data requestText(const char* method, const char* toTag, const char* extra = "")
{
   Data t = Data(method) + " sip:bob@biloxi.com SIP/2.0\r\n"
            "Via: SIP/2.0/UDP pc33.atlanta.com;branch=z9hG4bK776asdhds\r\n"
            "Via: SIP/2.0/TCP proxy.atlanta.com:5070;branch=z9hG4bKnashds8;received=192.0.2.1\r\n"
            "Max-Forwards: 69\r\n"
            "Record-Route: <sip:p2.biloxi.com;lr>\r\n"
            "Record-Route: <sip:p1.atlanta.com;lr>\r\n"
            "Route: <sip:p1.atlanta.com;lr>, <sip:p2.biloxi.com;lr>\r\n"
            "To: Bob <sip:bob@biloxi.com>" + Data(toTag) + "\r\n"
            "From: Alice <sip:alice@atlanta.com>;tag=1928301774\r\n"
            "Call-ID: a84b4c76e66710@pc33.atlanta.com\r\n"
            "CSeq: 314159 " + Data(method) + "\r\n"
            "Contact: <sip:alice@pc33.atlanta.com>\r\n"
            + Data(extra) +
            "Content-Type: application/sdp\r\n"
            "Content-Length: 4\r\n"
            "\r\n"
            "v=0\n";
   return t;
}

// One row of the response table: the request to build, the arguments for makeResponse and what the
// parsed response must show.
struct ResponseCase
{
   const char* name;
   const char* method;
   const char* toTag;  // "" or ";tag=..."
   int code;
   const char* reason;          // given to makeResponse
   const char* expectedReason;  // on the wire
   // Read only when toTag is empty. With a tag in the request the test checks that very tag
   // instead, and this value has no effect.
   bool expectNewTag;           // the response's To got a tag the request lacked
   bool expectRecordRoute;
};

// The rows vary one condition at a time. With INVITE and no To tag, 100 gets neither a tag nor
// routes, 180, 183 and 200 get both, and 302 and 486 get a tag only. SUBSCRIBE with 202 also
// carries the routes, while OPTIONS, MESSAGE and BYE do not even with 200. 499 with no reason
// given must go out with an empty phrase.
const ResponseCase kResponseCases[] = {
   {"trying_no_tag", "INVITE", "", 100, "", "Trying", false, false},
   {"ringing_tag_and_routes", "INVITE", "", 180, "", "Ringing", true, true},
   {"ok_tag_and_routes", "INVITE", "", 200, "", "OK", true, true},
   {"own_reason", "INVITE", "", 183, "Early Media", "Early Media", true, true},
   {"busy_no_routes", "INVITE", "", 486, "", "Busy Here", true, false},
   {"redirect_no_routes", "INVITE", "", 302, "", "Moved Temporarily", true, false},
   {"subscribe_ok_routes", "SUBSCRIBE", "", 202, "", "Accepted", true, true},
   {"options_no_routes", "OPTIONS", "", 200, "", "OK", true, false},
   {"message_no_routes", "MESSAGE", "", 200, "", "OK", true, false},
   {"in_dialog_keeps_tag", "BYE", ";tag=a6c85cf", 200, "", "OK", false, false},
   {"in_dialog_reinvite", "INVITE", ";tag=a6c85cf", 200, "", "OK", false, true},
   {"code_without_phrase", "INVITE", "", 499, "", "", true, false},
};

class MakeResponse : public ::testing::TestWithParam<ResponseCase>
{
};

TEST_P(MakeResponse, CopiesWhatRfc3261Asks)
{
   const ResponseCase& c = GetParam();
   auto request = parse(requestText(c.method, c.toTag));
   ASSERT_TRUE(request);
   // An empty reason leaves the phrase to Helper, so 180 becomes "Ringing"; a given one wins over
   // the default, as "Early Media" does for 183.
   auto built = Helper::makeResponse(*request, c.code, c.reason);
   auto response = wire(*built);
   ASSERT_TRUE(response);

   ASSERT_TRUE(response->isResponse());
   EXPECT_EQ(response->header(h_StatusLine).statusCode(), c.code);
   EXPECT_EQ(response->header(h_StatusLine).reason(), Data(c.expectedReason));

   // Every Via, in order, with its parameters.
   const auto& vias = response->header(h_Vias);
   // Fatal, because front() and back() below need elements to refer to. The front is the pc33 Via
   // and the back is the proxy one, so a swapped order fails as well as a lost entry.
   ASSERT_EQ(vias.size(), 2u);
   EXPECT_EQ(vias.front().param(p_branch), Data("z9hG4bK776asdhds"));
   EXPECT_EQ(vias.back().sentHost(), Data("proxy.atlanta.com"));
   EXPECT_EQ(vias.back().param(p_received), Data("192.0.2.1"));

   EXPECT_EQ(response->header(h_From).param(p_tag), Data("1928301774"));
   EXPECT_EQ(response->header(h_From).displayName(), Data("Alice"));
   EXPECT_EQ(response->header(h_CallId).value(), Data("a84b4c76e66710@pc33.atlanta.com"));
   EXPECT_EQ(response->header(h_CSeq).sequence(), 314159u);
   EXPECT_EQ(response->header(h_CSeq).method(), request->header(h_RequestLine).method());
   // A response has no request line to read a method from, yet method() must still name the
   // request's method.
   EXPECT_EQ(response->method(), request->header(h_RequestLine).method());

   const NameAddr& to = response->header(h_To);
   EXPECT_EQ(to.uri(), Uri("sip:bob@biloxi.com"));
   // Without a tag in the request, the row decides whether one must have been added; with one, it
   // must come back unchanged.
   if (Data(c.toTag).empty())
   {
      EXPECT_EQ(to.exists(p_tag), c.expectNewTag);
      if (c.expectNewTag)
      {
         EXPECT_FALSE(to.param(p_tag).empty());
      }
   }
   else
   {
      // The literal is the tag used by the rows that have one. A row with another tag would need
      // this line to compare against its own value.
      EXPECT_EQ(to.param(p_tag), Data("a6c85cf"));
   }

   EXPECT_EQ(response->exists(h_RecordRoutes), c.expectRecordRoute);
   if (c.expectRecordRoute)
   {
      const auto& rr = response->header(h_RecordRoutes);
      // The order matters as much as the count, since a dialog's route set is built from it: p2
      // was listed first in the request and must still be first.
      ASSERT_EQ(rr.size(), 2u);
      EXPECT_EQ(rr.front().uri().host(), Data("p2.biloxi.com"));
      EXPECT_EQ(rr.back().uri().host(), Data("p1.atlanta.com"));
   }
   // Never copied: the requester's Contact, its Route set, its body.
   EXPECT_FALSE(response->exists(h_Contacts));
   EXPECT_FALSE(response->exists(h_Routes));
   EXPECT_FALSE(response->exists(h_MaxForwards));
   EXPECT_TRUE(response->getBodyData().empty());
   // The response belongs to the request's transaction.
   EXPECT_EQ(response->getTransactionId(), request->getTransactionId());
}

// The row's name becomes part of the test name, so names must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, MakeResponse, ::testing::ValuesIn(kResponseCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MakeResponseForms, ContactInPlaceFormAndReuse)
{
   auto request = parse(requestText("INVITE", ""));
   ASSERT_TRUE(request);
   const NameAddr contact("<sip:bob@192.0.2.4:5062>");

   // The in-place form clears what the message held before.
   SipMessage response;
   // Subject and the old Contact are planted so the checks below can tell a cleared message from
   // one that was only added to. With a leftover Contact the count would be 2 instead of 1.
   response.header(h_Subject).value() = "left over";
   response.header(h_Contacts).push_back(NameAddr("<sip:old@example.com>"));
   Helper::makeResponse(response, *request, 200, contact);
   auto sent = wire(response);
   ASSERT_TRUE(sent);
   EXPECT_FALSE(sent->exists(h_Subject));
   ASSERT_EQ(sent->header(h_Contacts).size(), 1u);
   EXPECT_EQ(sent->header(h_Contacts).front().uri(), Uri("sip:bob@192.0.2.4:5062"));
   EXPECT_EQ(sent->header(h_StatusLine).reason(), Data("OK"));

   // Two responses to one request get tags of their own (the caller who
   // needs one dialog passes the To tag along).
   auto a = Helper::makeResponse(*request, 180);
   auto b = Helper::makeResponse(*request, 180);
   EXPECT_NE(a->header(h_To).param(p_tag), b->header(h_To).param(p_tag));

   // A response outlives its request: it holds copies, not views.
   {
      auto shortLived = parse(requestText("INVITE", ""));
      ASSERT_TRUE(shortLived);
      auto orphan = Helper::makeResponse(*shortLived, 200);
      // The request is destroyed before the response is encoded, so anything still pointing into
      // it would be read after its memory is gone.
      shortLived.reset();
      auto sentOrphan = wire(*orphan);
      ASSERT_TRUE(sentOrphan);
      EXPECT_EQ(sentOrphan->header(h_RecordRoutes).size(), 2u);
      EXPECT_EQ(sentOrphan->header(h_Vias).back().param(p_received), Data("192.0.2.1"));
   }

   // The request itself is untouched.
   EXPECT_FALSE(request->header(h_To).exists(p_tag));
   // Building several responses must leave the source alone: no generated tag in its To, and its
   // own Contact still there.
   EXPECT_EQ(request->header(h_Contacts).size(), 1u);
}

TEST(MakeResponseForms, RequestMissingHeadersGivesWhatItCan)
{
   // Enough to frame, not enough to be a proper request: the 400 for it
   // still carries what there is, and nothing throws.
   auto request = parse("OPTIONS sip:bob@biloxi.com SIP/2.0\r\n"
                        "Via: SIP/2.0/UDP 192.0.2.9;branch=z9hG4bKx1\r\n"
                        "Content-Length: 0\r\n\r\n");
   ASSERT_TRUE(request);
   // Declared outside the macro because ASSERT_NO_THROW runs its statement in a scope of its own,
   // and the response is needed afterwards.
   std::unique_ptr<SipMessage> response;
   ASSERT_NO_THROW(response = Helper::makeResponse(*request, 400));
   EXPECT_EQ(response->header(h_StatusLine).statusCode(), 400);
   EXPECT_EQ(response->header(h_Vias).size(), 1u);
   // The missing headers must stay absent and not show up as empty ones.
   EXPECT_FALSE(response->exists(h_From));
   EXPECT_FALSE(response->exists(h_To));
   EXPECT_FALSE(response->exists(h_CallId));
}

TEST(MakeRequest, NewDialogFields)
{
   // The target carries two things that must not reach the new request: an embedded Subject header
   // and a tag from some earlier dialog. The transport parameter does belong to the request URI
   // and must stay.
   const NameAddr target("Bob <sip:bob@biloxi.com;transport=tcp?Subject=hi>;tag=stale");
   const NameAddr from("Alice <sip:alice@atlanta.com>");
   const NameAddr contact("<sip:alice@192.0.2.1:5060>");
   auto built = Helper::makeRequest(target, from, contact, INVITE);
   // sent-by is the transport's to fill; until then the Via cannot go out.
   ASSERT_TRUE(built->header(h_Vias).front().sentHost().empty());
   built->header(h_Vias).front().sentHost() = "192.0.2.1";
   auto msg = wire(*built);
   ASSERT_TRUE(msg);

   ASSERT_TRUE(msg->isRequest());
   const RequestLine& line = msg->header(h_RequestLine);
   EXPECT_EQ(line.method(), INVITE);
   EXPECT_EQ(line.getSipVersion(), Data("SIP/2.0"));
   EXPECT_EQ(line.uri(), Uri("sip:bob@biloxi.com;transport=tcp"));
   EXPECT_FALSE(line.uri().hasEmbedded());

   EXPECT_EQ(msg->header(h_To).displayName(), Data("Bob"));
   // A To tag would mark the request as part of an existing dialog, so "stale" has to be dropped.
   EXPECT_FALSE(msg->header(h_To).exists(p_tag));
   EXPECT_EQ(msg->header(h_From).displayName(), Data("Alice"));
   // The tag's text is twice as long as Helper::tagSize, so the constant is not the character
   // count.
   EXPECT_EQ(msg->header(h_From).param(p_tag).size(), 2u * Helper::tagSize);
   EXPECT_EQ(msg->header(h_CallId).value().size(), 32u);
   EXPECT_EQ(msg->header(h_CSeq).sequence(), 1u);
   EXPECT_EQ(msg->header(h_CSeq).method(), INVITE);
   EXPECT_EQ(msg->header(h_MaxForwards).value(), 70u);
   // Exactly one Via, with a branch that starts with the cookie RFC 3261 requires for branches
   // that identify a transaction.
   ASSERT_EQ(msg->header(h_Vias).size(), 1u);
   EXPECT_TRUE(msg->header(h_Vias).front().param(p_branch).prefix("z9hG4bK"));
   ASSERT_EQ(msg->header(h_Contacts).size(), 1u);
   EXPECT_EQ(msg->header(h_Contacts).front().uri(), Uri("sip:alice@192.0.2.1:5060"));

   // A From that already has a tag keeps it; no Contact when none is given.
   auto options = Helper::makeRequest(target, NameAddr("<sip:alice@atlanta.com>;tag=keep"), OPTIONS);
   // The tag rule differs by side: the same call drops the target's tag and keeps the one in From.
   EXPECT_EQ(options->header(h_From).param(p_tag), Data("keep"));
   EXPECT_FALSE(options->exists(h_Contacts));
   EXPECT_EQ(options->header(h_CSeq).method(), OPTIONS);

   // Each request starts a dialog and a transaction of its own.
   EXPECT_NE(options->header(h_CallId).value(), built->header(h_CallId).value());
   // Reusing a branch would make the second request look like part of the first one's transaction.
   EXPECT_NE(options->header(h_Vias).front().param(p_branch),
             built->header(h_Vias).front().param(p_branch));
}

// A CANCEL repeats the INVITE's request URI, top Via, To, From, Call-ID, CSeq number and Route
// set. What it must not repeat is the second Via, Contact, Record-Route and the body.
TEST(MakeCancel, MirrorsTheRequest)
{
   auto invite = parse(requestText("INVITE", ""));
   ASSERT_TRUE(invite);
   auto built = Helper::makeCancel(*invite);
   auto cancel = wire(*built);
   ASSERT_TRUE(cancel);

   EXPECT_EQ(cancel->header(h_RequestLine).method(), CANCEL);
   EXPECT_EQ(cancel->header(h_RequestLine).uri(), invite->header(h_RequestLine).uri());
   ASSERT_EQ(cancel->header(h_Vias).size(), 1u);
   // Compared as encoded text, so a changed or lost Via parameter fails here too and not only a
   // different branch.
   EXPECT_EQ(text(cancel->header(h_Vias).front()), text(invite->header(h_Vias).front()));
   EXPECT_EQ(text(cancel->header(h_To)), text(invite->header(h_To)));
   EXPECT_EQ(text(cancel->header(h_From)), text(invite->header(h_From)));
   EXPECT_EQ(cancel->header(h_CallId).value(), invite->header(h_CallId).value());
   EXPECT_EQ(cancel->header(h_CSeq).sequence(), 314159u);
   // The number stays 314159 while the method changes, so CSeq cannot simply be copied whole.
   EXPECT_EQ(cancel->header(h_CSeq).method(), CANCEL);
   ASSERT_EQ(cancel->header(h_Routes).size(), 2u);
   EXPECT_EQ(cancel->header(h_Routes).front().uri().host(), Data("p1.atlanta.com"));
   // The request arrived with 69, so 70 shows that the CANCEL starts its own hop count.
   EXPECT_EQ(cancel->header(h_MaxForwards).value(), 70u);
   EXPECT_FALSE(cancel->exists(h_Contacts));
   EXPECT_FALSE(cancel->exists(h_RecordRoutes));
   EXPECT_TRUE(cancel->getBodyData().empty());
   // The CANCEL matches the INVITE's transaction by its branch.
   EXPECT_EQ(cancel->getTransactionId(), invite->getTransactionId());
}

// The ACK draws on two messages: the To tag exists only in the 486, because the INVITE was sent
// without one, while the rest is checked against the INVITE.
TEST(MakeFailureAck, TakesToFromTheResponse)
{
   auto invite = parse(requestText("INVITE", ""));
   ASSERT_TRUE(invite);
   auto busy = Helper::makeResponse(*invite, 486);
   // Kept as a value so the ACK can be compared with the exact tag that makeResponse generated.
   const Data toTag = busy->header(h_To).param(p_tag);
   ASSERT_FALSE(toTag.empty());

   auto built = Helper::makeFailureAck(*invite, *busy);
   auto ack = wire(*built);
   ASSERT_TRUE(ack);
   EXPECT_EQ(ack->header(h_RequestLine).method(), ACK);
   EXPECT_EQ(ack->header(h_RequestLine).uri(), invite->header(h_RequestLine).uri());
   EXPECT_EQ(ack->header(h_To).param(p_tag), toTag);
   EXPECT_EQ(ack->header(h_From).param(p_tag), Data("1928301774"));
   EXPECT_EQ(ack->header(h_CallId).value(), invite->header(h_CallId).value());
   EXPECT_EQ(ack->header(h_CSeq).sequence(), 314159u);
   EXPECT_EQ(ack->header(h_CSeq).method(), ACK);
   ASSERT_EQ(ack->header(h_Vias).size(), 1u);
   // The ACK of a failed INVITE belongs to the same transaction and must reuse its top branch;
   // only the top Via is carried over.
   EXPECT_EQ(ack->header(h_Vias).front().param(p_branch), Data("z9hG4bK776asdhds"));
   EXPECT_EQ(ack->header(h_Routes).size(), 2u);
   EXPECT_FALSE(ack->exists(h_Contacts));
   EXPECT_TRUE(ack->getBodyData().empty());
}

// Both builders take their branch from the request's top Via. With no Via they must throw a
// ParseException and not produce a message that matches no transaction.
TEST(MakeCancelAndAck, RequestWithoutViaIsRefused)
{
   SipMessage bare;
   bare.header(h_RequestLine) = RequestLine(INVITE);
   bare.header(h_RequestLine).uri() = Uri("sip:bob@biloxi.com");
   EXPECT_THROW(Helper::makeCancel(bare), ParseException);
   SipMessage response;
   EXPECT_THROW(Helper::makeFailureAck(bare, response), ParseException);
}

} // namespace
