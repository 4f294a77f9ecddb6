// The first REGISTER as the creator builds it from an account's profile:
// addressing, Expires, Contact tagging (instance id or rinstance, then the
// extra Contact-URI parameters) and the extra headers, in their order.

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sipstack/dum/AppDialogSet.h"
#include "sipstack/dum/DialogUsageManager.h"
#include "sipstack/dum/MasterProfile.h"
#include "sipstack/dum/UserProfile.h"
#include "sipstack/stack/ExtensionHeader.h"
#include "sipstack/stack/ExtensionParameter.h"
#include "sipstack/stack/RequestLine.h"
#include "sipstack/stack/SipMessage.h"
#include "sipstack/stack/SipStack.h"
#include "sipstack/stack/StringCategory.h"
#include "sipstack/stack/Token.h"
#include "sipstack/stack/UInt32Category.h"

using namespace resip;

namespace
{

// One account and the request it must lead to. The rows of kCases fill the fields by position, so
// a new field in the middle shifts every value after it.
struct CreatorCase
{
   const char* name;
   Data instanceId;
   int regId;
   // Each map is handed to setXContactUriParams / setXHeaders in turn.
   std::vector<std::map<std::string, std::string>> contactParams;
   std::vector<std::map<std::string, std::string>> headers;
   // 0: the profile's default registration time (given as 1800).
   UInt32 registrationTime;
   bool methodsParam;

   // What the request must show.
   bool rinstance;
   // In the rows below, true only when the instance id comes with a reg-id; an instance id alone
   // isn't enough.
   bool outboundSupported;
   std::vector<std::pair<Data, Data>> contactUriParams;
   std::vector<Data> extensionOrder; // names of extension headers in order
   UInt32 expires;
};

void PrintTo(const CreatorCase& c, std::ostream* os)
{
   *os << c.name;
}

// Gives the encoded form, which shows what the accessors hide, such as quotes around a value or a
// parameter written twice.
Data text(const ParserCategory& value)
{
   std::ostringstream out;
   out << value;
   return Data(out.str());
}

// The angle brackets belong to the value. It must stay above kCases, whose rows copy it while the
// file's globals are set up in order.
const Data kUuid("<urn:uuid:f81d4fae-7dec-11d0-a765-00a0c91e6bf6>");

// A second call adds to the first: {line=1, acc=a} followed by {line=2} leaves acc=a and line=2.
// In the header row, std::map sorts X-A before X-B however they are written, and the Expires of 77
// takes the place of the 600 asked for.
const CreatorCase kCases[] = {
   {"plain account: random rinstance", "", 0, {}, {}, 600, false, true, false, {}, {}, 600},
   {"default registration time", "", 0, {}, {}, 0, false, true, false, {}, {}, 1800},
   {"instance id with reg-id", kUuid, 1, {}, {}, 600, false, false, true, {}, {}, 600},
   {"instance id alone", kUuid, 0, {}, {}, 600, false, false, false, {}, {}, 600},
   {"extra Contact parameters, the later of one name wins",
    "",
    0,
    {{{"line", "1"}, {"acc", "a"}}, {{"line", "2"}}},
    {},
    600,
    false,
    true,
    false,
    {{"acc", "a"}, {"line", "2"}},
    {},
    600},
   {"extra headers in key order; a known single-valued one replaces",
    "",
    0,
    {},
    {{{"X-B", "2"}, {"X-A", "1"}, {"Expires", "77"}}},
    600,
    false,
    true,
    false,
    {},
    {"X-A", "X-B"},
    77},
   {"methods parameter from the master profile's methods",
    "", 0, {}, {}, 600, true, true, false, {}, {}, 600},
};

class RegistrationCreatorTest : public ::testing::TestWithParam<CreatorCase>
{
protected:
   RegistrationCreatorTest() : dum(stack)
   {
      master = std::make_shared<MasterProfile>();
      // Set on the master only; the test's UserProfile is built on the master and falls back to
      // this value when no time is given.
      master->setDefaultRegistrationTime(1800);
      dum.setMasterProfile(master);
   }

   // The stack is declared before the DUM that is constructed from it, so it is also destroyed
   // after it.
   SipStack stack;
   DialogUsageManager dum;
   SharedPtr<MasterProfile> master;
};

TEST_P(RegistrationCreatorTest, FirstRegisterCarriesTheAccountsSettings)
{
   const CreatorCase& c = GetParam();
   auto profile = std::make_shared<UserProfile>(master);
   const NameAddr aor(Data("\"Alice\" <sip:alice@example.com:5070>"));
   profile->setDefaultFrom(aor);
   profile->setInstanceId(c.instanceId);
   profile->setRegId(c.regId);
   profile->setMethodsParamEnabled(c.methodsParam);
   for (const auto& params : c.contactParams)
   {
      profile->setXContactUriParams(params);
   }
   for (const auto& headers : c.headers)
   {
      profile->setXHeaders(headers);
   }

   // A 0 in the table means the call without a time, which takes the 1800 of the master profile;
   // passing 0 itself would be a different request.
   SharedPtr<SipMessage> reg = c.registrationTime == 0
                                  ? dum.makeRegistration(aor, profile)
                                  : dum.makeRegistration(aor, profile, c.registrationTime);
   ASSERT_TRUE(reg);
   // Everything is read back from the encoded request, as a registrar would
   // see it once the transport has put its address into the Contact.
   SipMessage sent(*reg);
   ASSERT_TRUE(sent.exists(h_Contacts));
   EXPECT_TRUE(sent.header(h_Contacts).front().uri().host().empty());
   // Stands in for the address the transport fills in. It is written into the copy, so the request
   // made by the DUM stays as it was.
   sent.header(h_Contacts).front().uri().host() = "192.0.2.1";
   // Encoding and parsing again makes the checks below see what is really on the wire, not values
   // still held in the message object.
   std::unique_ptr<SipMessage> wire(SipMessage::make(Data::from(sent), true));
   ASSERT_TRUE(wire) << Data::from(sent);

   EXPECT_EQ(wire->method(), REGISTER);
   const Uri& ruri = wire->header(h_RequestLine).uri();
   // The Request-URI names the registrar's domain: "alice" is dropped while host and port 5070
   // stay. To and From keep the full address.
   EXPECT_TRUE(ruri.user().empty());
   EXPECT_EQ(ruri.host(), "example.com");
   EXPECT_EQ(ruri.port(), 5070);
   EXPECT_EQ(wire->header(h_To).uri(), aor.uri());
   // A first REGISTER has no To tag, since that one comes from the registrar, but must bring its
   // own From tag.
   EXPECT_FALSE(wire->header(h_To).exists(p_tag));
   EXPECT_EQ(wire->header(h_From).uri(), aor.uri());
   EXPECT_FALSE(wire->header(h_From).param(p_tag).empty());
   EXPECT_EQ(wire->header(h_Expires).value(), c.expires);
   EXPECT_EQ(wire->header(h_CSeq).sequence(), 1u);

   ASSERT_EQ(wire->header(h_Contacts).size(), 1u);
   const NameAddr& contact = wire->header(h_Contacts).front();
   EXPECT_EQ(contact.uri().user(), "alice");
   // The rinstance and the instance id exclude each other in the table: an account without an
   // instance id gets a random tag of 16 characters instead.
   EXPECT_EQ(contact.uri().exists(p_rinstance), c.rinstance);
   if (c.rinstance)
   {
      EXPECT_EQ(contact.uri().param(p_rinstance).size(), 16u);
   }
   EXPECT_EQ(contact.exists(p_instance), !c.instanceId.empty());
   if (!c.instanceId.empty())
   {
      EXPECT_EQ(contact.param(p_instance), c.instanceId);
      // Checked in the encoded text as well, because the accessor wouldn't show that the URN is
      // quoted.
      EXPECT_NE(text(contact).find("+sip.instance=\"<urn:uuid:"), Data::npos)
         << text(contact);
   }
   EXPECT_EQ(contact.exists(p_regid), c.regId != 0);
   if (c.regId != 0)
   {
      EXPECT_EQ(contact.param(p_regid), static_cast<UInt32>(c.regId));
   }
   for (const auto& [name, value] : c.contactUriParams)
   {
      EXPECT_EQ(contact.uri().param(ExtensionParameter(name)), value) << name;
      // One parameter of each name, however often it was set.
      const Data uriText = text(contact.uri());
      // The semicolon and the equals sign tie the search to the whole name, so "line" doesn't
      // match inside a longer one. The second search starts one past the first hit and must find
      // nothing.
      const Data needle = Data(";") + name + "=";
      const auto first = uriText.find(needle);
      ASSERT_NE(first, Data::npos) << uriText;
      EXPECT_EQ(uriText.find(needle, first + 1), Data::npos) << uriText;
   }

   EXPECT_EQ(contact.exists(ExtensionParameter("methods")), c.methodsParam);
   if (c.methodsParam)
   {
      EXPECT_NE(text(contact).find(";methods=\"INVITE, ACK, CANCEL, OPTIONS, BYE\""), Data::npos)
         << text(contact);
   }

   bool outbound = false;
   // Other option tags may stand in Supported too, so the list is searched instead of being
   // compared as a whole.
   for (const Token& tag : wire->header(h_Supporteds))
   {
      outbound = outbound || tag.value() == "outbound";
   }
   EXPECT_EQ(outbound, c.outboundSupported);

   std::vector<Data> extensions;
   for (const Data& name : wire->getHeaderNames())
   {
      // Leaves out the standard headers, among them the Expires set through setXHeaders, which the
      // Expires check above already covers.
      if (name.prefix("X-"))
      {
         extensions.push_back(name);
      }
   }
   // Comparing the whole lists checks the order and also that no header is missing or doubled.
   EXPECT_EQ(extensions, c.extensionOrder);
}

// Tests are named by index because the case names hold spaces and punctuation, which GoogleTest
// doesn't accept in a test name.
INSTANTIATE_TEST_SUITE_P(Profiles, RegistrationCreatorTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CreatorCase>& info)
                         { return "case" + std::to_string(info.index); });

// Two registrations of one account never share a Contact tag, so the
// registrar (and we) can tell their bindings apart.
TEST(RegistrationCreator, EachRegistrationGetsItsOwnInstanceTag)
{
   SipStack stack;
   DialogUsageManager dum(stack);
   auto master = std::make_shared<MasterProfile>();
   dum.setMasterProfile(master);
   auto profile = std::make_shared<UserProfile>(master);
   const NameAddr aor(Data("sip:bob@example.com"));
   // Both calls use the same address, profile and expiry, so a difference in tag or Call-ID can
   // only come from the DUM.
   auto first = dum.makeRegistration(aor, profile, 60);
   auto second = dum.makeRegistration(aor, profile, 60);
   const Uri& a = first->header(h_Contacts).front().uri();
   const Uri& b = second->header(h_Contacts).front().uri();
   EXPECT_NE(a.param(p_rinstance), b.param(p_rinstance));
   EXPECT_NE(first->header(h_CallId).value(), second->header(h_CallId).value());
}

// The app dialog set handed in is the DUM's even when nothing is made.
TEST(RegistrationCreator, NoProfileMakesNoRequest)
{
   SipStack stack;
   DialogUsageManager dum(stack);
   // Counted before the dialog set exists, so an equal count at the end shows that its handle was
   // given back as well.
   const std::size_t before = dum.handleCount();
   auto* app = new AppDialogSet(dum);
   // Taken before the call, because the raw pointer may not be used after it: the DUM destroys the
   // dialog set even though it returns no request. The handle can still be asked and then reports
   // invalid.
   const AppDialogSetHandle handle = app->getHandle();
   EXPECT_FALSE(dum.makeRegistration(NameAddr(Data("sip:bob@example.com")), nullptr, 60, app));
   EXPECT_FALSE(handle.isValid());
   EXPECT_EQ(dum.handleCount(), before);
   EXPECT_EQ(dum.dialogSetCount(), 0u);
}

} // namespace
