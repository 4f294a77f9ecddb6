/*
 * Writes the notice as one line of text: transaction key, client or server side, method name.
 */
#include "sipstack/stack/TransactionTerminated.h"

namespace resip
{

EncodeStream& TransactionTerminated::encode(EncodeStream& str) const
{
   str << "TransactionTerminated: tid=" << mKey << (mIsClient ? " client " : " server ")
       << getMethodName(mMethod);
   return str;
}

} // namespace resip
