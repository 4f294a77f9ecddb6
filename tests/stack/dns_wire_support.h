#pragma once
// A whole stack whose resolver asks only the given name servers (the test
// responder on 127.0.0.1), with its stack thread and test TU, and the
// requests the DNS tests send.
//
// Threads: the stack runs on its EventStackThread; the test's thread plays
// the TU's (and the DUM's) thread.

#include <atomic>
#include <memory>

#include "sipstack/rutil/EventThreadInterruptor.h"
#include "sipstack/rutil/FdPollGrp.h"
#include "sipstack/stack/EventStackThread.h"
#include "sipstack/stack/Helper.h"
#include "sipstack/stack/SipStack.h"
#include "tests/stack/sipstack_support.h"

namespace dnswire
{

class DnsNode
{
public:
   DnsNode(const char* name, const resip::NameserverList& servers)
      : mPoll(resip::FdPollGrp::create()),
        mInterruptor(std::make_unique<resip::EventThreadInterruptor>(*mPoll)),
        tu(name),
        stack(std::make_unique<resip::SipStack>(nullptr, servers, mInterruptor.get(), false,
                                                nullptr, nullptr, mPoll.get()))
   {
      stack->registerTransactionUser(tu);
   }
   ~DnsNode() { stop(); }

   resip::Transport* add(resip::TransportType type, unsigned int key, int port = 0)
   {
      return stack->addTransport(type, port, resip::V4, false, "127.0.0.1", resip::Data::Empty,
                                 resip::Data::Empty, resip::SecurityTypes::SSLv23, 0,
                                 resip::Data::Empty, resip::Data::Empty,
                                 resip::SecurityTypes::None, false, key);
   }
   void start()
   {
      mThread = std::make_unique<resip::EventStackThread>(*stack, *mInterruptor, *mPoll);
      mThread->run();
   }
   void stop()
   {
      if (mThread)
      {
         mThread->shutdown();
         mThread->join();
         mThread.reset();
      }
   }

private:
   std::unique_ptr<resip::FdPollGrp> mPoll;
   std::unique_ptr<resip::EventThreadInterruptor> mInterruptor;

public:
   sipstack_test::TestTu tu;
   std::unique_ptr<resip::SipStack> stack;

private:
   std::unique_ptr<resip::EventStackThread> mThread;
};

// An OPTIONS to uri, with a Contact the stack fills in.
inline std::unique_ptr<resip::SipMessage> makeOptions(const std::string& uri)
{
   resip::NameAddr target(resip::Data("<" + uri + ">"));
   resip::NameAddr from(resip::Data("<sip:a@example.invalid>"));
   auto msg = resip::Helper::makeRequest(target, from, resip::OPTIONS);
   resip::NameAddr contact;
   contact.uri().scheme() = "sip";
   contact.uri().user() = "a";
   msg->header(resip::h_Contacts).push_back(contact);
   return msg;
}

// Counts its notifications; any thread.
class CountingHandler : public resip::AsyncProcessHandler
{
public:
   void handleProcessNotification() override { ++calls; }
   std::atomic<int> calls{0};
};

} // namespace dnswire
