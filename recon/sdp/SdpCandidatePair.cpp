#include "recon/sdp/SdpCandidatePair.h"

#include "recon/sdp/SdpEnumText.h"

#include <algorithm>
#include <iterator>

namespace sdpcontainer
{

namespace
{
const char* const kCheckStateText[] = {"FROZEN", "WAITING", "INPROGRESS", "SUCCEEDED", "FAILED"};
const char* const kOffererTypeText[] = {"LOCAL", "REMOTE"};
} // namespace

SdpCandidatePair::SdpCandidatePair(const SdpCandidate& local, const SdpCandidate& remote, OffererType offerer)
   : local(local), remote(remote), offerer(offerer)
{
   resetPriority();
}

SdpCandidatePair::~SdpCandidatePair() = default;

void SdpCandidatePair::resetPriority()
{
   const std::uint64_t g = offerer == OFFERER_TYPE_LOCAL ? local.priority : remote.priority;
   const std::uint64_t d = offerer == OFFERER_TYPE_LOCAL ? remote.priority : local.priority;
   // Candidate priorities are 32-bit on the wire, so the product fits.
   priority = (std::min(g, d) << 32) + 2 * std::max(g, d) + (g > d ? 1 : 0);
}

bool SdpCandidatePair::setCheckState(CheckState newState)
{
   bool allowed = false;
   switch (state)
   {
   case CHECK_STATE_FROZEN:
      allowed = newState == CHECK_STATE_WAITING || newState == CHECK_STATE_INPROGRESS;
      break;
   case CHECK_STATE_WAITING:
      allowed = newState == CHECK_STATE_INPROGRESS;
      break;
   case CHECK_STATE_INPROGRESS:
      allowed = newState == CHECK_STATE_SUCCEEDED || newState == CHECK_STATE_FAILED;
      break;
   default:
      break;
   }
   if (allowed)
   {
      state = newState;
   }
   return allowed;
}

bool SdpCandidatePair::operator<(const SdpCandidatePair& other) const
{
   if (priority != other.priority)
   {
      return priority > other.priority;
   }
   if (state != other.state)
   {
      return state < other.state;
   }
   // Candidates are compared by their set order both ways; deciding "not
   // equal" by full equality instead would let candidates that differ only in
   // extensions tie here and break the ordering that the set relies on.
   if (local < other.local)
   {
      return true;
   }
   if (other.local < local)
   {
      return false;
   }
   return remote < other.remote;
}

const char* SdpCandidatePair::getCheckStateString(CheckState state)
{
   return enumtext::toText(kCheckStateText, std::size(kCheckStateText), state);
}

const char* SdpCandidatePair::getOffererTypeString(OffererType type)
{
   return enumtext::toText(kOffererTypeText, std::size(kOffererTypeText), type);
}

} // namespace sdpcontainer
