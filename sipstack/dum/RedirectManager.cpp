/*
 * Picks the next target for a redirected request and rewrites its Request-URI in place. State
 * lives in one TargetSet per dialog set, created by the first 3xx and kept until removeDialogSet,
 * so later redirects go on with the same set.
 */
#include "sipstack/dum/RedirectManager.h"

#include <map>

#include "sipstack/dum/DialogSetId.h"
#include "sipstack/dum/RedirectHandler.h"
#include "sipstack/stack/SipMessage.h"
#include "stackext/Log.h"

namespace resip
{

struct RedirectManager::TargetSets
{
   std::map<DialogSetId, TargetSet> byDialogSet;
};

RedirectManager::RedirectManager() : mTargetSets(std::make_unique<TargetSets>()) {}
RedirectManager::~RedirectManager() = default;

bool
RedirectManager::handle(const DialogSetId& id, AppDialogSetHandle appDialogSet,
                        SipMessage& origRequest, const SipMessage& response)
{
   // Integer division keeps the class of the code: 302 / 100 is 3 and passes, 200 / 100 is 2 and
   // is refused.
   if (!response.isResponse() || response.header(h_StatusLine).statusCode() / 100 != 3)
   {
      ErrLog(<< "RedirectManager::handle: not a redirect for " << id);
      return false;
   }
   auto [it, first] = mTargetSets->byDialogSet.try_emplace(id);
   TargetSet& targets = it->second;
   if (first)
   {
      // The target that answered with the redirect is not tried again.
      targets.addTried(origRequest.header(h_RequestLine).uri());
      if (mHandler)
      {
         mHandler->onRedirectReceived(appDialogSet, response);
      }
   }
   targets.addTargets(response);

   NameAddr next;
   if (!targets.takeNext(next))
   {
      InfoLog(<< "No redirect target left for " << id);
      return false;
   }
   // The handler must see the request with its new URI, so that is written first and the old one
   // kept to put back if the handler declines.
   Uri previous = origRequest.header(h_RequestLine).uri();
   origRequest.header(h_RequestLine).uri() = next.uri();
   if (mHandler && !mHandler->onTryingNextTarget(appDialogSet, origRequest))
   {
      InfoLog(<< "Redirect of " << id << " to " << next.uri() << " declined");
      origRequest.header(h_RequestLine).uri() = previous;
      return false;
   }
   InfoLog(<< "Redirecting " << id << " to " << next.uri());
   return true;
}

void
RedirectManager::removeDialogSet(const DialogSetId& id)
{
   mTargetSets->byDialogSet.erase(id);
}

} // namespace resip
