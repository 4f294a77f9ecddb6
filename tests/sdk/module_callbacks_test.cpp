// Callback registrations: the setters' results, the handler that stores what
// arrives on the callback thread, and what it drops while shutting down.

#include "module_test_support.h"

#include "sdkcore/tovrin/Callbacks.h"
#include "sdkcore/tovrin/TovrinModule.h"

#include <chrono>
#include <functional>
#include <future>

namespace
{
using Tovrin::CallbackMsgHandler;
using Tovrin::CallbackMsgId;
using Tovrin::CallbackRegistrations;
using tovrin_test::ModuleFixture;

// The stubs are empty because only their addresses matter. Each callback has its own function,
// since callTerminated and callTransferred share a signature and the compiler would not notice if
// their slots were swapped.
void devicesChanged() {}
void accountRegState(uint32_t, RegState, const char*) {}
void subscriptionState(uint32_t, SubscriptionState, const char*) {}
void networkState(const char*, NetworkState) {}
void playerState(uint32_t, PlayerState) {}
void ringerState(bool) {}
void callIncoming(uint32_t, uint32_t, bool, const char*, const char*) {}
void callConnected(uint32_t, const char*, const char*, bool) {}
void callTerminated(uint32_t, uint32_t) {}
void callProceeding(uint32_t, const char*) {}
void callDtmfReceived(uint32_t, uint16_t) {}
void callTransferred(uint32_t, uint32_t) {}
void callRedirected(uint32_t, uint32_t, const char*) {}
void callSwitched(uint32_t) {}
void callHeld(uint32_t, HoldState) {}
void messageSentState(uint32_t, bool, const char*) {}
void messageIncoming(uint32_t, const char*, const char*) {}

// One row per C callback: its registration id, how to register it through
// the C interface, the payload the setter posts, and where the handler keeps it.
struct Registration
{
   const char* name;
   CallbackMsgId id;
   std::function<int(TovrinModuleHandle, bool set)> viaC;
   // Returns a new heap object on each call, and the handler it is delivered to deletes it. One
   // result must therefore not be delivered twice.
   std::function<tvrn_rtc::MessageData*(bool set)> payload;
   // True when the slot holds exactly this row's stub, false when it is empty.
   std::function<bool(const CallbackRegistrations&)> isSet;
};

// Builds one row. Setter, function and member must agree on Fn, so pairing a callback with a slot
// of another type does not compile. With set false both the C call and the payload carry a null
// pointer, which clears the slot.
template <typename Fn>
Registration row(const char* name, CallbackMsgId id, int (*setter)(TovrinModuleHandle, Fn), Fn fn,
                 Fn CallbackRegistrations::*member)
{
   return {name, id, [setter, fn](TovrinModuleHandle m, bool set) { return setter(m, set ? fn : nullptr); },
           [fn](bool set) { return new tvrn_rtc::TypedMessageData<Fn>(set ? fn : nullptr); },
           [fn, member](const CallbackRegistrations& r) {
              // A slot may be empty or hold its own stub. Another function there would make isSet
              // return false and so pass unnoticed in tests that expect false; this check catches
              // it.
              EXPECT_TRUE(r.*member == nullptr || r.*member == fn);
              return r.*member == fn;
           }};
}

std::vector<Registration> allRegistrations()
{
   using R = CallbackRegistrations;
   using Id = CallbackMsgId;
   // The event handler object has no row because it is installed as an object with attach and
   // detach calls; it is tested separately. The order of rows counts in
   // RegistrationsTakeEffectInPostingOrder, which treats even and odd positions differently.
   return {
      row("DevicesAudioChanged", Id::SetDevicesAudioChanged, Callback_SetDevicesAudioChanged,
          OnDevicesAudioChanged(devicesChanged), &R::devicesAudioChanged),
      row("AccountRegState", Id::SetAccountRegState, Callback_SetAccountRegState, OnAccountRegState(accountRegState),
          &R::accountRegState),
      row("SubscriptionState", Id::SetSubscriptionState, Callback_SetSubscriptionState,
          OnSubscriptionState(subscriptionState), &R::subscriptionState),
      row("NetworkState", Id::SetNetworkState, Callback_SetNetworkState, OnNetworkState(networkState),
          &R::networkState),
      row("PlayerState", Id::SetPlayerState, Callback_SetPlayerState, OnPlayerState(playerState), &R::playerState),
      row("RingerState", Id::SetRingerState, Callback_SetRingerState, OnRingerState(ringerState), &R::ringerState),
      row("CallProceeding", Id::SetCallProceeding, Callback_SetCallProceeding, OnCallProceeding(callProceeding),
          &R::callProceeding),
      row("CallTerminated", Id::SetCallTerminated, Callback_SetCallTerminated, OnCallTerminated(callTerminated),
          &R::callTerminated),
      row("CallConnected", Id::SetCallConnected, Callback_SetCallConnected, OnCallConnected(callConnected),
          &R::callConnected),
      row("CallIncoming", Id::SetCallIncoming, Callback_SetCallIncoming, OnCallIncoming(callIncoming),
          &R::callIncoming),
      row("CallDtmfReceived", Id::SetCallDtmfReceived, Callback_SetCallDtmfReceived,
          OnCallDtmfReceived(callDtmfReceived), &R::callDtmfReceived),
      row("CallTransferred", Id::SetCallTransferred, Callback_SetCallTransferred, OnCallTransferred(callTransferred),
          &R::callTransferred),
      row("CallRedirected", Id::SetCallRedirected, Callback_SetCallRedirected, OnCallRedirected(callRedirected),
          &R::callRedirected),
      row("CallSwitched", Id::SetCallSwitched, Callback_SetCallSwitched, OnCallSwitched(callSwitched),
          &R::callSwitched),
      row("CallHeld", Id::SetCallHeld, Callback_SetCallHeld, OnCallHeld(callHeld), &R::callHeld),
      row("MessageSentState", Id::SetMessageSentState, Callback_SetMessageSentState,
          OnMessageSentState(messageSentState), &R::messageSentState),
      row("MessageIncoming", Id::SetMessageIncoming, Callback_SetMessageIncoming,
          OnMessageIncoming(messageIncoming), &R::messageIncoming),
   };
}

// A handler object that reports attach and detach; every event is ignored.
class ProbeHandler : public Tovrin::ITovrinEventHandlerAndroid
{
public:
   // Runs on the thread that delivers the message: the test thread with deliver(), the callback
   // thread with a running module. The count goes up before the hook, so a test woken by the hook
   // already sees it.
   void onHandlerAttached() override
   {
      ++attached;
      if (onAttach)
      {
         onAttach();
      }
   }
   void onHandlerDetached() override { ++detached; }

   void onDevicesAudioChanged() override {}
   void onAccountRegState(uint32_t, RegState, const char*) override {}
   void onSubscriptionState(uint32_t, SubscriptionState, const char*) override {}
   void onNetworkState(const char*, NetworkState) override {}
   void onPlayerState(uint32_t, PlayerState) override {}
   void onRingerState(bool) override {}
   void onCallIncoming(uint32_t, uint32_t, bool, const char*, const char*) override {}
   void onCallConnected(uint32_t, const char*, const char*, bool) override {}
   void onCallTerminated(uint32_t, uint32_t) override {}
   void onCallProceeding(uint32_t, const char*) override {}
   void onCallTransferred(uint32_t, uint32_t) override {}
   void onCallRedirected(uint32_t, uint32_t, const char*) override {}
   void onCallDtmfReceived(uint32_t, uint16_t) override {}
   void onCallHeld(uint32_t, HoldState) override {}
   void onCallSwitched(uint32_t) override {}
   void onMessageSentState(uint32_t, bool, const char*) override {}
   void onMessageIncoming(uint32_t, const char*, const char*) override {}

   // Plain ints, so when the callback thread writes them a test has to synchronise first, through
   // the hook's promise or through Module_UnInitialize.
   int attached = 0;
   int detached = 0;
   std::function<void()> onAttach;
};

// Counts its own destruction, to show that the handler deletes payloads.
struct Tracked
{
   explicit Tracked(int* counter) : deletions(counter) {}
   Tracked(const Tracked&) = default;
   ~Tracked()
   {
      // A null counter switches counting off, which lets temporaries die without being counted.
      if (deletions)
      {
         ++*deletions;
      }
   }
   int* deletions;
};

// Plays the part of the message queue: fills in a message and calls the handler directly, so the
// effect can be checked as soon as this returns. The message itself stays on the stack, while the
// payload passes to the handler and must not be used afterwards.
void deliver(CallbackMsgHandler& handler, uint32_t id, tvrn_rtc::MessageData* payload)
{
   tvrn_rtc::QueuedMessage msg;
   msg.handler = &handler;
   msg.id = id;
   msg.payload = payload;
   handler.handleMessage(&msg);
}

// The parameter converts a ProbeHandler to the interface pointer first. The payload type must be
// exactly that pointer, as a payload of another type is dropped.
void deliverHandler(CallbackMsgHandler& handler, Tovrin::ITovrinEventHandler* object)
{
   deliver(handler, static_cast<uint32_t>(CallbackMsgId::SetEventHandler),
           new tvrn_rtc::TypedMessageData<Tovrin::ITovrinEventHandler*>(object));
}

class ModuleCallbackHandler : public ::testing::Test
{
protected:
   Tovrin::TovrinModule owner; // never initialised: not uninitialising
   // Declared after owner, whose address it keeps, so it is destroyed first. The false turns off
   // string copying.
   CallbackMsgHandler handler{&owner, false};
};

TEST_F(ModuleCallbackHandler, StoresEachRegistrationInItsOwnSlot)
{
   // First pass: fill the slots one at a time and look at each right after its message.
   for (const Registration& r : allRegistrations())
   {
      deliver(handler, static_cast<uint32_t>(r.id), r.payload(true));
      EXPECT_TRUE(r.isSet(handler.registrations())) << r.name;
   }
   // Every slot holds its own function, untouched by the others.
   for (const Registration& r : allRegistrations())
   {
      EXPECT_TRUE(r.isSet(handler.registrations())) << r.name;
   }
   // Clearing goes through the same ids with a null function; no separate message exists for it.
   for (const Registration& r : allRegistrations())
   {
      deliver(handler, static_cast<uint32_t>(r.id), r.payload(false));
      EXPECT_FALSE(r.isSet(handler.registrations())) << r.name;
   }
   EXPECT_EQ(handler.registrations().eventHandler, nullptr);
}

TEST_F(ModuleCallbackHandler, EventHandlerAttachDetachAndReplace)
{
   ProbeHandler first;
   ProbeHandler second;

   deliverHandler(handler, nullptr); // nothing installed: nothing happens
   EXPECT_EQ(handler.registrations().eventHandler, nullptr);

   deliverHandler(handler, &first);
   EXPECT_EQ(handler.registrations().eventHandler, &first);
   EXPECT_EQ(first.attached, 1);

   deliverHandler(handler, &second); // replacing attaches the new one only
   EXPECT_EQ(handler.registrations().eventHandler, &second);
   EXPECT_EQ(second.attached, 1);
   EXPECT_EQ(first.detached, 0);

   // Withdrawing calls detach on the object currently installed. The probes are locals while the
   // handler belongs to the fixture and outlives them, so the test ends with no handler left
   // behind.
   deliverHandler(handler, nullptr);
   EXPECT_EQ(handler.registrations().eventHandler, nullptr);
   EXPECT_EQ(second.detached, 1);
   // One attach and no detach: the final withdrawal did not reach the replaced object.
   EXPECT_EQ(first.attached + first.detached, 1);
}

TEST_F(ModuleCallbackHandler, DeletesEveryPayloadItDoesNotKeep)
{
   int deletions = 0;
   // Unknown ids, the unused id 16, and a registration carrying the wrong type.
   const uint32_t ids[] = {16, 19, 30, 101, 0xFFFFFFFF, static_cast<uint32_t>(CallbackMsgId::SetCallHeld),
                           static_cast<uint32_t>(CallbackMsgId::SetEventHandler)};
   for (uint32_t id : ids)
   {
      // The counter is attached only once the object is inside the payload. Had the temporary
      // carried it, its own destruction and that of any copy made on the way would have been
      // counted too.
      auto* payload = new tvrn_rtc::TypedMessageData<Tracked>(Tracked(nullptr));
      payload->data.deletions = &deletions;
      deliver(handler, id, payload);
   }
   // Seven ids, seven deletions: fewer would be a leaked payload, more a second deletion or a
   // copy.
   EXPECT_EQ(deletions, static_cast<int>(std::size(ids)));
   // A registration without payload is ignored as well.
   deliver(handler, static_cast<uint32_t>(CallbackMsgId::SetAccountRegState), nullptr);
   // The wrongly typed payloads must not have been stored, since calling one as a function pointer
   // or an object would be undefined.
   EXPECT_EQ(handler.registrations().callHeld, nullptr);
   EXPECT_EQ(handler.registrations().accountRegState, nullptr);
   EXPECT_EQ(handler.registrations().eventHandler, nullptr);
}

TEST(ModuleCallbackHandlerShutdown, OnlyTheEventHandlerChangesWhileUninitialising)
{
   Tovrin::TovrinModule owner;
   EXPECT_EQ(owner.unInitialize(), -1001); // marks the module as uninitialising
   ASSERT_TRUE(owner.isUninitializing());
   // Gets a module that is already marked, so each message below arrives as if shutdown had begun.
   CallbackMsgHandler handler(&owner, false);
   ProbeHandler probe;

   for (const Registration& r : allRegistrations())
   {
      // The payload is still handed over here; it is dropped, and the slot stays empty.
      deliver(handler, static_cast<uint32_t>(r.id), r.payload(true));
      EXPECT_FALSE(r.isSet(handler.registrations())) << r.name;
   }
   // The event handler is exempt in both directions, so an application can still withdraw its
   // object, and get the detach call, during shutdown.
   deliverHandler(handler, &probe);
   EXPECT_EQ(handler.registrations().eventHandler, &probe);
   EXPECT_EQ(probe.attached, 1);
   deliverHandler(handler, nullptr);
   EXPECT_EQ(handler.registrations().eventHandler, nullptr);
   EXPECT_EQ(probe.detached, 1);
}

TEST(ModuleCallbackStrings, CopiesOnlyWhenAsked)
{
   Tovrin::TovrinModule owner;
   const std::string text = "sip:alice@example.com";

   CallbackMsgHandler direct(&owner, false);
   // Compares addresses and not contents: without copying, the callback receives the string's own
   // buffer, which stays valid only as long as the string does.
   EXPECT_EQ(direct.callbackString(text), text.c_str());
   direct.freeCallbackString(text.c_str()); // not a copy: left alone

   CallbackMsgHandler copying(&owner, true);
   const char* copy = copying.callbackString(text);
   // A different address with equal contents shows a real copy, which has to go back through
   // freeCallbackString on the same kind of handler.
   EXPECT_NE(copy, text.c_str());
   EXPECT_STREQ(copy, text.c_str());
   copying.freeCallbackString(copy); // ASan reports a leak or a bad free
   // Null is accepted in copying mode and does nothing.
   copying.freeCallbackString(nullptr);
}

class ModuleCallbackSetters : public ModuleFixture
{
};

TEST_F(ModuleCallbackSetters, RefusedWithoutCallbackThread)
{
   ProbeHandler probe;
   for (const Registration& r : allRegistrations())
   {
      // The module exists but has not been initialised, so there is no thread to post to; the
      // setter reports -1001 instead of storing the function.
      EXPECT_EQ(r.viaC(module, true), -1001) << r.name;
   }
   EXPECT_EQ(Callback_SetEventHandler(module, &probe), -1001);

   // The next initialisation starts with nothing registered.
   ASSERT_EQ(Module_Initialize(module, iniIn(home.path())), 0);
   ASSERT_EQ(Module_UnInitialize(module), 0);
   // The handler can still be reached after unInitialize. Looking at it now, with the callback
   // thread stopped, avoids a race on the registrations.
   const CallbackMsgHandler* handler = static_cast<Tovrin::TovrinModule*>(module)->callbackMsgHandler();
   ASSERT_NE(handler, nullptr);
   for (const Registration& r : allRegistrations())
   {
      EXPECT_FALSE(r.isSet(handler->registrations())) << r.name;
   }
   EXPECT_EQ(handler->registrations().eventHandler, nullptr);
   // The refused object was not kept for later: a full initialise and shutdown went by without
   // attaching it.
   EXPECT_EQ(probe.attached, 0);

   // After unInitialize the setters are refused again.
   for (const Registration& r : allRegistrations())
   {
      EXPECT_EQ(r.viaC(module, true), -1001) << r.name;
   }
}

TEST_F(ModuleCallbackSetters, RegistrationsTakeEffectInPostingOrder)
{
   ASSERT_EQ(Module_Initialize(module, iniIn(home.path())), 0);
   const auto registrations = allRegistrations();
   // Even rows: register then clear. Odd rows: register only.
   for (size_t i = 0; i < registrations.size(); ++i)
   {
      EXPECT_EQ(registrations[i].viaC(module, true), 0) << registrations[i].name;
      // Row 0 is set and then cleared and must end empty; row 1 is only set and must stay. If the
      // two messages of an even row were handled in reverse, its slot would end up filled.
      if (i % 2 == 0)
      {
         EXPECT_EQ(registrations[i].viaC(module, false), 0) << registrations[i].name;
      }
   }
   // The handler object's attach runs on the callback thread after every
   // registration above has been handled.
   ProbeHandler probe;
   // Signals from the callback thread that the queue has been worked through up to the handler
   // object.
   std::promise<void> attached;
   probe.onAttach = [&attached] { attached.set_value(); };
   ASSERT_EQ(Callback_SetEventHandler(module, &probe), 0);
   // The time limit makes a lost message a failure instead of a hang. ASSERT stops the test here,
   // because without the signal the registrations could still be changing while they are read
   // below.
   ASSERT_EQ(attached.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);

   const CallbackMsgHandler* handler = static_cast<Tovrin::TovrinModule*>(module)->callbackMsgHandler();
   for (size_t i = 0; i < registrations.size(); ++i)
   {
      EXPECT_EQ(registrations[i].isSet(handler->registrations()), i % 2 == 1) << registrations[i].name;
   }
   // Read right after the attach signal, so it relies on the handler storing the object before
   // calling onHandlerAttached.
   EXPECT_EQ(handler->registrations().eventHandler, &probe);

   // A withdrawal posted just before shutdown is honoured whether the
   // callback thread reaches it before or after the shutdown begins.
   ASSERT_EQ(Callback_SetEventHandler(module, nullptr), 0);
   ASSERT_EQ(Module_UnInitialize(module), 0);
   // Read after Module_UnInitialize has returned, when the callback thread is no longer delivering
   // messages that could change the count.
   EXPECT_EQ(probe.detached, 1);
   EXPECT_EQ(handler->registrations().eventHandler, nullptr);
}

} // namespace

namespace
{
// An application may shut the module down from inside a callback, e.g. when
// it is told that the network is gone: the callback thread cannot join
// itself, so it has to wind down on its own without touching freed state.
TEST_F(ModuleCallbackSetters, UnInitializeFromTheCallbackThreadEndsCleanly)
{
   ASSERT_EQ(Module_Initialize(module, iniIn(home.path())), 0);
   ProbeHandler probe;
   std::promise<int> result;
   // The module is shut down from within its own callback. The promise is filled with the result
   // once the nested call returns, so the test thread does not go on before shutdown has reported
   // back.
   probe.onAttach = [this, &result] { result.set_value(Module_UnInitialize(module)); };
   ASSERT_EQ(Callback_SetEventHandler(module, &probe), 0);
   auto done = result.get_future();
   // A callback thread that tried to join itself would never get this far; the limit turns that
   // into a failure.
   ASSERT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
   EXPECT_EQ(done.get(), 0);
   EXPECT_FALSE(Module_IsInitialized(module));

   // The module comes up again and its callback thread works as before.
   ASSERT_EQ(Module_Initialize(module, iniIn(home.path())), 0);
   // A fresh probe is needed, because the first one's hook would shut the module down again on
   // attach.
   ProbeHandler second;
   std::promise<void> attached;
   second.onAttach = [&attached] { attached.set_value(); };
   ASSERT_EQ(Callback_SetEventHandler(module, &second), 0);
   ASSERT_EQ(attached.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
   // This time the shutdown comes from the test thread, the ordinary path, and must succeed after
   // the earlier one from the callback.
   EXPECT_EQ(Module_UnInitialize(module), 0);
}
} // namespace
