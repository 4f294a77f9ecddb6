/*
 * Writes a SIPp server scenario as XML text, one receive per step followed by an answer, a pause
 * or nothing, and hands SIPp's trace to the shared parser to get the PUBLISH requests back.
 */
#include "tests/dum_publication/compositor_scenarios.h"

#include <sstream>

#include "sipstack/stack/Helper.h"
#include "tests/support/SippTrace.h"

namespace publication_test
{

std::string compositorScenario(const std::vector<CompositorStep>& steps)
{
   std::ostringstream xml;
   xml << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"compositor\">\n";
   for (const CompositorStep& step : steps)
   {
      xml << "  <recv request=\"PUBLISH\"/>\n";
      // A silent step writes no send. For example, code 0 with waitForNextMs 500 gives a recv and
      // a 500 ms pause, and its headers are ignored.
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
      // SIPp fills the bracketed keywords from the last message it received, so the answer matches
      // its request.
      xml << "[last_Via:]\n[last_From:]\n[last_To:];tag=[pid]pub\n[last_Call-ID:]\n[last_CSeq:]\n";
      for (const std::string& header : step.headers)
      {
         xml << header << "\n";
      }
      xml << "Content-Length: 0\n\n    ]]>\n  </send>\n";
   }
   xml << "</scenario>\n";
   return xml.str();
}

std::vector<std::unique_ptr<resip::SipMessage>> receivedPublishes(const std::string& trace)
{
   return tovrin::test::receivedRequests(trace, resip::PUBLISH);
}

} // namespace publication_test
