#pragma once
// Certificates and keys made at test time for the TLS tests: an EC P-256
// key and an X509 certificate with the chosen common name, subjectAltName
// entries (raw bytes, so a test can forge a NUL), issuer and validity.
//
// Threads: plain values; each test builds its own.

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tlstest
{

struct KeyFree
{
   void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree
{
   void operator()(X509* cert) const { X509_free(cert); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

struct AltName
{
   int type; // GEN_DNS or GEN_URI
   std::string value;
};

inline AltName dns(std::string value) { return {2 /* GEN_DNS */, std::move(value)}; }
inline AltName uri(std::string value) { return {6 /* GEN_URI */, std::move(value)}; }

struct Identity
{
   KeyPtr key;
   CertPtr cert;

   std::string certPem() const;
   // Encrypted with AES-256 when passPhrase is not empty.
   std::string keyPem(const std::string& passPhrase = std::string()) const;
};

struct CertSpec
{
   std::string commonName;           // empty: no common name
   std::vector<AltName> altNames;    // empty: no subjectAltName extension
   bool isCa = false;
   const Identity* issuer = nullptr; // null: self-signed
   long validFromSeconds = -3600;    // relative to now
   long validToSeconds = 86400;
};

Identity makeIdentity(const CertSpec& want);

} // namespace tlstest
