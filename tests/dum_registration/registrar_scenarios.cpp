#include "tests/dum_registration/registrar_scenarios.h"

#include <set>
#include <sstream>

#include "sipstack/stack/CSeqCategory.h"
#include "sipstack/stack/Helper.h"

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

// Lines of one trace block (CR LF or LF ends a line).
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

std::vector<std::unique_ptr<resip::SipMessage>> tracedMessages(const std::string& trace,
                                                               bool receivedOnly)
{
   std::vector<std::unique_ptr<resip::SipMessage>> out;
   const std::string separator = "-----------------------------------------------";
   std::vector<std::string> all = lines(trace);
   for (std::size_t i = 0; i < all.size(); ++i)
   {
      if (all[i].rfind(separator, 0) != 0 || i + 2 >= all.size())
      {
         continue;
      }
      const bool received = all[i + 1].find("message received") != std::string::npos;
      if (receivedOnly && !received)
      {
         continue;
      }
      std::string text;
      std::size_t j = i + 3;
      for (; j < all.size() && all[j].rfind(separator, 0) != 0; ++j)
      {
         text += all[j] + "\r\n";
      }
      // The trace adds a blank line after each message.
      while (text.size() > 4 && text.compare(text.size() - 4, 4, "\r\n\r\n") == 0)
      {
         text.erase(text.size() - 2);
      }
      text += "\r\n";
      if (resip::SipMessage* msg = resip::SipMessage::make(resip::Data(text), true))
      {
         out.emplace_back(msg);
      }
   }
   return out;
}

std::vector<std::unique_ptr<resip::SipMessage>> receivedRegisters(const std::string& trace)
{
   std::vector<std::unique_ptr<resip::SipMessage>> out;
   std::set<unsigned int> seen;
   for (auto& msg : tracedMessages(trace, true))
   {
      if (msg->isRequest() && msg->method() == resip::REGISTER &&
          seen.insert(msg->header(resip::h_CSeq).sequence()).second)
      {
         out.push_back(std::move(msg));
      }
   }
   return out;
}

} // namespace registration_test
