#pragma once
// One piece of work for a transport's send path: the bytes of a message (or
// a keep-alive) and where they go. The destination's flow key, when set,
// names the stream connection to use; the transaction id is what a failure
// report names.
//
// Threads: built by the thread that sends (the stack thread) and then owned
// by the transport, on the same thread.

#include "sipstack/rutil/Data.h"
#include "sipstack/rutil/Tuple.h"

namespace resip
{

class SendData
{
public:
   SendData(const Tuple& destination, const Data& data, const Data& transactionId = Data::Empty)
      : destination(destination), data(data), transactionId(transactionId)
   {
   }

   Tuple destination;
   Data data;
   Data transactionId;
};

} // namespace resip
