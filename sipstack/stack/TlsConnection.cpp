/*
 * Runs a TLS session over a non-blocking socket through a custom OpenSSL BIO. The constructor ties
 * session, BIO and socket together; after that checkState advances the handshake whenever
 * onConnected, read, write or onWritable is called, until the state is Up or Broken. Only then do
 * read and write move SIP bytes, returning 0 for "try again later" and -1 for a dead session.
 * Three flags record which socket direction OpenSSL is waiting for, and the wants methods turn
 * them into poll interest. OpenSSL's error queue is cleared before each session call, because
 * SSL_get_error also looks at old entries.
 */
#include "sipstack/stack/TlsConnection.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/x509.h>

#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <mutex>

#include "sipstack/rutil/DnsUtil.h"
#include "sipstack/stack/TlsPeerName.h"
#include "sipstack/stack/TlsTransport.h"
#include "stackext/Log.h"
#include "stackext/TlsVerifyPeer.h"

namespace resip
{

namespace
{

// A socket BIO that writes with MSG_NOSIGNAL: a peer that has gone away
// must give an error, not a SIGPIPE that ends the process.
int socketFromBio(BIO* bio)
{
   return static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio)));
}

int bioWrite(BIO* bio, const char* buf, int length)
{
   // Retry flags from an earlier call would make a real error look like a full socket. With the
   // flag set below, OpenSSL reports SSL_ERROR_WANT_WRITE; without it, a failed send becomes
   // SSL_ERROR_SYSCALL and errno carries the cause.
   BIO_clear_retry_flags(bio);
   ssize_t n = ::send(socketFromBio(bio), buf, static_cast<std::size_t>(length), MSG_NOSIGNAL);
   if (n < 0 && (isWouldBlock(errno) || errno == EINTR))
   {
      BIO_set_retry_write(bio);
   }
   return static_cast<int>(n);
}

int bioRead(BIO* bio, char* buf, int length)
{
   BIO_clear_retry_flags(bio);
   ssize_t n = ::recv(socketFromBio(bio), buf, static_cast<std::size_t>(length), 0);
   if (n < 0 && (isWouldBlock(errno) || errno == EINTR))
   {
      BIO_set_retry_read(bio);
   }
   return static_cast<int>(n);
}

long bioCtrl(BIO* /*bio*/, int cmd, long /*num*/, void* /*ptr*/)
{
   // OpenSSL flushes the BIO during the handshake and takes a result of 0 as failure, so flush
   // must report success although nothing is buffered here.
   switch (cmd)
   {
      case BIO_CTRL_FLUSH:
      case BIO_CTRL_PUSH:
      case BIO_CTRL_POP:
         return 1;
      default:
         return 0;
   }
}

int bioCreate(BIO* bio)
{
   // OpenSSL refuses to read or write through a BIO that is not marked as initialised.
   BIO_set_init(bio, 1);
   return 1;
}

int bioDestroy(BIO* /*bio*/)
{
   // The socket belongs to the connection.
   return 1;
}

BIO_METHOD* sipSocketBioMethod()
{
   // Built once, on first use, and shared by all connections. A null result is kept too, and each
   // later connection then starts out Broken.
   static BIO_METHOD* method = [] {
      BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "SIP socket");
      if (m != nullptr)
      {
         BIO_meth_set_write(m, bioWrite);
         BIO_meth_set_read(m, bioRead);
         BIO_meth_set_ctrl(m, bioCtrl);
         BIO_meth_set_create(m, bioCreate);
         BIO_meth_set_destroy(m, bioDestroy);
      }
      return m;
   }();
   return method;
}

Data lastSslErrorText()
{
   // Peeking leaves the entry in the queue, so callers can still take its reason code; fail clears
   // the queue afterwards.
   unsigned long code = ERR_peek_last_error();
   if (code == 0)
   {
      return Data("no TLS library error");
   }
   char text[256];
   ERR_error_string_n(code, text, sizeof(text));
   return Data(text);
}

} // namespace

TlsConnection::TlsConnection(TlsTransport& transport, const Tuple& who, Socket fd, bool server)
   : Connection(transport, who, fd, server), mTlsTransport(transport)
{
   mSsl = transport.createSsl(server);
   BIO* bio = nullptr;
   if (mSsl != nullptr && sipSocketBioMethod() != nullptr)
   {
      bio = BIO_new(sipSocketBioMethod());
   }
   if (bio == nullptr)
   {
      // A null session was already logged by createSsl, so only a missing BIO is reported here.
      // Setting Broken keeps the later methods from using the null mSsl.
      if (mSsl != nullptr)
      {
         ErrLog(<< "No socket BIO for TLS connection " << mWho);
      }
      SSL_free(mSsl);
      mSsl = nullptr;
      ERR_clear_error();
      mState = Broken;
      setFailureReason(TransportFailure::TlsHandshakeFailed, 0);
      return;
   }
   // The descriptor itself is stored in the pointer field, so there is nothing to free.
   // SSL_set_bio then takes over the single BIO reference for both directions, and SSL_free
   // releases it without closing the socket.
   BIO_set_data(bio, reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)));
   SSL_set_bio(mSsl, bio, bio);

   if (server)
   {
      SSL_set_accept_state(mSsl);
      // mCheckedDomain stays empty on the server side, where checkState skips the name check.
      return;
   }
   SSL_set_connect_state(mSsl);
   mCheckedDomain = who.getTargetDomain();
   if (mCheckedDomain.empty())
   {
      mCheckedDomain = who.presentationFormat();
   }
   else if (mCheckedDomain[0] != '[' && !DnsUtil::isIpAddress(mCheckedDomain))
   {
      // Server names are host names only; an address literal is never sent.
      SSL_set_tlsext_host_name(mSsl, mCheckedDomain.c_str());
   }
}

TlsConnection::~TlsConnection()
{
   if (mSsl != nullptr)
   {
      if (mState == Up)
      {
         // Best effort close_notify; the socket is non-blocking.
         SSL_shutdown(mSsl);
      }
      SSL_free(mSsl);
      ERR_clear_error();
   }
}

TlsConnection::TlsState TlsConnection::fail(TransportFailure::FailureReason reason, int code,
                                            const char* what, const Data& detail)
{
   // The text must be built before the queue is cleared, or the library's reason would be lost.
   // Callers work out their code argument from the same queue before the call.
   WarningLog(<< "TLS " << what << " with " << mWho << " failed: "
              << (detail.empty() ? lastSslErrorText() : detail));
   ERR_clear_error();
   mState = Broken;
   setFailureReason(reason, code);
   return mState;
}

bool TlsConnection::peerNameAccepted() const
{
   return TlsPeerName::matches(mPeerNames, mCheckedDomain) ||
          TlsPeerName::matches(mPeerNames, mTlsTransport.tlsDomain());
}

TlsConnection::TlsState TlsConnection::checkState()
{
   // Final states return at once, which also protects the null mSsl of a connection whose setup
   // failed.
   if (mState == Up || mState == Broken)
   {
      return mState;
   }
   mState = Handshaking;
   ERR_clear_error();
   errno = 0;
   int rc = SSL_do_handshake(mSsl);
   // Saved at once, since the calls that follow may change errno.
   int sysErr = errno;
   if (rc != 1)
   {
      int err = SSL_get_error(mSsl, rc);
      if (err == SSL_ERROR_WANT_READ)
      {
         mHandshakeWantsWrite = false;
         return mState;
      }
      if (err == SSL_ERROR_WANT_WRITE)
      {
         mHandshakeWantsWrite = true;
         return mState;
      }
      long verifyResult = SSL_get_verify_result(mSsl);
      // A rejected certificate also ends the handshake with a general library error. Testing the
      // verify result first records the more precise CertificateNotTrusted, with the X509 code as
      // detail.
      if (verifyResult != X509_V_OK && tlsVerifyPeer)
      {
         return fail(TransportFailure::CertificateNotTrusted, static_cast<int>(verifyResult), "handshake",
                     Data(X509_verify_cert_error_string(verifyResult)));
      }
      // With no library error queued the cause lies in the socket: errno 0 means the peer closed
      // the stream, and any other value is the system error.
      if (err == SSL_ERROR_SYSCALL && ERR_peek_last_error() == 0)
      {
         return fail(TransportFailure::TlsHandshakeFailed, sysErr, "handshake",
                     sysErr == 0 ? Data("connection closed by the peer") : errorText(sysErr));
      }
      return fail(TransportFailure::TlsHandshakeFailed,
                  static_cast<int>(ERR_GET_REASON(ERR_peek_last_error())), "handshake");
   }

   mHandshakeWantsWrite = false;
   InfoLog(<< "TLS connected");
   // The certificate is borrowed, so it is not freed here. It may be null, which gives an empty
   // name list; a client that verifies its peer then fails the check below.
   mPeerNames = TlsPeerName::getCertNames(SSL_get0_peer_certificate(mSsl));

   if (!isServer() && tlsVerifyPeer && !peerNameAccepted())
   {
      mState = Broken;
      setFailureReason(TransportFailure::CertNameMismatch, 0);
      ErrLog(<< "Certificate name mismatch: trying to connect to <" << mCheckedDomain
             << "> remote cert domain(s) are <" << TlsPeerName::join(mPeerNames) << ">");
      return mState;
   }
   mState = Up;
   InfoLog(<< "TLS handshake done for peer " << TlsPeerName::join(mPeerNames));
   return mState;
}

void TlsConnection::onConnected()
{
   // The result can be ignored: a failure stays in mState, and the next read or write returns -1.
   checkState();
}

int TlsConnection::read(char* buf, int count)
{
   // Incoming bytes may belong to the handshake, so a step is run first. If that step brings the
   // session up, the same call goes on to read SIP.
   if (mState != Up)
   {
      if (checkState() == Broken)
      {
         return -1;
      }
      if (mState != Up)
      {
         return 0;
      }
   }
   ERR_clear_error();
   errno = 0;
   int n = SSL_read(mSsl, buf, count);
   int sysErr = errno;
   // Each attempt starts the flag afresh; only SSL_ERROR_WANT_WRITE below sets it again.
   mReadWantsWrite = false;
   if (n > 0)
   {
      return n;
   }
   int err = SSL_get_error(mSsl, n);
   switch (err)
   {
      case SSL_ERROR_WANT_READ:
         return 0;
      case SSL_ERROR_WANT_WRITE:
         // A session message it could not write yet: the read goes on once
         // the socket is writable.
         mReadWantsWrite = true;
         return 0;
      // The peer sent close_notify, an orderly end, so no failure reason is recorded.
      case SSL_ERROR_ZERO_RETURN:
         DebugLog(<< "TLS connection " << mWho << " closed by the peer");
         return -1;
      case SSL_ERROR_SYSCALL:
      {
         int e = sysErr;
         ERR_clear_error();
         if (e == 0)
         {
            DebugLog(<< "TLS connection " << mWho << " closed by the peer");
            return -1;
         }
         Transport::error(e);
         setFailureReason(TransportFailure::ConnectionReset, e);
         return -1;
      }
      default:
         fail(TransportFailure::Failure, static_cast<int>(ERR_GET_REASON(ERR_peek_last_error())), "read");
         return -1;
   }
}

int TlsConnection::write(const char* buf, int count)
{
   if (mState != Up)
   {
      if (checkState() == Broken)
      {
         return -1;
      }
      if (mState != Up)
      {
         return 0;
      }
   }
   // SSL_write must not see an empty buffer, because a result of 0 is handled as an error below.
   if (count <= 0)
   {
      return 0;
   }
   ERR_clear_error();
   errno = 0;
   // When this ends in a 0 return, the caller must offer the same bytes again, as OpenSSL may
   // already have encrypted them into a pending record.
   int n = SSL_write(mSsl, buf, count);
   int sysErr = errno;
   mWriteWantsRead = false;
   if (n > 0)
   {
      return n;
   }
   int err = SSL_get_error(mSsl, n);
   switch (err)
   {
      case SSL_ERROR_WANT_READ:
         // Writable sockets would only spin the poll: the write is tried
         // again after the next read.
         mWriteWantsRead = true;
         return 0;
      case SSL_ERROR_WANT_WRITE:
         return 0;
      case SSL_ERROR_SYSCALL:
      {
         int e = sysErr;
         ERR_clear_error();
         Transport::error(e);
         setFailureReason(TransportFailure::ConnectionReset, e);
         return -1;
      }
      default:
         fail(TransportFailure::ConnectionReset, static_cast<int>(ERR_GET_REASON(ERR_peek_last_error())),
              "write");
         return -1;
   }
}

bool TlsConnection::hasDataToRead()
{
   // OpenSSL may hold decrypted bytes from a record it has already taken off the socket. Poll
   // cannot see them, so without this test they could wait until the peer sends more.
   return mState == Up && SSL_pending(mSsl) > 0;
}

bool TlsConnection::wantsWrite() const
{
   // A TCP connect in progress signals its completion through writability, so this test comes
   // before any TLS state.
   if (isConnecting())
   {
      return true;
   }
   if (mState == Broken)
   {
      return false;
   }
   if (mState != Up)
   {
      return mHandshakeWantsWrite;
   }
   // With sends queued and mWriteWantsRead set, the result is false unless a read needs to write:
   // the socket would be writable at once and the write would still be stuck.
   return mReadWantsWrite || (hasPendingSends() && !mWriteWantsRead);
}

bool TlsConnection::wantsWriteReadiness() const
{
   if (mState == Broken)
   {
      return false;
   }
   return mState == Up ? mReadWantsWrite : mHandshakeWantsWrite;
}

bool TlsConnection::onWritable()
{
   if (mState == Broken)
   {
      return false;
   }
   if (mState != Up)
   {
      // A handshake waiting for input has nothing to do on a writable socket, so it counts as
      // success without a step.
      return !mHandshakeWantsWrite || checkState() != Broken;
   }
   if (mReadWantsWrite)
   {
      return performReads();
   }
   return true;
}

} // namespace resip
