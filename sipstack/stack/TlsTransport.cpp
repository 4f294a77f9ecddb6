/*
 * Sets up the TLS contexts of one transport and makes sessions and connections from them. The
 * constructor loads the domain's certificate and key into the security object, then obtains a
 * client and a server context. For each connection createConnection builds a TlsConnection, whose
 * constructor calls back into createSsl for its session.
 */
#include "sipstack/stack/TlsTransport.h"

#include <openssl/err.h>

#include "sipstack/stack/TlsConnection.h"
#include "stackext/Log.h"

namespace resip
{

TlsTransport::TlsTransport(AbstractFifo<TransactionMessage>& rxFifo, int portNum, IpVersion version,
                           const Data& interfaceObj, BaseSecurity& security, const Data& sipDomain,
                           SecurityTypes::SSLType sslType, AfterSocketCreationFuncPtr socketFunc,
                           unsigned int transportFlags, SecurityTypes::TlsClientVerificationMode cvm,
                           const Data& certificateFilename, const Data& privateKeyFilename,
                           const Data& privateKeyPassPhrase)
   : TcpBaseTransport(rxFifo, TLS, portNum, version, interfaceObj, sipDomain, socketFunc,
                      transportFlags),
     mSecurity(security),
     mSslType(sslType),
     mClientVerificationMode(cvm)
{
   // Must come before createServerCtx, which needs the domain's certificate and key to be in the
   // security object.
   loadIdentityFiles(certificateFilename, privateKeyFilename, privateKeyPassPhrase);
   mClientCtx = mSecurity.getClientCtx(mSslType);
   mServerCtx = mSecurity.createServerCtx(mSslType, sipDomain, mClientVerificationMode);
   if (mClientCtx == nullptr || mServerCtx == nullptr)
   {
      // The destructor does not run when a constructor throws, so the server context is released
      // here; freeing null does nothing. The client context belongs to the security object and is
      // left alone.
      SSL_CTX_free(mServerCtx);
      mServerCtx = nullptr;
      throw Exception("Can't create TLS contexts for domain '" + sipDomain + "'", __FILE__, __LINE__);
   }
   InfoLog(<< "TLS transport for domain '" << sipDomain << "' SSL type " << static_cast<int>(sslType)
           << " client verification " << static_cast<int>(cvm));
}

TlsTransport::~TlsTransport()
{
   // Sessions still open keep their own reference to the context.
   SSL_CTX_free(mServerCtx);
}

void TlsTransport::loadIdentityFiles(const Data& certificateFilename, const Data& privateKeyFilename,
                                     const Data& privateKeyPassPhrase)
{
   // Certificates and keys are stored under the domain name, so without one there is nothing to
   // file them under.
   if (mTlsDomain.empty())
   {
      return;
   }
   try
   {
      // An identity already in the security object wins, and the file is then not even opened. The
      // certificate goes first: if reading it throws, the key is not tried.
      if (!certificateFilename.empty() && !mSecurity.hasDomainCert(mTlsDomain))
      {
         mSecurity.addDomainCertPEM(mTlsDomain, Data::fromFile(certificateFilename));
      }
      if (!privateKeyFilename.empty() && !mSecurity.hasDomainPrivateKey(mTlsDomain))
      {
         mSecurity.addDomainPrivateKeyPEM(mTlsDomain, Data::fromFile(privateKeyFilename),
                                          privateKeyPassPhrase);
      }
   }
   catch (const BaseException& e)
   {
      // A file that cannot be read does not stop construction here; the constructor goes on and
      // throws only if a context comes back null.
      ErrLog(<< "TLS identity of domain '" << mTlsDomain << "' not read: " << e.getMessage());
   }
}

SSL* TlsTransport::createSsl(bool server) const
{
   // The session takes its own reference to the context.
   SSL* ssl = SSL_new(server ? mServerCtx : mClientCtx);
   if (ssl == nullptr)
   {
      unsigned long code = ERR_peek_last_error();
      char text[256] = "";
      ERR_error_string_n(code, text, sizeof(text));
      ERR_clear_error();
      ErrLog(<< "No TLS session for a new connection: " << text);
      return nullptr;
   }
   // The client context is shared through the security object, so the domain's identity is set on
   // this one session. Without a certificate the client simply presents none.
   if (!server && !mTlsDomain.empty() && mSecurity.hasDomainCert(mTlsDomain))
   {
      mSecurity.useDomainIdentity(ssl, mTlsDomain);
   }
   return ssl;
}

std::unique_ptr<Connection> TlsTransport::createConnection(const Tuple& who, Socket fd, bool server)
{
   // A failed session still yields a connection object, one that starts Broken with its failure
   // reason set.
   return std::make_unique<TlsConnection>(*this, who, fd, server);
}

} // namespace resip
