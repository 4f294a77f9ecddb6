#pragma once

#include <utility>

namespace resip
{

// Keeps a usage alive while its own code is on the stack: a finish asked for
// meanwhile (the application ending the usage inside a callback) happens
// when the outermost dispatch returns.
// Owned by one usage and touched only on the DUM thread, like that usage.
class DispatchDepth
{
public:
   template <class Finish>
   class [[nodiscard]] Scope
   {
   public:
      Scope(DispatchDepth& depth, Finish finish) : mDepth(depth), mFinish(std::move(finish))
      {
         ++mDepth.mDepth;
      }
      ~Scope()
      {
         if (--mDepth.mDepth == 0 && mDepth.mPending)
         {
            mDepth.mPending = false;
            mFinish();
         }
      }
      Scope(const Scope&) = delete;
      Scope& operator=(const Scope&) = delete;

   private:
      DispatchDepth& mDepth;
      Finish mFinish;
   };

   // Opens one dispatch; `finish` runs when the outermost one closes with a
   // finish held back.
   template <class Finish>
   Scope<Finish> enter(Finish finish)
   {
      return Scope<Finish>(*this, std::move(finish));
   }

   // True when the caller may finish at once; otherwise the finish is held
   // for the outermost dispatch.
   bool finishNowOrHold()
   {
      if (mDepth > 0)
      {
         mPending = true;
         return false;
      }
      return true;
   }

   // A finish is held back until the outermost dispatch returns.
   bool finishPending() const { return mPending; }

private:
   int mDepth = 0;
   bool mPending = false;
};

} // namespace resip
