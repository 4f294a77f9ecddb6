/*
 * Turns the text of a SIPp trace into parsed SIP messages. tracedMessages() splits the trace at
 * its separator lines, rebuilds each block with wireText() and has the stack parse it;
 * receivedRequests() filters that result by method and CSeq. The caller owns the messages
 * returned.
 */
#include "tests/support/SippTrace.h"

#include <set>
#include <sstream>

#include "sipstack/stack/CSeqCategory.h"

namespace tovrin::test
{

namespace
{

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

// One traced message back into wire form: header lines, the blank line,
// then the body lines, whose count the trace's own blank lines after each
// message would otherwise spoil.
std::string wireText(const std::vector<std::string>& block)
{
   // Only trailing blank lines are dropped; those within the body stay.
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
   // A message without a body lost its blank line to the trimming above, so the end of the headers
   // is put back.
   if (!inBody)
   {
      text += "\r\n";
   }
   return text;
}

} // namespace

std::vector<std::unique_ptr<resip::SipMessage>> tracedMessages(const std::string& trace,
                                                               bool receivedOnly)
{
   std::vector<std::unique_ptr<resip::SipMessage>> out;
   const std::string separator = "-----------------------------------------------";
   const std::vector<std::string> all = lines(trace);
   // The bound keeps the direction line at i + 1 inside the vector.
   for (std::size_t i = 0; i + 2 < all.size(); ++i)
   {
      if (all[i].rfind(separator, 0) != 0)
      {
         continue;
      }
      const bool received = all[i + 1].find("message received") != std::string::npos;
      if (receivedOnly && !received)
      {
         continue;
      }
      std::vector<std::string> block;
      // The message starts three lines after its separator: with the separator at index 0, the
      // direction is read from index 1 and the block begins at index 3.
      for (std::size_t j = i + 3; j < all.size() && all[j].rfind(separator, 0) != 0; ++j)
      {
         block.push_back(all[j]);
      }
      const std::string text = wireText(block);
      if (resip::SipMessage* msg = resip::SipMessage::make(resip::Data(text), true))
      {
         out.emplace_back(msg);
      }
   }
   return out;
}

std::vector<std::unique_ptr<resip::SipMessage>> receivedRequests(const std::string& trace,
                                                                 resip::MethodTypes method)
{
   std::vector<std::unique_ptr<resip::SipMessage>> out;
   std::set<unsigned int> seen;
   for (auto& msg : tracedMessages(trace, true))
   {
      // insert() comes last, so only requests of this method mark a number as seen. CSeq numbers
      // 1, 1, 2 give two messages, the first 1 and the 2.
      if (msg->isRequest() && msg->method() == method &&
          seen.insert(msg->header(resip::h_CSeq).sequence()).second)
      {
         out.push_back(std::move(msg));
      }
   }
   return out;
}

} // namespace tovrin::test
