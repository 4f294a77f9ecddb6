// Replays the SDP fuzz seeds and a bounded run of deterministic mutations of
// them through the fuzz target (which aborts on a broken property).
#include "tests/stack/sdpcontents_fuzz_target.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace
{

// Loads the seed files as raw bytes, runs each one unchanged, then runs randomly altered copies
// until the count or the time limit is reached. A broken property aborts the process inside the
// target, so it shows up as a crashed test program and not as a failed expectation.
std::vector<std::string> seeds()
{
   std::vector<std::string> out;
   for (const auto& entry : std::filesystem::directory_iterator(TOVRIN_TEST_DATA_DIR "/sdp_fuzz"))
   {
      std::ifstream in(entry.path(), std::ios::binary);
      out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
   }
   return out;
}

// Passes pointer and length, so NUL bytes inside an input reach the target.
void run(const std::string& input)
{
   sdpContentsFuzzOne(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

TEST(SdpFuzzReplay, SeedsAndBoundedMutations)
{
   const std::vector<std::string> corpus = seeds();
   // Also guards the modulo by corpus.size() below, which must not be zero.
   ASSERT_GE(corpus.size(), 5u);
   for (const std::string& seed : corpus) run(seed);

   // Fixed seed: a failure found here repeats on every run.
   std::mt19937 rng(20240611);
   const char interesting[] = {'\0', '\r', '\n', ' ', '/', ':', '=', '|', '^', '[', ']', ',', '-', '9', 'a', 'm'};
   const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
   for (int i = 0; i < 20000 && std::chrono::steady_clock::now() < deadline; ++i)
   {
      std::string s = corpus[rng() % corpus.size()];
      const int edits = 1 + static_cast<int>(rng() % 4);
      // An erase or a cut may leave nothing, and the modulo by s.size() needs at least one byte.
      for (int e = 0; e < edits && !s.empty(); ++e)
      {
         const std::size_t pos = rng() % s.size();
         switch (rng() % 5)
         {
         case 0: s[pos] = interesting[rng() % sizeof(interesting)]; break;
         case 1: s.erase(pos, 1 + rng() % 8); break;
         case 2: s.insert(pos, 1, interesting[rng() % sizeof(interesting)]); break;
         case 3: s.resize(pos); break;
         default:
         {
            // A line of another seed spliced in.
            const std::string& other = corpus[rng() % corpus.size()];
            const std::size_t from = other.find('\n', rng() % other.size());
            if (from == std::string::npos) break;
            const std::size_t to = other.find('\n', from + 1);
            // The piece starts with a newline and stops before the next one. Put in front of a
            // newline of s, "\nB\r" turns "A\r\n" into "A\r\nB\r\n", with both line ends intact.
            s.insert(s.find('\n', pos) == std::string::npos ? s.size() : s.find('\n', pos),
                     other.substr(from, to == std::string::npos ? std::string::npos : to - from));
            break;
         }
         }
      }
      run(s);
   }
}

} // namespace
