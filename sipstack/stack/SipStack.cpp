/*
 * Wires the parts of a SIP stack together and keeps the books on its transports. The constructor
 * builds the DNS resolver, TU selector, transport selector and transaction controller; most later
 * calls check a precondition or the shutdown flag and pass the work to one of these. Transport
 * records, aliases, port counts and the list of transports waiting for the stack thread share
 * mTransportMutex. The first getTimeTillNextProcessMS() sets mProcessingStarted, and from then on
 * added transports wait for the stack thread instead of going straight into the selector. Each
 * later pass adopts them, then runs the selector, the controller and DNS.
 */
#include "sipstack/stack/SipStack.h"

#include <algorithm>

#include "sipstack/rutil/DnsUtil.h"
#include "sipstack/stack/ApplicationMessage.h"
#include "sipstack/stack/DnsInterface.h"
#include "sipstack/stack/DnsStub.h"
#include "sipstack/stack/Security.h"
#include "sipstack/stack/SipMessage.h"
#include "sipstack/stack/TcpTransport.h"
#include "sipstack/stack/TlsTransport.h"
#include "sipstack/stack/TransactionController.h"
#include "sipstack/stack/TransactionUser.h"
#include "sipstack/stack/TransportSelector.h"
#include "sipstack/stack/TuSelector.h"
#include "sipstack/stack/UdpTransport.h"
#include "stackext/CloseTcpConnTransportCmd.h"
#include "stackext/Log.h"
#include "stackext/RemoveTransportCmd.h"

namespace resip
{

namespace
{

// Used when ports are compared or logged; the alias set itself keeps the port as it was given, so
// 0 and 5060 stay different keys there.
int aliasPort(int port)
{
   return port == 0 ? 5060 : port;
}

// Aliases are stored and looked up through this, which makes host comparison case-insensitive. It
// works on a copy because the argument is const.
Data aliasHost(const Data& host)
{
   Data h = host;
   return h.lowercase();
}

} // namespace

// Takes ownership of security, but not of handler or a pollGrp passed in. The initializers rely on
// mOwnPollGrp being declared before mPollGrp, so that the group already exists when its pointer is
// read.
SipStack::SipStack(Security* security, const NameserverList& nameservers,
                   AsyncProcessHandler* handler, bool /*stateless*/,
                   AfterSocketCreationFuncPtr socketFunc, Compression* /*compression*/,
                   FdPollGrp* pollGrp, const TransactionTimerSettings& timers)
   : mSecurity(security),
     mOwnPollGrp(pollGrp ? nullptr : FdPollGrp::create()),
     mPollGrp(pollGrp ? pollGrp : mOwnPollGrp.get()),
     mHandler(handler),
     mSocketFunc(socketFunc)
{
   // A resolver that cannot be built does not stop the stack: both DNS pointers end up null, the
   // selector receives a null DnsInterface, and later uses of mDnsStub test it first. Only a
   // BaseException is absorbed; other exceptions leave the constructor.
   try
   {
      mDnsStub = std::make_unique<DnsStub>(nameservers, *mPollGrp, handler);
      mDns = std::make_unique<DnsInterface>(*mDnsStub);
   }
   catch (const BaseException& e)
   {
      ErrLog(<< "SipStack: no DNS resolver: " << e);
      mDns.reset();
      mDnsStub.reset();
   }
   // Order matters here: the controller is given references to both selectors, so they must exist
   // before it.
   mTuSelector = std::make_unique<TuSelector>();
   mSelector = std::make_unique<TransportSelector>(mDns.get(), mPollGrp);
   mController = std::make_unique<TransactionController>(*mSelector, *mTuSelector, handler,
                                                        SystemTimerClock::instance(), timers);
}

SipStack::~SipStack()
{
   // Transports hand what they still batch to the controller's fifo as
   // they go, so they go first; the controller then deletes whatever is
   // queued (commands included). Both go before the DNS and poll group.
   mPendingTransports.clear();
   mSelector.reset();
   mController.reset();
   // The interface was built on a reference to the stub, so it is destroyed before the stub.
   mDns.reset();
   mDnsStub.reset();
}

// Every transport gets the controller's fifo as its way to deliver, so mController must already
// exist. Failures are reported by exception, never by a null result.
std::unique_ptr<Transport> SipStack::makeTransport(
   TransportType protocol, int port, IpVersion version, const Data& ipInterface,
   const Data& sipDomainname, const Data& privateKeyPassPhrase, SecurityTypes::SSLType sslType,
   unsigned int transportFlags, const Data& certificateFilename, const Data& privateKeyFilename,
   SecurityTypes::TlsClientVerificationMode cvm)
{
   auto& fifo = mController->getStateMacFifo();
   switch (protocol)
   {
      case UDP:
         return std::make_unique<UdpTransport>(fifo, port, version, ipInterface, mSocketFunc,
                                               transportFlags);
      case TCP:
         return std::make_unique<TcpTransport>(fifo, port, version, ipInterface, mSocketFunc,
                                               transportFlags);
      case TLS:
         // TlsTransport takes the security object by reference, so a null pointer has to be
         // refused before it is dereferenced.
         if (!mSecurity)
         {
            throw Transport::Exception("TLS transport without a security object", __FILE__,
                                       __LINE__);
         }
         return std::make_unique<TlsTransport>(fifo, port, version, ipInterface, *mSecurity,
                                               sipDomainname, sslType, mSocketFunc,
                                               transportFlags, cvm, certificateFilename,
                                               privateKeyFilename, privateKeyPassPhrase);
      default:
         throw Transport::Exception("Unsupported transport type " + toData(protocol), __FILE__,
                                    __LINE__);
   }
}

// Checks the key, binds without the lock, then takes the lock again to record the transport and
// choose who adds it to the selector. The returned pointer is not owning: the pending list or the
// selector holds the transport, so it is valid only until the transport is removed.
Transport* SipStack::addTransport(TransportType protocol, int port, IpVersion version,
                                  bool /*stunEnabled*/, const Data& ipInterface,
                                  const Data& sipDomainname, const Data& privateKeyPassPhrase,
                                  SecurityTypes::SSLType sslType, unsigned int transportFlags,
                                  const Data& certificateFilename,
                                  const Data& privateKeyFilename,
                                  SecurityTypes::TlsClientVerificationMode cvm,
                                  bool /*useEmailAsSIP*/, unsigned int transportKey,
                                  void* /*wsConnectionValidator*/,
                                  void* /*wsCookieContextFactory*/, const Data& /*netNs*/)
{
   {
      std::lock_guard<std::mutex> lk(mTransportMutex);
      // This early check makes a key already in use fail before any socket is opened. It cannot be
      // the only one, because the lock is released while the transport binds.
      if (transportKey != 0 &&
          (mTransportsBeforeStart.count(transportKey) || mTransportsAfterStart.count(transportKey)))
      {
         throw Transport::Exception("Transport key " + Data(transportKey) + " is in use",
                                    __FILE__, __LINE__);
      }
   }
   // Binding happens here, on the caller's thread, so the port is known at
   // once.
   std::unique_ptr<Transport> transport =
      makeTransport(protocol, port, version, ipInterface, sipDomainname, privateKeyPassPhrase,
                    sslType, transportFlags, certificateFilename, privateKeyFilename, cvm);
   Transport* result = transport.get();

   bool started = false;
   {
      // Under the lock the stack thread cannot make its first pass, so a
      // transport added before that goes straight into the selector.
      std::lock_guard<std::mutex> lk(mTransportMutex);
      started = mProcessingStarted.load();
      if (transportKey == 0)
      {
         // Own keys start at 0x80000000 and count upwards, skipping keys callers have taken. If
         // 0x80000000 is in use, the transport gets 0x80000001 and the next search starts at
         // 0x80000002.
         while (mTransportsBeforeStart.count(mNextOwnKey) || mTransportsAfterStart.count(mNextOwnKey))
         {
            ++mNextOwnKey;
         }
         transportKey = mNextOwnKey++;
      }
      else if (mTransportsBeforeStart.count(transportKey) ||
               mTransportsAfterStart.count(transportKey))
      {
         throw Transport::Exception("Transport key " + Data(transportKey) + " is in use",
                                    __FILE__, __LINE__);
      }
      transport->setKey(transportKey);
      // The port comes from the bound transport, not from the argument: with port 0 the aliases
      // and the use count must carry the port the system picked.
      TransportRecord record{protocol,           version,       ipInterface, result->port(),
                             isSecure(protocol), sipDomainname, {}};
      // Must run before the record is copied into the map, since it fills aliasAddresses, which
      // removal later relies on.
      addAliasesLocked(record);
      (started ? mTransportsAfterStart : mTransportsBeforeStart)[transportKey] = record;
      ++mPortUseCounts[record.port];
      if (started)
      {
         mPendingTransports.push_back(std::move(transport));
      }
      else
      {
         mSelector->addTransport(std::move(transport));
      }
   }
   // The handler is called after the lock is released, so a handler that calls back into the stack
   // does not block on mTransportMutex. Before processing has started there is nothing to wake.
   if (started && mHandler)
   {
      mHandler->handleProcessNotification();
   }
   InfoLog(<< "Added transport " << result->getTuple());
   return result;
}

void SipStack::addAliasesLocked(TransportRecord& record)
{
   // A transport bound to one interface answers for that address only; without one it answers for
   // each local address of its IP version, and for IPv4 also loopback.
   if (!record.interface.empty())
   {
      record.aliasAddresses.push_back(record.interface);
   }
   else
   {
      for (const auto& entry : DnsUtil::getInterfaces(Data::Empty, record.version == V4,
                                                      record.version == V6))
      {
         record.aliasAddresses.push_back(entry.second);
      }
      if (record.version == V4)
      {
         record.aliasAddresses.push_back("127.0.0.1");
      }
   }
   for (const Data& address : record.aliasAddresses)
   {
      mAliases.emplace(aliasHost(address), record.port);
   }
}

// The aliases go exactly as they came: an all-interfaces transport is
// usually removed because the interfaces changed, so asking the system again
// would leave the old addresses behind and take other transports' aliases.
void SipStack::removeAliasesLocked(const TransportRecord& record)
{
   for (const Data& address : record.aliasAddresses)
   {
      DebugLog(<< "Removing domain alias: " << address << ":" << aliasPort(record.port));
      // Erasing through the iterator takes out one entry; erasing by key would also drop equal
      // aliases that other transports still need.
      auto it = mAliases.find(AliasKey(aliasHost(address), record.port));
      if (it != mAliases.end())
      {
         mAliases.erase(it);
      }
   }
}

// Undoes the bookkeeping of addTransport under the lock, then removes the transport itself:
// directly before processing has started, through the controller afterwards.
void SipStack::removeTransport(unsigned int transportKey, RemoveTransportCmd* command)
{
   // Holds the command so that it is freed on paths that do not hand it on, such as an unknown
   // key.
   std::unique_ptr<RemoveTransportCmd> owned(command);
   {
      std::lock_guard<std::mutex> lk(mTransportMutex);
      TransportRecord record;
      auto before = mTransportsBeforeStart.find(transportKey);
      auto after = mTransportsAfterStart.find(transportKey);
      if (before != mTransportsBeforeStart.end())
      {
         record = before->second;
         mTransportsBeforeStart.erase(before);
      }
      else if (after != mTransportsAfterStart.end())
      {
         record = after->second;
         mTransportsAfterStart.erase(after);
      }
      else
      {
         WarningLog(<< "removeTransport: could not find transport specified by transportKey="
                    << transportKey);
         return;
      }
      if (mTransportsBeforeStart.empty() && mTransportsAfterStart.empty())
      {
         // With the last transport gone the whole set is emptied, which includes aliases that came
         // from addAlias().
         mAliases.clear();
      }
      else
      {
         removeAliasesLocked(record);
      }
      auto count = mPortUseCounts.find(record.port);
      // Transports of different types can share a port number. With UDP and TCP on 5060 the count
      // goes from 2 to 1 and the entry stays; at 0 it is erased.
      if (count != mPortUseCounts.end() && --count->second <= 0)
      {
         mPortUseCounts.erase(count);
      }
      // A transport still waiting for the stack thread goes with its record.
      for (auto it = mPendingTransports.begin(); it != mPendingTransports.end(); ++it)
      {
         if ((*it)->getKey() == transportKey)
         {
            mPendingTransports.erase(it);
            break;
         }
      }
      // The flag is set under this same mutex, so it cannot change while the selector is used
      // here.
      if (!mProcessingStarted.load())
      {
         // No stack thread pass yet: nothing else touches the selector.
         mSelector->removeTransport(transportKey);
         return;
      }
   }
   // Called without the lock; release() passes ownership of the command to the controller.
   mController->removeTransport(transportKey, owned.release());
}

void SipStack::closeTcpConnTransport(CloseTcpConnTransportCmd* command)
{
   mController->closeTcpConnTransport(command);
}

void SipStack::cancelClientInviteTransaction(const Data& transactionId)
{
   mController->cancelClientInviteTransaction(transactionId);
}

void SipStack::sendKeepAlive(const Tuple& flow, bool expectPong)
{
   if (mShuttingDown.load())
   {
      return;
   }
   mController->sendKeepAlive(flow, expectPong);
}

void SipStack::send(const SipMessage& msg, TransactionUser* tu, int fixedTransportPort)
{
   // The clone leaves the caller's message untouched, and the shutdown check stays in the other
   // overload.
   send(std::unique_ptr<SipMessage>(msg.clone()), tu, fixedTransportPort);
}

void SipStack::send(std::unique_ptr<SipMessage> msg, TransactionUser* tu, int fixedTransportPort)
{
   // After shutdown() the message is logged and freed here; tu gets no response or failure for it
   // from this call.
   if (mShuttingDown.load())
   {
      InfoLog(<< "SipStack shutting down; not sent: " << msg->brief());
      return;
   }
   mController->send(std::move(msg), tu, fixedTransportPort);
}

// Unlike send(), this does not look at mShuttingDown, so application messages are still passed on
// after shutdown().
void SipStack::post(const ApplicationMessage& msg, unsigned int delayMs, TransactionUser* tu)
{
   std::unique_ptr<Message> copy(msg.clone());
   if (!copy)
   {
      ErrLog(<< "SipStack::post: " << msg.brief() << " has no clone; not posted");
      return;
   }
   if (!tu)
   {
      ErrLog(<< "SipStack::post: " << msg.brief() << " without a receiver; not posted");
      return;
   }
   mController->postDelayed(std::move(copy), delayMs, tu);
}

void SipStack::registerTransactionUser(TransactionUser& tu)
{
   mTuSelector->registerTransactionUser(tu);
}

void SipStack::unregisterTransactionUser(TransactionUser& tu)
{
   // Goes through the controller, whereas registration and removeTransactionUserNow() act on the
   // TU selector directly.
   mController->unregisterTransactionUser(tu);
}

const TransactionTimerSettings& SipStack::getTransactionTimerSettings() const noexcept
{
   return mController->transactions().timers();
}

void SipStack::removeTransactionUserNow(TransactionUser& tu)
{
   mTuSelector->removeTransactionUserNow(tu);
}

void SipStack::reloadDnsServers(AsyncProcessHandler* handler, NameserverList&& servers)
{
   // The stub is made only in the constructor. If that failed, a reload cannot create one and the
   // servers are not used.
   if (mDnsStub)
   {
      mDnsStub->reloadDnsServers(handler, std::move(servers));
   }
   else
   {
      ErrLog(<< "SipStack::reloadDnsServers: no DNS resolver");
   }
}

void SipStack::determineSourceInterface(DetermineSrcInterfaceCmd* command)
{
   mController->determineSourceInterface(command);
}

bool SipStack::isMyDomain(const Data& domain, int port) const
{
   std::lock_guard<std::mutex> lk(mTransportMutex);
   const Data host = aliasHost(domain);
   // Scans instead of using find() because stored ports may be 0. After addAlias("Example.com",
   // 0), a query for EXAMPLE.COM with port 5060 or 0 matches, while 5061 does not.
   for (const auto& [aliasH, aliasP] : mAliases)
   {
      if (aliasH == host && aliasPort(aliasP) == aliasPort(port))
      {
         return true;
      }
   }
   return false;
}

void SipStack::addAlias(const Data& domain, int port)
{
   std::lock_guard<std::mutex> lk(mTransportMutex);
   mAliases.emplace(aliasHost(domain), port);
}

int SipStack::portUseCount(int port) const
{
   std::lock_guard<std::mutex> lk(mTransportMutex);
   auto it = mPortUseCounts.find(port);
   return it == mPortUseCounts.end() ? 0 : it->second;
}

void SipStack::setTransportSipMessageLoggingHandler(
   std::shared_ptr<TransportSipMessageLoggingHandler> handler)
{
   // Takes no lock, so it must not run alongside the getter on another thread.
   mLoggingHandler = std::move(handler);
}

std::shared_ptr<TransportSipMessageLoggingHandler>
SipStack::getTransportSipMessageLoggingHandler() const
{
   return mLoggingHandler;
}

void SipStack::setEnumSuffixes(const std::vector<Data>& suffixes)
{
   mEnumSuffixes = suffixes;
}

unsigned int SipStack::getTimeTillNextProcessMS()
{
   unsigned int ms = mController->getTimeTillNextProcessMS();
   {
      std::lock_guard<std::mutex> lk(mTransportMutex);
      // Set under the lock so that an addTransport() running at the same time either finishes with
      // the selector first or sees the flag and queues its transport.
      mProcessingStarted.store(true);
      if (!mPendingTransports.empty())
      {
         // A waiting transport must be adopted at once, so the caller is told not to sleep.
         ms = 0;
      }
   }
   if (mDnsStub)
   {
      const int dnsMs = mDnsStub->getTimeTillNextProcessMS();
      // A negative answer from DNS sets no limit. With 500 from the controller, a DNS value of 200
      // gives 200, and -1 leaves 500.
      if (dnsMs >= 0)
      {
         ms = std::min(ms, static_cast<unsigned int>(dnsMs));
      }
   }
   return ms;
}

void SipStack::adoptPendingTransports()
{
   std::vector<std::unique_ptr<Transport>> pending;
   {
      std::lock_guard<std::mutex> lk(mTransportMutex);
      // Swapping keeps the lock short: the selector does its work afterwards without holding up
      // threads that add or remove transports.
      pending.swap(mPendingTransports);
   }
   for (auto& t : pending)
   {
      mSelector->addTransport(std::move(t));
   }
}

void SipStack::processTimers()
{
   // Adopting first lets new transports take part in this pass. The selector runs before the
   // controller because transports deliver into the controller's fifo, so what they bring in can
   // be handled in the same pass.
   adoptPendingTransports();
   mSelector->process();
   mController->process();
   if (mDnsStub)
   {
      mDnsStub->process();
   }
}

void SipStack::process(int maxWaitMs)
{
   const int wait = std::min<int>(maxWaitMs, static_cast<int>(getTimeTillNextProcessMS()));
   // With 30 ms until the next timer, process(100) waits at most 30 ms. A negative maxWaitMs is
   // raised to 0, which polls without waiting.
   mPollGrp->waitAndProcess(std::max(wait, 0));
   processTimers();
}

void SipStack::shutdown()
{
   // Only sets the flag that send() and sendKeepAlive() test. Nothing already queued is cancelled
   // here, and the processing calls go on working.
   mShuttingDown.store(true);
}

} // namespace resip
