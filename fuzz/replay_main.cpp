// Replays seed inputs through the fuzz target without libFuzzer: every file
// named on the command line, or found directly in a folder named there.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv)
{
   std::vector<std::filesystem::path> files;
   for (int i = 1; i < argc; ++i)
   {
      const std::filesystem::path p(argv[i]);
      if (std::filesystem::is_directory(p))
      {
         for (const auto& e : std::filesystem::directory_iterator(p))
         {
            if (e.is_regular_file())
            {
               files.push_back(e.path());
            }
         }
      }
      else
      {
         files.push_back(p);
      }
   }
   if (files.empty())
   {
      std::fprintf(stderr, "no inputs\n");
      return 2;
   }
   for (const auto& f : files)
   {
      std::ifstream in(f, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
      // Every prefix too: cut messages are the common case on a stream.
      for (std::size_t n = 0; n < bytes.size(); n += 1 + bytes.size() / 64)
      {
         LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), n);
      }
   }
   std::printf("replayed %zu inputs\n", files.size());
   return 0;
}
