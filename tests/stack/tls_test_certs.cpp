/*
 * Builds throwaway X.509 identities in memory with OpenSSL and turns them into PEM text.
 * makeIdentity creates a P-256 key, fills in the certificate and signs it last, either with its
 * own key or with that of an issuer Identity, which must already hold both its key and its
 * certificate. The two PEM methods write into a memory BIO, and bioText copies the text out and
 * frees that BIO.
 */
#include "tests/stack/tls_test_certs.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <stdexcept>

namespace tlstest
{

namespace
{

std::string bioText(BIO* bio)
{
   char* data = nullptr;
   long length = BIO_get_mem_data(bio, &data);
   // data points into memory owned by the BIO, so the text is copied before BIO_free.
   std::string text(data, static_cast<std::size_t>(length));
   BIO_free(bio);
   return text;
}

void addConfExtension(X509* cert, int nid, const char* value)
{
   X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, nullptr, nid, value);
   if (ext == nullptr || X509_add_ext(cert, ext, -1) != 1)
   {
      throw std::runtime_error("extension not added");
   }
   // X509_add_ext stores a copy, so this extension is still ours to free.
   X509_EXTENSION_free(ext);
}

} // namespace

std::string Identity::certPem() const
{
   BIO* bio = BIO_new(BIO_s_mem());
   PEM_write_bio_X509(bio, cert.get());
   return bioText(bio);
}

std::string Identity::keyPem(const std::string& passPhrase) const
{
   BIO* bio = BIO_new(BIO_s_mem());
   if (passPhrase.empty())
   {
      PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
   }
   else
   {
      PEM_write_bio_PKCS8PrivateKey(bio, key.get(), EVP_aes_256_cbc(), passPhrase.data(),
                                    static_cast<int>(passPhrase.size()), nullptr, nullptr);
   }
   return bioText(bio);
}

Identity makeIdentity(const CertSpec& want)
{
   static std::atomic<long> serial{1000};
   Identity id;
   id.key.reset(EVP_EC_gen("P-256"));
   id.cert.reset(X509_new());
   if (!id.key || !id.cert)
   {
      throw std::runtime_error("key or certificate not created");
   }
   X509* cert = id.cert.get();
   // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
   X509_set_version(cert, 2);
   // The counter is shared by the whole process, so certificates of one issuer differ in serial;
   // the first gets 1001.
   ASN1_INTEGER_set(X509_get_serialNumber(cert), ++serial);
   X509_gmtime_adj(X509_getm_notBefore(cert), want.validFromSeconds);
   X509_gmtime_adj(X509_getm_notAfter(cert), want.validToSeconds);
   X509_set_pubkey(cert, id.key.get());

   X509_NAME* name = X509_get_subject_name(cert);
   if (!want.commonName.empty())
   {
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                 reinterpret_cast<const unsigned char*>(want.commonName.c_str()),
                                 -1, -1, 0);
   }
   else
   {
      X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                                 reinterpret_cast<const unsigned char*>("No Name Test"), -1, -1, 0);
   }
   X509_set_issuer_name(cert, want.issuer ? X509_get_subject_name(want.issuer->cert.get()) : name);

   addConfExtension(cert, NID_basic_constraints, want.isCa ? "critical,CA:TRUE" : "critical,CA:FALSE");
   if (want.isCa)
   {
      addConfExtension(cert, NID_key_usage, "critical,keyCertSign,cRLSign");
   }
   if (!want.altNames.empty())
   {
      GENERAL_NAMES* names = sk_GENERAL_NAME_new_null();
      for (const AltName& alt : want.altNames)
      {
         GENERAL_NAME* entry = GENERAL_NAME_new();
         ASN1_IA5STRING* text = ASN1_IA5STRING_new();
         // The explicit length keeps bytes after an embedded NUL.
         ASN1_STRING_set(text, alt.value.data(), static_cast<int>(alt.value.size()));
         // set0 hands text over to entry, and the push hands entry to names, so GENERAL_NAMES_free
         // releases them all.
         GENERAL_NAME_set0_value(entry, alt.type, text);
         sk_GENERAL_NAME_push(names, entry);
      }
      X509_add1_ext_i2d(cert, NID_subject_alt_name, names, 0, X509V3_ADD_DEFAULT);
      GENERAL_NAMES_free(names);
   }

   // The signature covers every field and extension, so anything set after this step would
   // invalidate it.
   EVP_PKEY* signer = want.issuer ? want.issuer->key.get() : id.key.get();
   if (X509_sign(cert, signer, EVP_sha256()) <= 0)
   {
      throw std::runtime_error("certificate not signed");
   }
   return id;
}

} // namespace tlstest
