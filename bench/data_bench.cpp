// Costs of the resip::Data operations that run for every parsed header.

#include <benchmark/benchmark.h>

#include <string>

#include "sipstack/rutil/Data.h"

using resip::Data;

namespace
{

// Each iteration starts from an empty Data, so any buffer growth the appends cause is timed along
// with the copying. Items are appends, not messages: Arg(8) counts 8 per iteration.
void BM_DataAppend(benchmark::State& state)
{
   const Data piece("Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK776asdhds\r\n");
   for (auto _ : state)
   {
      Data message;
      for (int i = 0; i < state.range(0); ++i) message += piece;
      benchmark::DoNotOptimize(message.data());
   }
   state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DataAppend)->Arg(8)->Arg(64);

void BM_DataFind(benchmark::State& state)
{
   // The needle goes last, after a run of 'a' that shares no byte with it, so the search must
   // cross the whole run: with Arg(256) the match is at offset 256 of 260 bytes.
   Data body(std::string(static_cast<size_t>(state.range(0)), 'a'));
   body += "\r\n\r\n";
   const Data needle("\r\n\r\n");
   for (auto _ : state)
   {
      benchmark::DoNotOptimize(body.find(needle));
   }
   state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}
BENCHMARK(BM_DataFind)->Arg(256)->Arg(4096);

void BM_DataIsEqualNoCase(benchmark::State& state)
{
   // Equal lengths and letters that differ only in case, so no mismatch can end the comparison
   // early.
   const Data a("Content-Type");
   const Data b("content-type");
   for (auto _ : state)
   {
      benchmark::DoNotOptimize(a.isEqualNoCase(b));
   }
}
BENCHMARK(BM_DataIsEqualNoCase);

void BM_DataConvertInt(benchmark::State& state)
{
   const Data text("  1234567 INVITE");
   for (auto _ : state)
   {
      benchmark::DoNotOptimize(text.convertInt());
   }
}
BENCHMARK(BM_DataConvertInt);

} // namespace

BENCHMARK_MAIN();
