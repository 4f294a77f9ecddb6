/*
 * Carries a transaction id, a failure reason and an error code, all set at construction, and turns
 * them into one line of log text that encode() and encodeBrief() share.
 */
#include "sipstack/stack/TransportFailure.h"

namespace resip
{

TransportFailure::TransportFailure(const Data& transactionId, FailureReason reason, int errorCode)
   : mTransactionId(transactionId), mReason(reason), mErrorCode(errorCode)
{
}

Message*
TransportFailure::clone() const
{
   return new TransportFailure(*this);
}

EncodeStream&
TransportFailure::encode(EncodeStream& str) const
{
   return str << "TransportFailure: tid=" << mTransactionId << " reason=" << reasonName(mReason)
              << " code=" << mErrorCode;
}

EncodeStream&
TransportFailure::encodeBrief(EncodeStream& str) const
{
   return encode(str);
}

const char*
TransportFailure::reasonName(FailureReason reason)
{
   // The switch has no default, so a compiler that checks enum switches can warn when a new reason
   // lacks a name. A value outside the enum, such as a cast 99, falls through to "Unknown".
   switch (reason)
   {
      case None: return "None";
      case Failure: return "Failure";
      case TransportBindFailed: return "TransportBindFailed";
      case TransportNoSocket: return "TransportNoSocket";
      case ConnectionFailed: return "ConnectionFailed";
      case ConnectionReset: return "ConnectionReset";
      case Timeout: return "Timeout";
      case TlsHandshakeFailed: return "TlsHandshakeFailed";
      case CertificateNotTrusted: return "CertificateNotTrusted";
      case DnsFailure: return "DnsFailure";
      case CertNameMismatch: return "CertNameMismatch";
   }
   return "Unknown";
}

} // namespace resip
