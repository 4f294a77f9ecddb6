// Text bodies (generic, text/plain, media control) and the PIDF builder:
// built bodies encode from their fields, received ones byte for byte until
// changed, copies are independent.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "sipstack/stack/Contents.h"
#include "sipstack/stack/GenericContents.h"
#include "sipstack/stack/GenericPidfContents.h"
#include "sipstack/stack/MediaControlContents.h"
#include "sipstack/stack/PlainContents.h"
#include "sipstack/stack/Uri.h"

using namespace resip;

namespace
{

// Has quotes, angle brackets and two CR LF pairs, so a class that escaped or trimmed its text
// would fail the comparison.
const char* const kPictureUpdate =
   "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n"
   "<media_control><vc_primitive><to_encoder><picture_fast_update/></to_encoder></vc_primitive></media_control>\r\n";

// Each text body class seen through one shape: build, read, edit.
struct TextKind
{
   const char* name;
   Mime type;
   // Returns a new object that the caller must own; the test puts it straight into a unique_ptr.
   std::function<Contents*(const Data&)> build;
   // Gives a writable reference, so changing the text through it is what turns a received body
   // into an edited one.
   std::function<Data&(Contents&)> edit;
   // Goes through the const text(), which leaves the body unedited, so getBodyData() can still be
   // compared with the received bytes afterwards.
   std::function<const Data&(const Contents&)> read;
};

// T cannot be deduced and has to be named by the caller. The casts are to references, so an object
// of another class throws std::bad_cast; this is how the test notices that createContents picked
// the wrong class.
template <class T>
TextKind kindOf(const char* name, const Mime& type, std::function<Contents*(const Data&)> build)
{
   // The return types of the lambdas are spelled out because a deduced one would drop the
   // reference: edit would not compile, and read would return a reference to a temporary copy.
   return TextKind{name, type, std::move(build), [](Contents& c) -> Data& { return dynamic_cast<T&>(c).text(); },
                   [](const Contents& c) -> const Data& { return dynamic_cast<const T&>(c).text(); }};
}

// A further text body class needs only one more entry here to run through the whole test.
// GenericContents is given its type on construction, the other two are built from the text alone.
std::vector<TextKind> textKinds()
{
   return {
      kindOf<GenericContents>("generic", Mime("application", "x-any"),
                              [](const Data& t) { return new GenericContents(t, Mime("application", "x-any")); }),
      kindOf<PlainContents>("plain", Mime("text", "plain"), [](const Data& t) { return new PlainContents(t); }),
      kindOf<MediaControlContents>("media control", Mime("application", "media_control+xml"),
                                   [](const Data& t) { return new MediaControlContents(t); }),
   };
}

} // namespace

TEST(TextContents, BuildReadEditAndCopy)
{
   for (const auto& kind : textKinds())
   {
      SCOPED_TRACE(kind.name);
      std::unique_ptr<Contents> built(kind.build(Data(kPictureUpdate)));
      // Type and subtype are compared without regard to case, so a class may spell its own type
      // differently.
      EXPECT_TRUE(built->getType().type().isEqualNoCase(kind.type.type()));
      EXPECT_TRUE(built->getType().subType().isEqualNoCase(kind.type.subType()));
      EXPECT_EQ(built->getBodyData(), Data(kPictureUpdate));

      // Received: the same class, the same text, CR LF and NULs kept.
      const Data wire("line 1\r\n\0line 2\r\n", 17);
      std::unique_ptr<Contents> got(Contents::createContents(kind.type, wire));
      EXPECT_EQ(kind.read(*got), wire);
      EXPECT_EQ(got->getBodyData(), wire);

      std::unique_ptr<Contents> copy(got->clone());
      // Edits the copy alone. The original is checked afterwards both through getBodyData() and
      // through its text, as either could be shared by mistake.
      kind.edit(*copy) += "more";
      EXPECT_EQ(copy->getBodyData(), wire + "more");
      EXPECT_EQ(got->getBodyData(), wire);
      EXPECT_EQ(kind.read(*got), wire);

      std::unique_ptr<Contents> empty(Contents::createContents(kind.type, Data::Empty));
      // An empty body counts as well formed here, unlike an empty message/sipfrag body.
      EXPECT_TRUE(empty->isWellFormed());
      EXPECT_EQ(kind.read(*empty), Data::Empty);
   }
}

TEST(TextContents, PlainContentsKeepsTheCharsetOnItsType)
{
   Mime type("text", "plain");
   type.param(p_charset) = "UTF-8";
   // Six bytes for four characters, the last two taking two bytes each in UTF-8. The text is
   // expected back as the same bytes, with no conversion for the charset.
   std::unique_ptr<Contents> got(Contents::createContents(type, Data("gr\xc3\xbc\xc3\x9f")));
   auto* plain = dynamic_cast<PlainContents*>(got.get());
   ASSERT_NE(plain, nullptr);
   // The cast to const picks the read-only text(); on the plain pointer the editable one would be
   // called.
   EXPECT_EQ(static_cast<const PlainContents*>(plain)->text(), Data("gr\xc3\xbc\xc3\x9f"));
   EXPECT_EQ(plain->getType().param(p_charset), Data("UTF-8"));
   EXPECT_EQ(PlainContents().getType().subType(), Data("plain"));
}

TEST(GenericPidfContents, BuildsThePresenceDocument)
{
   GenericPidfContents pidf;
   Uri entity;
   entity.scheme() = "sip";
   entity.user() = "alice";
   entity.host() = "example.com";
   pidf.setEntity(entity);
   // The prefix is given without a colon here, while a node's mNamespacePrefix includes it
   // ("dm:"). The declarations come out in the order they were added.
   pidf.addNamespace("urn:ietf:params:xml:ns:pidf:data-model", "dm");
   pidf.addNamespace("urn:ietf:params:xml:ns:pidf:rpid", "rpid");
   // The empty third argument is the timestamp, and no timestamp element appears in the expected
   // document. The last two are the contact and its priority.
   pidf.setSimplePresenceTupleNode("ID-0a1b2c", true, Data::Empty, "Busy (DND)", "sip:alice@example.com", "1.0");

   // Filled from the leaf upwards: dnd goes into activities, activities into person, and person
   // into the document, so a node is complete when it is handed to its parent.
   GenericPidfContents::Node person;
   person.mNamespacePrefix = "dm:";
   person.mTag = "person";
   person.mAttributes.emplace_back("id", "ID-3d4e5f");
   GenericPidfContents::Node activities;
   activities.mNamespacePrefix = "rpid:";
   activities.mTag = "activities";
   GenericPidfContents::Node busy;
   busy.mNamespacePrefix = "rpid:";
   busy.mTag = "dnd";
   activities.mChildren.push_back(busy);
   person.mChildren.push_back(activities);
   pidf.addRootNode(person);

   EXPECT_EQ(pidf.getType().subType(), Data("pidf+xml"));
   // Pins the layout exactly: two blanks of indent per level, CR LF line ends, root nodes in the
   // order they were set, and a childless node written as one self-closing tag.
   EXPECT_EQ(pidf.getBodyData(),
             Data("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                  "<presence xmlns=\"urn:ietf:params:xml:ns:pidf\""
                  " xmlns:dm=\"urn:ietf:params:xml:ns:pidf:data-model\""
                  " xmlns:rpid=\"urn:ietf:params:xml:ns:pidf:rpid\" entity=\"sip:alice@example.com\">\r\n"
                  "  <tuple id=\"ID-0a1b2c\">\r\n"
                  "    <status>\r\n"
                  "      <basic>open</basic>\r\n"
                  "    </status>\r\n"
                  "    <contact priority=\"1.0\">sip:alice@example.com</contact>\r\n"
                  "    <note>Busy (DND)</note>\r\n"
                  "  </tuple>\r\n"
                  "  <dm:person id=\"ID-3d4e5f\">\r\n"
                  "    <rpid:activities>\r\n"
                  "      <rpid:dnd/>\r\n"
                  "    </rpid:activities>\r\n"
                  "  </dm:person>\r\n"
                  "</presence>\r\n"));
}

TEST(GenericPidfContents, EscapesTextAndReplacesATupleOfTheSameId)
{
   GenericPidfContents pidf;
   // This time the entity is given as text rather than as a Uri; its '&' must come out as "&amp;"
   // inside the attribute.
   pidf.setEntity("sip:a&b@example.com");
   pidf.setSimplePresenceTupleNode("t1", true, Data::Empty, "first", Data::Empty, Data::Empty);
   // Has the id of the call before, so it replaces that tuple whole: the basic status turns to
   // closed, the note "first" disappears and a timestamp is added.
   pidf.setSimplePresenceTupleNode("t1", false, "2026-01-01T00:00:00Z", "<away> & \"out\"", Data::Empty, Data::Empty);
   ASSERT_EQ(static_cast<const GenericPidfContents&>(pidf).getRootNodes().size(), 1u);

   const Data xml = pidf.getBodyData();
   EXPECT_NE(xml.find("entity=\"sip:a&amp;b@example.com\""), Data::npos);
   EXPECT_NE(xml.find("<basic>closed</basic>"), Data::npos);
   EXPECT_NE(xml.find("<note>&lt;away&gt; &amp; &quot;out&quot;</note>"), Data::npos);
   EXPECT_NE(xml.find("<timestamp>2026-01-01T00:00:00Z</timestamp>"), Data::npos);
   EXPECT_EQ(xml.find("first"), Data::npos);
   // Empty contact text leaves the element out instead of writing an empty one.
   EXPECT_EQ(xml.find("<contact"), Data::npos);

   std::unique_ptr<GenericPidfContents> copy(pidf.clone());
   copy->setEntity("sip:other@example.com");
   // xml was taken before the copy was changed, so a difference here would mean that the two share
   // state.
   EXPECT_EQ(pidf.getBodyData(), xml);
}
