#pragma once
// resip::Data: the byte string every layer of the SIP stack holds its text in.
// A plain value: copyable, movable, may hold any byte including NUL.
//
// Threads: a value type with no shared state; one instance may be read by
// several threads at once, but writing needs the owner's own lock.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

#include "sipstack/rutil/BaseException.h"

namespace resip
{

using UInt64 = std::uint64_t;
using UInt32 = std::uint32_t;

class Data
{
public:
   using size_type = std::size_t;
   static constexpr size_type npos = static_cast<size_type>(-1);
   static const Data Empty;

   // Thrown by fromFile when the file cannot be read.
   class Exception;

   constexpr Data() = default;
   // A null pointer gives the empty string.
   Data(const char* text);
   Data(const char* bytes, size_type length);
   Data(const std::string& text) : mBuf(text) {}
   Data(std::string&& text) noexcept : mBuf(std::move(text)) {}
   // A void pointer would otherwise turn into Data(bool).
   Data(const void*) = delete;

   // Decimal text of a number.
   explicit Data(int value);
   explicit Data(unsigned int value);
   explicit Data(long value);
   explicit Data(unsigned long value);
   explicit Data(long long value);
   explicit Data(unsigned long long value);
   // Fixed notation with at most `precision` digits after the point;
   // trailing zeros and a trailing point are dropped ("2.5", "3", "-0.125").
   // precision is held to 0..17. NaN gives "nan", infinities "inf" / "-inf".
   explicit Data(double value, int precision = 4);
   // "true" / "false".
   explicit Data(bool value);
   // The one character.
   explicit Data(char c);

   // Data::from(42), Data::from(2.5, 2), Data::from(true): the same as the
   // explicit constructors above.
   template <class T>
   static Data from(const T& value)
   {
      return Data(value);
   }
   static Data from(double value, int precision) { return Data(value, precision); }

   // Reads a whole file. Throws Data::Exception (a BaseException) when the
   // file cannot be opened or read.
   static Data fromFile(const Data& path);

   // Bytes of a lower- or upper-case hexadecimal text. Odd length or a
   // non-hex character gives an empty Data and a warning log line.
   static Data fromHex(const Data& hexText);

   // ---- access ----
   size_type size() const noexcept { return mBuf.size(); }
   bool empty() const noexcept { return mBuf.empty(); }
   // Always NUL-terminated; the text may hold further NULs before size().
   const char* c_str() const noexcept { return mBuf.c_str(); }
   const char* data() const noexcept { return mBuf.data(); }
   const char* begin() const noexcept { return mBuf.data(); }
   const char* end() const noexcept { return mBuf.data() + mBuf.size(); }
   char operator[](size_type i) const { return mBuf[i]; }
   char& operator[](size_type i) { return mBuf[i]; }
   std::string toString() const { return mBuf; }
   operator std::string() const { return mBuf; }
   const std::string& str() const noexcept { return mBuf; }
   std::string_view view() const noexcept { return std::string_view(mBuf); }

   // ---- change ----
   void clear() noexcept { mBuf.clear(); }
   void reserve(size_type capacity) { mBuf.reserve(capacity); }
   void resize(size_type length, char fill = '\0') { mBuf.resize(length, fill); }
   Data& append(const char* bytes, size_type length);
   Data& append(const Data& other) { mBuf.append(other.mBuf); return *this; }
   Data& operator+=(const Data& other) { mBuf.append(other.mBuf); return *this; }
   Data& operator+=(const char* text);
   Data& operator+=(char c) { mBuf.push_back(c); return *this; }

   // ASCII case change in place; returns *this.
   Data& lowercase();
   Data& uppercase();
   // Removes leading and trailing blanks (space, tab, CR, LF) in place.
   Data& trim();

   // ---- search and slices ----
   // Position of the first match at or after start; npos when there is none.
   // An empty needle matches at start when start <= size().
   size_type find(const Data& needle, size_type start = 0) const;
   size_type find(char c, size_type start = 0) const;
   // At most count bytes from first; first past the end gives an empty Data.
   Data substr(size_type first, size_type count = npos) const;
   // Whether this text starts / ends with the given one.
   bool prefix(const Data& start) const;
   bool postfix(const Data& ending) const;

   // Equal length and equal text ignoring ASCII case.
   bool isEqualNoCase(const Data& other) const;

   // ---- numbers ----
   // The number readers share one rule:
   //  - leading blanks (space and tab) are skipped;
   //  - convertInt and convertDouble take one optional '+' or '-'; the
   //    unsigned readers take no sign ("-5" has no number for them);
   //  - reading stops at the first character that cannot continue the
   //    number ("42abc" -> 42, "7 8" -> 7);
   //  - no digits at all gives 0;
   //  - a value out of range clamps to the type's limit (INT_MAX / INT_MIN,
   //    ULONG_MAX, UINT64_MAX, +/-DBL_MAX); never undefined behaviour.
   // convertDouble reads digits, an optional '.' with digits and an optional
   // exponent ("e-3"), in the C locale; "inf", "nan" and hex forms are no
   // number.
   int convertInt() const;
   unsigned long convertUnsignedLong() const;
   UInt64 convertUInt64() const;
   double convertDouble() const;

   // ---- hashes and coders ----
   // Deterministic word-size hash (FNV-1a); equal texts give equal values.
   size_t hash() const noexcept;
   // The same hash over the ASCII-lower-cased text.
   size_t caseInsensitiveHash() const noexcept;
   // Digests as lower-case hexadecimal.
   Data md5() const;
   Data sha1() const;
   Data sha256() const;
   // Base64 with padding (standard alphabet).
   Data base64encode() const;
   // Accepts padded or unpadded input and skips CR, LF, space and tab.
   // Any other character outside the alphabet, or a misplaced '=', gives an
   // empty Data and a warning log line.
   Data base64decode() const;
   // Lower-case hexadecimal, two characters per byte.
   Data hex() const;

   // ---- escaping ----
   // Percent-escapes ("%2F", upper-case hex) every byte that is not an ASCII
   // letter or digit and not in keep.
   Data charEncoded(const Data& keep = Data()) const;
   // Undoes %XX escapes (either hex case); a '%' not followed by two hex
   // digits stays as it is.
   Data charUnencoded() const;
   // For the inside of a quoted string: '"' and '\' get a backslash; CR and
   // LF become a space, so the text can never break a header line.
   Data escaped() const;
   // Drops the backslash of each backslash pair.
   Data unescaped() const;

   friend bool operator==(const Data& a, const Data& b) noexcept { return a.mBuf == b.mBuf; }
   friend bool operator==(const Data& a, const char* b) noexcept;
   friend bool operator<(const Data& a, const Data& b) noexcept { return a.mBuf < b.mBuf; }
   friend bool operator<(const Data& a, const char* b) noexcept;
   friend bool operator<(const char* a, const Data& b) noexcept;

private:
   std::string mBuf;
};

inline const Data Data::Empty{};

inline bool operator!=(const Data& a, const Data& b) noexcept { return !(a == b); }
inline bool operator!=(const Data& a, const char* b) noexcept { return !(a == b); }
inline bool operator==(const char* a, const Data& b) noexcept { return b == a; }
inline bool operator!=(const char* a, const Data& b) noexcept { return !(b == a); }
inline bool operator>(const Data& a, const Data& b) noexcept { return b < a; }
inline bool operator<=(const Data& a, const Data& b) noexcept { return !(b < a); }
inline bool operator>=(const Data& a, const Data& b) noexcept { return !(a < b); }

Data operator+(const Data& a, const Data& b);
Data operator+(const Data& a, const char* b);
Data operator+(const char* a, const Data& b);
Data operator+(const Data& a, char b);

inline bool isEqualNoCase(const Data& a, const Data& b) { return a.isEqualNoCase(b); }

// Writes the raw bytes, NULs included.
std::ostream& operator<<(std::ostream& os, const Data& d);

class Data::Exception : public BaseException
{
public:
   using BaseException::BaseException;
   const char* name() const noexcept override { return "Data::Exception"; }
};

} // namespace resip

template <>
struct std::hash<resip::Data>
{
   size_t operator()(const resip::Data& d) const noexcept { return d.hash(); }
};
