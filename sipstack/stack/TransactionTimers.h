#pragma once
// The transaction timers: their names and the base intervals they are
// derived from (T1 the round-trip estimate, T2 the retransmission cap for
// non-INVITE requests and INVITE responses, T4 the time a message lives in
// the network). Tests shrink nothing: they run the real values on a fake
// clock.
//
// Threads: plain values; any thread may read them, the stack thread owns
// the copy its transactions use.

#include <cstdint>

namespace resip
{

struct TransactionTimer
{
   enum Type
   {
      TimerA,      // INVITE request retransmission (client, unreliable)
      TimerB,      // INVITE transaction time-out (client)
      TimerD,      // wait for response retransmissions after a failure ACK (client)
      TimerE,      // non-INVITE request retransmission (client, unreliable)
      TimerF,      // non-INVITE transaction time-out (client)
      TimerG,      // INVITE final-response retransmission (server, unreliable)
      TimerH,      // wait for the ACK of a final failure response (server)
      TimerI,      // absorb ACK retransmissions (server)
      TimerJ,      // absorb non-INVITE request retransmissions (server)
      TimerK,      // absorb non-INVITE response retransmissions (client)
      TimerL,      // absorb INVITE retransmissions after a 2xx (server)
      TimerM,      // pass 2xx retransmissions and forks to the TU (client)
      TimerTrying, // send 100 Trying when the TU has not answered an INVITE
      TimerCancel  // give up on an INVITE whose CANCEL brought no final response
   };

   // "Timer A", ..., "Timer Trying", "Timer Cancel".
   static const char* name(Type type);
};

struct TransactionTimerSettings
{
   std::uint32_t T1 = 500;
   std::uint32_t T2 = 4000;
   std::uint32_t T4 = 5000;
   // An INVITE server transaction sends 100 Trying itself when the TU has
   // sent nothing within this time.
   std::uint32_t tryingDelay = 200;
   // Timer D on unreliable transports (at least 32 s).
   std::uint32_t timerD = 32000;

   std::uint32_t timeout() const { return 64 * T1; } // B, F, H, J, L, M and the CANCEL wait
};

} // namespace resip
