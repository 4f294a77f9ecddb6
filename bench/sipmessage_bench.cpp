// SIP message parser figures: messages per second for framing only, for a
// full parse of every header, and for parse plus encode, over a mix of an
// INVITE with SDP, a 200 OK, a REGISTER with credentials and a NOTIFY.
// Run a Release build; items_per_second is messages per second.
#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>
#include <vector>

#include "sipstack/stack/SipMessage.h"
#include "tests/stack/core_messages.h"

using namespace resip;

namespace
{

const std::vector<Data>& mix()
{
   static const std::vector<Data> messages = [] {
      std::vector<Data> v;
      for (const char* text : core_messages::kAll)
      {
         v.emplace_back(text);
      }
      return v;
   }();
   return messages;
}

void BM_FramingOnly(benchmark::State& state)
{
   const auto& messages = mix();
   for (auto _ : state)
   {
      for (const Data& bytes : messages)
      {
         std::unique_ptr<SipMessage> msg(SipMessage::make(bytes, true));
         benchmark::DoNotOptimize(msg.get());
      }
   }
   state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * messages.size()));
}

void BM_FullParse(benchmark::State& state)
{
   const auto& messages = mix();
   for (auto _ : state)
   {
      for (const Data& bytes : messages)
      {
         std::unique_ptr<SipMessage> msg(SipMessage::make(bytes, true));
         msg->parseAllHeaders();
         benchmark::DoNotOptimize(msg.get());
      }
   }
   state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * messages.size()));
}

void BM_ParseAndEncode(benchmark::State& state)
{
   const auto& messages = mix();
   std::ostringstream out;
   for (auto _ : state)
   {
      for (const Data& bytes : messages)
      {
         std::unique_ptr<SipMessage> msg(SipMessage::make(bytes, true));
         msg->parseAllHeaders();
         out.str(std::string());
         msg->encode(out);
         benchmark::DoNotOptimize(out.tellp());
      }
   }
   state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * messages.size()));
}

} // namespace

BENCHMARK(BM_FramingOnly);
BENCHMARK(BM_FullParse);
BENCHMARK(BM_ParseAndEncode);
BENCHMARK_MAIN();
