// Coders and hashes of resip::Data against published vectors.

#include <gtest/gtest.h>

#include <string>

#include "sipstack/rutil/Data.h"

using resip::Data;

namespace
{

// Checks the text coders, digests and hashes of resip::Data against tables of known results and a
// few general properties. Base64 and hex run both ways over the same rows, then over input that
// must be tolerated or refused. A refused text decodes to an empty Data, which is how the tests
// recognise failure. Inputs that contain a NUL are built with an explicit length, as a plain C
// string would end there.
struct Base64Case
{
   const char* plain;
   const char* encoded;
};

// RFC 4648 section 10.
const Base64Case kRfc4648[] = {
   {"", ""},
   {"f", "Zg=="},
   {"fo", "Zm8="},
   {"foo", "Zm9v"},
   {"foob", "Zm9vYg=="},
   {"fooba", "Zm9vYmE="},
   {"foobar", "Zm9vYmFy"},
};

TEST(Base64, RfcVectorsBothWays)
{
   for (const auto& c : kRfc4648)
   {
      SCOPED_TRACE(c.plain);
      EXPECT_EQ(Data(c.plain).base64encode(), c.encoded);
      EXPECT_EQ(Data(c.encoded).base64decode(), c.plain);
   }
}

TEST(Base64, EveryByteValueRoundTrips)
{
   Data all;
   for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
   // The lengths cover each remainder of a division by 3, and so two, one and no padding
   // characters.
   for (Data::size_type len : {1u, 2u, 3u, 255u, 256u})
   {
      // Takes the last len bytes, so a length of 1 encodes the single byte 0xff.
      const Data plain = all.substr(256 - len);
      const Data encoded = plain.base64encode();
      // Each started group of 3 bytes gives 4 characters: 1 byte gives 4, 255 give 340 and 256
      // give 344.
      EXPECT_EQ(encoded.size(), (len + 2) / 3 * 4);
      EXPECT_EQ(encoded.base64decode(), plain);
   }
   // The last two alphabet characters.
   EXPECT_EQ(Data("\xfb\xff", 2).base64encode(), "+/8=");
}

TEST(Base64, DecodeToleratesLineBreaksAndMissingPadding)
{
   EXPECT_EQ(Data("Zm9v\r\nYmFy").base64decode(), "foobar");
   EXPECT_EQ(Data(" Zm9v YmE= ").base64decode(), "fooba");
   // Six symbols without padding: the first four give "foo" and the last two one more byte.
   EXPECT_EQ(Data("Zm9vYg").base64decode(), "foob");
   EXPECT_EQ(Data("Zm8").base64decode(), "fo");
}

TEST(Base64, MalformedInputGivesEmpty)
{
   const char* bad[] = {
      "Zm9v!",     // outside the alphabet
      "Zg==Zg==",  // data after padding
      "Z",         // a lone symbol carries no byte
      "Zm9vY",     // the same in a later group
      "Zg=",       // short padding is fine only with nothing missing
      "Zm9v=",     // padding on a full group
      "Zg===",     // too much padding
      "Zm9-",      // URL-safe alphabet is not this coder's
   };
   for (const char* text : bad)
   {
      SCOPED_TRACE(text);
      // Nothing of a valid start is kept: "Zm9v!" must not give "foo".
      EXPECT_TRUE(Data(text).base64decode().empty());
   }
}

TEST(Hex, EncodeAndDecode)
{
   struct Case
   {
      Data bytes;
      const char* hex;
   };
   const Case cases[] = {
      {Data(""), ""},
      {Data("abc"), "616263"},
      {Data("\x00\x01\x7f\x80\xfe\xff", 6), "00017f80feff"},
   };
   for (const auto& c : cases)
   {
      SCOPED_TRACE(c.hex);
      EXPECT_EQ(c.bytes.hex(), c.hex);
      EXPECT_EQ(Data::fromHex(c.hex), c.bytes);
   }
   // Decoding takes both letter cases, while hex() above writes lower case.
   EXPECT_EQ(Data::fromHex("DEADbeef"), Data("\xde\xad\xbe\xef", 4));
   // An odd number of digits, no hex digit at all, a bad second digit, and a sign that a number
   // parser would accept.
   for (const char* bad : {"abc", "zz", "0g", "-1"})
   {
      SCOPED_TRACE(bad);
      EXPECT_TRUE(Data::fromHex(bad).empty());
   }
}

// One input with its three digests, written as lower-case hex text.
struct DigestCase
{
   const char* input;
   const char* md5;
   const char* sha1;
   const char* sha256;
};

// RFC 1321 appendix A.5, FIPS 180 examples.
const DigestCase kDigests[] = {
   {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
   {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d",
    "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
   {"message digest", "f96b697d7cb7938d525a2f31aaf161d0",
    "c12252ceda8be8994d5fa0290a47231c1d16aae3",
    "f7846f55cf23e14eebeab5b4e1550cad5b509e3348fbc4efa3a1413d393cb650"},
};

TEST(Digest, KnownVectorsInLowerCaseHex)
{
   for (const auto& c : kDigests)
   {
      SCOPED_TRACE(c.input);
      const Data d(c.input);
      EXPECT_EQ(d.md5(), c.md5);
      EXPECT_EQ(d.sha1(), c.sha1);
      EXPECT_EQ(d.sha256(), c.sha256);
   }
   // The digest covers every byte, NULs included.
   EXPECT_NE(Data("a\0b", 3).md5(), Data("a").md5());
}

TEST(Hash, DeterministicAndSpreading)
{
   // FNV-1a 64-bit reference values.
   EXPECT_EQ(Data("").hash(), static_cast<size_t>(0xcbf29ce484222325ULL));
   EXPECT_EQ(Data("a").hash(), static_cast<size_t>(0xaf63dc4c8601ec8cULL));
   EXPECT_EQ(Data("foobar").hash(), static_cast<size_t>(0x85944171f73967e8ULL));

   // The hash depends on the content, not on which constructor built the Data.
   EXPECT_EQ(Data("<presence/>").hash(), Data(std::string("<presence/>")).hash());
   EXPECT_NE(Data("ab").hash(), Data("ba").hash());
   // The second value is two bytes long, and its trailing NUL must count.
   EXPECT_NE(Data("a").hash(), Data("a\0", 2).hash());
   EXPECT_NE(Data("Via").hash(), Data("via").hash());
   EXPECT_EQ(Data("Via").caseInsensitiveHash(), Data("VIA").caseInsensitiveHash());
   // Ignoring case has to give the same value as hashing the lower-case text, so the two functions
   // agree on lower-case names.
   EXPECT_EQ(Data("Via").caseInsensitiveHash(), Data("via").hash());
}

} // namespace
