#include "tests/dum_publication/compositor_scenarios.h"

#include <set>
#include <sstream>

#include "sipstack/stack/CSeqCategory.h"
#include "sipstack/stack/Helper.h"

namespace publication_test
{

namespace
{

std::vector<std::string> lines(const std::string& text)
{
   std::vector<std::string> out;
   std::istringstream in(text);
   std::string line;
   while (std::getline(in, line))
   {
      if (!line.empty() && line.back() == '\r')
      {
         line.pop_back();
      }
      out.push_back(line);
   }
   return out;
}

// One traced message back into wire form: header lines, the blank line,
// then the body lines, whose count the trace's own blank line after each
// message would otherwise spoil.
std::string wireText(const std::vector<std::string>& block)
{
   std::size_t end = block.size();
   while (end > 0 && block[end - 1].empty())
   {
      --end;
   }
   std::string text;
   bool inBody = false;
   for (std::size_t i = 0; i < end; ++i)
   {
      text += block[i] + "\r\n";
      inBody = inBody || block[i].empty();
   }
   if (!inBody)
   {
      text += "\r\n";
   }
   return text;
}

} // namespace

std::string compositorScenario(const std::vector<CompositorStep>& steps)
{
   std::ostringstream xml;
   xml << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"compositor\">\n";
   for (const CompositorStep& step : steps)
   {
      xml << "  <recv request=\"PUBLISH\"/>\n";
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
   std::vector<std::unique_ptr<resip::SipMessage>> out;
   std::set<unsigned int> seen;
   const std::string separator = "-----------------------------------------------";
   const std::vector<std::string> all = lines(trace);
   for (std::size_t i = 0; i < all.size(); ++i)
   {
      if (all[i].rfind(separator, 0) != 0 || i + 2 >= all.size() ||
          all[i + 1].find("message received") == std::string::npos)
      {
         continue;
      }
      std::vector<std::string> block;
      for (std::size_t j = i + 3; j < all.size() && all[j].rfind(separator, 0) != 0; ++j)
      {
         block.push_back(all[j]);
      }
      std::unique_ptr<resip::SipMessage> msg(
         resip::SipMessage::make(resip::Data(wireText(block)), true));
      if (msg && msg->isRequest() && msg->method() == resip::PUBLISH &&
          seen.insert(msg->header(resip::h_CSeq).sequence()).second)
      {
         out.push_back(std::move(msg));
      }
   }
   return out;
}

} // namespace publication_test
