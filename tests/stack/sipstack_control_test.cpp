// Requests to the stack thread and its notices: transport removal with its
// completion (aliases, port counts, keys removed twice, a completion that
// adds the same key again), closing a transport's stream connections,
// connection notices to the TUs, delayed application messages and taking a
// TU out of the stack.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>

#include <chrono>
#include <functional>

#include "sipstack/rutil/DnsUtil.h"
#include "sipstack/stack/ApplicationMessage.h"
#include "sipstack/stack/ConnectionCorrupted.h"
#include "sipstack/stack/ConnectionTerminated.h"
#include "sipstack/stack/TransactionController.h"
#include "sipstack/stack/TransactionUserMessage.h"
#include "sipstack/stack/TransportSelector.h"
#include "stackext/CloseTcpConnTransportCmd.h"
#include "stackext/RemoveTransport.h"
#include "stackext/RemoveTransportCmd.h"
#include "tests/stack/sipstack_support.h"
#include "tests/stack/transport_harness.h"

using namespace resip;
using sipstack_test::StackNode;
using sipstack_test::TestTu;
using transport_test::LogCapture;

namespace
{

class RecordingRemoveCmd : public RemoveTransportCmd
{
public:
   RecordingRemoveCmd(TransactionUser& dum, TransportKey key, int& destroyed,
                      std::function<void()> onExecute = {})
      : RemoveTransportCmd(dum, key), mDestroyed(destroyed), mOnExecute(std::move(onExecute))
   {
   }
   ~RecordingRemoveCmd() override { ++mDestroyed; }
   void executeCommand() override
   {
      if (mOnExecute)
      {
         mOnExecute();
      }
   }

private:
   int& mDestroyed;
   std::function<void()> mOnExecute;
};

class RecordingCloseCmd : public CloseTcpConnTransportCmd
{
public:
   using CloseTcpConnTransportCmd::CloseTcpConnTransportCmd;
};

// The test thread plays the DUM: it runs a completion it finds in its fifo.
template <class Cmd>
bool runCompletion(TestTu& dum, int ms = 3000)
{
   auto cmd = dum.takeAs<Cmd>(ms);
   if (!cmd)
   {
      return false;
   }
   cmd->executeCommand();
   return true;
}

std::string aliasLine(const Data& address, int port)
{
   return std::string("Removing domain alias: ") + address.c_str() + ":" + std::to_string(port);
}

// ---- removal before the stack thread runs: immediate, no completion ----

struct AliasCase
{
   const char* name;
   Data firstInterface; // "" binds every IPv4 interface
   bool second;         // a second transport (TCP on 127.0.0.1) stays
};

class RemovalAliases : public ::testing::TestWithParam<AliasCase>
{
};

TEST_P(RemovalAliases, RemoveTheAliasesTheTransportAdded)
{
   const AliasCase& c = GetParam();
   LogCapture log(0);
   StackNode node("dum");
   Transport* first = node.add(UDP, 1, 0, c.firstInterface);
   const int port = first->port();
   Transport* second = c.second ? node.add(TCP, 2) : nullptr;

   std::vector<Data> addresses;
   if (c.firstInterface.empty())
   {
      for (const auto& entry : DnsUtil::getInterfaces(Data::Empty, true, false))
      {
         addresses.push_back(entry.second);
      }
   }
   else
   {
      addresses.push_back(c.firstInterface);
   }
   addresses.push_back("127.0.0.1");
   for (const Data& address : addresses)
   {
      EXPECT_TRUE(node.stack->isMyDomain(address, port)) << address;
   }

   int destroyed = 0;
   node.stack->removeTransport(1, new RecordingRemoveCmd(node.tu, 1, destroyed));
   EXPECT_EQ(destroyed, 1) << "the command is deleted, not posted";
   EXPECT_EQ(node.tu.settle(50), 0u);
   EXPECT_EQ(node.stack->getTransportSelector().findTransportByKey(1), nullptr);
   for (const Data& address : addresses)
   {
      EXPECT_FALSE(node.stack->isMyDomain(address, port)) << address;
      // Aliases go one by one only while another transport is left.
      int level = -1;
      EXPECT_EQ(!LogCapture::find(aliasLine(address, port), &level).empty(), c.second) << address;
      if (c.second)
      {
         EXPECT_EQ(level, 1);
      }
   }
   if (second)
   {
      EXPECT_TRUE(node.stack->isMyDomain("127.0.0.1", second->port()));
      EXPECT_NE(node.stack->getTransportSelector().findTransportByKey(2), nullptr);
   }
}

INSTANTIATE_TEST_SUITE_P(
   Transports, RemovalAliases,
   ::testing::Values(AliasCase{"OnlyTransport", "127.0.0.1", false},
                     AliasCase{"OneOfTwoOnOneInterface", "127.0.0.1", true},
                     AliasCase{"OneOfTwoOnAllInterfaces", "", true}),
   [](const auto& info) { return std::string(info.param.name); });

TEST(SipStackRemoval, TwoTransportsOnOnePortKeepThePortUntilBothAreGone)
{
   StackNode node("dum");
   const int port = node.add(UDP, 1)->port();
   node.add(TCP, 2, port);
   EXPECT_EQ(node.stack->portUseCount(port), 2);

   node.stack->removeTransport(1);
   EXPECT_EQ(node.stack->portUseCount(port), 1);
   EXPECT_TRUE(node.stack->isMyDomain("127.0.0.1", port));

   node.stack->removeTransport(2);
   EXPECT_EQ(node.stack->portUseCount(port), 0);
   EXPECT_FALSE(node.stack->isMyDomain("127.0.0.1", port));
}

// ---- removal while the stack thread runs: completion through the fifo ----

TEST(SipStackRemoval, RemovingAKeyTwicePostsOneCompletion)
{
   LogCapture log(2);
   StackNode node("dum");
   node.add(UDP, 7);
   node.start();
   int destroyed = 0;
   node.stack->removeTransport(7, new RecordingRemoveCmd(node.tu, 7, destroyed));
   ASSERT_TRUE(runCompletion<RemoveTransportCmd>(node.tu));
   EXPECT_TRUE(LogCapture::contains("TransportSelector removeTransport key=7"));

   node.stack->removeTransport(7, new RecordingRemoveCmd(node.tu, 7, destroyed));
   EXPECT_EQ(destroyed, 2);
   int level = -1;
   EXPECT_FALSE(
      LogCapture::find("removeTransport: could not find transport specified by transportKey=7",
                       &level)
         .empty());
   EXPECT_EQ(level, 3);
   EXPECT_EQ(node.tu.settle(200), 0u) << "nothing posted for the unknown key";
}

TEST(SipStackRemoval, ACompletionThatAddsTheSameKeyAgainGetsAWorkingTransport)
{
   LogCapture log(3);
   StackNode node("dum");
   StackNode peer("peer");
   node.add(UDP, 5);
   peer.add(UDP, 9);
   node.start();
   peer.start();

   int destroyed = 0;
   Transport* again = nullptr;
   node.stack->removeTransport(5, new RecordingRemoveCmd(node.tu, 5, destroyed, [&] {
                                  again = node.add(UDP, 5);
                               }));
   ASSERT_TRUE(runCompletion<RemoveTransportCmd>(node.tu));
   ASSERT_NE(again, nullptr);
   EXPECT_EQ(destroyed, 1);

   peer.stack->send(*sipstack_test::makeRequest(OPTIONS, again->port(), UDP), &peer.tu);
   auto got = node.tu.takeRequest(OPTIONS);
   ASSERT_TRUE(got);
   EXPECT_EQ(got->getSource().getTransportKey(), 5u);
   node.stack->send(*sipstack_test::makeResponse(*got, 200), &node.tu);
   EXPECT_TRUE(peer.tu.takeResponse(200, OPTIONS));
   EXPECT_FALSE(LogCapture::contains("is in use"));
}

// ---- closing stream connections ----

TEST(SipStackClose, ClosingStreamConnectionsPostsTheCompletionAndTellsTheTus)
{
   StackNode a("a");
   StackNode b("b");
   a.add(UDP, 1);
   a.add(TCP, 2);
   Transport* tcpB = b.add(TCP, 3);
   a.start();
   b.start();

   // A UDP transport has nothing to close; the completion still comes.
   a.stack->closeTcpConnTransport(new RecordingCloseCmd(a.tu, 1));
   ASSERT_TRUE(runCompletion<CloseTcpConnTransportCmd>(a.tu));
   EXPECT_FALSE(a.tu.takeAs<ConnectionTerminated>(100));

   a.stack->send(*sipstack_test::makeRequest(OPTIONS, tcpB->port(), TCP), &a.tu);
   auto got = b.tu.takeRequest(OPTIONS);
   ASSERT_TRUE(got);
   b.stack->send(*sipstack_test::makeResponse(*got, 200), &b.tu);
   auto ok = a.tu.takeResponse(200, OPTIONS);
   ASSERT_TRUE(ok);
   const FlowKey flow = ok->getSource().getFlowKey();
   EXPECT_NE(flow, 0u);

   a.stack->closeTcpConnTransport(new RecordingCloseCmd(a.tu, 2));
   auto terminated = a.tu.takeAs<ConnectionTerminated>();
   ASSERT_TRUE(terminated);
   EXPECT_EQ(terminated->getTransportKey(), 2u);
   EXPECT_EQ(terminated->getFlowKey(), flow);
   ASSERT_TRUE(runCompletion<CloseTcpConnTransportCmd>(a.tu));
   // The peer sees its side of the flow end too.
   auto peerSide = b.tu.takeAs<ConnectionTerminated>();
   ASSERT_TRUE(peerSide);
   EXPECT_EQ(peerSide->getTransportKey(), 3u);
}

// ---- routing sockets ----

// A terminated connection of key 4 closes key 4's routing sockets of both
// IP versions and key 0's, before the TUs hear of it, and leaves key 5's
// alone; removing key 5's transport then closes key 5's.
TEST(SipStackRoutingSockets, TerminationAndRemovalCloseTheKeysSockets)
{
   LogCapture log(1);
   StackNode node("dum");
   node.add(UDP, 5);
   auto& selector = node.stack->getTransportSelector();
   auto udp = [] { return ::socket(AF_INET, SOCK_DGRAM, 0); };
   const int v4Key4 = udp();
   const int v6Key4 = udp();
   const int v4Key0 = udp();
   const int v4Key5 = udp();
   // Seeded before the stack thread runs; afterwards only it touches them.
   selector.routingSockets(V4)[4] = v4Key4;
   selector.routingSockets(V6)[4] = v6Key4;
   selector.routingSockets(V4)[0] = v4Key0;
   selector.routingSockets(V4)[5] = v4Key5;
   selector.sourceCache()[4] = Tuple("127.0.0.1", 0, UDP);
   node.start();

   Tuple flow("127.0.0.1", 5070, TCP);
   flow.setTransportKey(4);
   flow.setFlowKey(77);
   node.stack->getTransactionController().addToStateMacFifo(new ConnectionTerminated(flow));
   auto notice = node.tu.takeAs<ConnectionTerminated>();
   ASSERT_TRUE(notice);
   EXPECT_EQ(notice->getFlowKey(), 77u);
   EXPECT_EQ(LogCapture::count("Delete routing socket key:4"), 2u);
   EXPECT_EQ(LogCapture::count("Delete routing socket key:0"), 1u);
   EXPECT_FALSE(LogCapture::contains("Delete routing socket key:5"));
   for (int fd : {v4Key4, v6Key4, v4Key0})
   {
      EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << fd;
   }
   EXPECT_NE(::fcntl(v4Key5, F_GETFD), -1);

   int destroyed = 0;
   node.stack->removeTransport(5, new RecordingRemoveCmd(node.tu, 5, destroyed));
   ASSERT_TRUE(runCompletion<RemoveTransportCmd>(node.tu));
   EXPECT_TRUE(LogCapture::contains("Delete routing socket key:5"));
   EXPECT_EQ(::fcntl(v4Key5, F_GETFD), -1);
}

// ---- notices and TU registration ----

TEST(SipStackNotices, ConnectionCorruptedGoesToTheTusThatAskedForConnectionNotices)
{
   LogCapture log(2);
   StackNode node("listening");
   TestTu quiet("quiet", TransactionUser::DoNotRegisterForConnectionTermination);
   node.stack->registerTransactionUser(quiet);
   node.start();

   node.stack->getTransactionController().addToStateMacFifo(new ConnectionCorrupted(7));
   auto notice = node.tu.takeAs<ConnectionCorrupted>();
   ASSERT_TRUE(notice);
   EXPECT_EQ(notice->getKey(), 7u);
   int level = -1;
   EXPECT_FALSE(LogCapture::find("Sending ConnectionCorrupted key:7 to TUs", &level).empty());
   EXPECT_EQ(level, 2);
   EXPECT_EQ(quiet.settle(100), 0u);
}

class Tick : public ApplicationMessage
{
public:
   explicit Tick(int n, bool cloneable = true) : n(n), cloneable(cloneable) {}
   Message* clone() const override { return cloneable ? new Tick(*this) : nullptr; }
   int n;
   bool cloneable;
};

TEST(SipStackPost, DelayedMessagesArriveAsClonesAfterTheirDelayInPostOrder)
{
   LogCapture log(4);
   StackNode node("dum");
   node.start();
   Tick mine(1);
   Tick uncloneable(9, false);
   const auto start = std::chrono::steady_clock::now();
   node.stack->post(mine, 80, &node.tu);
   node.stack->post(Tick(2), 80, &node.tu);
   node.stack->post(Tick(0), 10, &node.tu);
   node.stack->post(uncloneable, 10, &node.tu);
   EXPECT_TRUE(LogCapture::contains("has no clone; not posted"));

   std::vector<int> order;
   for (int i = 0; i < 3; ++i)
   {
      auto tick = node.tu.takeAs<Tick>();
      ASSERT_TRUE(tick);
      EXPECT_NE(tick.get(), &mine);
      order.push_back(tick->n);
      if (tick->n != 0)
      {
         // The queue counts whole milliseconds: up to one less in real time.
         EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(79));
      }
   }
   EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
   EXPECT_EQ(mine.n, 1);
   EXPECT_FALSE(node.tu.takeAs<Tick>(100));
}

TEST(SipStackTus, AnUnregisteredTuIsToldAndItsRequestsGet503)
{
   StackNode node("leaving");
   StackNode peer("peer");
   Transport* t = node.add(UDP, 1);
   peer.add(UDP, 2);
   node.start();
   peer.start();

   node.stack->unregisterTransactionUser(node.tu);
   auto removed = node.tu.takeAs<TransactionUserMessage>();
   ASSERT_TRUE(removed);
   EXPECT_EQ(removed->type(), TransactionUserMessage::TransactionUserRemoved);

   peer.stack->send(*sipstack_test::makeRequest(OPTIONS, t->port(), UDP), &peer.tu);
   EXPECT_TRUE(peer.tu.takeResponse(503, OPTIONS));
   EXPECT_FALSE(node.tu.takeRequest(OPTIONS, 100));
}

// A TU's fifo with a limit: the stack's own posts always go in, other posts
// are refused (and freed) once it is full.
TEST(SipStackTus, InternalPostsAreNeverRefused)
{
   class SmallTu : public TransactionUser
   {
   public:
      SmallTu() : TransactionUser(RegisterForConnectionTermination, 1) {}
      const Data& name() const override { return mName; }

   private:
      Data mName{"small"};
   } tu;
   tu.post(new Tick(1));
   tu.post(new Tick(2));
   EXPECT_EQ(tu.size(), 2u);
   EXPECT_FALSE(tu.postToTransactionUser(new Tick(3), TimeLimitFifo<Message>::EnforceTimeDepth));
   EXPECT_TRUE(tu.postToTransactionUser(new Tick(4), TimeLimitFifo<Message>::InternalElement));
   EXPECT_EQ(tu.size(), 3u);
   for (int expected : {1, 2, 4})
   {
      std::unique_ptr<Message> m(tu.getFifo().getNext(0));
      auto* tick = dynamic_cast<Tick*>(m.get());
      ASSERT_NE(tick, nullptr);
      EXPECT_EQ(tick->n, expected);
   }
}

// A removal request that never ran (the stack stopped first) still frees
// its command.
TEST(SipStackRemoval, AnUnprocessedRemovalDeletesItsCommand)
{
   StackNode node("dum");
   int destroyed = 0;
   {
      RemoveTransport request(3, new RecordingRemoveCmd(node.tu, 3, destroyed));
      std::ostringstream text;
      text << request.brief();
      EXPECT_EQ(text.str(), "RemoveTransport: key=3");
      EXPECT_EQ(request.clone(), nullptr);
      EXPECT_TRUE(request.isClientTransaction());
   }
   EXPECT_EQ(destroyed, 1);
   EXPECT_EQ(node.tu.settle(10), 0u);
}

} // namespace

// A TU that leaves at once while the stack runs (its destructor's way) is
// never reached again: the answer to its request and a delayed post still
// on their way are dropped, not posted into freed memory (ASan would see
// it), and they do not go to another TU either.
TEST(SipStackTus, ATuTakenOutAtOnceIsNeverReachedAgain)
{
   StackNode node("stays");
   StackNode peer("peer");
   Transport* t = peer.add(UDP, 1);
   node.add(UDP, 2);
   node.start();
   peer.start();

   auto leaving = std::make_unique<TestTu>("leaving");
   node.stack->registerTransactionUser(*leaving);
   node.stack->send(*sipstack_test::makeRequest(OPTIONS, t->port(), UDP), leaving.get());
   Tick tick(7);
   node.stack->post(tick, 50, leaving.get());
   auto request = peer.tu.takeRequest(OPTIONS);
   ASSERT_TRUE(request);

   node.stack->removeTransactionUserNow(*leaving);
   leaving.reset();
   peer.stack->send(*Helper::makeResponse(*request, 200), &peer.tu);

   std::this_thread::sleep_for(std::chrono::milliseconds(200));
   EXPECT_FALSE(node.tu.takeResponse(200, OPTIONS, 100));
   EXPECT_FALSE(node.tu.takeAs<Tick>(100));

   // The queued removal after the immediate one leaves the TU alone.
   TestTu other("other");
   node.stack->registerTransactionUser(other);
   node.stack->removeTransactionUserNow(other);
   node.stack->unregisterTransactionUser(other);
   EXPECT_FALSE(other.takeAs<TransactionUserMessage>(200));
}
