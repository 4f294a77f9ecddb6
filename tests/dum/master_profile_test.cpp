/*
 * Tests the lists a MasterProfile keeps of what the stack accepts: MIME types per method, methods,
 * option tags, languages and schemes. Most checks clear a list, fill it with repeats or odd
 * values, and compare what is left, so both content and order matter. The last test uses the
 * master as the base of an account profile. Each test builds its own profile, but within a test
 * later checks build on what earlier steps left.
 */
#include <gtest/gtest.h>

#include "sipstack/dum/MasterProfile.h"

using namespace resip;

namespace
{

// Puts a comma before each token except the first, so one string comparison covers content, order
// and count.
std::string join(const std::vector<Token>& tokens)
{
   std::string out;
   for (const Token& t : tokens)
   {
      out += (out.empty() ? "" : ",") + t.value().str();
   }
   return out;
}

} // namespace

TEST(MasterProfileMime, TypesArePerMethod)
{
   MasterProfile m;
   // Removes the defaults too; a new profile supports application/sdp for INVITE, and the INVITE
   // row below expects it to be gone.
   m.clearSupportedMimeTypes();
   m.addSupportedMimeType(NOTIFY, Mime("message", "sipfrag"));
   m.addSupportedMimeType(MESSAGE, Mime("text", "plain"));
   m.addSupportedMimeType(MESSAGE, Mime("application", "im-iscomposing+xml"));
   m.addSupportedMimeType(MESSAGE, Mime("TEXT", "Plain")); // same type, kept once

   // Each type is asked for with the method it was added to and with others, so a list shared
   // between methods would fail. Type and subtype are compared without regard to case.
   struct Case
   {
      MethodTypes method;
      Mime type;
      bool supported;
   } cases[] = {
      {NOTIFY, Mime("message", "sipfrag"), true},
      {NOTIFY, Mime("Message", "SIPFRAG"), true},
      {NOTIFY, Mime("text", "plain"), false},
      {MESSAGE, Mime("text", "plain"), true},
      {MESSAGE, Mime("application", "im-iscomposing+xml"), true},
      {MESSAGE, Mime("message", "sipfrag"), false},
      {INVITE, Mime("application", "sdp"), false}, // cleared above
      {SUBSCRIBE, Mime("text", "plain"), false},
      {UNKNOWN, Mime("text", "plain"), false},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(std::string(getMethodName(c.method).c_str()) + " " + c.type.type().c_str() + "/" +
                   c.type.subType().c_str());
      EXPECT_EQ(m.isMimeTypeSupported(c.method, c.type), c.supported);
   }
   // Three types were added, but TEXT/Plain repeats text/plain, so two remain. ASSERT guards the
   // index on the next line.
   ASSERT_EQ(m.getSupportedMimeTypes(MESSAGE).size(), 2u);
   EXPECT_EQ(m.getSupportedMimeTypes(MESSAGE)[0].subType(), "plain") << "order of adding";
   // Asking for a method that was not set up gives an empty list, not an error.
   EXPECT_TRUE(m.getSupportedMimeTypes(PUBLISH).empty());

   // Adding only if missing, as a subscription does for its NOTIFY bodies.
   const Mime summary("application", "simple-message-summary");
   // The first add goes through this check and the second skips it; both ways together must leave
   // one entry, making two with sipfrag.
   if (!m.isMimeTypeSupported(NOTIFY, summary))
   {
      m.addSupportedMimeType(NOTIFY, summary);
   }
   m.addSupportedMimeType(NOTIFY, summary);
   EXPECT_EQ(m.getSupportedMimeTypes(NOTIFY).size(), 2u);

   m.removeSupportedMimeType(NOTIFY, Mime("message", "sipfrag"));
   EXPECT_FALSE(m.isMimeTypeSupported(NOTIFY, Mime("message", "sipfrag")));
   m.clearSupportedMimeTypes(MESSAGE);
   EXPECT_TRUE(m.getSupportedMimeTypes(MESSAGE).empty());
   EXPECT_TRUE(m.isMimeTypeSupported(NOTIFY, summary)) << "clearing one method keeps the others";

   // Bad input is refused and changes nothing.
   m.addSupportedMimeType(RESPONSE, Mime("text", "plain"));
   m.addSupportedMimeType(UNKNOWN, Mime("text", "plain"));
   m.addSupportedMimeType(INFO, Mime("", "plain"));
   EXPECT_TRUE(m.getSupportedMimeTypes(INFO).empty());
   EXPECT_TRUE(m.getSupportedMimeTypes(UNKNOWN).empty());
}

TEST(MasterProfileLists, DefaultsAndTheModuleSetUp)
{
   MasterProfile m;
   // The starting point before anything is set. The string lists the methods in the order in which
   // they are offered.
   EXPECT_EQ(m.getAllowedMethodsData(), "INVITE, ACK, CANCEL, OPTIONS, BYE");
   EXPECT_TRUE(m.isMimeTypeSupported(INVITE, Mime("application", "sdp")));
   EXPECT_TRUE(m.isSchemeSupported("sip"));
   EXPECT_TRUE(m.isSchemeSupported("sips"));
   EXPECT_FALSE(m.isSchemeSupported("tel"));
   EXPECT_TRUE(m.getSupportedOptionTags().empty());

   m.clearSupportedMethods();
   // INVITE stands at both ends of this list, so 13 adds must give 12 methods with INVITE still in
   // first place.
   for (MethodTypes t : {INVITE, ACK, CANCEL, OPTIONS, BYE, REFER, NOTIFY, SUBSCRIBE, UPDATE, PRACK, INFO,
                         MESSAGE, INVITE})
   {
      m.addSupportedMethod(t);
   }
   m.addSupportedMethod(UNKNOWN);
   m.addSupportedMethod(RESPONSE);
   // Also proves that UNKNOWN and RESPONSE, added just above, left no trace in the text or in the
   // token list.
   EXPECT_EQ(m.getAllowedMethodsData(),
             "INVITE, ACK, CANCEL, OPTIONS, BYE, REFER, NOTIFY, SUBSCRIBE, UPDATE, PRACK, INFO, MESSAGE");
   EXPECT_EQ(join(m.getAllowedMethods()),
             "INVITE,ACK,CANCEL,OPTIONS,BYE,REFER,NOTIFY,SUBSCRIBE,UPDATE,PRACK,INFO,MESSAGE");
   EXPECT_FALSE(m.isMethodSupported(PUBLISH));
   m.removeSupportedMethod(INFO);
   EXPECT_FALSE(m.isMethodSupported(INFO));

   m.clearSupportedOptionTags();
   // timer is given twice and kept once, at its first position.
   for (const char* tag : {"replaces", "timer", "norefersub", "answermode", "tdialog", "timer"})
   {
      m.addSupportedOptionTag(Token(tag));
   }
   m.addSupportedOptionTag(Token(""));
   EXPECT_EQ(join(m.getSupportedOptionTags()), "replaces,timer,norefersub,answermode,tdialog");
   // timer is supported and drops out, 100rel is unknown, Timer is unknown because of its capital
   // letter, and the second 100rel is a repeat. That leaves "100rel,Timer". Option tags thus
   // differ from languages and schemes, which ignore case.
   EXPECT_EQ(join(m.getUnsupportedOptionTags({Token("timer"), Token("100rel"), Token("Timer"),
                                               Token("100rel")})),
             "100rel,Timer")
      << "what a 420 lists: unknown tags once each, compared exactly";
   EXPECT_TRUE(m.getUnsupportedOptionTags({Token("replaces")}).empty());

   m.clearSupportedLanguages();
   m.addSupportedLanguage(Token("en"));
   // EN equals en, so the list keeps a single entry, and En is found as well.
   m.addSupportedLanguage(Token("EN"));
   EXPECT_EQ(m.getSupportedLanguages().size(), 1u);
   EXPECT_TRUE(m.isLanguageSupported(Token("En")));
   EXPECT_FALSE(m.isLanguageSupported(Token("de")));

   // Takes out sips, which a new profile supports, so the last check can expect it to be refused.
   m.clearSupportedSchemes();
   m.addSupportedScheme("sip");
   m.addSupportedScheme("SIP");
   m.addSupportedScheme("");
   EXPECT_EQ(m.getSupportedSchemes().size(), 1u);
   EXPECT_TRUE(m.isSchemeSupported("Sip"));
   EXPECT_FALSE(m.isSchemeSupported("sips"));
}

TEST(MasterProfileLists, AccountProfilesInheritTheMastersSettings)
{
   // The account shares ownership of the master and reads through it while it has no value of its
   // own.
   auto master = std::make_shared<MasterProfile>();
   master->setDefaultRegistrationTime(3600);
   master->setUacReliableProvisionalMode(Profile::Supported);
   // The built-in value is true, so reading false from the account proves that it came from the
   // master.
   master->setValidateContentEnabled(false);
   UserProfile account(master);
   EXPECT_EQ(account.getDefaultRegistrationTime(), 3600u);
   EXPECT_EQ(account.getUacReliableProvisionalMode(), Profile::Supported);
   EXPECT_FALSE(account.validateContentEnabled());
   // Writes to the account's own value; other accounts on the same master must not notice it.
   account.setDefaultRegistrationTime(300);
   EXPECT_EQ(master->getDefaultRegistrationTime(), 3600u);
}
