// The request contract: every request is answered exactly once, never on the
// calling thread, in the order a connection received its requests, also under
// random delays, injected failures and Close.

#include <gtest/gtest.h>

#include <atomic>
#include <random>

#include "MediaTestSupport.h"
#include "tovrinmedia/src/Engine.h"

using namespace mediatest;
using tovrinmedia_test::Request;

namespace {

class RequestContractTest : public FactoryTest {};

// Counts the answers of one request; a second one is a fault.
struct Tally {
  std::atomic<int> answers{0};
  std::atomic<bool> onCaller{false};
  std::thread::id caller;
  // Shared by the tallies of one connection: it hands out the position of each answer, which is
  // compared with the position of the request.
  std::atomic<int>* order;
  int expected;
  std::atomic<bool>* outOfOrder;
  // Fulfilled by the first answer. Its future can be taken only once, so a request is waited for
  // in one place.
  std::promise<void> done;
  void hit() {
    if (std::this_thread::get_id() == caller) onCaller = true;
    // Takes the next position in the connection's answer order. If request 3 is answered before
    // request 2, it draws 2 instead of 3 and the order flag is set.
    int seen = order->fetch_add(1);
    if (seen != expected) *outOfOrder = true;
    // Only the first answer fulfils the promise, since a second set_value would throw on the
    // answering thread. Later answers are still counted and reported as doubles.
    if (answers.fetch_add(1) == 0) done.set_value();
  }
};

TEST_F(RequestContractTest, StressRandomDelaysAndFailures) {
  tovrinmedia_test::setAnswerDelay(0, 3);
  tovrinmedia_test::GatheringScript script;
  script.noCandidates = true;  // keep sockets out of this test
  tovrinmedia_test::setGatheringScript(script);
  constexpr int kConnections = 6;
  constexpr int kRounds = 30;
  std::vector<std::thread> workers;
  std::atomic<int> totalRequests{0}, failures{0}, onCaller{0}, doubles{0}, disorder{0}, hung{0};
  for (int c = 0; c < kConnections; ++c) {
    auto pc = makeConnection(c % 3, 100 + c, nullptr);
    addAudio(*pc);
    // Connection and index are captured by value: the worker keeps the connection alive after the
    // loop variable is gone, and c changes with the next round.
    workers.emplace_back([&, pc, c] {
      // Seeding with the worker's index makes its random choices the same in every run.
      std::mt19937 rng(c);
      std::atomic<int> order{0};
      std::atomic<bool> outOfOrder{false};
      // The callbacks keep raw pointers to the tallies, so each lives in its own allocation and
      // stays in place when the vector grows.
      std::vector<std::unique_ptr<Tally>> tallies;
      auto track = [&] {
        auto t = std::make_unique<Tally>();
        t->caller = std::this_thread::get_id();
        t->order = &order;
        // Read before the push, so the first request expects position 0, the second 1, and so on.
        t->expected = static_cast<int>(tallies.size());
        t->outOfOrder = &outOfOrder;
        tallies.push_back(std::move(t));
        return tallies.back().get();
      };
      std::string lastOffer;
      for (int round = 0; round < kRounds; ++round) {
        // One round in four on average arms a failure for one of five request kinds. Success and
        // failure callbacks both count as the answer, so the totals do not depend on where it
        // strikes.
        if (rng() % 4 == 0) tovrinmedia_test::failNext(Request(rng() % 5), "injected");
        // A burst of requests without waiting: offers, descriptions, statistics.
        Tally* t1 = track();
        pc->CreateOffer([t1, &lastOffer](const portable::string sdp, const portable::string) {
                          // Stored before hit() fulfils the promise, so the worker sees the text
                          // once its wait on t1 has ended. A failed offer leaves the text of an
                          // earlier round in place.
                          lastOffer = sdp.std_string();
                          t1->hit();
                        },
                        [t1](const char*) { t1->hit(); }, RTCMediaConstraints::Create());
        Tally* t2 = track();
        pc->GetStats([t2](const portable::vector<scoped_refptr<RTCStatsReport>>) { t2->hit(); },
                     [t2](const char*) { t2->hit(); });
        Tally* t3 = track();
        pc->SetRemoteDescription("garbage", "offer", [t3] { t3->hit(); }, [t3](const char*) { t3->hit(); });
        // With three requests added in this round, size - 3 is t1. The worker waits here because
        // SetLocalDescription below needs the offer text.
        if (tallies[tallies.size() - 3]->done.get_future().wait_for(std::chrono::seconds(5)) !=
            std::future_status::ready) {
          ++hung;
          break;
        }
        Tally* t4 = track();
        pc->SetLocalDescription(lastOffer, "offer", [t4] { t4->hit(); }, [t4](const char*) { t4->hit(); });
        Tally* t5 = track();
        pc->CreateAnswer([t5](const portable::string, const portable::string) { t5->hit(); },
                         [t5](const char*) { t5->hit(); }, RTCMediaConstraints::Create());
        // Five requests exist now, so size - 4 is t2. Starting there leaves out t1, whose future
        // was already taken above; taking it again would throw.
        for (size_t i = tallies.size() - 4; i < tallies.size(); ++i)
          if (i != tallies.size() - 3 &&
              tallies[i]->done.get_future().wait_for(std::chrono::seconds(5)) != std::future_status::ready)
            ++hung;
      }
      // Requests after Close are still answered, exactly once.
      pc->Close();
      Tally* last = track();
      pc->CreateOffer([last](const portable::string, const portable::string) { last->hit(); },
                      [last](const char*) { last->hit(); },
                      RTCMediaConstraints::Create());
      if (last->done.get_future().wait_for(std::chrono::seconds(5)) != std::future_status::ready) ++hung;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // room for a stray second answer
      for (auto& t : tallies) {
        ++totalRequests;
        if (t->answers > 1) ++doubles;
        if (t->onCaller) ++onCaller;
      }
      if (outOfOrder) ++disorder;
    });
  }
  // The workers must have ended before the counters are read, as they add to them up to their last
  // step.
  for (auto& w : workers) w.join();
  EXPECT_EQ(hung, 0);
  EXPECT_EQ(doubles, 0);
  EXPECT_EQ(onCaller, 0);
  EXPECT_EQ(disorder, 0) << "answers of one connection came out of order";
  // Six workers with 30 rounds of 5 requests and one after Close make 6 * 151 = 906. A worker that
  // broke off early would lower the sum.
  EXPECT_EQ(totalRequests, kConnections * (kRounds * 5 + 1));
  (void)failures;
}

#ifndef NDEBUG
TEST(AnswerOnceDeathTest, SecondAnswerAbortsLoudly) {
  // This style runs the test program anew for the death check instead of relying on a bare fork,
  // which is unreliable once other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  tovrinmedia::AnswerOnce once("CreateOffer");
  // The first claim succeeds; the second has to end the process with a message naming the request.
  // The test exists only in builds without NDEBUG.
  EXPECT_TRUE(once.claim());
  EXPECT_DEATH(once.claim(), "second answer to one CreateOffer request");
}
#endif

TEST_F(RequestContractTest, InjectedFailuresReachTheFailureCallback) {
  auto pc = makeConnection(0, 200, nullptr);
  addAudio(*pc);
  struct Case {
    Request request;
    std::function<Outcome()> run;
  };
  std::string offerText;
  const Case cases[] = {
      {Request::CreateOffer, [&] { return run(createOffer(*pc)); }},
      {Request::GetStats, [&] { return run(getStats(*pc)); }},
      {Request::SetRemoteDescription, [&] { return run(setDescription(*pc, false, "v=0\r\n", "offer")); }},
      {Request::CreateAnswer, [&] { return run(createAnswer(*pc)); }},
      {Request::SetLocalDescription,
       [&] {
         // The failure is armed for SetLocalDescription alone, so this offer still succeeds and
         // supplies a usable text.
         auto o = run(createOffer(*pc));
         return run(setDescription(*pc, true, o.sdp, "offer"));
       }},
  };
  for (const auto& c : cases) {
    // The number in the text differs per request kind, so a matching error proves that this very
    // failure arrived and not one left from another case.
    tovrinmedia_test::failNext(c.request, "boom " + std::to_string(int(c.request)));
    auto o = c.run();
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, "boom " + std::to_string(int(c.request)));
    EXPECT_NE(o.thread, std::this_thread::get_id());
  }
  // The exception road: thrown on the caller's thread, no callback at all.
  tovrinmedia_test::throwOnNextSetRemoteDescription("parse bomb");
  bool called = false;
  EXPECT_THROW(pc->SetRemoteDescription("v=0\r\n", "offer", [&] { called = true; }, [&](const char*) { called = true; }),
               std::runtime_error);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(called);
}

// Stretches the signaling callback to at least 100 ms and shows through the flag that it is
// running, so a test can call Close in the middle of it.
class SlowObserver : public RecordingObserver {
 public:
  void OnSignalingState(int s) override {
    inside = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    RecordingObserver::OnSignalingState(s);
    inside = false;
  }
  std::atomic<bool> inside{false};
};

TEST_F(RequestContractTest, CloseWaitsForACallbackInFlightAndSilencesTheRest) {
  SlowObserver obs;
  auto pc = makeConnection(0, 300, &obs);
  addAudio(*pc);
  auto offer = run(createOffer(*pc));
  auto pending = setDescription(*pc, true, offer.sdp, "offer");
  // Waits up to about two seconds for the callback to begin. Without it, Close could come first
  // and the test would prove nothing.
  for (int i = 0; i < 400 && !obs.inside; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(obs.inside);
  pc->Close();
  EXPECT_FALSE(obs.inside) << "Close returned while a callback ran";
  size_t seen = obs.waitUntil([] { return true; }) ? obs.threads.size() : 0;
  Outcome o;
  // Close silences the observer but not the request: the pending description still has to be
  // answered.
  ASSERT_TRUE(waitFor(pending, o));
  // Fired for the closed call's handle; the number of recorded callbacks must stay what it was
  // after Close.
  tovrinmedia_test::fireIceConnectionState(300, 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  obs.waitUntil([&] {
    EXPECT_EQ(obs.threads.size(), seen) << "a callback after Close";
    return true;
  });
  EXPECT_EQ(pc->GetSignalingState(), 5);
}

TEST_F(RequestContractTest, CloseFromAnotherThreadRacingPendingRequestsThenEverythingReleased) {
  tovrinmedia_test::setAnswerDelay(0, 2);
  tovrinmedia_test::GatheringScript script;
  script.noCandidates = true;
  tovrinmedia_test::setGatheringScript(script);
  std::atomic<int> answers{0}, issued{0};
  for (int round = 0; round < 40; ++round) {
    RTCConfiguration config;
    config.call_handle = 900 + round;
    auto pc = factory->CreatePeerConnection(config, RTCMediaConstraints::Create());
    ASSERT_TRUE(pc);
    // Freed right after Close returns: a callback that starts later would touch freed memory.
    auto* obs = new RecordingObserver;
    pc->RegisterObserver(obs);
    addAudio(*pc);
    // Made before the race starts, so the requester thread has a valid text to set.
    auto offer = run(createOffer(*pc));
    ASSERT_TRUE(offer.ok);
    std::atomic<bool> go{false};
    std::thread requester([&] {
      while (!go) std::this_thread::yield();
      for (int i = 0; i < 20; ++i) {
        // Counted before the requests go out, so the answers cannot overtake the number issued. A
        // round adds 20 * 3 = 60, and 40 rounds add 2400.
        issued += 3;
        pc->SetLocalDescription(offer.sdp, "offer", [&] { ++answers; }, [&](const char*) { ++answers; });
        pc->GetStats([&](const portable::vector<scoped_refptr<RTCStatsReport>>) { ++answers; },
                     [&](const char*) { ++answers; });
        pc->CreateOffer([&](const portable::string, const portable::string) { ++answers; },
                        [&](const char*) { ++answers; }, RTCMediaConstraints::Create());
        tovrinmedia_test::fireIceConnectionState(900 + round, 1);
      }
    });
    go = true;
    // Shifts Close by 0 to 1.8 ms over ten rounds, so it meets the requester at different points
    // of its loop.
    std::this_thread::sleep_for(std::chrono::microseconds(200 * (round % 10)));
    pc->Close();
    delete obs;
    // The thread uses the connection and the offer by reference, so it has to end before either
    // goes away.
    requester.join();
    pc = nullptr;  // pending answers still hold the connection
  }
  for (int i = 0; i < 500 && answers < issued; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Equality covers both faults: a lost answer leaves the count short, a doubled one pushes it
  // over.
  EXPECT_EQ(answers, issued);
}

TEST_F(RequestContractTest, TerminatedFactoryStillAnswersOnAnotherThread) {
  auto pc = makeConnection(0, 400, nullptr);
  factory->TerminateFactory();
  EXPECT_EQ(pc->GetSignalingState(), 5) << "terminating closes live connections";
  auto o = run(createOffer(*pc));
  EXPECT_FALSE(o.ok);
  EXPECT_NE(o.thread, std::this_thread::get_id());
  EXPECT_FALSE(factory->CreatePeerConnection(RTCConfiguration(), RTCMediaConstraints::Create()));
}

TEST_F(RequestContractTest, EventsOnDemandReachTheObservers) {
  RecordingObserver obs;
  auto pc = makeConnection(0, 500, &obs);
  auto t = addAudio(*pc);
  struct ReceiverObs : RTCRtpReceiverObserver {
    std::atomic<int> first{0};
    // Starts at -1, a value no test event uses, so an untouched field can be told from a received
    // tone.
    std::atomic<int> dtmf{-1};
    void OnFirstPacketReceived() override { ++first; }
    void OnDtmfEvent(int tone) override { dtmf = tone; }
  } recv;
  t->GetReceiver()->SetObserver(&recv);
  // The received track is an audio track, not a video one.
  scoped_refptr<RTCAudioTrack> remoteAudio = t->GetReceiver()->GetTrack();
  // Turning the received track into the wrong kind must give an empty pointer instead of a
  // mistyped one.
  scoped_refptr<RTCVideoTrack> notVideo = t->GetReceiver()->GetTrack();
  EXPECT_TRUE(remoteAudio);
  EXPECT_FALSE(notVideo);
  EXPECT_NE(remoteAudio->TrackText().std_string(), "tovrinAudio");
  EXPECT_FALSE(remoteAudio->RecordToFile("/tmp/never-written.mp3")) << "no recording yet, and it says so";
  EXPECT_TRUE(remoteAudio->RecordToFile(""));
  EXPECT_TRUE(tovrinmedia_test::fireIceConnectionState(500, 3));
  EXPECT_TRUE(tovrinmedia_test::fireCandidatePairChanged(500, "10.0.0.1:4000", "::1:5000"));
  EXPECT_TRUE(tovrinmedia_test::fireRenegotiationNeeded(500));
  EXPECT_TRUE(tovrinmedia_test::fireFirstPacket(500));
  EXPECT_TRUE(tovrinmedia_test::fireDtmfEvent(500, 11));
  EXPECT_FALSE(tovrinmedia_test::fireFirstPacket(999)) << "no such call";
  // This event was fired after the other two for the connection's observer, so its arrival means
  // they have been recorded as well. The receiver's observer is separate and is polled on its own
  // below.
  ASSERT_TRUE(obs.waitUntil([&] { return obs.renegotiations == 1; }));
  EXPECT_EQ(obs.ice, std::vector<int>{3});
  EXPECT_EQ(obs.pairs, std::vector<std::string>{"10.0.0.1:4000|::1:5000"});
  for (int i = 0; i < 100 && recv.dtmf != 11; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(recv.first, 1);
  EXPECT_EQ(recv.dtmf, 11);
  for (auto id : obs.threads) EXPECT_NE(id, std::this_thread::get_id());
  // A cleared receiver observer hears nothing more.
  t->GetReceiver()->SetObserver(nullptr);
  // The observer was cleared just above, also because it is a local object. Tone 3 must therefore
  // not replace the 11.
  tovrinmedia_test::fireDtmfEvent(500, 3);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(recv.dtmf, 11);
}

}  // namespace
