#pragma once
// SIP over TLS: a stream transport whose connections run a TLS session on
// their socket. It serves its SIP domain's certificate to the clients that
// connect to it, asks them for certificates as its client verification mode
// says, and opens client sessions with the security object's client
// context for its SSL type, presenting its domain's certificate when it
// has one.
//
// Threads: the stack thread only (see Transport). The security object is
// shared with the rest of the stack and must outlive the transport.

#include <openssl/ssl.h>

#include <memory>

#include "sipstack/stack/BaseSecurity.h"
#include "sipstack/stack/SecurityTypes.h"
#include "sipstack/stack/TcpBaseTransport.h"

namespace resip
{

class TlsTransport : public TcpBaseTransport
{
public:
   // sipDomain: the domain whose certificate the transport serves and in
   // whose name it checks peers besides the target domain. When the
   // security object has no certificate (or key) for it yet, the given
   // files are read and added. Throws Transport::Exception when the
   // socket cannot be bound or OpenSSL refuses the contexts (bad cipher
   // list, key not matching the certificate, unknown SSL type).
   TlsTransport(AbstractFifo<TransactionMessage>& rxFifo, int portNum, IpVersion version,
                const Data& interfaceObj, BaseSecurity& security, const Data& sipDomain,
                SecurityTypes::SSLType sslType = SecurityTypes::SSLv23,
                AfterSocketCreationFuncPtr socketFunc = nullptr, unsigned int transportFlags = 0,
                SecurityTypes::TlsClientVerificationMode cvm = SecurityTypes::None,
                const Data& certificateFilename = Data::Empty,
                const Data& privateKeyFilename = Data::Empty,
                const Data& privateKeyPassPhrase = Data::Empty);
   ~TlsTransport() override;

   TransportType transport() const override { return TLS; }

   SecurityTypes::SSLType getSslType() const noexcept { return mSslType; }
   SecurityTypes::TlsClientVerificationMode getClientVerificationMode() const noexcept
   {
      return mClientVerificationMode;
   }
   BaseSecurity& getSecurity() const noexcept { return mSecurity; }

   // A new TLS session for one connection: server side from the domain's
   // server context, client side from the client context with the
   // domain's certificate if there is one. Null (logged) when OpenSSL
   // cannot make one.
   SSL* createSsl(bool server) const;

protected:
   std::unique_ptr<Connection> createConnection(const Tuple& who, Socket fd, bool server) override;

private:
   void loadIdentityFiles(const Data& certificateFilename, const Data& privateKeyFilename,
                          const Data& privateKeyPassPhrase);

   BaseSecurity& mSecurity;
   SecurityTypes::SSLType mSslType;
   SecurityTypes::TlsClientVerificationMode mClientVerificationMode;
   SSL_CTX* mServerCtx = nullptr; // owned
   SSL_CTX* mClientCtx = nullptr; // owned by the security object
};

} // namespace resip
