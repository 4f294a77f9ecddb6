/*
 * Implements the stack's byte string on top of one std::string, mBuf, so contents may hold any
 * byte, including NUL. Numeric parsing reads a leading number, ignores what follows and clamps on
 * overflow instead of failing. Decoders of hex and base64 are all or nothing and return an empty
 * Data on bad input, while percent decoding copies malformed sequences through. Only reading a
 * file throws. Case handling is ASCII only and independent of the locale.
 */
#include "sipstack/rutil/Data.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <ostream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include "stackext/Log.h"

namespace resip
{

namespace
{

// Tests the range by hand, so bytes of UTF-8 text pass unchanged and no negative char reaches a
// ctype function.
char lowerAscii(char c)
{
   return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

char upperAscii(char c)
{
   return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool isDigit(char c)
{
   return c >= '0' && c <= '9';
}

bool isBlank(char c)
{
   return c == ' ' || c == '\t';
}

// Returns -1 for anything but a hex digit; callers must test for that before shifting.
int hexValue(char c)
{
   if (c >= '0' && c <= '9') return c - '0';
   if (c >= 'a' && c <= 'f') return c - 'a' + 10;
   if (c >= 'A' && c <= 'F') return c - 'A' + 10;
   return -1;
}

const char kLowerHex[] = "0123456789abcdef";
const char kUpperHex[] = "0123456789ABCDEF";

// Skips leading blanks and stops at the first non-digit: "42abc" gives 42, while "" and "-5" give
// 0 because no digit is read.
template <class Unsigned>
Unsigned readUnsigned(const char* p, const char* end)
{
   while (p < end && isBlank(*p)) ++p;
   Unsigned value = 0;
   const Unsigned limit = std::numeric_limits<Unsigned>::max();
   for (; p < end && isDigit(*p); ++p)
   {
      const Unsigned digit = static_cast<Unsigned>(*p - '0');
      // Tests before multiplying, since unsigned arithmetic would wrap silently. With a limit of
      // 255 and value 25, digit 5 gives 250 / 10 = 25 and passes; digit 6 gives 249 / 10 = 24, so
      // the result is clamped to 255.
      if (value > (limit - digit) / 10)
      {
         return limit;
      }
      value = value * 10 + digit;
   }
   return value;
}

// Offset basis and prime of 64-bit FNV-1a, used by both hash functions.
constexpr UInt64 kFnvOffset = 14695981039346656037ULL;
constexpr UInt64 kFnvPrime = 1099511628211ULL;

// Returns the digest as lower-case hex text, not raw bytes. A failure is logged and yields an
// empty Data, so callers can tell it from a digest, which is not empty.
Data digestHex(const Data& input, const EVP_MD* md)
{
   unsigned char out[EVP_MAX_MD_SIZE];
   unsigned int outLength = 0;
   if (md == nullptr ||
       EVP_Digest(input.data(), input.size(), out, &outLength, md, nullptr) != 1)
   {
      ErrLog(<< "Digest computation failed");
      return Data();
   }
   return Data(reinterpret_cast<const char*>(out), outLength).hex();
}

const char kBase64Alphabet[] =
   "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64Value(char c)
{
   if (c >= 'A' && c <= 'Z') return c - 'A';
   if (c >= 'a' && c <= 'z') return c - 'a' + 26;
   if (c >= '0' && c <= '9') return c - '0' + 52;
   if (c == '+') return 62;
   if (c == '/') return 63;
   return -1;
}

} // namespace

Data::Data(const char* text) : mBuf(text ? text : "")
{
}

// Takes the length as given, so embedded NULs are kept; a null pointer or zero length gives an
// empty Data.
Data::Data(const char* bytes, size_type length)
{
   if (bytes && length)
   {
      mBuf.assign(bytes, length);
   }
}

Data::Data(int value) : mBuf(std::to_string(value)) {}
Data::Data(unsigned int value) : mBuf(std::to_string(value)) {}
Data::Data(long value) : mBuf(std::to_string(value)) {}
Data::Data(unsigned long value) : mBuf(std::to_string(value)) {}
Data::Data(long long value) : mBuf(std::to_string(value)) {}
Data::Data(unsigned long long value) : mBuf(std::to_string(value)) {}
Data::Data(bool value) : mBuf(value ? "true" : "false") {}
Data::Data(char c) : mBuf(1, c) {}

Data::Data(double value, int precision)
{
   if (std::isnan(value))
   {
      mBuf = "nan";
      return;
   }
   if (std::isinf(value))
   {
      mBuf = value < 0 ? "-inf" : "inf";
      return;
   }
   // The clamp bounds the output: sign, 309 digits, point and 17 decimals make 328 characters,
   // which fit in buf.
   if (precision < 0) precision = 0;
   if (precision > 17) precision = 17;
   // %f of DBL_MAX needs about 310 digits plus the fraction.
   char buf[400];
   int n = std::snprintf(buf, sizeof(buf), "%.*f", precision, value);
   if (n <= 0 || static_cast<size_t>(n) >= sizeof(buf))
   {
      mBuf = "0";
      return;
   }
   // snprintf follows the C locale's decimal point; the stack always writes '.'.
   for (int i = 0; i < n; ++i)
   {
      if (buf[i] == ',') buf[i] = '.';
   }
   // Zeros are stripped only after a decimal point: "2.500" becomes "2.5" and "3.000" becomes "3",
   // but "100" at precision 0 must stay as it is.
   if (std::memchr(buf, '.', static_cast<size_t>(n)) != nullptr)
   {
      while (n > 0 && buf[n - 1] == '0') --n;
      if (n > 0 && buf[n - 1] == '.') --n;
   }
   mBuf.assign(buf, static_cast<size_t>(n));
   // A small negative value can round to zero: -0.001 at precision 2 prints "-0.00", is stripped
   // to "-0" and ends as "0".
   if (mBuf == "-0") mBuf = "0";
}

Data Data::fromFile(const Data& path)
{
   const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
   if (fd < 0)
   {
      // Saved at once, because building the message may change errno.
      const int err = errno;
      throw Data::Exception(Data("Could not read file ") + path + ": " + std::strerror(err),
                            __FILE__, __LINE__);
   }
   Data contents;
   struct stat info{};
   // The size only serves to reserve memory. The read loop runs to end of file, so pipes and files
   // that report size 0 work too.
   if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
   {
      contents.reserve(static_cast<size_type>(info.st_size));
   }
   char chunk[16384];
   for (;;)
   {
      const ssize_t n = ::read(fd, chunk, sizeof(chunk));
      if (n > 0)
      {
         contents.append(chunk, static_cast<size_type>(n));
         continue;
      }
      if (n == 0) break;
      // A signal interrupted the read before any data arrived; try again.
      if (errno == EINTR) continue;
      // A directory opens fine and fails only here (EISDIR).
      const int err = errno;
      ::close(fd);
      throw Data::Exception(Data("Could not read file ") + path + ": " + std::strerror(err),
                            __FILE__, __LINE__);
   }
   ::close(fd);
   return contents;
}

// Accepts both cases of digits but no separators. An empty result can mean empty input or rejected
// text; only the log tells them apart.
Data Data::fromHex(const Data& hexText)
{
   if (hexText.size() % 2 != 0)
   {
      WarningLog(<< "Odd length hex text ignored");
      return Data();
   }
   Data out;
   out.mBuf.reserve(hexText.size() / 2);
   for (size_type i = 0; i < hexText.size(); i += 2)
   {
      const int hi = hexValue(hexText.mBuf[i]);
      const int lo = hexValue(hexText.mBuf[i + 1]);
      if (hi < 0 || lo < 0)
      {
         WarningLog(<< "Invalid hex text ignored");
         return Data();
      }
      out.mBuf.push_back(static_cast<char>((hi << 4) | lo));
   }
   return out;
}

Data& Data::append(const char* bytes, size_type length)
{
   if (bytes && length)
   {
      mBuf.append(bytes, length);
   }
   return *this;
}

Data& Data::operator+=(const char* text)
{
   if (text) mBuf.append(text);
   return *this;
}

Data& Data::lowercase()
{
   for (char& c : mBuf) c = lowerAscii(c);
   return *this;
}

Data& Data::uppercase()
{
   for (char& c : mBuf) c = upperAscii(c);
   return *this;
}

Data& Data::trim()
{
   auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
   size_type first = 0;
   while (first < mBuf.size() && blank(mBuf[first])) ++first;
   // Stopping at first keeps all-blank text from underflowing: both indexes meet at the end and
   // the result is empty.
   size_type last = mBuf.size();
   while (last > first && blank(mBuf[last - 1])) --last;
   mBuf = mBuf.substr(first, last - first);
   return *this;
}

Data::size_type Data::find(const Data& needle, size_type start) const
{
   // A start equal to the size is allowed, so an empty needle is found at the very end; the char
   // overload has nothing to find there.
   if (start > mBuf.size()) return npos;
   const size_t pos = mBuf.find(needle.mBuf, start);
   return pos == std::string::npos ? npos : pos;
}

Data::size_type Data::find(char c, size_type start) const
{
   if (start >= mBuf.size()) return npos;
   const size_t pos = mBuf.find(c, start);
   return pos == std::string::npos ? npos : pos;
}

Data Data::substr(size_type first, size_type count) const
{
   // std::string::substr throws when first lies past the end; here that gives an empty Data.
   if (first >= mBuf.size()) return Data();
   return Data(mBuf.substr(first, count));
}

bool Data::prefix(const Data& start) const
{
   return start.size() <= size() && std::memcmp(data(), start.data(), start.size()) == 0;
}

bool Data::postfix(const Data& ending) const
{
   return ending.size() <= size() &&
          std::memcmp(data() + size() - ending.size(), ending.data(), ending.size()) == 0;
}

bool Data::isEqualNoCase(const Data& other) const
{
   if (size() != other.size()) return false;
   for (size_type i = 0; i < size(); ++i)
   {
      if (lowerAscii(mBuf[i]) != lowerAscii(other.mBuf[i])) return false;
   }
   return true;
}

// Reads blanks, an optional sign and then digits up to the first other character. Text without
// digits gives 0, and values out of range clamp to INT_MIN or INT_MAX.
int Data::convertInt() const
{
   const char* p = begin();
   const char* e = end();
   while (p < e && isBlank(*p)) ++p;
   bool negative = false;
   if (p < e && (*p == '+' || *p == '-'))
   {
      negative = (*p == '-');
      ++p;
   }
   // Accumulate the magnitude in a wider type and clamp once.
   const unsigned long long limit =
      negative ? static_cast<unsigned long long>(INT_MAX) + 1ULL
               : static_cast<unsigned long long>(INT_MAX);
   unsigned long long magnitude = 0;
   for (; p < e && isDigit(*p); ++p)
   {
      magnitude = magnitude * 10 + static_cast<unsigned>(*p - '0');
      if (magnitude > limit)
      {
         magnitude = limit;
         break;
      }
   }
   if (negative)
   {
      // The magnitude of INT_MIN, one more than INT_MAX, does not fit in an int, so it cannot be
      // cast and then negated.
      return magnitude == limit ? INT_MIN : -static_cast<int>(magnitude);
   }
   return static_cast<int>(magnitude);
}

unsigned long Data::convertUnsignedLong() const
{
   return readUnsigned<unsigned long>(begin(), end());
}

UInt64 Data::convertUInt64() const
{
   return readUnsigned<UInt64>(begin(), end());
}

// First finds the longest prefix that forms a number, then converts just that part: "1.5e3x" gives
// 1500 and text without digits gives 0.
double Data::convertDouble() const
{
   const char* p = begin();
   const char* e = end();
   while (p < e && isBlank(*p)) ++p;
   bool negative = false;
   if (p < e && (*p == '+' || *p == '-'))
   {
      negative = (*p == '-');
      ++p;
   }
   const char* digitsStart = p;
   bool anyDigit = false;
   while (p < e && isDigit(*p)) { ++p; anyDigit = true; }
   if (p < e && *p == '.')
   {
      const char* afterPoint = p + 1;
      const char* q = afterPoint;
      while (q < e && isDigit(*q)) ++q;
      // Accepts "5." and ".5" but not a lone point.
      if (q > afterPoint || anyDigit)
      {
         anyDigit = anyDigit || q > afterPoint;
         p = q;
      }
   }
   if (!anyDigit) return 0.0;
   if (p < e && (*p == 'e' || *p == 'E'))
   {
      const char* q = p + 1;
      if (q < e && (*q == '+' || *q == '-')) ++q;
      // The exponent counts only if a digit follows, so "2e+" reads as 2.
      if (q < e && isDigit(*q))
      {
         while (q < e && isDigit(*q)) ++q;
         p = q;
      }
   }
   double value = 0.0;
   // from_chars ignores the locale and accepts no leading '+', which is why the sign was taken off
   // above.
   const auto result = std::from_chars(digitsStart, p, value, std::chars_format::general);
   if (result.ec == std::errc::result_out_of_range)
   {
      // from_chars leaves value untouched; tell overflow from underflow by the
      // exponent's sign.
      const char* exp = digitsStart;
      while (exp < p && *exp != 'e' && *exp != 'E') ++exp;
      const bool tiny = exp < p && exp + 1 < p && exp[1] == '-';
      value = tiny ? 0.0 : std::numeric_limits<double>::max();
   }
   else if (result.ec != std::errc())
   {
      return 0.0;
   }
   return negative ? -value : value;
}

size_t Data::hash() const noexcept
{
   UInt64 h = kFnvOffset;
   for (char c : mBuf)
   {
      // The cast matters: a negative char would be sign-extended and flip the upper bits of h as
      // well.
      h ^= static_cast<unsigned char>(c);
      h *= kFnvPrime;
   }
   return static_cast<size_t>(h);
}

// Folds case with the same lowerAscii() as isEqualNoCase(), so Data equal under that test hash
// alike. Change both together, or hashed lookups will miss entries.
size_t Data::caseInsensitiveHash() const noexcept
{
   UInt64 h = kFnvOffset;
   for (char c : mBuf)
   {
      h ^= static_cast<unsigned char>(lowerAscii(c));
      h *= kFnvPrime;
   }
   return static_cast<size_t>(h);
}

Data Data::md5() const
{
   return digestHex(*this, EVP_md5());
}

Data Data::sha1() const
{
   return digestHex(*this, EVP_sha1());
}

Data Data::sha256() const
{
   return digestHex(*this, EVP_sha256());
}

// Packs three bytes into 24 bits and emits them as four 6-bit symbols: "Man" becomes "TWFu".
Data Data::base64encode() const
{
   Data out;
   out.mBuf.reserve((size() + 2) / 3 * 4);
   const unsigned char* p = reinterpret_cast<const unsigned char*>(data());
   size_type i = 0;
   for (; i + 3 <= size(); i += 3)
   {
      const unsigned v = (unsigned(p[i]) << 16) | (unsigned(p[i + 1]) << 8) | p[i + 2];
      out.mBuf.push_back(kBase64Alphabet[(v >> 18) & 0x3f]);
      out.mBuf.push_back(kBase64Alphabet[(v >> 12) & 0x3f]);
      out.mBuf.push_back(kBase64Alphabet[(v >> 6) & 0x3f]);
      out.mBuf.push_back(kBase64Alphabet[v & 0x3f]);
   }
   const size_type rest = size() - i;
   // One left-over byte fills two symbols, so "M" becomes "TQ=="; two bytes fill three, so "Ma"
   // becomes "TWE=".
   if (rest == 1)
   {
      const unsigned v = unsigned(p[i]) << 16;
      out.mBuf.push_back(kBase64Alphabet[(v >> 18) & 0x3f]);
      out.mBuf.push_back(kBase64Alphabet[(v >> 12) & 0x3f]);
      out.mBuf += "==";
   }
   else if (rest == 2)
   {
      const unsigned v = (unsigned(p[i]) << 16) | (unsigned(p[i + 1]) << 8);
      out.mBuf.push_back(kBase64Alphabet[(v >> 18) & 0x3f]);
      out.mBuf.push_back(kBase64Alphabet[(v >> 12) & 0x3f]);
      out.mBuf.push_back(kBase64Alphabet[(v >> 6) & 0x3f]);
      out.mBuf.push_back('=');
   }
   return out;
}

// Ignores whitespace and accepts text without padding, so "TQ" and "TQ==" both give "M".
Data Data::base64decode() const
{
   Data out;
   out.mBuf.reserve(size() / 4 * 3 + 3);
   unsigned accumulator = 0;
   int bits = 0;
   size_type symbols = 0; // alphabet characters seen
   size_type padding = 0;
   for (char c : mBuf)
   {
      if (c == '\r' || c == '\n' || c == ' ' || c == '\t') continue;
      if (c == '=')
      {
         ++padding;
         continue;
      }
      const int v = base64Value(c);
      // Once a '=' has been seen, no further symbol may follow.
      if (v < 0 || padding > 0)
      {
         WarningLog(<< "Invalid base64 text ignored");
         return Data();
      }
      ++symbols;
      // Old bits fall off the top harmlessly: at most 12 bits are pending, and only those are
      // read.
      accumulator = (accumulator << 6) | static_cast<unsigned>(v);
      bits += 6;
      if (bits >= 8)
      {
         bits -= 8;
         out.mBuf.push_back(static_cast<char>((accumulator >> bits) & 0xff));
      }
   }
   // One lone symbol in the last group carries no whole byte; padding must
   // only fill the last group up to four characters.
   const size_type tail = symbols % 4;
   const bool badTail = tail == 1;
   // "TQ==" passes with tail 2 plus padding 2; "TWFu=" fails, as its last group is already full.
   const bool badPadding = padding > 0 && (padding > 2 || (tail + padding) != 4);
   if (badTail || badPadding)
   {
      WarningLog(<< "Invalid base64 text ignored");
      return Data();
   }
   return out;
}

Data Data::hex() const
{
   Data out;
   out.mBuf.reserve(size() * 2);
   for (char c : mBuf)
   {
      const unsigned char b = static_cast<unsigned char>(c);
      out.mBuf.push_back(kLowerHex[b >> 4]);
      out.mBuf.push_back(kLowerHex[b & 0x0f]);
   }
   return out;
}

// Works byte by byte, so a UTF-8 character becomes several %XX groups. With an empty keep, "a b"
// becomes "a%20b".
Data Data::charEncoded(const Data& keep) const
{
   Data out;
   out.mBuf.reserve(size());
   for (char c : mBuf)
   {
      const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c);
      // NUL is encoded even if keep contains it.
      if (alnum || (c != '\0' && keep.find(c) != npos))
      {
         out.mBuf.push_back(c);
      }
      else
      {
         const unsigned char b = static_cast<unsigned char>(c);
         out.mBuf.push_back('%');
         out.mBuf.push_back(kUpperHex[b >> 4]);
         out.mBuf.push_back(kUpperHex[b & 0x0f]);
      }
   }
   return out;
}

Data Data::charUnencoded() const
{
   Data out;
   out.mBuf.reserve(size());
   for (size_type i = 0; i < size(); ++i)
   {
      // Needs two characters after the '%'. A cut-off "%4" or a non-hex "%zz" is copied unchanged,
      // and '+' is not turned into a space.
      if (mBuf[i] == '%' && i + 2 < size())
      {
         const int hi = hexValue(mBuf[i + 1]);
         const int lo = hexValue(mBuf[i + 2]);
         if (hi >= 0 && lo >= 0)
         {
            out.mBuf.push_back(static_cast<char>((hi << 4) | lo));
            // Skips the two digits, so decoded output is not examined again: "%2541" gives "%41".
            i += 2;
            continue;
         }
      }
      out.mBuf.push_back(mBuf[i]);
   }
   return out;
}

// Prepares text for a quoted string. CR and LF each become a space to keep it on one line, so
// unescaped() cannot bring them back.
Data Data::escaped() const
{
   Data out;
   out.mBuf.reserve(size());
   for (char c : mBuf)
   {
      if (c == '"' || c == '\\')
      {
         out.mBuf.push_back('\\');
         out.mBuf.push_back(c);
      }
      else if (c == '\r' || c == '\n')
      {
         out.mBuf.push_back(' ');
      }
      else
      {
         out.mBuf.push_back(c);
      }
   }
   return out;
}

Data Data::unescaped() const
{
   Data out;
   out.mBuf.reserve(size());
   for (size_type i = 0; i < size(); ++i)
   {
      // Drops the backslash and keeps the next character literally, so a backslash before n gives
      // n, not a line feed. A backslash at the very end stays.
      if (mBuf[i] == '\\' && i + 1 < size())
      {
         ++i;
      }
      out.mBuf.push_back(mBuf[i]);
   }
   return out;
}

// Null equals an empty Data. strlen stops at the first NUL, so a Data with an embedded NUL equals
// no C string.
bool operator==(const Data& a, const char* b) noexcept
{
   if (b == nullptr) return a.empty();
   const size_t n = std::strlen(b);
   return n == a.size() && std::memcmp(a.data(), b, n) == 0;
}

// Orders by byte value, with null treated as empty text.
bool operator<(const Data& a, const char* b) noexcept
{
   return a.view() < std::string_view(b ? b : "");
}

bool operator<(const char* a, const Data& b) noexcept
{
   return std::string_view(a ? a : "") < b.view();
}

Data operator+(const Data& a, const Data& b)
{
   Data out;
   // Reserves once so the two appends need not reallocate.
   out.reserve(a.size() + b.size());
   out += a;
   out += b;
   return out;
}

Data operator+(const Data& a, const char* b)
{
   Data out(a);
   out += b;
   return out;
}

Data operator+(const char* a, const Data& b)
{
   Data out(a);
   out += b;
   return out;
}

Data operator+(const Data& a, char b)
{
   Data out(a);
   out += b;
   return out;
}

std::ostream& operator<<(std::ostream& os, const Data& d)
{
   // write() outputs exactly size() bytes, embedded NULs included, and ignores any field width set
   // on the stream.
   return os.write(d.data(), static_cast<std::streamsize>(d.size()));
}

} // namespace resip
