// The presence document the user agent publishes, as GenericPidfContents
// writes it: the PIDF default namespace with the data-model and RPID
// prefixes, the entity, one open tuple with its "ID-" id, the status's note
// and the presentity as contact, then the person whose activities name the
// status (none for "available").

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tests/dum_publication/presence_document.h"

using namespace resip;

namespace
{

TEST(PresenceDocument, WritesTupleAndPersonForEachStatus)
{
   struct Case
   {
      const char* status;
      const char* note; // empty: no note element
      const char* activities;
   };
   const Case cases[] = {
      {"available", "Online", "    <rpid:activities/>\r\n"},
      {"dnd", "Busy (DND)",
       "    <rpid:activities>\r\n      <rpid:dnd/>\r\n    </rpid:activities>\r\n"},
      {"away", "Away",
       "    <rpid:activities>\r\n      <rpid:away/>\r\n    </rpid:activities>\r\n"},
      // Any other word: no note, and the word itself as the activity.
      {"busy", "",
       "    <rpid:activities>\r\n      <rpid:busy/>\r\n    </rpid:activities>\r\n"},
      // The comparisons are exact.
      {"Available", "",
       "    <rpid:activities>\r\n      <rpid:Available/>\r\n    </rpid:activities>\r\n"},
   };
   const Uri target(Data("sip:alice@127.0.0.1:5070"));
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.status);
      const GenericPidfContents doc = publication_test::presenceDocument(c.status, target);
      EXPECT_EQ(doc.getType(), Mime("application", "pidf+xml"));
      const std::string text = doc.getBodyData().c_str();

      const std::string note =
         *c.note ? std::string("    <note>") + c.note + "</note>\r\n" : std::string();
      const std::regex expected(
         "<\\?xml version=\"1\\.0\" encoding=\"UTF-8\"\\?>\r\n"
         "<presence xmlns=\"urn:ietf:params:xml:ns:pidf\""
         " xmlns:dm=\"urn:ietf:params:xml:ns:pidf:data-model\""
         " xmlns:rpid=\"urn:ietf:params:xml:ns:pidf:rpid\""
         " entity=\"sip:alice@127\\.0\\.0\\.1:5070\">\r\n"
         "  <tuple id=\"(ID-[0-9a-f]{6})\">\r\n"
         "    <status>\r\n      <basic>open</basic>\r\n    </status>\r\n"
         "    <contact priority=\"1\\.0\">" +
         std::regex_replace(target.getAOR().c_str(), std::regex("[.()]"), "\\$&") +
         "</contact>\r\n" + std::regex_replace(note, std::regex("[.()]"), "\\$&") +
         "  </tuple>\r\n"
         "  <dm:person id=\"(ID-[0-9a-f]{6})\">\r\n" +
         c.activities +
         "  </dm:person>\r\n"
         "</presence>\r\n");
      std::smatch match;
      ASSERT_TRUE(std::regex_match(text, match, expected)) << text;
      // Two draws of three random bytes: the same twice is a broken source.
      EXPECT_NE(match[1].str(), match[2].str());
   }
}

TEST(PresenceDocument, NewIdsEachTime)
{
   const Uri target(Data("sip:alice@127.0.0.1"));
   const std::regex tupleId("<tuple id=\"(ID-[0-9a-f]{6})\">");
   std::smatch first;
   std::smatch second;
   const std::string a = publication_test::presenceDocument("away", target).getBodyData().c_str();
   const std::string b = publication_test::presenceDocument("away", target).getBodyData().c_str();
   ASSERT_TRUE(std::regex_search(a, first, tupleId));
   ASSERT_TRUE(std::regex_search(b, second, tupleId));
   EXPECT_NE(first[1].str(), second[1].str());
}

} // namespace
