#pragma once
// Notice that a message of one transaction could not be sent: the transport
// posts it into the state-machine fifo with the reason and the system's
// error code, so the transaction can fail over or give up.
//
// Threads: built on the stack thread by a transport; then owned by whoever
// takes it from the fifo.

#include "sipstack/rutil/Data.h"
#include "sipstack/stack/TransactionMessage.h"

namespace resip
{

class TransportFailure : public TransactionMessage
{
public:
   enum FailureReason
   {
      None = 0,
      Failure = 1,
      TransportBindFailed = 2,
      TransportNoSocket = 3,
      ConnectionFailed = 4,
      ConnectionReset = 5,
      Timeout = 6,
      TlsHandshakeFailed = 7,
      CertificateNotTrusted = 8,
      DnsFailure = 9,
      CertNameMismatch = 10
   };

   TransportFailure(const Data& transactionId, FailureReason reason, int errorCode = 0);

   FailureReason getFailureReason() const noexcept { return mReason; }
   // The system's errno (or TLS library code) behind the failure; 0 when none.
   int getErrorCode() const noexcept { return mErrorCode; }

   const Data& getTransactionId() const override { return mTransactionId; }
   bool isClientTransaction() const override { return true; }
   Message* clone() const override;
   // "TransportFailure: tid=T reason=R code=C"
   EncodeStream& encode(EncodeStream& str) const override;
   EncodeStream& encodeBrief(EncodeStream& str) const override;

   // "None", "Failure", "TransportBindFailed", ... for logs.
   static const char* reasonName(FailureReason reason);

private:
   Data mTransactionId;
   FailureReason mReason;
   int mErrorCode;
};

} // namespace resip
