// The body factory: which class a Content-Type gets, lazy reading, raw bytes
// kept for bodies that cannot be read, and added registrations.

#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

#include "sipstack/stack/Contents.h"
#include "sipstack/stack/ContentsFactory.h"
#include "sipstack/stack/DtmfPayloadContents.h"
#include "sipstack/stack/GenericContents.h"
#include "sipstack/stack/MediaControlContents.h"
#include "sipstack/stack/MultipartContents.h"
#include "sipstack/stack/PlainContents.h"
#include "sipstack/stack/SipFrag.h"

using namespace resip;

namespace
{

// One row gives a Content-Type as a peer might spell it, the exact class expected for it and a
// sample body. The sample must be readable by that class, because the loop also demands
// isWellFormed().
struct FactoryCase
{
   const char* type;
   const char* subType;
   // type_info cannot be copied, so the row holds a reference. Objects named by typeid live until
   // the program ends, so it cannot dangle.
   const std::type_info& expected;
   const char* body;
};

// The boundary here has to stay "xx", the value typeWithBoundary() sets, or the three multipart
// rows would become unreadable.
const char* const kMixed = "--xx\r\nContent-Type: text/plain\r\n\r\nhi\r\n--xx--\r\n";

const FactoryCase kFactoryCases[] = {
   {"text", "plain", typeid(PlainContents), "hello"},
   {"TEXT", "Plain", typeid(PlainContents), "hello"},
   {"message", "sipfrag", typeid(SipFrag), "SIP/2.0 200 OK\r\n"},
   {"Message", "SIPFRAG", typeid(SipFrag), "SIP/2.0 200 OK\r\n"},
   {"application", "dtmf-relay", typeid(DtmfPayloadContents), "Signal=5\r\nDuration=160\r\n"},
   {"APPLICATION", "DTMF-Relay", typeid(DtmfPayloadContents), "Signal=5\r\nDuration=160\r\n"},
   {"application", "hook-flash", typeid(DtmfPayloadContents), "Signal=hf\r\n"},
   {"application", "media_control+xml", typeid(MediaControlContents), "<media_control/>"},
   {"multipart", "mixed", typeid(MultipartMixedContents), kMixed},
   {"multipart", "Alternative", typeid(MultipartAlternativeContents), kMixed},
   {"multipart", "signed", typeid(MultipartSignedContents), kMixed},
   // Types without a class of their own stay opaque.
   {"application", "pidf+xml", typeid(GenericContents), "<presence/>"},
   {"application", "x-unknown", typeid(GenericContents), "\x01\x02 binary"},
};

// Every row gets the boundary parameter, multipart or not, so one loop can serve the whole table.
// It also shows that an extra parameter does not disturb the choice of class.
Mime typeWithBoundary(const char* type, const char* subType)
{
   Mime m(type, subType);
   m.param(p_boundary) = "xx";
   return m;
}

} // namespace

TEST(ContentsFactory, PicksTheClassByTypeIgnoringCaseAndKeepsTheBytes)
{
   for (const auto& c : kFactoryCases)
   {
      SCOPED_TRACE(Data(c.type) + "/" + c.subType);
      const Mime type = typeWithBoundary(c.type, c.subType);
      std::unique_ptr<Contents> body(Contents::createContents(type, Data(c.body)));
      ASSERT_NE(body, nullptr);
      // typeid compares the exact dynamic class. A dynamic_cast to MultipartMixedContents would
      // also accept the alternative and signed classes and so miss a mix-up between them.
      EXPECT_EQ(typeid(*body), c.expected);
      EXPECT_EQ(body->getType().type(), Data(c.type));
      EXPECT_EQ(body->getType().subType(), Data(c.subType));
      // This has to come before isWellFormed(), which reads the body and would end the unparsed
      // state.
      EXPECT_TRUE(body->isUnparsed());
      EXPECT_TRUE(body->isWellFormed());
      // Read but unchanged: the bytes go out exactly as they came.
      EXPECT_EQ(body->getBodyData(), Data(c.body));
      // The clone is taken after reading, so it covers copying an already parsed body. clone()
      // hands over a new object that the caller must delete.
      std::unique_ptr<Contents> copy(body->clone());
      EXPECT_EQ(typeid(*copy), c.expected);
      EXPECT_EQ(copy->getBodyData(), Data(c.body));
   }
}

TEST(ContentsFactory, UnreadableBodiesFailOnAccessAndKeepTheirBytes)
{
   struct Bad
   {
      Mime type;
      const char* body;
   };
   // In order: two keys in one signal, text that is no start line, a multipart type without its
   // boundary parameter, and a multipart whose closing "--xx--" line is absent.
   const Bad cases[] = {
      {Mime("application", "dtmf-relay"), "Signal=55\r\n"},
      {Mime("message", "sipfrag"), "not a start line\r\n"},
      {Mime("multipart", "mixed"), "--xx\r\n\r\nno boundary parameter\r\n--xx--\r\n"},
      {typeWithBoundary("multipart", "mixed"), "--xx\r\n\r\nnever closed\r\n"},
   };
   for (const auto& c : cases)
   {
      SCOPED_TRACE(c.body);
      std::unique_ptr<Contents> body(Contents::createContents(c.type, Data(c.body)));
      ASSERT_NE(body, nullptr);
      // Nothing is read before the first access.
      EXPECT_TRUE(body->isUnparsed());
      EXPECT_THROW(body->checkParsed(), ParseException);
      // The failure is remembered and reported again.
      EXPECT_THROW(body->checkParsed(), ParseException);
      EXPECT_FALSE(body->isWellFormed());
      EXPECT_EQ(body->getBodyData(), Data(c.body));
      // Copying a body that failed to read must not throw, and the copy has to report the same
      // failure and still hand out the original bytes.
      std::unique_ptr<Contents> copy(body->clone());
      EXPECT_FALSE(copy->isWellFormed());
      EXPECT_EQ(copy->getBodyData(), Data(c.body));
   }
}

TEST(ContentsFactory, TypedAccessorsThrowParseExceptionOnUnreadableBodies)
{
   // A Content-Type that cannot be read gives no body object at all.
   const Data badType("no-slash-here");
   // Building the Mime from raw header text does not throw yet; the missing slash only shows when
   // createContents() needs the type. badType is a named local so that the pointer passed here
   // stays valid.
   const Mime unreadable(HeaderFieldValue(badType.data(), badType.size()), Headers::ContentType);
   EXPECT_THROW(std::unique_ptr<Contents>(Contents::createContents(unreadable, Data("x"))), ParseException);

   std::unique_ptr<Contents> dtmf(
      Contents::createContents(Mime("application", "dtmf-relay"), Data("Duration=100\r\n")));
   auto* payload = dynamic_cast<DtmfPayloadContents*>(dtmf.get());
   ASSERT_NE(payload, nullptr);
   // The payload pointer is non-const, so this checks the editing accessor. It must refuse the
   // body, which has a duration but no signal, instead of offering an empty payload for editing.
   EXPECT_THROW(payload->getDtmfPayload(), ParseException);

   std::unique_ptr<Contents> frag(Contents::createContents(Mime("message", "sipfrag"), Data("garbage")));
   auto* sipFrag = dynamic_cast<SipFrag*>(frag.get());
   ASSERT_NE(sipFrag, nullptr);
   EXPECT_THROW(sipFrag->message(), ParseException);
}

namespace
{

// Behaves just like its base; only its dynamic type differs, which lets the test tell who built a
// body.
class TestRegisteredContents : public GenericContents
{
public:
   using GenericContents::GenericContents;
   // Without this override a copy would come from the base class's clone(), which cannot create
   // this type.
   TestRegisteredContents* clone() const override { return new TestRegisteredContents(*this); }
};

Contents* makeTestRegistered(const HeaderFieldValue& body, const Mime& type)
{
   return new TestRegisteredContents(body, type);
}

} // namespace

// Registrations are shared by the whole process, so the test must remove its own before it ends.
// It uses EXPECT rather than ASSERT before that point, so a failed check does not skip the
// removal.
TEST(ContentsFactory, RegisteredTypesAreBuiltUntilUnregistered)
{
   const Mime type("application", "x-tovrin-test");
   EXPECT_FALSE(ContentsFactory::isRegistered(type));
   Contents::registerType(type, &makeTestRegistered);
   EXPECT_TRUE(ContentsFactory::isRegistered(Mime("Application", "X-Tovrin-Test")));
   {
      std::unique_ptr<Contents> body(Contents::createContents(Mime("APPLICATION", "x-tovrin-TEST"), Data("abc")));
      EXPECT_NE(dynamic_cast<TestRegisteredContents*>(body.get()), nullptr);
      EXPECT_EQ(body->getBodyData(), Data("abc"));
   }
   // A null creator removes the entry.
   Contents::registerType(type, nullptr);
   EXPECT_FALSE(ContentsFactory::isRegistered(type));
   std::unique_ptr<Contents> body(Contents::createContents(type, Data("abc")));
   // TestRegisteredContents derives from GenericContents, so only an exact typeid comparison
   // proves that the fallback class was used.
   EXPECT_EQ(typeid(*body), typeid(GenericContents));
}

TEST(ContentsFactory, EveryTruncatedBodyEitherReadsOrFailsCleanly)
{
   // Cut each sample at every length: reading must never crash, must report
   // failure as ParseException only, and must keep the bytes it was given.
   struct Sample
   {
      Mime type;
      Data body;
   };
   // The samples pack in blanks around '=', a nested multipart, a blank after a boundary and a
   // folded header, so that cuts fall inside each of these.
   const Sample samples[] = {
      {Mime("application", "dtmf-relay"), "Signal = 5\r\nDuration= 160\r\n"},
      {Mime("message", "sipfrag"), "SIP/2.0 200 OK\r\nCSeq: 1 INVITE\r\nContent-Length: 2\r\n\r\nok"},
      {typeWithBoundary("multipart", "mixed"),
       "--xx\r\nContent-Type: multipart/alternative;boundary=yy\r\n\r\n--yy\r\nc: application/sdp\r\n\r\nv=0\r\n"
       "--yy--\r\n\r\n--xx \r\nContent-Type: text/plain\r\nX: a\r\n b\r\n\r\nhi\r\n--xx--\r\n"},
   };
   for (const auto& s : samples)
   {
      // The bound is inclusive, so both the empty and the complete body are tried. Cutting the
      // first sample at 12 leaves "Signal = 5\r\n", which reads without a duration; cutting at 21
      // ends in "Duration=", which must fail.
      for (Data::size_type n = 0; n <= s.body.size(); ++n)
      {
         const Data cut = s.body.substr(0, n);
         SCOPED_TRACE(testing::PrintToString(cut.str()));
         std::unique_ptr<Contents> body(Contents::createContents(s.type, cut));
         try
         {
            body->checkParsed();
            if (auto* multi = dynamic_cast<MultipartMixedContents*>(body.get()))
            {
               // The result is ignored on purpose: the walk makes nested parts get read as well,
               // and may end only normally or with ParseException.
               findSdpBody(multi);
            }
         }
         catch (const ParseException&)
         {
            // Only ParseException is caught, so any other exception type leaves the loop and fails
            // the test.
            EXPECT_FALSE(body->isWellFormed());
         }
         EXPECT_EQ(body->getBodyData(), cut);
      }
   }
}
