// Fuzz target for the SDP body. Built into the stack tests, where a replay
// driver feeds it a seed corpus and bounded mutations; built on its own with
// clang -fsanitize=fuzzer it is a libFuzzer target (LLVMFuzzerTestOneInput).
#include "tests/stack/sdpcontents_fuzz_target.h"

#include "sipstack/stack/ParseException.h"
#include "sipstack/stack/SdpContents.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

using resip::Data;
using resip::ParseException;
using resip::SdpContents;

namespace
{

[[noreturn]] void broken(const char* what, const Data& text)
{
   std::fprintf(stderr, "SDP fuzz property broken: %s\n--- input (%zu bytes) ---\n", what, text.size());
   std::fwrite(text.data(), 1, text.size(), stderr);
   std::fprintf(stderr, "\n---\n");
   std::abort();
}

} // namespace

void sdpContentsFuzzOne(const std::uint8_t* data, std::size_t size)
{
   const Data text(reinterpret_cast<const char*>(data), size);
   SdpContents body{text};
   Data once;
   try
   {
      once = SdpContents::encode(std::as_const(body).session());
   }
   catch (const ParseException&)
   {
      if (body.getBodyData() != text) broken("a malformed body lost its text", text);
      return;
   }
   if (body.getBodyData() != text) broken("an unchanged body changed its text", text);

   // The encoding reads back, and encodes to itself.
   SdpContents again{once};
   try
   {
      if (SdpContents::encode(std::as_const(again).session()) != once) broken("encoding is not stable", text);
   }
   catch (const ParseException&)
   {
      broken("the encoding of a parsed body does not parse", text);
   }

   // Edits of the kind the media session makes still give readable text.
   SdpContents edited{text};
   auto& s = edited.session();
   s.clearAttribute("group");
   s.origin().setVersion(s.origin().getVersion() + 1);
   for (auto& m : s.media())
   {
      if (!m.codecs().empty()) m.codecs().pop_front();
      for (auto& c : m.codecs()) c.feedbackTypes().remove(Data("transport-cc"));
      m.clearAttribute("candidate");
      m.addAttribute("sendonly");
      m.setBandwidth(SdpContents::Session::Bandwidth("AS", 64));
   }
   if (!s.media().empty()) s.media().pop_back();
   SdpContents reread{edited.getBodyData()};
   if (!reread.isWellFormed()) broken("an edited body does not parse", text);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
   sdpContentsFuzzOne(data, size);
   return 0;
}
