/*
 * Runs asynchronous DNS queries on a c-ares channel driven by the stack's poll group. query()
 * records a Query and hands its address to c-ares; socket events and time-outs make c-ares call
 * back into onQueryDone(), which only queues the raw answer in mFinished. process() later parses
 * the queued answers and calls the sinks, so no sink is ever called from inside a c-ares callback.
 * Changing servers replaces the channel and re-issues the queries still open. There is no locking
 * here around the shared maps and queue.
 */
#include "sipstack/stack/AresDns.h"

#include <ares.h>
#include <arpa/inet.h>

#include <climits>
#include <cstring>
#include <mutex>

#include "stackext/Log.h"

namespace resip
{

namespace
{

constexpr int kDnsPort = 53;

void
initLibraryOnce()
{
   static std::once_flag once;
   // The library set-up is global to the process, so resolvers created on several threads must not
   // run it twice. A failure is logged and not tried again, because the lambda still returns
   // normally.
   std::call_once(once, [] {
      int rc = ares_library_init(ARES_LIB_INIT_ALL);
      if (rc != ARES_SUCCESS)
      {
         ErrLog(<< "c-ares library init failed: " << ares_strerror(rc));
      }
   });
}

int
effectivePort(int port)
{
   // An entry without an explicit port thus compares equal to one that names 53, while 5353 stays
   // 5353.
   return port == 0 ? kDnsPort : port;
}

// Copies the channel's servers into the stack's own address type. A failed read gives an empty
// list, which looks the same as a channel without servers.
NameserverList
readServers(ares_channel channel)
{
   NameserverList list;
   ares_addr_port_node* servers = nullptr;
   if (ares_get_servers_ports(channel, &servers) != ARES_SUCCESS)
   {
      return list;
   }
   for (ares_addr_port_node* n = servers; n; n = n->next)
   {
      if (n->family == AF_INET)
      {
         sockaddr_in sa{};
         sa.sin_family = AF_INET;
         std::memcpy(&sa.sin_addr, &n->addr.addr4, sizeof(sa.sin_addr));
         sa.sin_port = htons(static_cast<uint16_t>(n->udp_port));
         list.emplace_back(sa);
      }
      else if (n->family == AF_INET6)
      {
         sockaddr_in6 sa{};
         sa.sin6_family = AF_INET6;
         std::memcpy(&sa.sin6_addr, &n->addr.addr6, sizeof(sa.sin6_addr));
         sa.sin6_port = htons(static_cast<uint16_t>(n->udp_port));
         list.emplace_back(sa);
      }
   }
   // The list was allocated by c-ares and has to be released by its own function; the entries were
   // copied above.
   ares_free_data(servers);
   return list;
}

// Same length, and entry by entry the same family, address bytes (4 for
// IPv4, 16 for IPv6) and port (0 and 53 being the same port).
bool
sameServers(const NameserverList& a, const NameserverList& b)
{
   if (a.size() != b.size())
   {
      return false;
   }
   // Order matters: the same two servers swapped count as a different list.
   for (std::size_t i = 0; i < a.size(); ++i)
   {
      if (a[i].isVersion4() != b[i].isVersion4())
      {
         return false;
      }
      if (a[i].isVersion4())
      {
         if (std::memcmp(&a[i].v4Address.sin_addr, &b[i].v4Address.sin_addr, 4) != 0)
         {
            return false;
         }
      }
      else if (std::memcmp(&a[i].v6Address.sin6_addr, &b[i].v6Address.sin6_addr, 16) != 0)
      {
         return false;
      }
      if (effectivePort(a[i].port()) != effectivePort(b[i].port()))
      {
         return false;
      }
   }
   return true;
}

} // namespace

// One outstanding question. c-ares keeps a raw pointer to it as callback argument, so it lives on
// the heap behind a unique_ptr, where its address stays put, and must not be freed while onChannel
// is set.
struct AresDns::Query
{
   QueryId id;
   Data name;
   int rrType;
   // Null once cancelled: c-ares may still answer, nobody listens.
   DnsResultSink* sink;
   AresDns* owner;
   // c-ares holds this query (its callback is still to come).
   bool onChannel = false;
   // Its answer waits in mFinished.
   bool done = false;
};

AresDns::AresDns(FdPollGrp& pollGrp) : mPollGrp(pollGrp)
{
   initLibraryOnce();
}

AresDns::~AresDns()
{
   // Must be set before the channel goes: ares_destroy calls back for each open query, and
   // onQueryDone() then returns without touching the map or the queue. The queries are cleared
   // only afterwards because those callbacks still read them.
   mDestroying = true;
   destroyChannel();
   mQueries.clear();
   // Covers sockets that c-ares has not reported as closed during the destroy.
   for (auto& [fd, handle] : mSockets)
   {
      mPollGrp.delPollItem(handle);
   }
   mSockets.clear();
}

// Creates a channel without touching mChannel, so checkDnsChange() can use it for a throw-away
// probe as well. On failure the result is null and nothing is left to destroy.
int
AresDns::buildChannel(const NameserverList& servers, const Settings& settings,
                      ares_channel* channel) const
{
   ares_options options;
   std::memset(&options, 0, sizeof(options));
   // An option counts only when its mask bit is set, so a time-out or retry count of 0 leaves the
   // c-ares default in force.
   int mask = ARES_OPT_SOCK_STATE_CB | ARES_OPT_FLAGS;
   options.sock_state_cb = &AresDns::socketStateCallback;
   options.sock_state_cb_data = const_cast<AresDns*>(this);
   options.flags = static_cast<int>(settings.features);
   if (settings.queryTimeoutMs > 0)
   {
      mask |= ARES_OPT_TIMEOUTMS;
      options.timeout = settings.queryTimeoutMs;
   }
   if (settings.retryCount > 0)
   {
      mask |= ARES_OPT_TRIES;
      options.tries = settings.retryCount;
   }
   if (!settings.hostConfigPath.empty())
   {
      mask |= ARES_OPT_RESOLVCONF;
      options.resolvconf_path = const_cast<char*>(settings.hostConfigPath.c_str());
   }

   *channel = nullptr;
   int rc = ares_init_options(channel, &options, mask);
   if (rc != ARES_SUCCESS)
   {
      *channel = nullptr;
      return rc;
   }
   // With no explicit list the channel keeps the servers c-ares found in the host's configuration.
   if (servers.empty())
   {
      return ARES_SUCCESS;
   }

   std::vector<ares_addr_port_node> nodes(servers.size());
   for (std::size_t i = 0; i < servers.size(); ++i)
   {
      ares_addr_port_node& n = nodes[i];
      std::memset(&n, 0, sizeof(n));
      // c-ares wants a linked list, so each node points to the next vector element. The vector has
      // its final size already, which keeps these pointers valid, and c-ares copies the list
      // before the vector goes away.
      n.next = i + 1 < servers.size() ? &nodes[i + 1] : nullptr;
      if (servers[i].isVersion6())
      {
         n.family = AF_INET6;
         std::memcpy(&n.addr.addr6, &servers[i].v6Address.sin6_addr, 16);
      }
      else
      {
         n.family = AF_INET;
         std::memcpy(&n.addr.addr4, &servers[i].v4Address.sin_addr, 4);
      }
      n.udp_port = servers[i].port();
      n.tcp_port = servers[i].port();
   }
   rc = ares_set_servers_ports(*channel, nodes.data());
   if (rc != ARES_SUCCESS)
   {
      ares_destroy(*channel);
      *channel = nullptr;
   }
   return rc;
}

int
AresDns::init(const NameserverList& servers, const Settings& settings)
{
   // A live channel may have queries on it, so a repeated init takes the path that carries them
   // over.
   if (mChannel)
   {
      return reinit(servers, settings);
   }
   ++mGeneration;
   mHostConfigPath = settings.hostConfigPath;
   int rc = buildChannel(servers, settings, &mChannel);
   if (rc != ARES_SUCCESS)
   {
      ErrLog(<< "DNS resolver could not be initialised: " << ares_strerror(rc));
      mServers.clear();
      return rc;
   }
   // Read back from the channel instead of copied from the argument, so that the host's servers
   // are known too when the argument is empty.
   mServers = readServers(mChannel);
   InfoLog(<< "DNS resolver uses " << mServers.size() << " name servers"
           << (servers.empty() ? " of the host" : ""));
   return ARES_SUCCESS;
}

int
AresDns::reinit(const NameserverList& servers, const Settings& settings)
{
   // Take the old channel down first, keeping its live queries: c-ares
   // finishes each with ARES_EDESTRUCTION, which onQueryDone skips while
   // mMovingQueries is set.
   mMovingQueries = true;
   destroyChannel();
   mMovingQueries = false;

   ++mGeneration;
   mHostConfigPath = settings.hostConfigPath;
   int rc = buildChannel(servers, settings, &mChannel);
   if (rc != ARES_SUCCESS)
   {
      ErrLog(<< "DNS resolver could not be re-initialised: " << ares_strerror(rc));
      mServers.clear();
   }
   else
   {
      mServers = readServers(mChannel);
      InfoLog(<< "DNS resolver re-initialised with " << mServers.size() << " name servers"
              << (servers.empty() ? " of the host" : ""));
   }

   std::size_t moved = 0;
   for (auto& [id, q] : mQueries)
   {
      // Leaves out queries that already have an answer queued and cancelled ones. Since the sink
      // is set here, an immediate callback only marks the query done and queues its answer; it
      // does not erase from the map during this loop.
      if (q->onChannel || q->done || q->sink == nullptr)
      {
         continue;
      }
      if (mChannel)
      {
         ++moved;
      }
      // Without a channel this finishes the query with a failure.
      startOnChannel(*q);
   }
   // Cancelled queries whose channel is gone have nothing left to wait for.
   for (auto it = mQueries.begin(); it != mQueries.end();)
   {
      if (!it->second->onChannel && !it->second->done && it->second->sink == nullptr)
      {
         it = mQueries.erase(it);
      }
      else
      {
         ++it;
      }
   }
   if (moved)
   {
      DebugLog(<< "Re-issued " << moved << " DNS queries on the new resolver channel");
   }
   return rc;
}

void
AresDns::destroyChannel()
{
   if (mChannel)
   {
      ares_channel old = mChannel;
      // Cleared before the destroy, so code reached from its callbacks finds no channel instead of
      // one being torn down.
      mChannel = nullptr;
      ares_destroy(old);
   }
}

// Builds a temporary channel from the host's configuration and compares its servers with those in
// use. A probe that cannot be built counts as a change. The live channel is left alone; acting on
// the result is up to the caller.
bool
AresDns::checkDnsChange()
{
   // Only the host's configuration is wanted here: the settings' config
   // path counts, the list in use does not.
   Settings probe;
   probe.hostConfigPath = mHostConfigPath;
   ares_channel channel = nullptr;
   int rc = buildChannel(NameserverList(), probe, &channel);
   if (rc != ARES_SUCCESS || channel == nullptr)
   {
      InfoLog(<< " DNS server list changed");
      return true;
   }
   NameserverList host = readServers(channel);
   ares_destroy(channel);
   if (sameServers(host, mServers))
   {
      InfoLog(<< " No changes in DNS server list");
      return false;
   }
   InfoLog(<< " DNS server list changed");
   return true;
}

AresDns::QueryId
AresDns::query(const Data& name, int rrType, DnsResultSink* sink)
{
   auto q = std::make_unique<Query>();
   q->id = mNextId++;
   q->name = name;
   q->rrType = rrType;
   q->sink = sink;
   q->owner = this;
   Query& ref = *q;
   mQueries.emplace(ref.id, std::move(q));
   StackLog(<< "DNS query " << dnsTypeName(rrType) << " " << name << " id=" << ref.id);
   // Copied before the start, because an immediate callback erases a query that was given no sink,
   // and ref would then dangle.
   QueryId id = ref.id;
   startOnChannel(ref);
   return id;
}

void
AresDns::startOnChannel(Query& q)
{
   if (mChannel == nullptr)
   {
      q.onChannel = false;
      q.done = true;
      // The failure is queued like an answer, so the sink hears of it from process() and not from
      // within query().
      mFinished.push_back(Finished{q.id, ARES_ENOTINITIALIZED, {}});
      return;
   }
   q.onChannel = true;
   // May call queryCallback at once (e.g. for a name c-ares refuses).
   ares_query(mChannel, q.name.c_str(), 1 /* class IN */, q.rrType, &AresDns::queryCallback, &q);
}

void
AresDns::cancel(QueryId id)
{
   auto it = mQueries.find(id);
   if (it == mQueries.end())
   {
      return;
   }
   if (it->second->onChannel)
   {
      // c-ares still holds a pointer to it; forget it when it calls back.
      it->second->sink = nullptr;
   }
   else
   {
      // Not started or already answered: process() drops answers whose
      // query is gone.
      mQueries.erase(it);
   }
}

void
AresDns::queryCallback(void* arg, int status, int /*timeouts*/, unsigned char* answer, int length)
{
   auto* q = static_cast<Query*>(arg);
   q->owner->onQueryDone(q, status, answer, length);
}

void
AresDns::onQueryDone(Query* q, int status, const unsigned char* answer, int length)
{
   q->onChannel = false;
   if (mDestroying)
   {
      return;
   }
   // Cancelled while c-ares held it; this callback was the last use of the pointer, so the query
   // can go now.
   if (q->sink == nullptr)
   {
      mQueries.erase(q->id);
      return;
   }
   if (mMovingQueries && (status == ARES_EDESTRUCTION || status == ARES_ECANCELLED))
   {
      // reinit puts it on the new channel.
      return;
   }
   q->done = true;
   Finished done{q->id, status, {}};
   // The answer buffer belongs to c-ares and is valid only during the callback, hence the copy.
   if (answer && length > 0)
   {
      done.answer.assign(answer, answer + length);
   }
   mFinished.push_back(std::move(done));
}

void
AresDns::process()
{
   if (mChannel)
   {
      // Handles time-outs and retries that are due.
      ares_process_fd(mChannel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
   }
   std::vector<Finished> finished;
   // Works on a detached list, since a sink may start queries that finish at once and append to
   // mFinished. Those wait for the next process() call.
   finished.swap(mFinished);
   for (Finished& f : finished)
   {
      auto it = mQueries.find(f.id);
      if (it == mQueries.end())
      {
         continue;
      }
      // Taken out of the map before the sink is called, so a sink that cancels this same id finds
      // nothing and the object stays alive to the end of the loop body.
      std::unique_ptr<Query> q = std::move(it->second);
      mQueries.erase(it);
      if (q->sink == nullptr)
      {
         continue;
      }
      DnsRRSet result = parseDnsAnswer(q->name, q->rrType, f.status, f.answer.data(),
                                       static_cast<int>(f.answer.size()));
      StackLog(<< "DNS answer id=" << q->id << " " << result);
      // Last use of q: the sink may start or cancel queries, or go away.
      q->sink->onDnsResult(result);
   }
}

int
AresDns::getTimeTillNextProcessMS() const
{
   // Queued answers are delivered only by process(), so the caller should not sleep first. Below,
   // -1 means that no time-out is pending.
   if (!mFinished.empty())
   {
      return 0;
   }
   if (mChannel == nullptr)
   {
      return -1;
   }
   timeval tv{};
   timeval* next = ares_timeout(mChannel, nullptr, &tv);
   if (next == nullptr)
   {
      return -1;
   }
   // Rounds up, so the caller does not wake just before the time-out is due: 1 s and 200500 us
   // give 1201 ms.
   long long ms = static_cast<long long>(next->tv_sec) * 1000 + (next->tv_usec + 999) / 1000;
   return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

std::size_t
AresDns::getInFlightCount() const
{
   std::size_t n = 0;
   for (const auto& [id, q] : mQueries)
   {
      // Cancelled queries still held by c-ares are left out; answered ones waiting for process()
      // are counted.
      if (q->sink)
      {
         ++n;
      }
   }
   return n;
}

void
AresDns::socketStateCallback(void* data, int fd, int readable, int writable)
{
   static_cast<AresDns*>(data)->onSocketState(fd, readable != 0, writable != 0);
}

void
AresDns::onSocketState(int fd, bool readable, bool writable)
{
   auto it = mSockets.find(fd);
   // c-ares reports neither direction when it is done with a socket. The poll item has to go then,
   // as the system may reuse the descriptor number for another socket.
   if (!readable && !writable)
   {
      if (it != mSockets.end())
      {
         mPollGrp.delPollItem(it->second);
         mSockets.erase(it);
      }
      return;
   }
   FdPollEventMask mask = (readable ? FPEM_Read : 0) | (writable ? FPEM_Write : 0);
   // A known socket only changes its event mask, so each descriptor has at most one poll item.
   if (it != mSockets.end())
   {
      mPollGrp.modPollItem(it->second, mask);
      return;
   }
   FdPollItemHandle handle =
      mPollGrp.addPollItem(fd, mask, [this, fd](FdPollEventMask ready) { onSocketReady(fd, ready); });
   if (handle)
   {
      mSockets.emplace(fd, handle);
   }
   else
   {
      ErrLog(<< "DNS socket " << fd << " could not join the poll group");
   }
}

void
AresDns::onSocketReady(int fd, FdPollEventMask mask)
{
   if (mChannel == nullptr)
   {
      return;
   }
   // An error shows as readable so that c-ares reads it and drops the socket.
   ares_socket_t readFd = (mask & (FPEM_Read | FPEM_Error)) ? fd : ARES_SOCKET_BAD;
   // ARES_SOCKET_BAD tells c-ares to skip that direction. Answers completed by the call below land
   // in mFinished and wait for process().
   ares_socket_t writeFd = (mask & FPEM_Write) ? fd : ARES_SOCKET_BAD;
   ares_process_fd(mChannel, readFd, writeFd);
}

} // namespace resip
