#pragma once
// SIP domain identities of a TLS peer's certificate and the test whether
// one of them names the domain we meant to reach (RFC 5922 section 7):
// subjectAltName DNS entries and the host of "sip:" URI entries without a
// user part; the subject's common names only when the certificate has no
// subjectAltName at all. Names compare without regard to case, and a name
// with a wildcard never matches.
//
// Threads: pure functions, any thread.

#include <openssl/x509.h>

#include <vector>

#include "sipstack/rutil/Data.h"

namespace resip
{

namespace TlsPeerName
{

// The domain identities the certificate carries, in certificate order.
// Entries that are not text (embedded NUL) or not usable are left out.
std::vector<Data> getCertNames(X509* cert);

// The host part of a "sip:" URI (any case), or empty when the URI is of
// another scheme, has a user part or no host. "sip:example.com:5061;x=y"
// gives "example.com"; an IPv6 reference keeps its brackets.
Data sipUriDomain(const Data& uri);

// True when a name equals domain, without regard to case. An empty domain
// and names holding '*' never match.
bool matches(const std::vector<Data>& names, const Data& domain);

// The names joined by ", " for log lines.
Data join(const std::vector<Data>& names);

} // namespace TlsPeerName

} // namespace resip
