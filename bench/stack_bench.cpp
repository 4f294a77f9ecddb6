// Non-INVITE transactions per second between two stacks on loopback UDP:
// stack A's caller keeps a window of OPTIONS requests open, stack B's
// responder thread answers each with 200. Every item is one whole
// transaction (request out, answer back to A's TU).

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <thread>

#include "sipstack/rutil/EventThreadInterruptor.h"
#include "sipstack/rutil/FdPollGrp.h"
#include "sipstack/stack/EventStackThread.h"
#include "sipstack/stack/Helper.h"
#include "sipstack/stack/SipMessage.h"
#include "sipstack/stack/SipStack.h"
#include "sipstack/stack/TransactionUser.h"
#include "stackext/Log.h"

using namespace resip;

namespace
{

class BenchTu : public TransactionUser
{
public:
   const Data& name() const override
   {
      static const Data n("bench");
      return n;
   }
   // The caller owns the returned message. A null result is how both loops below see that nothing
   // arrived within the wait.
   Message* next(int ms) { return mFifo.getNext(ms); }
};

// One stack with its thread and one UDP transport on 127.0.0.1.
struct Node
{
   // The initialisers build on one another: the interruptor needs the poll group, and the stack
   // needs both. The TU is registered and the transport added before the thread starts to run the
   // stack.
   Node()
      : poll(FdPollGrp::create()),
        interruptor(std::make_unique<EventThreadInterruptor>(*poll)),
        stack(std::make_unique<SipStack>(nullptr, NameserverList(), interruptor.get(), false,
                                         nullptr, nullptr, poll.get()))
   {
      stack->registerTransactionUser(tu);
      // Port 0 lets the system pick a free port, so two nodes can coexist on one address; the real
      // number is read back through transport->port().
      transport = stack->addTransport(UDP, 0, V4, false, "127.0.0.1");
      thread = std::make_unique<EventStackThread>(*stack, *interruptor, *poll);
      thread->run();
   }
   ~Node()
   {
      // The thread works on the stack, interruptor and poll group by reference, so it must have
      // ended before the members are destroyed.
      thread->shutdown();
      thread->join();
   }
   // Declaration order matters: members are destroyed in reverse, so the stack goes before the TU,
   // interruptor and poll group it was given.
   std::unique_ptr<FdPollGrp> poll;
   std::unique_ptr<EventThreadInterruptor> interruptor;
   BenchTu tu;
   std::unique_ptr<SipStack> stack;
   Transport* transport = nullptr;
   std::unique_ptr<EventStackThread> thread;
};

void BM_NonInviteTransactionsUdp(benchmark::State& state)
{
   const int window = static_cast<int>(state.range(0));
   // The level is global to the process, so it is saved here and put back at the end.
   const int oldLevel = Log::gLevel;
   Log::gLevel = 4;
   Node a;
   Node b;
   std::atomic<bool> done{false};
   std::thread responder([&] {
      while (!done.load())
      {
         // The short wait bounds how long the responder takes to notice done once requests stop.
         std::unique_ptr<Message> m(b.tu.next(10));
         auto* req = dynamic_cast<SipMessage*>(m.get());
         if (req && req->isRequest())
         {
            b.stack->send(Helper::makeResponse(*req, 200), &b.tu);
         }
      }
   });
   const NameAddr target(Data("<sip:b@127.0.0.1:") + Data(b.transport->port()) + ">");
   const NameAddr from(Data("<sip:a@127.0.0.1>"));
   auto sendOne = [&] { a.stack->send(Helper::makeRequest(target, from, OPTIONS), &a.tu); };

   int outstanding = 0;
   std::int64_t completed = 0;
   std::int64_t lost = 0;
   for (auto _ : state)
   {
      // Tops the window up: with Arg(16) the first iteration sends 16 requests, and later ones
      // send one for each slot the previous iteration freed.
      while (outstanding < window)
      {
         sendOne();
         ++outstanding;
      }
      std::unique_ptr<Message> m(a.tu.next(2000));
      auto* rsp = dynamic_cast<SipMessage*>(m.get());
      if (!rsp)
      {
         // A lost datagram: the transaction retransmits; give up waiting on it.
         ++lost;
         --outstanding;
         continue;
      }
      if (rsp->isResponse() && rsp->header(h_StatusLine).statusCode() == 200)
      {
         ++completed;
      }
      --outstanding;
   }
   // Collects what is still open while the responder is running, so it must come before done is
   // set. A wait that yields null is harmless to delete.
   while (outstanding-- > 0)
   {
      delete a.tu.next(2000);
   }
   done.store(true);
   // The responder uses b by reference, so it has to finish before the nodes go out of scope.
   responder.join();
   Log::gLevel = oldLevel;
   state.SetItemsProcessed(completed);
   state.counters["lost"] = static_cast<double>(lost);
}
// Much of the work runs on the stack and responder threads, so the rate is taken from wall-clock
// time, not from this thread's CPU time.
BENCHMARK(BM_NonInviteTransactionsUdp)->Arg(1)->Arg(16)->UseRealTime()->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
