/*
 * Builds SIPp scenario XML as strings, by joining small pieces that each stand for a step: a
 * request to receive, an answer to send or a pause. A scenario begins with open(), takes the
 * INVITE, plays its own exchange, then answers a BYE and ends with kClose. SIPp runs the steps in
 * the order they are joined, and its [last_...] keywords copy headers from the message received
 * last, so an answer must directly follow the request it belongs to. No state is kept between
 * calls, and bracketed words are left for SIPp to fill in.
 */
#include "tests/dum_calls/call_scenarios.h"

#include <sstream>

namespace calls_sipp
{

namespace
{

const char* const kHead = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n";

std::string open(const std::string& name)
{
   return std::string(kHead) + "<scenario name=\"" + name + "\">\n";
}

const char* const kClose = "</scenario>\n";

// Only the s= line differs between bodies, so the session name is what tells one offer or answer
// from another.
std::string sdpLines(const std::string& name)
{
   return "v=0\no=- 2 2 IN IP4 127.0.0.1\ns=" + name +
          "\nc=IN IP4 127.0.0.1\nt=0 0\nm=audio 6000 RTP/AVP 0\n";
}

const char* const kContact = "Contact: <sip:sipp@[local_ip]:[local_port];transport=[transport]>\n";

// An answer to the INVITE just received from the To tag given, with the
// SDP named `sdpName` when it is not empty.
std::string answerInvite(int code, const std::string& reason, const std::string& tag,
                         const std::string& sdpName)
{
   std::ostringstream xml;
   // The tag is appended to the copied To, which works because the first INVITE of a call has no
   // To tag yet. With 180, "Ringing" and "forkA" this gives "SIP/2.0 180 Ringing" and a To ending
   // in ";tag=forkA".
   xml << "  <send>\n    <![CDATA[\n"
       << "SIP/2.0 " << code << " " << reason << "\n"
       << "[last_Via:]\n[last_From:]\n[last_To:];tag=" << tag << "\n"
       << "[last_Call-ID:]\n[last_CSeq:]\n"
       << kContact;
   if (sdpName.empty())
   {
      xml << "Content-Length: 0\n\n";
   }
   else
   {
      // SIPp puts the body's length in place of [len], so the session name may be of any length.
      xml << "Content-Type: application/sdp\nContent-Length: [len]\n\n" << sdpLines(sdpName);
   }
   xml << "    ]]>\n  </send>\n";
   return xml.str();
}

// The 200 to the in-dialog request just received (its To has our tag).
std::string echoOk()
{
   return "  <send>\n    <![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n[last_To:]\n"
          "[last_Call-ID:]\n[last_CSeq:]\nContent-Length: 0\n\n    ]]>\n  </send>\n";
}

std::string recvInvite()
{
   return "  <recv request=\"INVITE\"/>\n";
}

std::string byeAnswered()
{
   return "  <recv request=\"BYE\"/>\n" + echoOk();
}

} // namespace

std::string ringThenAnswerScenario(const std::string& sdpName)
{
   // Both answers use the tag "callee", so the 200 confirms the early dialog the 180 opened.
   return open("ring then answer") + recvInvite() + answerInvite(180, "Ringing", "callee", "") +
          answerInvite(200, "OK", "callee", sdpName) + "  <recv request=\"ACK\"/>\n" + byeAnswered() +
          kClose;
}

std::string forkedAnswerScenario(const std::string& sdpName)
{
   // Two To tags on one INVITE make two early dialogs at the caller. The pause lets both exist for
   // a while before forkB wins; forkA never gets a final answer.
   return open("forked answer") + recvInvite() + answerInvite(180, "Ringing", "forkA", "") +
          answerInvite(180, "Ringing", "forkB", "") + "  <pause milliseconds=\"200\"/>\n" +
          answerInvite(200, "OK", "forkB", sdpName) + "  <recv request=\"ACK\"/>\n" + byeAnswered() +
          kClose;
}

std::string retransmitted200Scenario(const std::string& sdpName, int sends, int gapMs)
{
   // The INVITE's headers are kept: once an ACK has come, the last message
   // is no longer the INVITE.
   std::ostringstream xml;
   xml << open("retransmitted 200") << "  <recv request=\"INVITE\">\n    <action>\n";
   for (const char* h : {"Via", "From", "To", "CSeq"})
   {
      // The expression skips leading blanks and keeps the rest of the header in a variable of the
      // header's name, read back below as [$Via] and so on. check_it fails the call if the header
      // is missing.
      xml << "      <ereg regexp=\"[^ ].*\" search_in=\"hdr\" header=\"" << h
          << ":\" check_it=\"true\" assign_to=\"" << h << "\"/>\n";
   }
   xml << "    </action>\n  </recv>\n";
   for (int i = 0; i < sends; ++i)
   {
      // The pause stands between sends only: with sends = 3 and gapMs = 500 there are three 200s,
      // three awaited ACKs and two pauses.
      if (i > 0)
      {
         xml << "  <pause milliseconds=\"" << gapMs << "\"/>\n";
      }
      // Tag, Call-ID and CSeq stay the same in each round, which makes the later 200s repeats of
      // the first and not new answers.
      xml << "  <send>\n    <![CDATA[\nSIP/2.0 200 OK\n"
          << "Via: [$Via]\nFrom: [$From]\nTo: [$To];tag=callee\nCall-ID: [call_id]\nCSeq: [$CSeq]\n"
          << kContact << "Content-Type: application/sdp\nContent-Length: [len]\n\n"
          << sdpLines(sdpName) << "    ]]>\n  </send>\n"
          << "  <recv request=\"ACK\"/>\n";
   }
   xml << byeAnswered() << kClose;
   return xml.str();
}

std::string offerlessReInviteScenario(const std::string& sdpName, const std::string& expectedOfferName,
                                      const std::string& answerName)
{
   std::ostringstream xml;
   xml << open("offerless re-INVITE")
       << "  <recv request=\"INVITE\">\n    <action>\n"
       << "      <ereg regexp=\"sip:[^&gt;;]*\" search_in=\"hdr\" header=\"Contact:\" "
          "check_it=\"true\" assign_to=\"contact\"/>\n"
       << "      <ereg regexp=\"[^ ].*\" search_in=\"hdr\" header=\"From:\" check_it=\"true\" "
          "assign_to=\"caller\"/>\n"
       << "      <ereg regexp=\"[^ ].*\" search_in=\"hdr\" header=\"To:\" check_it=\"true\" "
          "assign_to=\"callee\"/>\n"
       << "    </action>\n  </recv>\n"
       << answerInvite(200, "OK", "callee", sdpName) << "  <recv request=\"ACK\"/>\n"
       << "  <pause milliseconds=\"300\"/>\n";
   // Our re-INVITE: From is the callee's To with our tag, To the caller.
   const std::string head = " [$contact] SIP/2.0\n"
                            "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n"
                            "From: [$callee];tag=callee\n"
                            "To: [$caller]\n"
                            "Call-ID: [call_id]\n";
   // The ACK repeats CSeq number 100 because it must match the INVITE it acknowledges. The
   // expected name goes into the regular expression as it is, so it should hold no special
   // characters. The Reference element counts as a use of "offer", since SIPp refuses a scenario
   // with a variable that is assigned but not used.
   xml << "  <send retrans=\"200\">\n    <![CDATA[\n"
       << "INVITE" << head << "CSeq: 100 INVITE\n"
       << kContact << "Max-Forwards: 70\nContent-Length: 0\n\n    ]]>\n  </send>\n"
       << "  <recv response=\"200\">\n    <action>\n"
       << "      <ereg regexp=\"s=" << expectedOfferName
       << "\" search_in=\"body\" check_it=\"true\" assign_to=\"offer\"/>\n"
       << "    </action>\n  </recv>\n"
       << "  <Reference variables=\"offer\"/>\n"
       << "  <send>\n    <![CDATA[\n"
       << "ACK" << head << "CSeq: 100 ACK\n"
       << kContact << "Max-Forwards: 70\nContent-Type: application/sdp\nContent-Length: [len]\n\n"
       << sdpLines(answerName) << "    ]]>\n  </send>\n"
       << byeAnswered() << kClose;
   return xml.str();
}

} // namespace calls_sipp
