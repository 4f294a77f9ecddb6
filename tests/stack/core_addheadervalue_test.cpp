// SipMessage::addHeaderValue: the rule for known single-valued, known
// multi-valued and extension headers, and refusal of bad values.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sipstack/stack/SipMessage.h"
#include "stackext/Log.h"

using namespace resip;

namespace
{

// At namespace scope because the log callback is a plain function with no object to write to. It
// outlives a single test, hence the clear() in SetUp.
std::vector<std::string> gLines;

void collect(int level, std::string& line)
{
   // Keeps level 3 alone, so lines logged at other levels cannot upset the checks on how many
   // lines were collected.
   if (level == 3)
   {
      gLines.push_back(line);
   }
}

// Log level and callback are shared by the whole process. SetUp saves both before replacing them
// and TearDown puts them back, so tests that run later do not write into gLines.
class CoreAddHeaderValue : public ::testing::Test
{
protected:
   void SetUp() override
   {
      mLevel = Log::gLevel;
      mCallback = Log::callback();
      Log::gLevel = 3;
      Log::setCallback(&collect);
      gLines.clear();
   }
   void TearDown() override
   {
      Log::gLevel = mLevel;
      Log::setCallback(mCallback);
   }
   int mLevel = 0;
   Log::Callback mCallback = nullptr;
};

const char* const kRequest = "INVITE sip:bob@example.com SIP/2.0\r\n"
                             "Via: SIP/2.0/UDP a.example.com;branch=z9hG4bK1\r\n"
                             "To: <sip:bob@example.com>\r\n"
                             "From: <sip:alice@example.com>;tag=1\r\n"
                             "Call-ID: x1\r\n"
                             "CSeq: 1 INVITE\r\n"
                             "Subject: old\r\n"
                             "Supported: timer, replaces\r\n"
                             "X-Account: Alpha\r\n"
                             "Content-Length: 0\r\n"
                             "\r\n";

// The header lines of one name in the encoded message, in order.
std::vector<std::string> linesOf(const SipMessage& msg, const std::string& name)
{
   // Works on the encoded text rather than on the parsed headers, so it shows what would really be
   // sent, including how values are spread over lines.
   const std::string text = Data::from(msg).toString();
   std::vector<std::string> out;
   std::size_t pos = 0;
   // The leading CR LF ties the match to the start of a line, so a name inside another value is
   // not found. The name is compared with its case, so callers pass the spelling that is encoded.
   // An absent header gives an empty list.
   while ((pos = text.find("\r\n" + name + ": ", pos)) != std::string::npos)
   {
      // Moves past the CR LF to the name but not past the line, so the CR LF that ends this line
      // can still open the match for the next one.
      pos += 2;
      const std::size_t end = text.find("\r\n", pos);
      // For "Subject: old" the name has 7 characters, so the value starts 9 after pos and the
      // length is end - pos - 9, which is 3.
      out.push_back(text.substr(pos + name.size() + 2, end - pos - name.size() - 2));
   }
   return out;
}

TEST_F(CoreAddHeaderValue, FollowsTheRuleForEachKindOfHeader)
{
   struct Case
   {
      const char* what;
      // Applied in order to one message, which is how replacing, appending and dropping duplicates
      // show. "Supported: TIMER" removes the old "timer" and goes last, while an extension value
      // that differs only in case is dropped and the first one stays.
      std::vector<std::pair<const char*, const char*>> adds;
      const char* header; // as encoded
      std::vector<std::string> expected;
   } cases[] = {
      {"single-valued replaces", {{"Subject", "new"}}, "Subject", {"new"}},
      {"single-valued by compact name", {{"s", "newer"}}, "Subject", {"newer"}},
      {"single-valued absent is added", {{"Expires", "60"}}, "Expires", {"60"}},
      {"single-valued twice keeps the last", {{"Expires", "60"}, {"expires", "120"}}, "Expires", {"120"}},
      {"multi-valued appends last", {{"Supported", "100rel"}},
       "Supported", {"timer", "replaces", "100rel"}},
      {"multi-valued duplicate moves to the end", {{"Supported", "TIMER"}},
       "Supported", {"replaces", "TIMER"}},
      {"multi-valued absent is added", {{"Allow", "INVITE"}, {"Allow", "BYE"}}, "Allow", {"INVITE", "BYE"}},
      {"multi-valued address", {{"Route", "<sip:p1.example.com;lr>"}}, "Route", {"<sip:p1.example.com;lr>"}},
      {"extension appends", {{"X-Account", "Beta"}}, "X-Account", {"Alpha", "Beta"}},
      {"extension equal ignoring case is kept once", {{"x-account", "ALPHA"}}, "X-Account", {"Alpha"}},
      {"extension new name", {{"X-Call", "one"}, {"X-CALL", "One"}, {"X-Call", "two"}},
       "X-Call", {"one", "two"}},
   };
   for (const Case& c : cases)
   {
      // Parsed afresh for each case, so no case sees headers added by the one before.
      std::unique_ptr<SipMessage> msg(SipMessage::make(kRequest));
      ASSERT_TRUE(msg);
      for (const auto& [name, value] : c.adds)
      {
         msg->addHeaderValue(name, value);
      }
      // Supported arrives as one line, "timer, replaces", but is expected as separate lines after
      // an addition: once changed, its values are written one to a line.
      EXPECT_EQ(linesOf(*msg, c.header), c.expected) << c.what;
      // gLines is not cleared inside this loop, so one unexpected line also fails the cases after
      // it.
      EXPECT_TRUE(gLines.empty()) << c.what << ": " << (gLines.empty() ? "" : gLines[0]);
      // The rest of the message is as it was.
      EXPECT_EQ(linesOf(*msg, "Call-ID"), std::vector<std::string>{"x1"}) << c.what;
   }
}

TEST_F(CoreAddHeaderValue, BadValuesAreLoggedAndLeftOut)
{
   struct Case
   {
      const char* name;
      const char* value;
      const char* header;
      // What linesOf() finds in the untouched message. Supported is still the single line "timer,
      // replaces", as a refused value must not cause the header to be written anew.
      std::vector<std::string> unchanged;
   } cases[] = {
      {"Expires", "soon", "Expires", {}},
      {"Max-Forwards", "-1", "Max-Forwards", {}},
      {"CSeq", "one INVITE", "CSeq", {"1 INVITE"}},
      {"Route", "<sip:unterminated", "Route", {}},
      {"To", "\"open quote <sip:a@b>", "To", {"<sip:bob@example.com>"}},
      {"Supported", "x\r\nInjected: yes", "Supported", {"timer, replaces"}},
      {"X-Account", "a\r\nInjected: yes", "X-Account", {"Alpha"}},
      {"Bad Name", "v", "Bad Name", {}},
   };
   for (const Case& c : cases)
   {
      std::unique_ptr<SipMessage> msg(SipMessage::make(kRequest));
      ASSERT_TRUE(msg);
      // Comparing the whole encoded message catches what the check on one header would miss, such
      // as an extra line named "Injected". It also shows that for CSeq and To the old value is not
      // removed before the new one has been accepted.
      const std::string before = Data::from(*msg).toString();
      gLines.clear();
      // A refused value reaches the caller neither as an exception nor as a result; the log line
      // is the only sign of it.
      EXPECT_NO_THROW(msg->addHeaderValue(c.name, c.value)) << c.name;
      EXPECT_EQ(Data::from(*msg).toString(), before) << c.name;
      EXPECT_EQ(linesOf(*msg, c.header), c.unchanged) << c.name;
      // Exactly one line per refusal, and fatal because gLines[0] is read next.
      ASSERT_EQ(gLines.size(), 1u) << c.name;
      // The line quotes the name and the value as they were passed in, followed by a reason whose
      // wording is left open.
      const std::string prefix = std::string("Discarding header '") + c.name + "', invalid value format '" + c.value + "': ";
      EXPECT_NE(gLines[0].find(prefix), std::string::npos) << gLines[0];
      EXPECT_EQ(gLines[0].find("Injected: yes\r\n"), std::string::npos);
   }
}

TEST_F(CoreAddHeaderValue, AddedValuesReadBackTyped)
{
   std::unique_ptr<SipMessage> msg(SipMessage::make(kRequest));
   msg->addHeaderValue("Contact", "<sip:alice@192.0.2.1>;expires=30");
   msg->addHeaderValue("Max-Forwards", "70");
   msg->addHeaderValue("Call-Info", "<http://example.com/a>;answer-after=0");
   // Reads through a const reference, so the header() calls below cannot add a header that is
   // absent.
   const SipMessage& m = *msg;
   ASSERT_EQ(m.header(h_Contacts).size(), 1u);
   EXPECT_EQ(m.header(h_Contacts).front().param(p_expires), 30u);
   EXPECT_EQ(m.header(h_MaxForwards).value(), 70u);
   EXPECT_EQ(m.header(h_CallInfos).front().param(ExtensionParameter("answer-after")), "0");
   // A copy keeps the added values after the original is gone.
   std::unique_ptr<SipMessage> copy(msg->clone());
   // The original is destroyed before the copy is encoded, so the copy must not refer to its
   // buffers.
   msg.reset();
   EXPECT_EQ(linesOf(*copy, "Max-Forwards"), std::vector<std::string>{"70"});
}

} // namespace
