/*
 * Keeps certificates, keys and trusted roots as reference-counted OpenSSL objects and builds TLS
 * contexts from them. PEM text is parsed before mMutex is taken, then stored in mRootStore or
 * under the lower-cased domain in mIdentities. Both context builders run preload() first, apply
 * configureCommon() and then add their own verification settings. Client contexts are cached per
 * SSL type, while each server context is new and takes its own references to the domain's
 * identity. Failures are logged through takeOpenSslError(), which also empties the error queue.
 */
#include "sipstack/stack/BaseSecurity.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <cstdio>
#include <cstring>

#include "stackext/Log.h"
#include "stackext/TlsVerifyPeer.h"

namespace resip
{

const Data BaseSecurity::DefaultCipherList("HIGH:!aNULL:!eNULL:!MD5:!RC4:!3DES:!DES:@STRENGTH");

namespace
{

// The newest OpenSSL error of this thread as text; empties the thread's
// error queue so that a later SSL_get_error is not misled by it.
Data takeOpenSslError()
{
   unsigned long code = ERR_peek_last_error();
   Data text;
   if (code != 0)
   {
      char buf[256];
      ERR_error_string_n(code, buf, sizeof(buf));
      text = buf;
   }
   else
   {
      text = "no OpenSSL error";
   }
   // Must come after the text is taken, since it drops the older entries along with the newest.
   ERR_clear_error();
   return text;
}

struct BioFree
{
   void operator()(BIO* bio) const { BIO_free(bio); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;

// The BIO reads straight from the text's memory without copying it, so the text must outlive the
// returned pointer.
BioPtr memoryBio(const Data& text)
{
   return BioPtr(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

// OpenSSL asks for the pass phrase through this; with no callback it would
// prompt on the terminal.
int passPhraseCallback(char* buf, int size, int /*rwflag*/, void* userdata)
{
   const Data* phrase = static_cast<const Data*>(userdata);
   if (phrase == nullptr || size <= 0)
   {
      return 0;
   }
   // The buffer is not null-terminated; OpenSSL goes by the returned length. At most size bytes
   // are copied, so a 1100-byte phrase with a size of 1024 yields 1024.
   int length = static_cast<int>(phrase->size());
   if (length > size)
   {
      length = size;
   }
   std::memcpy(buf, phrase->data(), static_cast<std::size_t>(length));
   return length;
}

void freeCerts(std::vector<X509*>& certs)
{
   for (X509* cert : certs)
   {
      X509_free(cert);
   }
   certs.clear();
}

// Every certificate in the text, in order; skips other PEM blocks.
std::vector<X509*> readCerts(const Data& pem)
{
   std::vector<X509*> certs;
   BioPtr bio = memoryBio(pem);
   if (!bio)
   {
      return certs;
   }
   // Each call returns a certificate that the caller of readCerts() must free or hand on. A
   // damaged certificate block also ends the loop, and those read before it are kept.
   while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr))
   {
      certs.push_back(cert);
   }
   // Running out of certificates at the end of the text is the normal stop.
   ERR_clear_error();
   return certs;
}

} // namespace

BaseSecurity::BaseSecurity(const Data& cipherList, const Data& defaultPrivateKeyPassPhrase,
                           const Data& dhParamsFilename)
   : mCipherList(cipherList.empty() ? DefaultCipherList : cipherList),
     mDefaultPassPhrase(defaultPrivateKeyPassPhrase),
     mDhParamsFile(dhParamsFilename),
     mRootStore(X509_STORE_new())
{
}

// Server contexts are not freed here because their callers own them. An identity may hold only a
// certificate or only a key; the OpenSSL free functions accept the null left in the other field.
BaseSecurity::~BaseSecurity()
{
   for (auto& entry : mClientCtx)
   {
      SSL_CTX_free(entry.second);
   }
   for (auto& entry : mIdentities)
   {
      X509_free(entry.second.cert);
      freeCerts(entry.second.chain);
      EVP_PKEY_free(entry.second.key);
   }
   X509_STORE_free(mRootStore);
}

// Used for every key into mIdentities, so Example.COM and example.com reach the same entry.
Data BaseSecurity::lowerDomain(const Data& domain)
{
   Data lower(domain);
   lower.lowercase();
   return lower;
}

void BaseSecurity::preload()
{
   // Threads arriving during the first run wait for it to end. If loadStoredMaterial() throws, the
   // flag stays unset and the next call tries again. loadStoredMaterial() must not ask for a
   // context, because that would enter this call_once again from inside it.
   std::call_once(mPreloaded, [this] { loadStoredMaterial(); });
}

bool BaseSecurity::addRootCertPEM(const Data& pem, const Data& origin)
{
   std::vector<X509*> certs = readCerts(pem);
   if (certs.empty())
   {
      ErrLog(<< "No certificate found in " << origin);
      return false;
   }
   std::size_t added = 0;
   {
      std::lock_guard<std::mutex> lock(mMutex);
      for (X509* cert : certs)
      {
         // The store takes its own reference, so the ones read here are released below whether or
         // not adding succeeded. With three certificates of which one is refused, added is 2 and
         // the result is still true.
         if (X509_STORE_add_cert(mRootStore, cert) == 1)
         {
            ++added;
         }
         else
         {
            WarningLog(<< "Trusted root not added from " << origin << ": " << takeOpenSslError());
         }
      }
      mRootCount += added;
   }
   freeCerts(certs);
   InfoLog(<< "Added " << added << " trusted root certificate(s) from " << origin);
   return added > 0;
}

std::size_t BaseSecurity::rootCertCount() const
{
   std::lock_guard<std::mutex> lock(mMutex);
   return mRootCount;
}

bool BaseSecurity::addDomainCertPEM(const Data& domain, const Data& certPEM)
{
   std::vector<X509*> certs = readCerts(certPEM);
   if (certs.empty())
   {
      ErrLog(<< "No certificate found for TLS domain " << domain);
      return false;
   }
   std::lock_guard<std::mutex> lock(mMutex);
   // Creates the entry if needed, so certificate and key may arrive in either order. A key already
   // stored stays in place.
   Identity& identity = mIdentities[lowerDomain(domain)];
   X509_free(identity.cert);
   freeCerts(identity.chain);
   // Ownership moves from the local vector to the identity, which is why freeCerts() is not called
   // on it. Three certificates in the text give one own certificate and a chain of two. Contexts
   // built earlier hold their own references and go on presenting the old certificate.
   identity.cert = certs.front();
   identity.chain.assign(certs.begin() + 1, certs.end());
   DebugLog(<< "Certificate for TLS domain " << domain << " with " << identity.chain.size()
            << " chain certificate(s)");
   return true;
}

bool BaseSecurity::addDomainPrivateKeyPEM(const Data& domain, const Data& keyPEM,
                                          const Data& passPhrase)
{
   const Data& phrase = passPhrase.empty() ? mDefaultPassPhrase : passPhrase;
   BioPtr bio = memoryBio(keyPEM);
   // The callback only reads the phrase, so casting away const is harmless; the cast is needed
   // because OpenSSL takes a plain void pointer. The phrase is used only during this call.
   EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, passPhraseCallback,
                                                 const_cast<Data*>(&phrase))
                       : nullptr;
   if (key == nullptr)
   {
      // The OpenSSL text says only what failed (bad PEM, bad decrypt), never the key.
      ErrLog(<< "Private key for TLS domain " << domain << " not loaded: " << takeOpenSslError());
      return false;
   }
   std::lock_guard<std::mutex> lock(mMutex);
   Identity& identity = mIdentities[lowerDomain(domain)];
   // Reached only once the new key has loaded, so a failed load leaves the earlier key in use.
   EVP_PKEY_free(identity.key);
   identity.key = key;
   DebugLog(<< "Private key for TLS domain " << domain << " loaded");
   return true;
}

bool BaseSecurity::hasDomainCert(const Data& domain) const
{
   std::lock_guard<std::mutex> lock(mMutex);
   auto it = mIdentities.find(lowerDomain(domain));
   // An entry can exist with just a key, so finding the domain is not enough.
   return it != mIdentities.end() && it->second.cert != nullptr;
}

bool BaseSecurity::hasDomainPrivateKey(const Data& domain) const
{
   std::lock_guard<std::mutex> lock(mMutex);
   auto it = mIdentities.find(lowerDomain(domain));
   return it != mIdentities.end() && it->second.key != nullptr;
}

// Caller holds mMutex.
bool BaseSecurity::configureCommon(SSL_CTX* ctx, SecurityTypes::SSLType type)
{
   // SSLv23 therefore means TLS 1.2 or newer, with no upper limit set here, while TLSv1_2 is
   // pinned to exactly that version.
   SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
   if (type == SecurityTypes::TLSv1_2)
   {
      SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
   }
   if (SSL_CTX_set_cipher_list(ctx, mCipherList.c_str()) != 1)
   {
      ErrLog(<< "Cipher list '" << mCipherList << "' refused: " << takeOpenSslError());
      return false;
   }
   // Roots added later still count: the contexts share this one store.
   SSL_CTX_set1_cert_store(ctx, mRootStore);
   // A write may finish after sending only part of the data, and a retry may pass the same data
   // from a different address. Code writing on these connections must handle short counts.
   SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
   return true;
}

SSL_CTX* BaseSecurity::getClientCtx(SecurityTypes::SSLType type)
{
   if (type != SecurityTypes::TLSv1_2 && type != SecurityTypes::SSLv23)
   {
      ErrLog(<< "No TLS client context for SSL type " << static_cast<int>(type));
      return nullptr;
   }
   // Must run before the lock is taken: loadStoredMaterial() may add certificates or keys through
   // the public methods, which lock the same non-recursive mutex.
   preload();
   std::lock_guard<std::mutex> lock(mMutex);
   auto it = mClientCtx.find(type);
   if (it != mClientCtx.end())
   {
      return it->second;
   }
   SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
   if (ctx == nullptr)
   {
      ErrLog(<< "TLS client context not created: " << takeOpenSslError());
      return nullptr;
   }
   // A context that fails here is freed and not cached, so the next call tries to build it again.
   if (!configureCommon(ctx, type))
   {
      SSL_CTX_free(ctx);
      return nullptr;
   }
   SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, &BaseSecurity::verifyCallback);
   mClientCtx[type] = ctx;
   return ctx;
}

SSL_CTX* BaseSecurity::createServerCtx(SecurityTypes::SSLType type, const Data& domain,
                                       SecurityTypes::TlsClientVerificationMode mode)
{
   if (type != SecurityTypes::TLSv1_2 && type != SecurityTypes::SSLv23)
   {
      ErrLog(<< "No TLS server context for SSL type " << static_cast<int>(type));
      return nullptr;
   }
   preload();
   SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
   if (ctx == nullptr)
   {
      ErrLog(<< "TLS server context not created: " << takeOpenSslError());
      return nullptr;
   }
   std::lock_guard<std::mutex> lock(mMutex);
   if (!configureCommon(ctx, type))
   {
      SSL_CTX_free(ctx);
      return nullptr;
   }

   auto it = mIdentities.find(lowerDomain(domain));
   bool complete = it != mIdentities.end() && it->second.cert && it->second.key;
   if (complete)
   {
      const Identity& identity = it->second;
      // The certificate goes first because chain certificates attach to the context's current
      // certificate and the key is matched against it. After the first failure the remaining steps
      // are skipped. Each call takes its own reference, so replacing the identity later does not
      // disturb this context.
      bool ok = SSL_CTX_use_certificate(ctx, identity.cert) == 1;
      for (X509* chainCert : identity.chain)
      {
         ok = ok && SSL_CTX_add1_chain_cert(ctx, chainCert) == 1;
      }
      ok = ok && SSL_CTX_use_PrivateKey(ctx, identity.key) == 1;
      ok = ok && SSL_CTX_check_private_key(ctx) == 1;
      if (!ok)
      {
         ErrLog(<< "Certificate or private key of TLS domain " << domain
                << " not usable: " << takeOpenSslError());
         SSL_CTX_free(ctx);
         return nullptr;
      }
   }
   else
   {
      WarningLog(<< "No certificate and private key for TLS domain '" << domain
                 << "': incoming TLS handshakes will fail");
   }

   if (mDhParamsFile.empty())
   {
      SSL_CTX_set_dh_auto(ctx, 1);
   }
   else
   {
      BioPtr bio(BIO_new_file(mDhParamsFile.c_str(), "r"));
      EVP_PKEY* dh = bio ? PEM_read_bio_Parameters(bio.get(), nullptr) : nullptr;
      // On success the context takes ownership of dh; on failure it is still ours and must be
      // freed, which also works when it is null.
      if (dh == nullptr || SSL_CTX_set0_tmp_dh_pkey(ctx, dh) != 1)
      {
         EVP_PKEY_free(dh);
         WarningLog(<< "DH parameters not read from " << mDhParamsFile << ": " << takeOpenSslError()
                    << "; using built-in ones");
         SSL_CTX_set_dh_auto(ctx, 1);
      }
   }

   switch (mode)
   {
      case SecurityTypes::None:
         SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
         break;
      case SecurityTypes::Optional:
         SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_CLIENT_ONCE,
                            &BaseSecurity::verifyCallback);
         break;
      case SecurityTypes::Mandatory:
      default:
         // An unknown mode is treated as the strictest one.
         SSL_CTX_set_verify(ctx,
                            SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT | SSL_VERIFY_CLIENT_ONCE,
                            &BaseSecurity::verifyCallback);
         break;
   }
   // Needed once client certificates are asked for and a session is resumed.
   static const unsigned char sessionContext[] = "sip";
   // The subtraction drops the terminating null, leaving a three-byte context id.
   SSL_CTX_set_session_id_context(ctx, sessionContext, sizeof(sessionContext) - 1);
   return ctx;
}

// Touches only this connection, not the context it came from. The connection takes its own
// references, so the stored identity may be replaced while it is open.
bool BaseSecurity::useDomainIdentity(SSL* ssl, const Data& domain) const
{
   std::lock_guard<std::mutex> lock(mMutex);
   auto it = mIdentities.find(lowerDomain(domain));
   if (it == mIdentities.end() || it->second.cert == nullptr || it->second.key == nullptr)
   {
      return false;
   }
   const Identity& identity = it->second;
   bool ok = SSL_use_certificate(ssl, identity.cert) == 1;
   for (X509* chainCert : identity.chain)
   {
      ok = ok && SSL_add1_chain_cert(ssl, chainCert) == 1;
   }
   ok = ok && SSL_use_PrivateKey(ssl, identity.key) == 1;
   if (!ok)
   {
      ErrLog(<< "Identity of TLS domain " << domain << " not usable: " << takeOpenSslError());
   }
   return ok;
}

// OpenSSL calls this during chain checking, with preverifyOk 0 for a failed check. Depth 0 is the
// peer's own certificate and higher numbers lead towards the root.
int BaseSecurity::verifyCallback(int preverifyOk, X509_STORE_CTX* ctx)
{
   X509* cert = X509_STORE_CTX_get_current_cert(ctx);
   int err = X509_STORE_CTX_get_error(ctx);
   int depth = X509_STORE_CTX_get_error_depth(ctx);
   char subject[256] = "";
   // Some errors come without a current certificate; subject then stays empty.
   if (cert != nullptr)
   {
      X509_NAME_oneline(X509_get_subject_name(cert), subject, sizeof(subject));
   }
   const char* errText = X509_verify_cert_error_string(err);

   char suffix[512];
   std::snprintf(suffix, sizeof(suffix), ", iErr='%s' depth=%d %s\n", errText, depth, subject);

   if (!preverifyOk)
   {
      ErrLog(<< "Error when verifying peer's chain of certificates: " << errText << suffix);
   }
   // Returning 1 for a failed check lets checking go on, so further errors in the same chain are
   // logged too.
   return tlsVerifyPeer ? preverifyOk : 1;
}

} // namespace resip
