#pragma once
// The SIP stack as its users see it: transports are added and removed,
// messages sent, application messages posted with a delay, transaction
// users registered; the stack thread (EventStackThread, or a caller's own
// loop) drives it through getTimeTillNextProcessMS() and processTimers().
//
// Threads: the constructor, the destructor and the settings run on the
// owner's thread while the stack thread is not running. addTransport,
// removeTransport, send, post, closeTcpConnTransport,
// cancelClientInviteTransaction, sendKeepAlive, registerTransactionUser,
// unregisterTransactionUser, removeTransactionUserNow, reloadDnsServers, determineSourceInterface and
// isMyDomain may be called
// from any thread while the stack thread runs: they take the stack's
// transport lock or only queue to the stack thread and wake it.
// getTimeTillNextProcessMS, processTimers and process belong to the stack
// thread.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "sipstack/rutil/AsyncProcessHandler.h"
#include "sipstack/rutil/Data.h"
#include "sipstack/rutil/FdPollGrp.h"
#include "sipstack/rutil/Tuple.h"
#include "sipstack/stack/NameserverList.h"
#include "sipstack/stack/SecurityTypes.h"
#include "sipstack/stack/TransactionTimers.h"
#include "sipstack/stack/Transport.h"

namespace resip
{

class ApplicationMessage;
class CloseTcpConnTransportCmd;
class Compression;
class DnsInterface;
class DetermineSrcInterfaceCmd;
class DnsStub;
class RemoveTransportCmd;
class Security;
class SipMessage;
class TransactionController;
class TransactionUser;
class TransportSelector;
class TuSelector;
class Message;

// Hook for a logger of every SIP message a transport sends or receives;
// the stack only keeps it.
class TransportSipMessageLoggingHandler
{
public:
   virtual ~TransportSipMessageLoggingHandler() = default;
};

class SipStack
{
public:
   // security: owned by the stack (may be null: no TLS). nameservers empty:
   // the host's. handler: told whenever work is queued for the stack
   // thread. pollGrp: the stack thread's poll group; null makes one of the
   // stack's own. timers: the transactions' T1, T2, T4 and the timers made
   // from them (tests shorten them to see time-outs quickly).
   explicit SipStack(Security* security = nullptr, const NameserverList& nameservers = {},
                     AsyncProcessHandler* handler = nullptr, bool stateless = false,
                     AfterSocketCreationFuncPtr socketFunc = nullptr,
                     Compression* compression = nullptr, FdPollGrp* pollGrp = nullptr,
                     const TransactionTimerSettings& timers = TransactionTimerSettings());
   ~SipStack();
   SipStack(const SipStack&) = delete;
   SipStack& operator=(const SipStack&) = delete;

   // Builds and binds the transport on the calling thread (port 0: one the
   // system picks; the transport's port() tells which) and hands it to the
   // stack thread. transportKey 0 gets a key of the stack's choosing.
   // Throws Transport::Exception when the transport cannot be made or the
   // key is in use.
   Transport* addTransport(TransportType protocol, int port = 0, IpVersion version = V4,
                           bool stunEnabled = false, const Data& ipInterface = Data::Empty,
                           const Data& sipDomainname = Data::Empty,
                           const Data& privateKeyPassPhrase = Data::Empty,
                           SecurityTypes::SSLType sslType = SecurityTypes::SSLv23,
                           unsigned int transportFlags = 0,
                           const Data& certificateFilename = Data::Empty,
                           const Data& privateKeyFilename = Data::Empty,
                           SecurityTypes::TlsClientVerificationMode cvm = SecurityTypes::None,
                           bool useEmailAsSIP = false, unsigned int transportKey = 0,
                           void* wsConnectionValidator = nullptr,
                           void* wsCookieContextFactory = nullptr,
                           const Data& netNs = Data::Empty);

   // Takes the transport with this key out; command (owned, may be null) is
   // posted to its DUM once the stack thread has done so.
   void removeTransport(unsigned int transportKey, RemoveTransportCmd* command = nullptr);
   // Closes every stream connection of the command's transport on the stack
   // thread, then posts the command (owned).
   void closeTcpConnTransport(CloseTcpConnTransportCmd* command);
   void cancelClientInviteTransaction(const Data& transactionId);
   // A keep-alive on flow (as received: transport key and, for streams,
   // flow key), sent on the stack thread: "\r\n\r\n" on the flow's stream
   // connection (never a new one), "\r\n" to a datagram peer. expectPong:
   // a stream connection whose peer does not answer "\r\n" within 10 s is
   // closed and reported through ConnectionTerminated.
   void sendKeepAlive(const Tuple& flow, bool expectPong = true);

   // A copy of msg goes out; responses and local failures go to tu (or the
   // TU that takes them). fixedTransportPort: leave on the transport bound to
   // that port.
   void send(const SipMessage& msg, TransactionUser* tu = nullptr, int fixedTransportPort = 0);
   void send(std::unique_ptr<SipMessage> msg, TransactionUser* tu = nullptr,
             int fixedTransportPort = 0);
   // A clone of msg reaches tu's fifo after delayMs; the caller keeps msg. A
   // message that cannot be cloned is refused with an error line.
   void post(const ApplicationMessage& msg, unsigned int delayMs, TransactionUser* tu);

   void registerTransactionUser(TransactionUser& tu);
   // tu is taken out on the stack thread and told so in its fifo.
   void unregisterTransactionUser(TransactionUser& tu);
   // tu is taken out at once and never reached by the stack again, even
   // with the stack thread running: what was still on its way to it is
   // dropped. For a TU's destructor.
   void removeTransactionUserNow(TransactionUser& tu);

   void reloadDnsServers(AsyncProcessHandler* handler, NameserverList&& servers);
   // Takes the command; it comes back through its DUM's fifo with the local
   // address that routes to its profile's server, or never.
   void determineSourceInterface(DetermineSrcInterfaceCmd* command);

   // An alias added with a transport: (host, port); port 0 is 5060.
   bool isMyDomain(const Data& domain, int port) const;
   void addAlias(const Data& domain, int port);
   // The port use count (0: no transport uses it).
   int portUseCount(int port) const;

   // Stored only.
   void setTransportSipMessageLoggingHandler(
      std::shared_ptr<TransportSipMessageLoggingHandler> handler);
   std::shared_ptr<TransportSipMessageLoggingHandler> getTransportSipMessageLoggingHandler() const;
   void setEnumSuffixes(const std::vector<Data>& suffixes);
   const std::vector<Data>& getEnumSuffixes() const noexcept { return mEnumSuffixes; }
   bool& statisticsManagerEnabled() noexcept { return mStatisticsManagerEnabled; }

   // ---- stack thread ----
   // Marks processing as started.
   unsigned int getTimeTillNextProcessMS();
   // One pass: new transports, transports' work, the state machines and
   // timers, DNS.
   void processTimers();
   // For a loop of the caller's: waits on the poll group up to maxWaitMs
   // (less when a timer is due), then processTimers().
   void process(int maxWaitMs);
   void shutdown();
   bool isProcessingStarted() const noexcept { return mProcessingStarted.load(); }

   FdPollGrp& getPollGrp() noexcept { return *mPollGrp; }
   Security* getSecurity() const noexcept { return mSecurity.get(); }
   TransportSelector& getTransportSelector() noexcept { return *mSelector; }
   TransactionController& getTransactionController() noexcept { return *mController; }
   // The timers the stack was built with (fixed for its life, so any
   // thread may read them).
   const TransactionTimerSettings& getTransactionTimerSettings() const noexcept;
   TuSelector& getTuSelector() noexcept { return *mTuSelector; }
   DnsStub* getDnsStub() noexcept { return mDnsStub.get(); }

private:
   struct TransportRecord
   {
      TransportType type;
      IpVersion version;
      Data interface;
      int port;
      bool secure;
      Data tlsDomain;
      // The addresses whose aliases adding it made.
      std::vector<Data> aliasAddresses;
   };
   using AliasKey = std::pair<Data, int>;

   std::unique_ptr<Transport> makeTransport(TransportType protocol, int port, IpVersion version,
                                            const Data& ipInterface, const Data& sipDomainname,
                                            const Data& privateKeyPassPhrase,
                                            SecurityTypes::SSLType sslType,
                                            unsigned int transportFlags,
                                            const Data& certificateFilename,
                                            const Data& privateKeyFilename,
                                            SecurityTypes::TlsClientVerificationMode cvm);
   // Called with mTransportMutex held.
   void addAliasesLocked(TransportRecord& record);
   void removeAliasesLocked(const TransportRecord& record);
   void adoptPendingTransports();

   std::unique_ptr<Security> mSecurity;
   std::unique_ptr<FdPollGrp> mOwnPollGrp;
   FdPollGrp* mPollGrp;
   AsyncProcessHandler* mHandler;
   AfterSocketCreationFuncPtr mSocketFunc;
   std::unique_ptr<DnsStub> mDnsStub;
   std::unique_ptr<DnsInterface> mDns;
   std::unique_ptr<TuSelector> mTuSelector;
   std::unique_ptr<TransportSelector> mSelector;
   std::unique_ptr<TransactionController> mController;

   mutable std::mutex mTransportMutex;
   // Transports added before processing started, and after.
   std::map<unsigned int, TransportRecord> mTransportsBeforeStart;
   std::map<unsigned int, TransportRecord> mTransportsAfterStart;
   std::multiset<AliasKey> mAliases;
   std::map<int, int> mPortUseCounts;
   // Built on other threads, waiting for the stack thread.
   std::vector<std::unique_ptr<Transport>> mPendingTransports;
   unsigned int mNextOwnKey = 0x80000000u;

   std::atomic<bool> mProcessingStarted{false};
   std::atomic<bool> mShuttingDown{false};

   std::shared_ptr<TransportSipMessageLoggingHandler> mLoggingHandler;
   std::vector<Data> mEnumSuffixes;
   bool mStatisticsManagerEnabled = false;
};

} // namespace resip
