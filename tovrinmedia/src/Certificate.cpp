/*
 * Builds a P-256 key and a certificate signed with it, then derives the fingerprint and PEM text.
 * The fields of the result are filled after the signing and digest checks, so those failures
 * return both empty.
 */
#include "tovrinmedia/src/Certificate.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <cstdio>
#include <memory>

#include "tovrinmedia/src/MediaLog.h"

namespace tovrinmedia {

Certificate makeSelfSignedCertificate(const std::string& commonName) {
  Certificate result;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), &X509_free);
  if (!key || !cert) {
    mediaLog(3, "certificate: key generation failed");
    return result;
  }
  // The version field counts from zero, so 2 means X.509 v3.
  X509_set_version(cert.get(), 2);
  unsigned char serial[8];
  RAND_bytes(serial, sizeof serial);
  // Clears the top bit to keep the 64-bit serial number non-negative.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -86400);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 86400);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                             -1, -1, 0);
  // Issuer equals subject, as self-signing requires; it has to be set before X509_sign, which
  // covers it.
  X509_set_issuer_name(cert.get(), name);
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) {
    mediaLog(3, "certificate: signing failed");
    return result;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (X509_digest(cert.get(), EVP_sha256(), digest, &length) != 1) return result;
  std::string fp;
  char hex[4];
  for (unsigned int i = 0; i < length; ++i) {
    // Bytes AB 0C give "AB:0C". hex holds a colon, two digits and the terminating zero.
    std::snprintf(hex, sizeof hex, i ? ":%02X" : "%02X", digest[i]);
    fp += hex;
  }
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert.get());
  char* data = nullptr;
  // data points into the BIO's own memory, so it is copied before BIO_free.
  long size = BIO_get_mem_data(bio, &data);
  result.pem.assign(data, static_cast<size_t>(size));
  BIO_free(bio);
  result.fingerprintSha256 = fp;
  return result;
}

}  // namespace tovrinmedia
