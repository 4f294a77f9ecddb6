/*
 * Builds SIPp scenarios as XML text, with SIPp playing a notifier, a plain requester, a REFER
 * sender or a subscriber. The functions at the end join pieces from small helpers, and SIPp runs
 * the steps in the order they are written. The steps share state through SIPp variables, not C++
 * ones: captureSubscribe() must come before answerSubscribe() and notify(), which read the headers
 * it stored. Nothing is checked while the text is built; a failed match or an unexpected message
 * shows up when SIPp runs the script.
 */
#include "tests/dum_subscription/subscription_scenarios.h"

#include <sstream>

namespace subs_sipp
{

namespace
{

const char* const kHead = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n";

// Remembers the parts of the SUBSCRIBE just received that an answer sent
// later (after other messages) and a NOTIFY need.
std::string captureSubscribe(const std::string& mustMatch)
{
   std::ostringstream xml;
   // The pattern stops at a closing angle bracket, written as an entity because it stands in XML,
   // or at a semicolon. A Contact of sip:u@host:5070;x=1 is kept as sip:u@host:5070, which then
   // serves as the NOTIFY's request target.
   xml << "  <recv request=\"SUBSCRIBE\">\n    <action>\n"
       << "      <ereg regexp=\"sip:[^&gt;;]*\" search_in=\"hdr\" header=\"Contact:\" "
          "check_it=\"true\" assign_to=\"contact\"/>\n";
   // Each variable has the header's own name and holds the value from its first non-blank
   // character on.
   for (const char* h : {"From", "To", "Via", "CSeq"})
   {
      xml << "      <ereg regexp=\"[^ ].*\" search_in=\"hdr\" header=\"" << h
          << ":\" check_it=\"true\" assign_to=\"" << h << "\"/>\n";
   }
   if (!mustMatch.empty())
   {
      xml << "      <ereg regexp=\"" << mustMatch
          << "\" search_in=\"msg\" check_it=\"true\" assign_to=\"must\"/>\n";
   }
   xml << "    </action>\n  </recv>\n";
   // SIPp refuses a scenario with a variable nobody reads (a script with
   // no NOTIFY reads no contact).
   xml << "  <Reference variables=\"contact" << (mustMatch.empty() ? "" : ",must") << "\"/>\n";
   return xml.str();
}

// The answer to the captured SUBSCRIBE; an initial one gets our tag.
std::string answerSubscribe(int code, bool initial)
{
   // Uses the captured headers, since NOTIFYs may have passed in between. In a later SUBSCRIBE the
   // captured To already carries our tag, so adding it again would double it.
   std::ostringstream xml;
   xml << "  <send>\n    <![CDATA[\n"
       << "SIP/2.0 " << code << " Answer\n"
       << "Via: [$Via]\nFrom: [$From]\nTo: [$To]" << (initial ? ";tag=A" : "") << "\n"
       << "Call-ID: [call_id]\nCSeq: [$CSeq]\n";
   if (code < 300)
   {
      xml << "Contact: <sip:service@[local_ip]:[local_port]>\n"
          << "Expires: " << (initial ? 60 : 0) << "\n";
   }
   xml << "Content-Length: 0\n\n    ]]>\n  </send>\n";
   return xml.str();
}

std::string notify(const NotifyStep& step)
{
   // The NOTIFY runs from us to the subscriber, so the captured From becomes its To. A step.tag of
   // "A" matches the tag answerSubscribe() gives out; another tag stands for a different dialog.
   // SIPp then waits for the 200 before the next step.
   std::ostringstream xml;
   xml << "  <send retrans=\"200\">\n    <![CDATA[\n"
       << "NOTIFY [$contact] SIP/2.0\n"
       << "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n"
       << "From: <sip:service@[local_ip]:[local_port]>;tag=" << step.tag << "\n"
       << "To: [$From]\n"
       << "Call-ID: [call_id]\n"
       << "CSeq: " << step.cseq << " NOTIFY\n"
       << "Contact: <sip:service@[local_ip]:[local_port]>\n"
       << "Max-Forwards: 70\n"
       << "Event: presence\n"
       << "Subscription-State: " << step.state << "\n"
       << "Content-Type: text/plain\n"
       << "Content-Length: [len]\n\n"
       << step.body << "\n    ]]>\n  </send>\n"
       << "  <recv response=\"200\"/>\n";
   return xml.str();
}

// The answer to the request just received.
std::string ok(int code = 200)
{
   // The last_ fields refer to the message received last, so this must directly follow the receive
   // step it answers.
   return "  <send>\n    <![CDATA[\nSIP/2.0 " + std::to_string(code) +
          " Answer\n[last_Via:]\n[last_From:]\n[last_To:]\n"
          "[last_Call-ID:]\n[last_CSeq:]\nContent-Length: 0\n\n    ]]>\n  </send>\n";
}

std::string requestHead(const std::string& method, int cseq)
{
   // Leaves the message open: the caller adds its own headers, then Content-Length and the blank
   // line.
   std::ostringstream xml;
   xml << method << " sip:[service]@[remote_ip]:[remote_port] SIP/2.0\n"
       << "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n"
       << "From: <sip:sipp@[local_ip]:[local_port]>;tag=[pid]uac[call_number]\n"
       << "To: <sip:[service]@[remote_ip]:[remote_port]>\n"
       << "Call-ID: [call_id]\n"
       << "CSeq: " << cseq << " " << method << "\n"
       << "Contact: <sip:sipp@[local_ip]:[local_port]>\n"
       << "Max-Forwards: 70\n";
   return xml.str();
}

// Receives a NOTIFY whose text must match each regexp.
std::string recvNotify(const std::vector<std::string>& mustMatch, int& var, int answer = 200)
{
   std::ostringstream xml;
   std::string refs;
   xml << "  <recv request=\"NOTIFY\">\n    <action>\n";
   for (const std::string& re : mustMatch)
   {
      // The counter runs on across calls to keep the names unique within a scenario:
      // referScenario() uses n1 to n4 for its first NOTIFY and n5 and n6 for the second.
      const std::string name = "n" + std::to_string(++var);
      xml << "      <ereg regexp=\"" << re << "\" search_in=\"msg\" check_it=\"true\" "
          << "assign_to=\"" << name << "\"/>\n";
      refs += (refs.empty() ? "" : ",") + name;
   }
   xml << "    </action>\n  </recv>\n";
   if (!refs.empty())
   {
      xml << "  <Reference variables=\"" << refs << "\"/>\n";
   }
   return xml.str() + ok(answer);
}

} // namespace

std::string notifierScenario(int answerCode, const std::vector<NotifyStep>& notifies,
                             bool expectUnsubscribe, bool finalNotify)
{
   std::ostringstream xml;
   xml << kHead << "<scenario name=\"notifier\">\n"
       << captureSubscribe("Event: presence");
   int lastCSeqOfA = 0;
   for (const NotifyStep& step : notifies)
   {
      // Steps marked beforeOk go out ahead of the answer, so the subscriber meets a NOTIFY before
      // its SUBSCRIBE is answered. Within each group the given order is kept.
      if (step.beforeOk)
      {
         xml << notify(step);
      }
   }
   xml << answerSubscribe(answerCode, true);
   for (const NotifyStep& step : notifies)
   {
      if (!step.beforeOk)
      {
         xml << notify(step);
      }
   }
   for (const NotifyStep& step : notifies)
   {
      // Only tag A counts, since the final NOTIFY belongs to that dialog. Steps A/1, A/2 and B/7
      // give 2 and so a final CSeq of 3; with no A step it is 1.
      if (step.tag == "A" && step.cseq > lastCSeqOfA)
      {
         lastCSeqOfA = step.cseq;
      }
   }
   if (expectUnsubscribe)
   {
      // Capturing again replaces the stored headers, so the answer fits the Via and CSeq of the
      // unsubscribe.
      xml << captureSubscribe("Expires: 0") << answerSubscribe(200, false);
      if (finalNotify)
      {
         xml << notify({"terminated;reason=timeout", lastCSeqOfA + 1, "A", false, "closed"});
      }
   }
   // Stays a moment, so a message we did not expect still fails the run.
   xml << "  <pause milliseconds=\"300\"/>\n</scenario>\n";
   return xml.str();
}

std::string requestScenario(const std::string& method, const std::vector<std::string>& headers,
                            int expectedCode)
{
   std::ostringstream xml;
   xml << kHead << "<scenario name=\"request\">\n  <send retrans=\"200\">\n    <![CDATA[\n"
       << requestHead(method, 1);
   for (const std::string& h : headers)
   {
      xml << h << "\n";
   }
   xml << "Content-Length: 0\n\n    ]]>\n  </send>\n"
       << "  <recv response=\"100\" optional=\"true\"/>\n"
       << "  <recv response=\"" << expectedCode << "\"/>\n"
       << "  <pause milliseconds=\"300\"/>\n</scenario>\n";
   return xml.str();
}

std::string referScenario(const std::string& bodyFirst, const std::string& bodyLast,
                          int expires)
{
   // Expects 202, then an active NOTIFY and a terminated one. The patterns are searched for, not
   // anchored: with expires at 60, "active;expires=60" would match 600 as well.
   std::ostringstream xml;
   int var = 0;
   xml << kHead << "<scenario name=\"referrer\">\n  <send retrans=\"200\">\n    <![CDATA[\n"
       << requestHead("REFER", 1) << "Refer-To: <sip:carol@[local_ip]:[local_port]>\n"
       << "Content-Length: 0\n\n    ]]>\n  </send>\n"
       << "  <recv response=\"100\" optional=\"true\"/>\n"
       << "  <recv response=\"202\"/>\n"
       << recvNotify({"Event: refer", "Subscription-State: active;expires=" +
                                          std::to_string(expires),
                      "Content-Type: message/sipfrag", bodyFirst},
                     var)
       << recvNotify({"Subscription-State: terminated", bodyLast}, var)
       << "</scenario>\n";
   return xml.str();
}

std::string subscriberScenario(int expires, const std::vector<ReceivedNotify>& notifies)
{
   std::ostringstream xml;
   int var = 0;
   xml << kHead << "<scenario name=\"subscriber\">\n  <send retrans=\"200\">\n    <![CDATA[\n"
       << requestHead("SUBSCRIBE", 1) << "Event: presence\nExpires: " << expires << "\n"
       << "Content-Length: 0\n\n    ]]>\n  </send>\n"
       << "  <recv response=\"100\" optional=\"true\"/>\n"
       << "  <recv response=\"200\"/>\n";
   // With an empty list the script checks only the 200 and then pauses, so a NOTIFY arriving in
   // that time fails the run.
   for (const ReceivedNotify& n : notifies)
   {
      xml << recvNotify({"Subscription-State: " + n.state}, var, n.answerCode);
   }
   xml << "  <pause milliseconds=\"300\"/>\n</scenario>\n";
   return xml.str();
}

} // namespace subs_sipp
