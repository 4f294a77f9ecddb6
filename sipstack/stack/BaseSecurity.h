#pragma once
// TLS material of the SIP stack on OpenSSL: the trusted roots, one
// certificate (with its chain) and private key per TLS domain, the cipher
// list, and the SSL contexts built from them. Client contexts always verify
// the server's chain; server contexts ask for client certificates as the
// transport's client verification mode says. Whether a failed chain fails
// the handshake is decided by the process-wide tlsVerifyPeer switch in
// verifyCallback, never by this class.
//
// Threads: certificates and keys are added on the DUM thread (while
// transports are added) and contexts are built and used on the SIP stack
// thread; every member is guarded by one internal mutex, and the contexts
// handed out stay valid as long as this object.

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "sipstack/rutil/Data.h"
#include "sipstack/stack/SecurityTypes.h"

namespace resip
{

class BaseSecurity
{
public:
   // TLS 1.2 suites; TLS 1.3 keeps OpenSSL's own suites.
   static const Data DefaultCipherList;

   // cipherList: OpenSSL cipher-list text. dhParamsFilename: PEM DH
   // parameters for DHE suites; empty lets OpenSSL pick them.
   explicit BaseSecurity(const Data& cipherList = DefaultCipherList,
                         const Data& defaultPrivateKeyPassPhrase = Data::Empty,
                         const Data& dhParamsFilename = Data::Empty);
   virtual ~BaseSecurity();
   BaseSecurity(const BaseSecurity&) = delete;
   BaseSecurity& operator=(const BaseSecurity&) = delete;

   // Loads whatever the subclass keeps on disk, once: later calls do
   // nothing. Runs by itself before the first context is built.
   void preload();

   // Every certificate in the PEM text becomes a trusted root. False (and a
   // log line) when the text holds no certificate; the roots already there stay.
   bool addRootCertPEM(const Data& pem, const Data& origin = Data("PEM text"));
   std::size_t rootCertCount() const;

   // The first certificate of the PEM text is the domain's own, any further
   // ones its chain. Domains compare without regard to case. A later call
   // for the same domain replaces the earlier one. False on bad PEM.
   bool addDomainCertPEM(const Data& domain, const Data& certPEM);
   // An encrypted key needs passPhrase (empty: the default pass phrase given
   // to the constructor). False on bad PEM or a wrong pass phrase; neither
   // the key nor the pass phrase is ever logged.
   bool addDomainPrivateKeyPEM(const Data& domain, const Data& keyPEM,
                               const Data& passPhrase = Data::Empty);
   bool hasDomainCert(const Data& domain) const;
   bool hasDomainPrivateKey(const Data& domain) const;

   // The client context for the SSL type, built on first use and owned by
   // this object; null (logged) when it cannot be built.
   SSL_CTX* getClientCtx(SecurityTypes::SSLType type);

   // A new server context presenting the domain's certificate, owned by the
   // caller (SSL_CTX_free). A domain without certificate or key still gets a
   // context (logged: handshakes will fail). Null when OpenSSL refuses the
   // settings (bad cipher list, key not matching the certificate).
   SSL_CTX* createServerCtx(SecurityTypes::SSLType type, const Data& domain,
                            SecurityTypes::TlsClientVerificationMode mode);

   // Makes one connection present the domain's certificate, chain and key
   // (a client answering a server's certificate request). False when the
   // domain has no complete identity.
   bool useDomainIdentity(SSL* ssl, const Data& domain) const;

   // OpenSSL's certificate-verification callback, installed in every
   // context built here. Logs each failed certificate of the peer's chain;
   // returns OpenSSL's result while tlsVerifyPeer is on, success otherwise.
   static int verifyCallback(int preverifyOk, X509_STORE_CTX* ctx);

   const Data& getCipherList() const { return mCipherList; }

protected:
   // The subclass's stored material; run at most once, by preload(), under
   // no lock of ours. The base has nothing stored.
   virtual void loadStoredMaterial() {}

private:
   struct Identity
   {
      X509* cert = nullptr;
      std::vector<X509*> chain;
      EVP_PKEY* key = nullptr;
   };

   static Data lowerDomain(const Data& domain);
   bool configureCommon(SSL_CTX* ctx, SecurityTypes::SSLType type);

   Data mCipherList;
   Data mDefaultPassPhrase;
   Data mDhParamsFile;

   mutable std::mutex mMutex;
   X509_STORE* mRootStore = nullptr;
   std::size_t mRootCount = 0;
   std::map<Data, Identity> mIdentities;
   std::map<int, SSL_CTX*> mClientCtx;
   std::once_flag mPreloaded;
};

} // namespace resip
