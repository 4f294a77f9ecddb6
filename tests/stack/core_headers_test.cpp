// Header name table and the parameter base shared by every category.
#include <gtest/gtest.h>

#include <sstream>

#include "sipstack/rutil/ParseBuffer.h"
#include "sipstack/stack/Headers.h"
#include "sipstack/stack/ParameterTypes.h"
#include "sipstack/stack/ParserCategory.h"

using namespace resip;

namespace
{

TEST(CoreHeaders, NamesMapToTypesInAnyCaseAndForm)
{
   // Beside full and one-letter names in either case, the UNKNOWN rows hold near misses: a name
   // one letter short or long, an escaped letter that must not be decoded, and an empty name. For
   // "Call\rID", CR is 0x0D and '-' is 0x2D, so folding case by setting bit 0x20 without a check
   // would make them equal.
   struct Case
   {
      const char* name;
      Headers::Type type;
   } cases[] = {
      {"Via", Headers::Via},
      {"vIA", Headers::Via},
      {"v", Headers::Via},
      {"V", Headers::Via},
      {"Call-ID", Headers::CallID},
      {"call-id", Headers::CallID},
      {"i", Headers::CallID},
      {"l", Headers::ContentLength},
      {"CONTENT-LENGTH", Headers::ContentLength},
      {"m", Headers::Contact},
      {"f", Headers::From},
      {"t", Headers::To},
      {"k", Headers::Supported},
      {"c", Headers::ContentType},
      {"s", Headers::Subject},
      {"e", Headers::ContentEncoding},
      {"o", Headers::Event},
      {"r", Headers::ReferTo},
      {"b", Headers::ReferredBy},
      {"u", Headers::AllowEvents},
      {"x", Headers::SessionExpires},
      {"WWW-Authenticate", Headers::WWWAuthenticate},
      {"Target-Dialog", Headers::TargetDialog},
      {"priv-answer-mode", Headers::PrivAnswerMode},
      {"Min-SE", Headers::MinSE},
      {"RAck", Headers::RAck},
      {"C%6Fntact", Headers::UNKNOWN},
      {"Contac", Headers::UNKNOWN},
      {"Contacts", Headers::UNKNOWN},
      {"X-Custom", Headers::UNKNOWN},
      {"Call\rID", Headers::UNKNOWN},    // a control byte is no '-'
      {"Max_Forwards", Headers::UNKNOWN},
      {"{ia", Headers::UNKNOWN},
      {"q", Headers::UNKNOWN},
      {"", Headers::UNKNOWN},
   };
   for (const Case& c : cases)
   {
      // The name goes in as pointer and length, so the lookup has to go by the length given and
      // cope with 0.
      EXPECT_EQ(Headers::getType(c.name, strlen(c.name)), c.type) << c.name;
   }
}

TEST(CoreHeaders, EveryTypeHasItsNameBackAndFlags)
{
   // Relies on the types being numbered from 0 without gaps. A type added to the enum but not to
   // the name table fails here.
   for (int t = 0; t < Headers::MAX_HEADERS; ++t)
   {
      const Data& name = Headers::getHeaderName(static_cast<Headers::Type>(t));
      ASSERT_FALSE(name.empty()) << t;
      // Looking the name up again must give the same number, so two types cannot share a name.
      EXPECT_EQ(Headers::getType(name), t) << name;
      // Values that share a line are by definition several values.
      if (Headers::isCommaTokenizing(static_cast<Headers::Type>(t)))
      {
         EXPECT_TRUE(Headers::isMulti(static_cast<Headers::Type>(t))) << name;
      }
   }
   EXPECT_EQ(Headers::getHeaderName(Headers::CallID), "Call-ID");
   EXPECT_EQ(Headers::getHeaderName(Headers::WWWAuthenticate), "WWW-Authenticate");
   // UNKNOWN has an empty name and so must lie outside the range of the loop above, which demands
   // a name for each number.
   EXPECT_TRUE(Headers::getHeaderName(Headers::UNKNOWN).empty());

   // Authorization and WWW-Authenticate may occur several times but are not split at commas,
   // because commas separate the parameters within one of their values.
   struct Flags
   {
      Headers::Type type;
      bool multi;
      bool comma;
   } flags[] = {
      {Headers::Via, true, true},           {Headers::Contact, true, true},
      {Headers::Route, true, true},         {Headers::Allow, true, true},
      {Headers::Supported, true, true},     {Headers::Authorization, true, false},
      {Headers::WWWAuthenticate, true, false}, {Headers::To, false, false},
      {Headers::CSeq, false, false},        {Headers::Date, false, false},
      {Headers::MaxForwards, false, false}, {Headers::UNKNOWN, false, false},
   };
   for (const Flags& f : flags)
   {
      EXPECT_EQ(Headers::isMulti(f.type), f.multi) << Headers::getHeaderName(f.type);
      EXPECT_EQ(Headers::isCommaTokenizing(f.type), f.comma) << Headers::getHeaderName(f.type);
   }
}

TEST(CoreHeaders, ParameterNamesAreCaseInsensitive)
{
   EXPECT_EQ(ParameterTypes::getType("TAG", 3), ParameterTypes::tag);
   EXPECT_EQ(ParameterTypes::getType("to-tag", 6), ParameterTypes::toTag);
   EXPECT_EQ(ParameterTypes::getType("+sip.instance", 13), ParameterTypes::instance);
   // One character longer than "tag"; a lookup that matched only the start would wrongly accept
   // it.
   EXPECT_EQ(ParameterTypes::getType("tags", 4), ParameterTypes::UNKNOWN);
   EXPECT_EQ(ParameterTypes::getName(ParameterTypes::earlyOnly), "early-only");
   // Same round trip as for the header names, again relying on numbers without gaps.
   for (int t = 0; t < ParameterTypes::MAX_PARAMETER; ++t)
   {
      EXPECT_EQ(ParameterTypes::getType(ParameterTypes::getName(static_cast<ParameterTypes::Type>(t))), t);
   }
}

// A category that is nothing but parameters: "x;a=1;b", to drive the base.
class ParamProbe : public ParserCategory
{
public:
   ParamProbe() = default;
   // Hands the raw bytes to the base without parsing; parse() runs later, when a value is first
   // asked for.
   ParamProbe(const HeaderFieldValue& hfv, Headers::Type type) : ParserCategory(hfv, type) {}
   ParamProbe* clone() const override { return new ParamProbe(*this); }
   // Must consume the whole value: the text before the first ';' is kept, the base reads the
   // parameters, and anything but blanks left over makes assertEof() throw, which marks the value
   // as malformed.
   void parse(ParseBuffer& pb) override
   {
      const char* start = pb.position();
      pb.skipToOneOf(";");
      // Takes everything from start up to the ';' without trimming, so "x ; TAG = abc" leaves "x "
      // with its blank in mValue.
      pb.data(mValue, start);
      parseParameters(pb);
      pb.skipWhitespace();
      pb.assertEof();
   }
   // Mirrors parse(): the value first, then the parameters. It serves values that were changed or
   // built; an unchanged one is written from its original bytes.
   EncodeStream& encodeParsed(EncodeStream& str) const override
   {
      str << mValue;
      return encodeParameters(str);
   }
   Data& value()
   {
      // Parses before marking. If the text is malformed this throws, so the value is not marked as
      // changed and still encodes as its original bytes.
      checkParsed();
      markChanged();
      return mValue;
   }

private:
   Data mValue;
};

std::string encoded(const ParserCategory& c)
{
   std::ostringstream os;
   c.encode(os);
   return os.str();
}

TEST(CoreParameters, ParsedValuesAndTheirCanonicalEncoding)
{
   struct Case
   {
      const char* text;
      // Known names come out in their table spelling and unknown ones as received, blanks around
      // '=' are dropped, and q loses trailing zeros, so "1.000" becomes "1".
      const char* canonical; // encodeParsed after a change
   } cases[] = {
      {"x;tag=abc", "x;tag=abc"},
      {"x ; TAG = abc ;lr", "x ;tag=abc;lr"}, // the probe keeps its own blank
      {"x;rport;branch=z9hG4bK1", "x;rport;branch=z9hG4bK1"},
      {"x;rport=5061", "x;rport=5061"},
      {"x;q=0.5;expires=3600", "x;q=0.5;expires=3600"},
      {"x;q=1.000", "x;q=1"},
      {"x;q=0.001", "x;q=0.001"},
      {"x;Unknown=\"a b;c\";flag", "x;Unknown=\"a b;c\";flag"},
      {"x;+sip.instance=\"<urn:uuid:1>\"", "x;+sip.instance=\"<urn:uuid:1>\""},
      {"x;received=[2001:db8::1]", "x;received=[2001:db8::1]"},
      {"x;text=\"say \\\"hi\\\"\"", "x;text=\"say \\\"hi\\\"\""},
   };
   for (const Case& c : cases)
   {
      const std::string text = c.text;
      // The probe is given a pointer into text, so text is declared first and outlives it.
      ParamProbe probe(HeaderFieldValue(text.data(), text.size()), Headers::UNKNOWN);
      EXPECT_TRUE(probe.isWellFormed()) << c.text;
      // Read but unchanged: the original bytes.
      EXPECT_EQ(encoded(probe), text);
      probe.value(); // a non-const access marks it changed
      EXPECT_EQ(encoded(probe), c.canonical) << c.text;
   }
}

TEST(CoreParameters, TypedReadsGiveTheValues)
{
   const std::string text = "x;tag=abc;rport;q=0.33;expires=4294967295;lr;maddr=10.0.0.1";
   ParamProbe probe(HeaderFieldValue(text.data(), text.size()), Headers::UNKNOWN);
   // On a const object param() throws for an absent parameter; on a non-const one it would add it,
   // as the test on setting parameters does with p_lr.
   const ParamProbe& p = probe;
   EXPECT_EQ(p.param(p_tag), "abc");
   // The parameter is present but has no port, which is different from being absent.
   EXPECT_TRUE(p.param(p_rport).hasValue() == false);
   // q is held in thousandths, so 0.33 reads as 330.
   EXPECT_EQ(p.param(p_q), 330);
   // The largest value that fits in 32 bits.
   EXPECT_EQ(p.param(p_expires), 4294967295u);
   EXPECT_TRUE(p.exists(p_lr));
   EXPECT_EQ(p.param(p_maddr), "10.0.0.1");
   EXPECT_FALSE(p.exists(p_branch));
   EXPECT_THROW(p.param(p_branch), ParseException);
   // By name, also for a known name, and for a typed number.
   EXPECT_EQ(p.param(ExtensionParameter("TAG")), "abc");
   // An unquoted number asked for by name comes back as its text, although the same parameter
   // reads as a number through p_expires.
   EXPECT_EQ(p.param(ExtensionParameter("expires")), "4294967295");
   EXPECT_TRUE(p.exists(ExtensionParameter("lr")));
   EXPECT_FALSE(p.exists(ExtensionParameter("nope")));
   // Reading never changes the encoding.
   EXPECT_EQ(encoded(probe), text);
}

TEST(CoreParameters, BadParametersAreRefusedAndKeepTheirBytes)
{
   // 4294967296 is the first value that no longer fits in 32 bits. Cut to its low 32 bits,
   // 280297596632815 would become 3735928559 and look valid, so an overflow test on the result
   // alone is not enough. 70000 exceeds the highest port, 65535, and q allows three decimals and
   // at most 1.
   const char* bad[] = {
      "x;;",                       // empty name
      "x;tag=",                    // empty value
      "x;expires=4294967296",      // beyond 32 bits
      "x;expires=280297596632815", // far beyond, never wrapped
      "x;expires=12ab",
      "x;rport=70000",
      "x;q=1.5",
      "x;q=0.5555",
      "x;q=abc",
      "x;tag=\"unterminated",
   };
   for (const char* b : bad)
   {
      const std::string text = b;
      ParamProbe probe(HeaderFieldValue(text.data(), text.size()), Headers::UNKNOWN);
      // Reports the failure without throwing, while the accessors after it throw.
      EXPECT_FALSE(probe.isWellFormed()) << b;
      // The failure is remembered, and every access says so again.
      EXPECT_THROW(probe.checkParsed(), ParseException) << b;
      // A bad value refuses access to any parameter, even when the fault lies in another one such
      // as expires.
      EXPECT_THROW(probe.param(p_tag), ParseException) << b;
      // Failed non-const access must not mark the value as changed, or the original bytes would be
      // lost on encoding.
      EXPECT_EQ(encoded(probe), text) << b;
   }
}

TEST(CoreParameters, SettingRemovingAndCopying)
{
   // Built without any text, so the encoding comes entirely from the fields, with parameters in
   // the order they were first set.
   ParamProbe built;
   built.value() = "y";
   built.param(p_tag) = "t1";
   built.param(p_rport).setPort(5062);
   // 500 thousandths, written as 0.5.
   built.param(p_q) = 500;
   // Merely touching a flag through non-const param() adds it.
   built.param(p_lr);
   built.param(ExtensionParameter("answer-after")) = "3";
   built.param(ExtensionParameter("transport")) = "tcp"; // known name by text
   // Set without quotes; the encoder adds them for this parameter.
   built.param(p_instance) = "<urn:uuid:x>";
   EXPECT_EQ(encoded(built), "y;tag=t1;rport=5062;q=0.5;lr;answer-after=3;transport=tcp;+sip.instance=\"<urn:uuid:x>\"");
   EXPECT_EQ(built.param(p_transport), "tcp");

   // A number set by name reads back typed.
   built.param(ExtensionParameter("expires")) = "60";
   // The text "60" stored under a known name has to be converted when it is read through
   // p_expires.
   EXPECT_EQ(built.param(p_expires), 60u);

   built.remove(p_rport);
   // Removal by name ignores case, and the typed remove below also takes out expires, which was
   // set by name.
   built.remove(ExtensionParameter("ANSWER-AFTER"));
   built.remove(p_expires);
   EXPECT_EQ(encoded(built), "y;tag=t1;q=0.5;lr;transport=tcp;+sip.instance=\"<urn:uuid:x>\"");

   // A copy of a lazy value outlives the bytes it was made from.
   ParamProbe* copy;
   {
      std::string text = "z;tag=keep";
      ParamProbe lazy(HeaderFieldValue(text.data(), text.size()), Headers::UNKNOWN);
      // Copied while lazy is still unparsed, so the copy must take the raw bytes and not just the
      // pointer to them.
      copy = new ParamProbe(lazy);
      // Overwrites the buffer in place with the same length, so a copy still pointing there would
      // read '#' characters instead of passing by luck.
      text.assign(text.size(), '#');
   }
   EXPECT_EQ(encoded(*copy), "z;tag=keep");
   // Parses the copy for the first time, after the source bytes are gone.
   EXPECT_EQ(copy->param(p_tag), "keep");
   ParamProbe assigned;
   assigned = *copy;
   EXPECT_TRUE(assigned.isChanged()); // assignment must reach the encoder
   EXPECT_EQ(encoded(assigned), "z;tag=keep");
   // copy is a plain pointer, declared outside the block so that it outlives text and lazy, and
   // has to be deleted by hand.
   delete copy;
}

} // namespace
