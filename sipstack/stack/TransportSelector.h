#pragma once
// Owns the stack's transports and picks the one a message leaves on: the
// transport with the message's transport key when it names one, else the
// transport bound to a fixed port, else one of the target's type and IP
// version (TLS: the one serving the target's domain when there is one).
// Fills in what the TU left for the transport to say: the Via sent-by,
// rport and the Contact host and port. A target that names a stream flow
// goes out on that connection.
//
// Also keeps, per transport key and IP version, the routing sockets and the
// source cache that the source-interface lookup uses, and closes them when
// the key's connection terminates or its transport goes.
//
// Threads: the stack thread only (the stack may add transports before that
// thread starts).

#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "sipstack/rutil/Data.h"
#include "sipstack/rutil/FdPollGrp.h"
#include "sipstack/rutil/Socket.h"
#include "sipstack/rutil/Tuple.h"
#include "sipstack/stack/Transport.h"

namespace resip
{

class DnsInterface;
class SipMessage;
class Uri;

class TransportSelector
{
public:
   // dns may be null (no transport counts kept); pollGrp may be null until
   // setPollGrp.
   TransportSelector(DnsInterface* dns, FdPollGrp* pollGrp);
   ~TransportSelector();
   TransportSelector(const TransportSelector&) = delete;
   TransportSelector& operator=(const TransportSelector&) = delete;

   void setPollGrp(FdPollGrp* pollGrp);

   // Takes the transport into the tables and the poll group. A transport
   // whose key is already used replaces nothing: it is refused (false) and
   // deleted.
   bool addTransport(std::unique_ptr<Transport> transport);
   void removeTransport(TransportKey key);
   void closeRoutingSockets(TransportKey key);
   // Closes every stream connection of the key's transport.
   void closeTcpConnection(TransportKey key);
   // A keep-alive on the flow, through the transport of its transport key
   // (key 0: the transport of its type and IP version); no transport:
   // nothing, logged.
   void sendKeepAlive(const Tuple& flow, bool expectPong);

   Transport* findTransportByKey(TransportKey key) const;
   // fixedPort 0: any port.
   Transport* findTransport(TransportType type, IpVersion version, int fixedPort = 0,
                            const Data& tlsDomain = Data::Empty) const;
   std::size_t transportCount() const noexcept { return mByKey.size(); }
   bool hasDataToSend() const;
   // Transports released but not yet deleted.
   std::size_t pendingDeletions() const noexcept { return mDeferredDelete.size(); }

   // The URI a request from the TU is resolved from: its first Route, else
   // its request URI.
   static const Uri& targetUri(const SipMessage& request);
   // The target of a request whose URI host is numeric or "localhost",
   // found without asking DNS. False for a domain or a bad transport.
   static bool resolveTarget(const SipMessage& request, Tuple& target);
   // Null when the stack has no resolver.
   DnsInterface* dns() const noexcept { return mDns; }

   // The local address (port from the probe's top Via) that the system
   // routes to target from, asked through the routing socket of key (0:
   // the target's key) and the target's IP version. Throws
   // Transport::Exception when it cannot tell (a TLS transport answers
   // from the source cache then, when it has an entry for the key).
   Tuple determineSourceInterface(const SipMessage& probe, const Tuple& target,
                                  TransportKey key);

   // Picks the transport for target (key and fixedPort as above), fills in
   // Via and Contact, and hands the bytes to it. target gets the chosen
   // transport's type and key. False when no transport fits (nothing sent).
   bool transmit(SipMessage& msg, Tuple& target, const Data& transactionId, TransportKey key,
                 int fixedPort, bool isRetransmission);

   // Every transport's process(), then the deletion of released transports.
   void process();

   // Routing sockets and source cache, by key (read by the source lookup).
   std::map<TransportKey, Socket>& routingSockets(IpVersion version)
   {
      return version == V4 ? mRoutingSockets4 : mRoutingSockets6;
   }
   std::map<TransportKey, Tuple>& sourceCache() { return mSourceCache; }

private:
   using AnyInterfaceKey = std::tuple<int, int, int>; // type, version, port
   using AnyPortKey = std::pair<int, int>;            // type, version
   using TlsKey = std::pair<Tuple, Data>;             // address and port, domain

   Transport* chooseTransport(const Tuple& target, TransportKey key, int fixedPort) const;
   void eraseFromLookupTables(Transport* transport);
   void rebuildAnyPortTables();
   Data sourceAddressFor(const Transport& transport, const Tuple& target) const;
   void fillInHeaders(SipMessage& msg, const Transport& transport, const Tuple& target) const;

   DnsInterface* mDns;
   FdPollGrp* mPollGrp;

   std::map<TransportKey, std::unique_ptr<Transport>> mByKey;
   std::map<Tuple, Transport*> mExactTransports;
   std::map<AnyInterfaceKey, Transport*> mAnyInterfaceTransports;
   std::map<TlsKey, Transport*> mTlsTransports;
   std::map<AnyPortKey, Transport*> mAnyPortTransports;
   std::map<AnyPortKey, Transport*> mAnyPortAnyInterfaceTransports;
   std::vector<std::unique_ptr<Transport>> mDeferredDelete;

   std::map<TransportKey, Socket> mRoutingSockets4;
   std::map<TransportKey, Socket> mRoutingSockets6;
   std::map<TransportKey, Tuple> mSourceCache;
};

} // namespace resip
