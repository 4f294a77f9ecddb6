#pragma once
// SIP over UDP: one datagram socket, sending and receiving on the stack
// thread's poll group. The receive path keeps a small error state: one run
// of failures with one error code raises a ConnectionCorrupted once, which
// is how the user agent learns that the network went away under it.
//
// Threads: the stack thread only (see Transport). The receive seam is set
// before traffic, on that thread.

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "sipstack/stack/Transport.h"

namespace resip
{

class UdpTransport : public Transport
{
public:
   static constexpr std::size_t kMaxDatagram = 65535;

   // One receive: bytes received (>= 0), or -1 with the errno value in err.
   struct RecvResult
   {
      long bytes;
      int err;
   };
   using RecvFunc =
      std::function<RecvResult(Socket fd, char* buf, std::size_t len, sockaddr* from, socklen_t* fromLen)>;
   // Wall clock in milliseconds.
   using ClockFunc = std::function<std::uint64_t()>;

   // Binds at once; throws Transport::Exception when the socket cannot be
   // made or bound.
   UdpTransport(AbstractFifo<TransactionMessage>& rxFifo, int portNum, IpVersion version,
                const Data& interfaceObj, AfterSocketCreationFuncPtr socketFunc = nullptr,
                unsigned int transportFlags = 0);
   ~UdpTransport() override;

   void send(std::unique_ptr<SendData> data) override;
   void setPollGrp(FdPollGrp* grp) override;
   TransportType transport() const override { return UDP; }
   bool isReliable() const override { return false; }
   bool hasDataToSend() const override { return !mTxQueue.empty(); }
   void setRcvBufLen(int bytes) override;
   void processPollEvent(FdPollEventMask mask) override;

   // Replaces recvfrom() and the clock of the receive path.
   void setReceiveSeam(RecvFunc recv, ClockFunc clock);

   Socket getSocket() const noexcept { return mFd; }

   // The receive-error state, for inspection.
   int lastRecvError() const noexcept { return mLastErr; }
   int recvErrorRepeats() const noexcept { return mRepeatCount; }
   bool corruptionRaised() const noexcept { return mRaised; }

private:
   // One receive attempt; false when nothing more is to be read now.
   bool receiveOne();
   void recvError(int err);
   void handleDatagram(std::size_t length, const Tuple& source);
   // True when the datagram went out or failed for good; false on EAGAIN.
   bool sendOne(SendData& data);
   void processTx();
   void updateWriteInterest();

   Socket mFd = INVALID_SOCKET;
   FdPollGrp* mPollGrp = nullptr;
   FdPollItemHandle mPollHandle = nullptr;
   bool mWantWrite = false;
   std::deque<std::unique_ptr<SendData>> mTxQueue;
   std::vector<char> mRxBuffer;

   RecvFunc mRecv;
   ClockFunc mClock;

   int mLastErr = 0;
   int mRepeatCount = 0;
   std::uint64_t mLastReportMs = 0;
   bool mRaised = false;
};

} // namespace resip
