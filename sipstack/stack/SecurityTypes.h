#pragma once
// Values shared by the TLS code: which protocol versions a context offers
// and whether a TLS server asks its clients for certificates.
//
// Threads: plain values, usable from any thread.

namespace resip
{

namespace SecurityTypes
{

// The numbers are what accounts and profiles store.
enum SSLType
{
   NoSSL = 0,
   // TLS 1.2 and nothing else.
   TLSv1_2 = 1,
   // Any TLS version from 1.2 up.
   SSLv23 = 2
};

// How a TLS server treats client certificates.
enum TlsClientVerificationMode
{
   // The server does not ask for a client certificate.
   None = 0,
   // It asks; a client without one is still accepted, a bad one is not.
   Optional = 1,
   // A client without a good certificate fails the handshake.
   Mandatory = 2
};

} // namespace SecurityTypes

} // namespace resip
