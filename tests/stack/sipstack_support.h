#pragma once
// Test support for whole stacks: a transaction user that keeps what it
// receives and lets a test wait for one kind of message, a node that owns a
// stack with its poll group, interruptor, test TU and stack thread, and
// builders for the requests a UA sends inside a dialog.
//
// Threads: a node's stack runs on its EventStackThread; the test's thread
// plays the TU's (and the DUM's) thread and reads the TU's fifo.

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <thread>

#include "sipstack/rutil/EventThreadInterruptor.h"
#include "sipstack/rutil/FdPollGrp.h"
#include "sipstack/stack/EventStackThread.h"
#include "sipstack/stack/Helper.h"
#include "sipstack/stack/SipMessage.h"
#include "sipstack/stack/SipStack.h"
#include "sipstack/stack/TransactionUser.h"

namespace sipstack_test
{

class TestTu : public resip::TransactionUser
{
public:
   explicit TestTu(const char* name,
                   RegistrationForConnectionTermination reg = RegisterForConnectionTermination)
      : resip::TransactionUser(reg), mName(name)
   {
   }
   const resip::Data& name() const override { return mName; }

   // Takes the first message (received so far or within ms) that pred
   // accepts; the others stay for later takes. Null on time-out.
   std::unique_ptr<resip::Message> take(const std::function<bool(const resip::Message&)>& pred,
                                        int ms = 5000)
   {
      const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
      for (std::size_t scanned = 0;;)
      {
         for (; scanned < mBacklog.size(); ++scanned)
         {
            if (pred(*mBacklog[scanned]))
            {
               std::unique_ptr<resip::Message> m = std::move(mBacklog[scanned]);
               mBacklog.erase(mBacklog.begin() + static_cast<long>(scanned));
               return m;
            }
         }
         const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - std::chrono::steady_clock::now())
                              .count();
         if (left <= 0)
         {
            return nullptr;
         }
         if (resip::Message* m = mFifo.getNext(static_cast<int>(left)))
         {
            mBacklog.emplace_back(m);
         }
      }
   }

   template <class M>
   std::unique_ptr<M> takeAs(int ms = 5000)
   {
      auto m = take([](const resip::Message& x) { return dynamic_cast<const M*>(&x) != nullptr; },
                    ms);
      return std::unique_ptr<M>(static_cast<M*>(m.release()));
   }

   std::unique_ptr<resip::SipMessage> takeRequest(resip::MethodTypes method, int ms = 5000)
   {
      auto m = take(
         [method](const resip::Message& x) {
            auto* s = dynamic_cast<const resip::SipMessage*>(&x);
            return s && s->isRequest() && s->method() == method;
         },
         ms);
      return std::unique_ptr<resip::SipMessage>(static_cast<resip::SipMessage*>(m.release()));
   }

   std::unique_ptr<resip::SipMessage> takeResponse(int code, resip::MethodTypes method,
                                                   int ms = 5000)
   {
      auto m = take(
         [code, method](const resip::Message& x) {
            auto* s = dynamic_cast<const resip::SipMessage*>(&x);
            return s && s->isResponse() && s->header(resip::h_StatusLine).statusCode() == code &&
                   s->header(resip::h_CSeq).method() == method;
         },
         ms);
      return std::unique_ptr<resip::SipMessage>(static_cast<resip::SipMessage*>(m.release()));
   }

   // Everything that arrives within ms, added to what is kept.
   std::size_t settle(int ms)
   {
      take([](const resip::Message&) { return false; }, ms);
      return mBacklog.size();
   }

   std::deque<std::unique_ptr<resip::Message>>& backlog() { return mBacklog; }

private:
   resip::Data mName;
   std::deque<std::unique_ptr<resip::Message>> mBacklog;
};

// One stack with its thread. Transports added before start() go straight
// into the selector; start() runs the stack thread.
class StackNode
{
public:
   explicit StackNode(const char* name)
      : mPoll(resip::FdPollGrp::create()),
        mInterruptor(std::make_unique<resip::EventThreadInterruptor>(*mPoll)),
        tu(name),
        stack(std::make_unique<resip::SipStack>(nullptr, resip::NameserverList(),
                                                mInterruptor.get(), false, nullptr, nullptr,
                                                mPoll.get()))
   {
      stack->registerTransactionUser(tu);
   }
   ~StackNode() { stop(); }

   resip::Transport* add(resip::TransportType type, unsigned int key, int port = 0,
                         const resip::Data& iface = "127.0.0.1",
                         resip::IpVersion version = resip::V4)
   {
      return stack->addTransport(type, port, version, false, iface, resip::Data::Empty,
                                 resip::Data::Empty, resip::SecurityTypes::SSLv23, 0,
                                 resip::Data::Empty, resip::Data::Empty,
                                 resip::SecurityTypes::None, false, key);
   }
   void start()
   {
      mThread = std::make_unique<resip::EventStackThread>(*stack, *mInterruptor, *mPoll);
      mThread->run();
      // Requests made before the thread's first pass are handled at once
      // (no completion); tests of the running stack want the other path.
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (!stack->isProcessingStarted() && std::chrono::steady_clock::now() < end)
      {
         std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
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
   TestTu tu;
   std::unique_ptr<resip::SipStack> stack;

private:
   std::unique_ptr<resip::EventStackThread> mThread;
};

inline resip::Data transportParam(resip::TransportType type)
{
   return type == resip::UDP ? resip::Data("udp") : resip::Data("tcp");
}

// A request from user a to user b at 127.0.0.1:port over type, with a
// Contact whose host and port the stack fills in.
inline std::unique_ptr<resip::SipMessage> makeRequest(resip::MethodTypes method, int port,
                                                      resip::TransportType type)
{
   resip::NameAddr target(resip::Data("<sip:b@127.0.0.1:") + resip::Data(port) +
                          ";transport=" + transportParam(type) + ">");
   resip::NameAddr from(resip::Data("<sip:a@example.invalid>"));
   auto msg = resip::Helper::makeRequest(target, from, method);
   resip::NameAddr contact;
   contact.uri().scheme() = "sip";
   contact.uri().user() = "a";
   msg->header(resip::h_Contacts).push_back(contact);
   return msg;
}

// A request inside the dialog that ok (a 2xx to invite) made: Request-URI
// from ok's Contact, To with its tag, a new branch, CSeq number given.
inline std::unique_ptr<resip::SipMessage> makeInDialog(const resip::SipMessage& invite,
                                                       const resip::SipMessage& ok,
                                                       resip::MethodTypes method,
                                                       std::uint32_t cseq)
{
   auto msg = resip::Helper::makeRequest(
      resip::NameAddr(ok.header(resip::h_Contacts).front().uri()), invite.header(resip::h_From),
      method);
   msg->header(resip::h_To) = ok.header(resip::h_To);
   msg->header(resip::h_From) = invite.header(resip::h_From);
   msg->header(resip::h_CallId) = invite.header(resip::h_CallId);
   msg->header(resip::h_CSeq).sequence() = cseq;
   return msg;
}

// A response of the TU, with a Contact for 2xx to INVITE.
inline std::unique_ptr<resip::SipMessage> makeResponse(const resip::SipMessage& request, int code)
{
   auto response = resip::Helper::makeResponse(request, code);
   if (code / 100 == 2 && request.method() == resip::INVITE)
   {
      resip::NameAddr contact;
      contact.uri().scheme() = "sip";
      contact.uri().user() = "b";
      response->header(resip::h_Contacts).push_back(contact);
   }
   return response;
}

} // namespace sipstack_test
