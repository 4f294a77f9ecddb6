#pragma once
// One stream connection carrying a TLS session. The handshake runs
// non-blocking, one step per socket event (checkState). Nothing is written
// and nothing is read as SIP before the session is up; a client session is
// up only once the server's certificate names the target domain (or the
// transport's own TLS domain) while tlsVerifyPeer is on. A server never
// checks the names of its clients.
//
// Threads: the stack thread only, through the transport that owns it.

#include <openssl/ssl.h>

#include <vector>

#include "sipstack/rutil/Data.h"
#include "sipstack/stack/Connection.h"

namespace resip
{

class TlsTransport;

class TlsConnection : public Connection
{
public:
   enum TlsState
   {
      Initial,
      Handshaking,
      Up,
      Broken
   };

   // who carries the target domain for outgoing connections: sent as SNI
   // and checked against the server's certificate. Without one, the peer's
   // address text is the name checked (and no SNI is sent).
   TlsConnection(TlsTransport& transport, const Tuple& who, Socket fd, bool server);
   ~TlsConnection() override;

   // Bytes of SIP once the session is up; 0 while the handshake goes on;
   // -1 when the session failed or ended (reason recorded).
   int read(char* buf, int count) override;
   // Writes only on an established session; 0 while the handshake goes on.
   int write(const char* buf, int count) override;
   bool hasDataToRead() override;
   // While the handshake runs, write interest only when the handshake
   // itself waits to write; queued SIP waits for the session. Once up,
   // queued SIP asks for writability unless the session waits to read
   // before it can write.
   bool wantsWrite() const override;
   // The handshake, or a session message the session must send while
   // reading (renegotiation, key update), waits for the socket to take
   // bytes.
   bool wantsWriteReadiness() const override;
   // Continues that handshake step or that read.
   bool onWritable() override;
   // The TCP connect completed: the client hello goes out.
   void onConnected() override;
   // The session is up (a broken one never is).
   bool isHandshakeComplete() const override { return mState == Up; }

   // One handshake step. Up and Broken are final.
   TlsState checkState();
   TlsState getState() const noexcept { return mState; }

   // The SIP domain names of the peer's certificate, known once the
   // handshake completed (empty when the peer sent none).
   const std::vector<Data>& getPeerNames() const noexcept { return mPeerNames; }
   // The name a client session checks the server's certificate against.
   const Data& getCheckedDomain() const noexcept { return mCheckedDomain; }

private:
   // Logs "TLS <what> with <peer> failed: " and detail (the TLS library's
   // last error when empty), records the reason and breaks the session.
   TlsState fail(TransportFailure::FailureReason reason, int code, const char* what,
                 const Data& detail = Data::Empty);
   bool peerNameAccepted() const;

   TlsTransport& mTlsTransport;
   SSL* mSsl = nullptr;
   TlsState mState = Initial;
   bool mHandshakeWantsWrite = false;
   // The last SSL_read could not write a session message.
   bool mReadWantsWrite = false;
   // The last SSL_write waits for the peer's handshake bytes first.
   bool mWriteWantsRead = false;
   std::vector<Data> mPeerNames;
   Data mCheckedDomain;
};

} // namespace resip
