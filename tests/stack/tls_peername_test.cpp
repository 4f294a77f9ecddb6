// Which names of a peer certificate count as its SIP domain identities, and
// when one of them names the domain we meant to reach.

#include <gtest/gtest.h>

#include <openssl/x509v3.h>

#include "sipstack/stack/TlsPeerName.h"
#include "tests/stack/tls_test_certs.h"

using resip::Data;
using namespace tlstest;

namespace
{

struct NameCase
{
   const char* label;
   std::string commonName;
   std::vector<AltName> altNames;
   std::vector<std::string> expectedNames;
   const char* domain;
   bool expectMatch;
};

std::vector<NameCase> nameCases()
{
   using namespace std::string_literals;
   return {
      {"san_dns", "", {dns("sip.example.com")}, {"sip.example.com"}, "sip.example.com", true},
      {"san_dns_other_case", "", {dns("SIP.Example.COM")}, {"SIP.Example.COM"}, "sip.example.com", true},
      {"san_dns_second_entry", "", {dns("a.example.com"), dns("b.example.com")},
       {"a.example.com", "b.example.com"}, "b.example.com", true},
      {"san_dns_other_domain", "", {dns("evil.example.org")}, {"evil.example.org"}, "sip.example.com", false},
      {"san_dns_suffix_is_not_enough", "", {dns("example.com")}, {"example.com"}, "sip.example.com", false},
      {"san_uri_sip", "", {uri("sip:example.com")}, {"example.com"}, "example.com", true},
      {"san_uri_port_and_params", "", {uri("SIP:Example.com:5061;transport=tls")}, {"Example.com"},
       "example.com", true},
      {"san_uri_with_user_refused", "", {uri("sip:alice@example.com")}, {}, "example.com", false},
      {"san_uri_sips_refused", "", {uri("sips:example.com")}, {}, "example.com", false},
      {"san_uri_http_refused", "", {uri("http://example.com/")}, {}, "example.com", false},
      {"cn_without_san", "sip.example.com", {}, {"sip.example.com"}, "SIP.example.com", true},
      {"cn_ignored_when_san_present", "sip.example.com", {dns("other.example.com")},
       {"other.example.com"}, "sip.example.com", false},
      {"cn_ignored_when_san_has_no_usable_entry", "sip.example.com", {uri("sip:bob@sip.example.com")},
       {}, "sip.example.com", false},
      {"wildcard_san_refused", "", {dns("*.example.com")}, {"*.example.com"}, "sip.example.com", false},
      {"wildcard_cn_refused", "*.example.com", {}, {"*.example.com"}, "sip.example.com", false},
      {"embedded_nul_dropped", "", {dns("sip.example.com\0.evil.org"s)}, {}, "sip.example.com", false},
      {"empty_domain_never_matches", "", {dns("sip.example.com")}, {"sip.example.com"}, "", false},
      {"no_names_at_all", "", {}, {}, "sip.example.com", false},
   };
}

} // namespace

TEST(TlsPeerName, CertificateNamesAndMatch)
{
   for (const NameCase& c : nameCases())
   {
      SCOPED_TRACE(c.label);
      Identity id = makeIdentity({c.commonName, c.altNames});
      std::vector<Data> names = resip::TlsPeerName::getCertNames(id.cert.get());
      std::vector<std::string> got;
      for (const Data& n : names)
      {
         got.push_back(n.toString());
      }
      EXPECT_EQ(got, c.expectedNames);
      EXPECT_EQ(resip::TlsPeerName::matches(names, Data(c.domain)), c.expectMatch);
   }
}

TEST(TlsPeerName, SipUriDomain)
{
   const struct
   {
      const char* uri;
      const char* domain;
   } cases[] = {
      {"sip:example.com", "example.com"},
      {"sip:example.com:5061", "example.com"},
      {"sip:example.com;transport=tls", "example.com"},
      {"sip:example.com?subject=x", "example.com"},
      {"Sip:Example.Com", "Example.Com"},
      {"sip:[2001:db8::1]:5061", "[2001:db8::1]"},
      {"sip:[2001:db8::1", ""},
      {"sip:alice@example.com", ""},
      {"sip:example.com;user=a@b", "example.com"},
      {"sips:example.com", ""},
      {"tel:+15551234", ""},
      {"sip:", ""},
      {"", ""},
   };
   for (const auto& c : cases)
   {
      EXPECT_EQ(resip::TlsPeerName::sipUriDomain(Data(c.uri)), Data(c.domain)) << c.uri;
   }
}

TEST(TlsPeerName, NullCertificateAndJoin)
{
   EXPECT_TRUE(resip::TlsPeerName::getCertNames(nullptr).empty());
   EXPECT_EQ(resip::TlsPeerName::join({}), Data());
   EXPECT_EQ(resip::TlsPeerName::join({Data("a.example.com"), Data("b.example.com")}),
             Data("a.example.com, b.example.com"));
}
