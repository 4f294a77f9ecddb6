#include "tests/dum_registration/registrar_scenarios.h"

#include <sstream>

#include "sipstack/stack/Helper.h"
#include "tests/support/SippTrace.h"

namespace registration_test
{

namespace
{

std::string xmlEscaped(const std::string& text)
{
   std::string out;
   for (char c : text)
   {
      switch (c)
      {
         case '<': out += "&lt;"; break;
         case '>': out += "&gt;"; break;
         case '&': out += "&amp;"; break;
         case '"': out += "&quot;"; break;
         default: out += c;
      }
   }
   return out;
}

} // namespace

std::string registrarScenario(const std::vector<RegistrarStep>& steps)
{
   std::ostringstream xml;
   xml << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"registrar\">\n";
   int n = 0;
   for (const RegistrarStep& step : steps)
   {
      ++n;
      xml << "  <recv request=\"REGISTER\">\n";
      if (!step.requestMustMatch.empty())
      {
         xml << "    <action><ereg regexp=\"" << xmlEscaped(step.requestMustMatch)
             << "\" search_in=\"msg\" check_it=\"true\" assign_to=\"m" << n
             << "\"/></action>\n";
      }
      xml << "  </recv>\n";
      if (!step.requestMustMatch.empty())
      {
         // SIPp refuses a scenario with a variable nobody reads.
         xml << "  <Reference variables=\"m" << n << "\"/>\n";
      }
      if (step.code == 0)
      {
         if (step.waitForNextMs > 0)
         {
            xml << "  <pause milliseconds=\"" << step.waitForNextMs << "\"/>\n";
         }
         continue;
      }
      xml << "  <send>\n    <![CDATA[\n";
      xml << "SIP/2.0 " << step.code << " " << resip::Helper::getResponseCodeReason(step.code)
          << "\n";
      xml << "[last_Via:]\n[last_From:]\n[last_To:];tag=[pid]reg\n[last_Call-ID:]\n[last_CSeq:]\n";
      for (const std::string& header : step.headers)
      {
         if (header.rfind("$contact", 0) == 0)
         {
            xml << "[last_Contact:]" << header.substr(8) << "\n";
         }
         else
         {
            xml << header << "\n";
         }
      }
      xml << "Content-Length: 0\n\n    ]]>\n  </send>\n";
   }
   xml << "</scenario>\n";
   return xml.str();
}

std::vector<std::unique_ptr<resip::SipMessage>> receivedRegisters(const std::string& trace)
{
   return tovrin::test::receivedRequests(trace, resip::REGISTER);
}

} // namespace registration_test
