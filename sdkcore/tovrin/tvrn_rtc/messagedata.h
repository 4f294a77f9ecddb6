#pragma once
// Payloads of posted messages. A payload is allocated by the poster, owned by
// the queue while queued and then by the handler, which deletes it.
//
// Threads: created on the posting thread, used and deleted on the queue's thread.

#include <utility>

namespace tvrn_rtc
{

class MessageData
{
public:
   MessageData() = default;
   virtual ~MessageData() = default;
};

template <typename T>
class TypedMessageData : public MessageData
{
public:
   explicit TypedMessageData(const T& value) : data(value) {}
   explicit TypedMessageData(T&& value) : data(std::move(value)) {}

   T data;
};

} // namespace tvrn_rtc
