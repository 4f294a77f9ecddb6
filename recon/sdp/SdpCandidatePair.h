#pragma once
// A pair of a local and a remote ICE candidate with its check state.
//
// Threads: plain data without locks; an instance belongs to the thread that
// builds and reads the SDP model holding it.

#include "recon/sdp/SdpCandidate.h"

#include <cstdint>

namespace sdpcontainer
{

class SdpCandidatePair
{
public:
   enum CheckState
   {
      CHECK_STATE_FROZEN,
      CHECK_STATE_WAITING,
      CHECK_STATE_INPROGRESS,
      CHECK_STATE_SUCCEEDED,
      CHECK_STATE_FAILED
   };

   enum OffererType
   {
      OFFERER_TYPE_LOCAL,
      OFFERER_TYPE_REMOTE
   };

   SdpCandidatePair() = default;
   // Starts FROZEN with the pair priority computed from the two candidates.
   SdpCandidatePair(const SdpCandidate& local, const SdpCandidate& remote, OffererType offerer);
   SdpCandidatePair(const SdpCandidatePair&) = default;
   SdpCandidatePair& operator=(const SdpCandidatePair&) = default;
   virtual ~SdpCandidatePair();

   // priority = 2^32 * min(G, D) + 2 * max(G, D) + (G > D ? 1 : 0), where G
   // is the offerer's candidate priority and D the other one's.
   void resetPriority();

   // Applies only FROZEN -> WAITING or INPROGRESS, WAITING -> INPROGRESS and
   // INPROGRESS -> SUCCEEDED or FAILED; answers whether it applied.
   bool setCheckState(CheckState newState);

   // The set order: higher priority first, then smaller state, then the
   // local candidates' order, then the remote candidates' order.
   bool operator<(const SdpCandidatePair& other) const;
   bool operator==(const SdpCandidatePair&) const = default;

   static const char* getCheckStateString(CheckState state);
   static const char* getOffererTypeString(OffererType type);

   SdpCandidate local;
   SdpCandidate remote;
   OffererType offerer = OFFERER_TYPE_LOCAL;
   std::uint64_t priority = 0;
   CheckState state = CHECK_STATE_FROZEN;
};

} // namespace sdpcontainer
