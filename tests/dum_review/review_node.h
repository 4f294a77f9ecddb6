/*
 * Runs a complete SIP endpoint inside the test process and records what its client side is told.
 * The stack thread moves messages between the sockets and the DUM; the DUM thread lets
 * GuardingAuth decide whether a request needs credentials and has Handlers answer it at once. A
 * test reaches into the DUM by run(), which posts a FunctionCommand and waits for it, and
 * dialogSets() and heldRequests() are built on that. Results travel the other way through
 * Outcomes, under its mutex. Setup has to be finished before the two threads start, and both must
 * have ended before the DUM is destroyed.
 */
#pragma once
// A DUM that serves everything a hostile peer may poke at: MESSAGE,
// OPTIONS, NOTIFY and REFER handlers, a server auth manager (it challenges
// requests from the user "guarded" and those that carry an Authorization),
// a client auth manager, and a registration and pager client side. UDP and
// TCP listen on the same 127.0.0.1 port. Requests and answers come from a
// raw loopback socket, so the test decides every byte of them.
//
// Threads: built and destroyed on the test thread; the DUM, its handlers
// and its managers are touched only on the DUM thread (through run()).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sipstack/dum/ClientAuthManager.h"
#include "sipstack/dum/ClientPagerMessage.h"
#include "sipstack/dum/ClientPagerMessageHandler.h"
#include "sipstack/dum/ClientRegistration.h"
#include "sipstack/dum/ClientRegistrationHandler.h"
#include "sipstack/dum/DialogUsageManager.h"
#include "sipstack/dum/DumCommand.h"
#include "sipstack/dum/MasterProfile.h"
#include "sipstack/dum/OutOfDialogHandler.h"
#include "sipstack/dum/ServerAuthManager.h"
#include "sipstack/dum/ServerOutOfDialogReq.h"
#include "sipstack/dum/ServerPagerMessage.h"
#include "sipstack/dum/ServerPagerMessageHandler.h"
#include "sipstack/dum/UserAuthInfo.h"
#include "sipstack/rutil/EventThreadInterruptor.h"
#include "sipstack/rutil/FdPollGrp.h"
#include "sipstack/stack/DigestAuth.h"
#include "sipstack/stack/EventStackThread.h"
#include "sipstack/stack/PlainContents.h"
#include "sipstack/stack/SipStack.h"
#include "sipstack/stack/TransactionTimers.h"

namespace dum_review
{

// Answers every credential request for "alice" in "example.com" (password
// "secret"); other users have no credential.
class GuardingAuth : public resip::ServerAuthManager
{
public:
   GuardingAuth(resip::DialogUsageManager& dum, resip::TargetCommand::Target& target)
      : resip::ServerAuthManager(dum, target, true, "example.com")
   {
   }

protected:
   // The credential is posted back as a message instead of returned, and transactionId goes with
   // it so that it can be matched to its request. An answer is posted for unknown users too, with
   // an empty A1.
   void requestCredential(const resip::Data& user, const resip::Data& realm,
                          const resip::SipMessage&, const resip::Auth&,
                          const resip::Data& transactionId) override
   {
      // A1 is the digest of user, realm and password, so the realm passed in becomes part of the
      // hash.
      const resip::Data a1 =
         user == "alice" ? resip::DigestAuth::makeA1(user, realm, "secret") : resip::Data();
      getTarget().post(std::make_unique<resip::UserAuthInfo>(user, realm, a1, transactionId));
   }
   AsyncBool requiresChallenge(const resip::SipMessage& request) override
   {
      // exists() comes first so that the From of a request without one is not read.
      const bool guarded = request.exists(resip::h_From) &&
                           request.header(resip::h_From).uri().user() == "guarded";
      // The condition groups as (guarded || exists) ? True : False. The mere presence of an
      // Authorization is enough, whatever its scheme or content, which is how the malformed ones
      // reach the manager.
      return guarded || request.exists(resip::h_Authorizations) ? True : False;
   }
};

// Waits until pred holds, at most ms.
inline bool waitUntil(const std::function<bool()>& pred, int ms = 5000)
{
   const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
   // pred is tried before the clock is looked at, so it runs at least once even with ms = 0. The
   // deadline is not checked while pred runs, so a slow pred lengthens the wait.
   while (!pred())
   {
      if (std::chrono::steady_clock::now() > end)
      {
         return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
   }
   return true;
}

// Runs a function on the DUM thread.
class FunctionCommand : public resip::DumCommandAdapter
{
public:
   explicit FunctionCommand(std::function<void()> f) : mF(std::move(f)) {}
   void executeCommand() override { mF(); }
   resip::EncodeStream& encodeBrief(resip::EncodeStream& str) const override
   {
      return str << "review work";
   }

private:
   std::function<void()> mF;
};

// What the client-side handlers were told; read by the test thread.
struct Outcomes
{
   // Guards both vectors: Handlers adds to them on the DUM thread while the test thread reads.
   std::mutex mutex;
   std::vector<int> registration; // final codes: positive success, negative failure
   std::vector<int> pager;

   // The vector is passed by reference and touched only under the lock, so callers may name
   // outcomes.pager without holding the mutex.
   void add(std::vector<int>& to, int code)
   {
      std::lock_guard<std::mutex> lock(mutex);
      to.push_back(code);
   }
   std::size_t count(const std::vector<int>& of)
   {
      std::lock_guard<std::mutex> lock(mutex);
      return of.size();
   }
   int first(const std::vector<int>& of)
   {
      std::lock_guard<std::mutex> lock(mutex);
      // 0 stands for "nothing yet"; it cannot be mistaken for a result, as no SIP status code is
      // 0.
      return of.empty() ? 0 : of.front();
   }
};

// One object plays all four handler roles. Its callbacks run on the DUM thread, and the two flags
// are atomic because a test sets them from its own thread.
class Handlers : public resip::ServerPagerMessageHandler,
                 public resip::OutOfDialogHandler,
                 public resip::ClientPagerMessageHandler,
                 public resip::ClientRegistrationHandler
{
public:
   explicit Handlers(Outcomes& outcomes) : mOutcomes(outcomes) {}

   void onMessageArrived(resip::ServerPagerMessageHandle h, const resip::SipMessage&) override
   {
      h->send(h->accept(200));
   }
   void onReceivedRequest(resip::ServerOutOfDialogReqHandle h, const resip::SipMessage& req) override
   {
      if (req.method() == resip::OPTIONS)
      {
         h->send(h->answerOptions());
      }
      else
      {
         // REFER gets 202 and NOTIFY 200, the other two methods this handler is registered for
         // besides OPTIONS.
         h->send(h->accept(req.method() == resip::REFER ? 202 : 200));
      }
   }
   void onSuccess(resip::ClientOutOfDialogReqHandle, const resip::SipMessage&) override {}
   void onFailure(resip::ClientOutOfDialogReqHandle, const resip::SipMessage&) override {}

   void onSuccess(resip::ClientPagerMessageHandle h, const resip::SipMessage& status) override
   {
      mOutcomes.add(mOutcomes.pager, code(status));
      // exchange() reads and clears the flag in one step. If it stayed set, the success of "again"
      // would send yet another page, without end.
      if (pageAgainOnce.exchange(false))
      {
         h->page(std::make_unique<resip::PlainContents>(resip::Data("again")));
         // Leaves without end(), because the usage still has to carry the second page. Its own
         // result comes back here with the flag cleared and ends the usage.
         return;
      }
      h->end();
   }
   void onFailure(resip::ClientPagerMessageHandle h, const resip::SipMessage& status,
                  std::unique_ptr<resip::Contents>) override
   {
      // The minus sign marks a failure: a 404 is stored as -404.
      mOutcomes.add(mOutcomes.pager, -code(status));
      h->end();
   }

   void onSuccess(resip::ClientRegistrationHandle, const resip::SipMessage& r) override
   {
      mOutcomes.add(mOutcomes.registration, code(r));
   }
   void onRemoved(resip::ClientRegistrationHandle, const resip::SipMessage& r) override
   {
      mOutcomes.add(mOutcomes.registration, code(r));
   }
   // Gives up unless told to take an offered retry time (0 offers none).
   int onRequestRetry(resip::ClientRegistrationHandle, int offered, const resip::SipMessage&) override
   {
      // With the flag set, an offer of 30 returns 30 and an offer of 0 returns -1; with it clear
      // the result is -1 for both.
      return takeOfferedRetry && offered > 0 ? offered : -1;
   }
   void onFailure(resip::ClientRegistrationHandle, const resip::SipMessage& r) override
   {
      mOutcomes.add(mOutcomes.registration, -code(r));
   }

   std::atomic<bool> takeOfferedRetry{false};
   // The first successful page sends another one from inside its result.
   std::atomic<bool> pageAgainOnce{false};

private:
   static int code(const resip::SipMessage& m) { return m.header(resip::h_StatusLine).statusCode(); }
   Outcomes& mOutcomes;
};

// T1, T2 and T4 are a tenth of the usual SIP values, in milliseconds. A non-INVITE transaction
// gives up after 64 x T1, here 3.2 s instead of 32 s, which fits within waitUntil()'s default of 5
// s.
inline resip::TransactionTimerSettings quickTimers()
{
   resip::TransactionTimerSettings t;
   t.T1 = 50;
   t.T2 = 400;
   t.T4 = 500;
   t.timerD = 500;
   return t;
}

class ReviewNode
{
public:
   ReviewNode()
      : mPoll(resip::FdPollGrp::create()),
        mInterruptor(std::make_unique<resip::EventThreadInterruptor>(*mPoll)),
        mStack(std::make_unique<resip::SipStack>(nullptr, resip::NameserverList(),
                                                 mInterruptor.get(), false, nullptr, nullptr,
                                                 mPoll.get(), quickTimers())),
        mDum(std::make_unique<resip::DialogUsageManager>(*mStack)),
        mHandlers(outcomes)
   {
      // Port 0 lets the system pick a free one. The number it chose is then used for TCP too, so a
      // test needs just one port for both transports.
      port = mStack->addTransport(resip::UDP, 0, resip::V4, false, "127.0.0.1")->port();
      mStack->addTransport(resip::TCP, port, resip::V4, false, "127.0.0.1");
      profile = std::make_shared<resip::MasterProfile>();
      // SUBSCRIBE is listed although no handler is set for it: the hostile test expects 489 for
      // one without an Event, and 405 only for a method that is not supported.
      for (resip::MethodTypes m : {resip::MESSAGE, resip::NOTIFY, resip::REFER, resip::SUBSCRIBE})
      {
         profile->addSupportedMethod(m);
      }
      profile->addSupportedMimeType(resip::MESSAGE, resip::PlainContents::getStaticType());
      profile->setDigestCredential("", "alice", "secret");
      profile->setDefaultFrom(resip::NameAddr("<sip:alice@127.0.0.1>"));
      mDum->setMasterProfile(profile);
      mDum->setServerPagerMessageHandler(&mHandlers);
      mDum->setClientPagerMessageHandler(&mHandlers);
      mDum->setClientRegistrationHandler(&mHandlers);
      for (resip::MethodTypes m : {resip::OPTIONS, resip::NOTIFY, resip::REFER})
      {
         mDum->addOutOfDialogHandler(m, &mHandlers);
      }
      mDum->setClientAuthManager(std::make_unique<resip::ClientAuthManager>());
      auth = std::make_shared<GuardingAuth>(*mDum, mDum->getIncomingTarget());
      mDum->setServerAuthManager(auth);

      // Everything above ran with no other thread alive and so needed no locking. From here on the
      // DUM belongs to its own thread.
      mStackThread = std::make_unique<resip::EventStackThread>(*mStack, *mInterruptor, *mPoll);
      mStackThread->run();
      mDumThread = std::thread([this] {
         while (!mStop)
         {
            // process() gets a short time limit, so mStop is looked at again soon even when
            // nothing arrives.
            mDum->process(20);
         }
      });
   }

   ~ReviewNode()
   {
      // The DUM thread stops first, while the stack it works on is still running; then the stack
      // thread. After both joins nothing else uses the DUM.
      mStop = true;
      mDumThread.join();
      mStackThread->shutdown();
      mStackThread->join();
      // Done by hand because mHandlers is declared after mDum and would otherwise be destroyed
      // before it, leaving the DUM with pointers to dead handlers during its own teardown.
      mDum.reset();
   }

   ReviewNode(const ReviewNode&) = delete;
   ReviewNode& operator=(const ReviewNode&) = delete;

   // Runs f on the DUM thread and waits for it.
   void run(const std::function<void(resip::DialogUsageManager&)>& f)
   {
      // Not to be called from the DUM thread: it would wait for a command that only that same
      // thread can execute.
      std::promise<void> done;
      std::future<void> finished = done.get_future();
      mDum->post(new FunctionCommand([&] {
         f(*mDum);
         // Set after f has returned, so once the future is ready, whatever f wrote is visible to
         // the waiting thread.
         done.set_value();
      }));
      ASSERT_EQ(finished.wait_for(std::chrono::seconds(10)), std::future_status::ready);
   }

   std::size_t dialogSets()
   {
      std::size_t n = 0;
      // The count is read on the DUM thread, which is the one that changes it, and handed back
      // through n.
      run([&](resip::DialogUsageManager& dum) { n = dum.dialogSetCount(); });
      return n;
   }

   std::size_t heldRequests()
   {
      std::size_t n = 0;
      run([&](resip::DialogUsageManager&) { n = auth->heldRequestCount(); });
      return n;
   }

   Handlers& handlers() noexcept { return mHandlers; }

   // Declared ahead of mHandlers, which keeps a reference to it from construction on.
   Outcomes outcomes;
   int port = 0;
   std::shared_ptr<resip::MasterProfile> profile;
   std::shared_ptr<GuardingAuth> auth;

private:
   // The order of these members matters: the interruptor is built from the poll group, the stack
   // from both, and the DUM from the stack. Destruction runs the other way round.
   std::unique_ptr<resip::FdPollGrp> mPoll;
   std::unique_ptr<resip::EventThreadInterruptor> mInterruptor;
   std::unique_ptr<resip::SipStack> mStack;
   std::unique_ptr<resip::DialogUsageManager> mDum;
   Handlers mHandlers;
   std::unique_ptr<resip::EventStackThread> mStackThread;
   // Written by the destructor and read by the DUM thread's loop, hence atomic.
   std::atomic<bool> mStop{false};
   std::thread mDumThread;
};

} // namespace dum_review
