/*
 * Builds SIPp scenario XML as plain strings; nothing here starts SIPp or opens a socket. One
 * builder makes SIPp the client: it writes the request, then the answer code and headers SIPp must
 * see. The other two make SIPp the server and get their responses from answer(), which leaves the
 * text to sippAnswer. Words in square brackets such as [remote_ip] stay as they are, because SIPp
 * fills them in when it sends a message.
 */
#include "tests/dum/dum_sipp_scenarios.h"

#include <sstream>

#include "tests/support/SippScenario.h"

namespace dum_sipp
{

namespace
{

const char* const kHead = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n";

// The answer SIPp builds from the request it just received.
std::string answer(int code, const std::string& extra = {})
{
   return tovrin::test::sippAnswer(code, "[pid]uas", extra);
}

} // namespace

std::string requestScenario(const std::string& method, const std::vector<std::string>& headers,
                            const std::string& body, int expectedCode,
                            const std::vector<std::string>& answerMustHave)
{
   std::ostringstream xml;
   // The CDATA section lets the angle brackets of the SIP addresses stand unescaped in the XML.
   xml << kHead << "<scenario name=\"request\">\n  <send retrans=\"200\">\n    <![CDATA[\n"
       << method << " sip:[service]@[remote_ip]:[remote_port] SIP/2.0\n"
       << "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n"
       << "From: <sip:sipp@[local_ip]:[local_port]>;tag=[pid]uac[call_number]\n"
       << "To: <sip:[service]@[remote_ip]:[remote_port]>\n"
       << "Call-ID: [call_id]\n"
       << "CSeq: 1 " << method << "\n"
       << "Contact: <sip:sipp@[local_ip]:[local_port]>\n"
       << "Max-Forwards: 70\n";
   for (const std::string& h : headers)
   {
      xml << h << "\n";
   }
   // SIPp replaces [len] with the body's real length, so the text can change without a count being
   // kept here.
   if (body.empty())
   {
      xml << "Content-Length: 0\n\n";
   }
   else
   {
      xml << "Content-Type: text/plain\nContent-Length: [len]\n\n" << body << "\n";
   }
   // The 100 is optional because a server may answer at once without sending it.
   xml << "    ]]>\n  </send>\n"
       << "  <recv response=\"100\" optional=\"true\"/>\n"
       << "  <recv response=\"" << expectedCode << "\">\n";
   std::string references;
   if (!answerMustHave.empty())
   {
      xml << "    <action>\n";
      int n = 0;
      for (const std::string& header : answerMustHave)
      {
         // Counting from 1, Allow and Supported become h1 and h2, and references ends as "h1,h2".
         const std::string var = "h" + std::to_string(++n);
         // Any non-blank value; a missing header leaves nothing to match.
         xml << "      <ereg regexp=\"[^ \t]\" search_in=\"hdr\" header=\"" << header
             << ":\" check_it=\"true\" assign_to=\"" << var << "\"/>\n";
         references += (references.empty() ? "" : ",") + var;
      }
      xml << "    </action>\n";
   }
   xml << "  </recv>\n";
   if (!references.empty())
   {
      // SIPp refuses a scenario with a variable nobody reads.
      xml << "  <Reference variables=\"" << references << "\"/>\n";
   }
   xml << "</scenario>\n";
   return xml.str();
}

std::string pagerAnswerScenario(int code)
{
   return std::string(kHead) + "<scenario name=\"pager\">\n  <recv request=\"MESSAGE\"/>\n" +
          answer(code) + "</scenario>\n";
}

std::string redirectScenario(bool expectRetry)
{
   std::string xml = std::string(kHead) + "<scenario name=\"redirect\">\n" +
                     "  <recv request=\"MESSAGE\"/>\n" +
                     answer(302, "Contact: <sip:other@[local_ip]:[local_port]>;q=0.4, "
                                 "<sip:best@[local_ip]:[local_port]>;q=0.9\n");
   if (expectRetry)
   {
      xml += "  <recv request=\"MESSAGE\"/>\n" + answer(200);
   }
   else
   {
      // Keeps the call open for 700 ms, so that a retried MESSAGE arrives as an unexpected
      // message.
      xml += "  <pause milliseconds=\"700\"/>\n";
   }
   return xml + "</scenario>\n";
}

} // namespace dum_sipp
