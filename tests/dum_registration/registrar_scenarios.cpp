/*
 * Turns registrar steps into one SIPp scenario, writing for each a wait for a REGISTER, an
 * optional check of its text and then an answer or a pause, and reads the received REGISTERs back
 * from SIPp's trace.
 */
#include "tests/dum_registration/registrar_scenarios.h"

#include <sstream>

#include "tests/support/SippScenario.h"
#include "tests/support/SippTrace.h"

namespace registration_test
{

using tovrin::test::xmlEscaped;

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
         // Steps count from 1 and each check has its own variable, m3 for the third step. Escaping
         // keeps quotes and angle brackets in the expression from breaking the XML.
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
      std::string extra;
      for (const std::string& header : step.headers)
      {
         // Only the 8 characters of "$contact" are replaced and the rest is kept:
         // "$contact;expires=60" becomes "[last_Contact:];expires=60".
         extra += (header.rfind("$contact", 0) == 0 ? "[last_Contact:]" + header.substr(8) : header) +
                  "\n";
      }
      xml << tovrin::test::sippAnswer(step.code, "[pid]reg", extra);
   }
   xml << "</scenario>\n";
   return xml.str();
}

std::vector<std::unique_ptr<resip::SipMessage>> receivedRegisters(const std::string& trace)
{
   return tovrin::test::receivedRequests(trace, resip::REGISTER);
}

} // namespace registration_test
