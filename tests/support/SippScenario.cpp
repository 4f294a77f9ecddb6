/*
 * Builds text for SIPp scenarios: escaped attribute values and ready <send> blocks.
 */
#include "tests/support/SippScenario.h"

#include "sipstack/stack/Helper.h"

namespace tovrin::test
{

std::string xmlEscaped(const std::string& text)
{
   std::string out;
   // Going character by character keeps the & of an entity just written from being escaped again:
   // a<b&c becomes a&lt;b&amp;c.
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

std::string sippAnswer(int code, const std::string& toTag, const std::string& extraLines)
{
   // SIPp fills in the [last_...] keywords when it sends. CDATA keeps the angle brackets of SIP
   // headers from being read as XML.
   return "  <send>\n    <![CDATA[\nSIP/2.0 " + std::to_string(code) + " " +
          resip::Helper::getResponseCodeReason(code).c_str() + "\n" +
          "[last_Via:]\n[last_From:]\n[last_To:];tag=" + toTag +
          "\n[last_Call-ID:]\n[last_CSeq:]\n" + extraLines + "Content-Length: 0\n\n    ]]>\n  </send>\n";
}

} // namespace tovrin::test
