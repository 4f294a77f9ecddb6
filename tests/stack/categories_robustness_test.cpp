/*
 * Feeds damaged text to the header and start-line parsers and checks that they fail only in the
 * agreed way. Each sample is cut at every length and has each byte replaced in turn, and every
 * variant goes to all the listed categories, not just the one it was written for. A separate test
 * bounds the time needed to compare URIs with very many parameters.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sipstack/stack/Auth.h"
#include "sipstack/stack/CSeqCategory.h"
#include "sipstack/stack/CallId.h"
#include "sipstack/stack/GenericUri.h"
#include "sipstack/stack/Mime.h"
#include "sipstack/stack/NameAddr.h"
#include "sipstack/stack/RAckCategory.h"
#include "sipstack/stack/RequestLine.h"
#include "sipstack/stack/StatusLine.h"
#include "sipstack/stack/StringCategory.h"
#include "sipstack/stack/Token.h"
#include "sipstack/stack/UInt32Category.h"
#include "sipstack/stack/Uri.h"
#include "sipstack/stack/Via.h"
#include "sipstack/stack/WarningCategory.h"
#include "tests/stack/categories_test_support.h"

using namespace resip;
using namespace categories_test;

namespace
{
// The object is built over the bytes of raw, so the caller must keep raw alive for as long as it
// uses the returned pointer.
template <class T>
std::unique_ptr<ParserCategory> build(const Data& raw, Headers::Type type)
{
   return std::unique_ptr<ParserCategory>(new T(HeaderFieldValue(raw.data(), raw.size()), type));
}

using Builder = std::function<std::unique_ptr<ParserCategory>(const Data&)>;

// The header type is passed along with the class because one class can serve several headers: Auth
// is listed twice, for Authorization and for AuthenticationInfo. A new category needs an entry
// here to be covered.
std::vector<Builder> everyCategory()
{
   return {
      [](const Data& d) { return build<Uri>(d, Headers::UNKNOWN); },
      [](const Data& d) { return build<NameAddr>(d, Headers::Contact); },
      [](const Data& d) { return build<Via>(d, Headers::Via); },
      [](const Data& d) { return build<Token>(d, Headers::Event); },
      [](const Data& d) { return build<Mime>(d, Headers::ContentType); },
      [](const Data& d) { return build<CallId>(d, Headers::Replaces); },
      [](const Data& d) { return build<CSeqCategory>(d, Headers::CSeq); },
      [](const Data& d) { return build<RAckCategory>(d, Headers::RAck); },
      [](const Data& d) { return build<UInt32Category>(d, Headers::RetryAfter); },
      [](const Data& d) { return build<WarningCategory>(d, Headers::Warning); },
      [](const Data& d) { return build<GenericUri>(d, Headers::CallInfo); },
      [](const Data& d) { return build<Auth>(d, Headers::Authorization); },
      [](const Data& d) { return build<Auth>(d, Headers::AuthenticationInfo); },
      [](const Data& d) { return build<RequestLine>(d, Headers::UNKNOWN); },
      [](const Data& d) { return build<StatusLine>(d, Headers::UNKNOWN); },
      [](const Data& d) { return build<StringCategory>(d, Headers::Subject); },
   };
}

// Parsing either succeeds (and the result encodes) or fails with the
// category's own error; it never throws anything else or reads out of bounds.
void parseAll(const Data& text)
{
   for (const Builder& b : everyCategory())
   {
      // Construction stays outside the try block, so a constructor that throws ParseException
      // fails the test. Parsing is expected to start only with checkParsed.
      const std::unique_ptr<ParserCategory> value = b(text);
      try
      {
         value->checkParsed();
         (void)encodedParsed(*value);
      }
      catch (const ParseException&)
      {
         EXPECT_FALSE(value->isWellFormed());
      }
      // This holds on both paths: neither a successful nor a failed parse may alter the bytes that
      // encode returns.
      EXPECT_EQ(encoded(*value), text);
   }
   // The constructors that parse at once report the same single error type.
   try
   {
      (void)Uri(text);
   }
   catch (const ParseException&)
   {
   }
   try
   {
      (void)NameAddr(text);
   }
   catch (const ParseException&)
   {
   }
}
} // namespace

TEST(CategoriesRobustness, CutAndCorruptedValuesFailCleanly)
{
   const char* samples[] = {
      "\"J Rosenberg \\\\\\\"\" <sip:jdrosen:pw@[2001:db8::1]:5060;transport=tcp;lr?Replaces=a%40b&x=y>;tag=98;q=0.5",
      "SIP/2.0/UDP [::1]:5060;branch=z9hG4bK776;rport=5061;received=192.0.2.1;ttl=16",
      "Digest username=\"bob\", realm=\"biloxi.com\", nc=00000001, qop=auth, uri=\"sip:b@c\"",
      "INVITE sip:bob@biloxi.com;user=phone SIP/2.0",
      "SIP/2.0 180 Ringing",
      "399 host:5060 \"text \\\" more\"",
      "<http://x/y>;purpose=icon",
      "120 (comment);duration=60",
      "776656 1 INVITE",
      "multipart/mixed;boundary=\"abc\"",
      "tel:+1-555;phone-context=example.com",
   };
   const char noise[] = {'\0', '"', '<', ';', '%', '\\'};
   for (const char* sample : samples)
   {
      SCOPED_TRACE(sample);
      const Data full = sample;
      // The bound is inclusive, so both the empty text and the whole sample are tried. For the 19
      // characters of "SIP/2.0 180 Ringing" that makes 20 prefixes, followed by 19 * 6 = 114
      // single-byte replacements below.
      for (std::size_t cut = 0; cut <= full.size(); ++cut)
      {
         parseAll(full.substr(0, cut));
      }
      for (std::size_t at = 0; at < full.size(); ++at)
      {
         for (char c : noise)
         {
            Data corrupted = full;
            corrupted[at] = c;
            parseAll(corrupted);
         }
      }
   }
}

TEST(UriRobustness, ComparingUrisWithThousandsOfParametersIsLinear)
{
   std::string a = "sip:alice@atlanta.example.com";
   std::string b = a;
   const int n = 6000;
   // The second URI lists the same parameters in reverse order and in the other letter case, and
   // must still be equal. Searching its list from the front for each name would take 6000 * 6001 /
   // 2, about 18 million, name comparisons.
   for (int i = 0; i < n; ++i)
   {
      a += ";p" + std::to_string(i) + "=v";
      b += ";P" + std::to_string(n - 1 - i) + "=V";
   }
   const Uri left{Data(a)};
   const Uri right{Data(b)};
   const Uri withTransport{Data(b + ";transport=tcp")};
   // The clock starts after the three URIs are parsed, so the limit covers the comparisons alone.
   const auto start = std::chrono::steady_clock::now();
   EXPECT_TRUE(left == right);
   EXPECT_FALSE(left == withTransport);
   EXPECT_FALSE(withTransport == left);
   EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 3.0);
}
