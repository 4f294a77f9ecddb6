/*
 * Turns URI text into components and back, and compares URIs. parse reads the scheme first, which
 * picks one of three shapes: sip and sips fill user, password, host, port, parameters and embedded
 * headers; tel puts its number in mUser and may have parameters; any other scheme goes whole into
 * mOpaque. encodeParsed, getAOR and operator== branch the same way, so a new shape has to be added
 * to each. Components are held as wire text; escaping is left to encoding and comparison, except
 * in setEmbeddedHeader, which escapes before it stores.
 */
#include "sipstack/stack/Uri.h"

#include <string>
#include <unordered_map>

#include <cstring>
#include <sstream>

#include "sipstack/rutil/ParseBuffer.h"

namespace resip
{

namespace
{
bool isAlpha(char c)
{
   return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c)
{
   return c >= '0' && c <= '9';
}

bool isHostChar(char c)
{
   return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_';
}

// '%' is not in the set, so a reference with a zone, such as "[::1%x]", is refused.
bool isIpv6Char(char c)
{
   return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
}

// The exception carries the text from at to end. The caller passes its own line, so the error
// points to the check that failed and not to this helper.
[[noreturn]] void fail(const char* message, const char* at, const char* end, int line)
{
   throw ParseException(message, Data(at, static_cast<std::size_t>(end - at)), __FILE__, line);
}

// Parameters that make two URIs differ when only one of them carries it.
bool mustBeInBoth(const Data& name)
{
   static const char* const names[] = {"user", "ttl", "method", "maddr", "transport"};
   for (const char* n : names)
   {
      if (name.isEqualNoCase(n)) return true;
   }
   return false;
}

// A parameter's value as text (quotes removed), whatever kind holds it.
Data parameterValue(const Parameter& p)
{
   std::ostringstream os;
   p.encode(os);
   const std::string text = os.str();
   const std::size_t eq = text.find('=');
   // A parameter without '=' and one with nothing after it give the same empty text.
   if (eq == std::string::npos) return Data();
   std::string v = text.substr(eq + 1);
   // The size check keeps a lone quote from counting as both the opening and the closing one.
   if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
   return Data(std::move(v));
}

// Each name's first parameter, by lower-cased name: comparing two URIs with
// thousands of parameters stays linear.
using ParametersByName = std::unordered_map<std::string, const Parameter*>;

// The map points into list, so list must outlive it and stay unchanged while the map is in use.
ParametersByName byName(const ParserCategory::ParameterList& list)
{
   ParametersByName out;
   out.reserve(list.size());
   for (const auto& p : list)
   {
      std::string key(p->getName().data(), p->getName().size());
      for (char& c : key)
      {
         if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      }
      // emplace leaves an existing key alone, so from ";a=1;a=2" only a=1 takes part in the
      // comparison.
      out.emplace(std::move(key), p.get());
   }
   return out;
}

// Texts compare in the form they go on the wire (so a value a caller set
// equals the same value read back), then with harmless escapes undone.
Data comparable(const Data& text, const char* allowed)
{
   return Embedded::canonical(Embedded::encode(text, allowed));
}

bool sameText(const Data& a, const Data& b, const char* allowed)
{
   return comparable(a, allowed).isEqualNoCase(comparable(b, allowed));
}

// The first loop compares the values of shared names and checks names found only in a; the second
// needs to look only at names missing from a. ";foo=1" matches a URI without parameters, but
// ";ttl=1" does not.
bool parametersMatch(const ParserCategory::ParameterList& a, const ParserCategory::ParameterList& b)
{
   const ParametersByName inA = byName(a);
   const ParametersByName inB = byName(b);
   for (const auto& [name, p] : inA)
   {
      const auto q = inB.find(name);
      if (q == inB.end())
      {
         if (mustBeInBoth(p->getName())) return false;
      }
      else if (!sameText(parameterValue(*p), parameterValue(*q->second), Embedded::paramChars))
      {
         return false;
      }
   }
   for (const auto& [name, q] : inB)
   {
      if (inA.find(name) == inA.end() && mustBeInBoth(q->getName())) return false;
   }
   return true;
}

bool headersMatch(const Embedded::Headers& a, const Embedded::Headers& b)
{
   // With equal sizes, a partner for each header of a means that none of b is left over.
   if (a.size() != b.size()) return false;
   // Marks headers of b that already have a partner, so duplicates count: "x=1&x=1" against
   // "x=1&x=2" fails, because the second x=1 finds its partner taken.
   std::vector<bool> used(b.size(), false);
   for (const auto& h : a)
   {
      bool found = false;
      for (std::size_t i = 0; i < b.size() && !found; ++i)
      {
         if (!used[i] && sameText(h.name, b[i].name, Embedded::headerChars) &&
             sameText(h.value, b[i].value, Embedded::headerChars))
         {
            used[i] = true;
            found = true;
         }
      }
      if (!found) return false;
   }
   return true;
}
} // namespace

Uri::Uri() = default;

Uri::Uri(const Data& text)
{
   ParseBuffer pb(text);
   try
   {
      parse(pb);
   }
   catch (const ParseBuffer::Exception& e)
   {
      // Errors raised by the buffer itself become a ParseException that carries the whole text
      // instead of the rest at the point of failure.
      throw ParseException(e.getMessage(), text, __FILE__, __LINE__);
   }
}

Uri::Uri(const HeaderFieldValue& hfv, Headers::Type type) : ParserCategory(hfv, type) {}

void Uri::parse(ParseBuffer& pb)
{
   pb.skipWhitespace();
   const char* start = pb.position();
   // The first character must be a letter; digits, '+', '-' and '.' are accepted only after it.
   if (pb.eof() || !isAlpha(*pb))
   {
      fail("uri without scheme", start, pb.end(), __LINE__);
   }
   while (!pb.eof() && (isAlpha(*pb) || isDigit(*pb) || *pb == '+' || *pb == '-' || *pb == '.'))
   {
      pb.skipChar();
   }
   if (pb.eof() || *pb != ':')
   {
      fail("uri scheme not followed by ':'", start, pb.end(), __LINE__);
   }
   // Must be set before sipLike() is asked, since that reads mScheme.
   pb.data(mScheme, start);
   pb.skipChar();

   if (sipLike())
   {
      parseSipLike(pb);
   }
   else if (mScheme.isEqualNoCase("tel"))
   {
      const char* numberStart = pb.position();
      // "tel:123;ext=4" gives mUser "123" and leaves ";ext=4" for parseUriParameters.
      pb.skipToOneOf("; \t\r\n");
      pb.data(mUser, numberStart);
      if (mUser.empty())
      {
         fail("tel uri without number", numberStart, pb.end(), __LINE__);
      }
      parseUriParameters(pb);
   }
   else
   {
      const char* rest = pb.position();
      pb.skipToOneOf(" \t\r\n");
      pb.data(mOpaque, rest);
      if (mOpaque.empty())
      {
         fail("uri without content after the scheme", rest, pb.end(), __LINE__);
      }
   }
   pb.skipWhitespace();
   // Whatever the branches did not consume is refused here, so the buffer may hold one URI and
   // surrounding whitespace only. This is also what rejects "sip:h:80x", where the port ends at
   // 'x'.
   if (!pb.eof())
   {
      fail("unexpected text after uri", pb.position(), pb.end(), __LINE__);
   }
}

void Uri::parseSipLike(ParseBuffer& pb)
{
   // The userinfo ends at the first '@' anywhere in the URI: user parts may
   // hold ';', '?' and '/' unescaped.
   const char* begin = pb.position();
   const char* tokenEnd = begin;
   // Limits the search to this token, so an '@' behind whitespace is not taken for the end of the
   // userinfo.
   while (tokenEnd < pb.end() && *tokenEnd != ' ' && *tokenEnd != '\t' && *tokenEnd != '\r' && *tokenEnd != '\n')
   {
      ++tokenEnd;
   }
   const void* at = std::memchr(begin, '@', static_cast<std::size_t>(tokenEnd - begin));
   if (at != nullptr)
   {
      const char* atPos = static_cast<const char*>(at);
      // The first ':' separates the password: "a:b:c@h" gives user "a" and password "b:c". The
      // search ends at the '@', so the colon before a port is not seen.
      const void* colon = std::memchr(begin, ':', static_cast<std::size_t>(atPos - begin));
      if (colon != nullptr)
      {
         const char* colonPos = static_cast<const char*>(colon);
         mUser = Data(begin, static_cast<std::size_t>(colonPos - begin));
         mPassword = Data(colonPos + 1, static_cast<std::size_t>(atPos - colonPos - 1));
      }
      else
      {
         mUser = Data(begin, static_cast<std::size_t>(atPos - begin));
      }
      // Catches both "sip:@h" and "sip::pw@h".
      if (mUser.empty())
      {
         fail("empty user before '@'", begin, pb.end(), __LINE__);
      }
      // Moves on to the host. Without an '@' the buffer still stands at begin, and the text is
      // read as a host from there.
      pb.reset(atPos + 1);
   }

   const char* hostStart = pb.position();
   if (!pb.eof() && *pb == '[')
   {
      pb.skipChar();
      const char* inner = pb.position();
      while (!pb.eof() && isIpv6Char(*pb)) pb.skipChar();
      // The address must be non-empty and be followed directly by ']', so "[]" and "[::1" both
      // fail.
      if (pb.eof() || *pb != ']' || pb.position() == inner)
      {
         fail("bad IPv6 reference", hostStart, pb.end(), __LINE__);
      }
      pb.data(mHost, inner);
      pb.skipChar();
   }
   else
   {
      while (!pb.eof() && isHostChar(*pb)) pb.skipChar();
      pb.data(mHost, hostStart);
      if (mHost.empty())
      {
         fail("uri without host", hostStart, pb.end(), __LINE__);
      }
   }

   if (!pb.eof() && *pb == ':')
   {
      pb.skipChar();
      const char* digits = pb.position();
      unsigned long port = 0;
      while (!pb.eof() && isDigit(*pb))
      {
         port = port * 10 + static_cast<unsigned long>(*pb - '0');
         // Checked after each digit, so the value is at most 65535 before the next multiplication
         // and cannot overflow however many digits follow. "65536" goes from 6553 to 65536 and
         // fails there.
         if (port > 65535) fail("port out of range", digits, pb.end(), __LINE__);
         pb.skipChar();
      }
      if (pb.position() == digits)
      {
         fail("':' after the host without a port", digits, pb.end(), __LINE__);
      }
      mPort = static_cast<int>(port);
   }

   parseUriParameters(pb);

   if (!pb.eof() && *pb == '?')
   {
      pb.skipChar();
      const char* headers = pb.position();
      pb.skipToOneOf(" \t\r\n");
      mEmbedded = Embedded::parseHeaders(headers, static_cast<std::size_t>(pb.position() - headers));
   }
}

void Uri::parseUriParameters(ParseBuffer& pb)
{
   if (pb.eof() || *pb != ';')
   {
      return;
   }
   // Parameter names may be escaped ("%6C%72" is lr); they are read under
   // their plain names so the typed accessors find them. Values stay as
   // written.
   const char* start = pb.position();
   const char* end = start;
   while (end < pb.end() && *end != '?' && *end != ' ' && *end != '\t' && *end != '\r' && *end != '\n')
   {
      ++end;
   }
   // Without a '%' no name can be escaped, so the parameters are read in place and no copy is
   // built.
   if (std::memchr(start, '%', static_cast<std::size_t>(end - start)) == nullptr)
   {
      parseParameters(pb);
      return;
   }
   Data rewritten;
   const char* piece = start;
   // At the top of each round piece stands on a ';', and next is moved to the following ';' or to
   // end. ";%6C%72;x=%41" becomes ";lr;x=%41": names are decoded, values copied as written.
   while (piece < end)
   {
      const char* next = piece + 1;
      while (next < end && *next != ';') ++next;
      // Without a '=' eq ends up at next, so the name takes the whole piece and the append below
      // adds nothing.
      const char* eq = piece + 1;
      while (eq < next && *eq != '=') ++eq;
      const Data name(piece + 1, static_cast<std::size_t>(eq - piece - 1));
      const Data plain = Embedded::decode(name);
      rewritten += ';';
      // The decoded name is used only if it cannot change how the rewritten text is read. "a%3Bb"
      // stays escaped, or its ';' would start a new parameter; "%2541" stays too, or it would turn
      // into the different escape "%41". NUL is tested separately because strpbrk stops at the
      // first one.
      rewritten += plain.find(Data("\0", 1)) == Data::npos &&
                         std::strpbrk(plain.c_str(), "=;,?>\"% \t\r\n") == nullptr
                      ? plain
                      : name;
      rewritten.append(eq, static_cast<std::size_t>(next - eq));
      piece = next;
   }
   ParseBuffer inner(rewritten);
   parseParameters(inner);
   if (!inner.eof())
   {
      fail("bad uri parameter", inner.position(), inner.end(), __LINE__);
   }
   // inner has its own position, so pb is moved past the parameters by hand. It then stands on
   // '?', whitespace or the end, and parseSipLike can go on with the headers.
   pb.reset(end);
}

void Uri::encodeHost(EncodeStream& str) const
{
   // A parsed host contains ':' only if it came from brackets. They are needed again on output, or
   // "::1" would run into the port.
   if (mHost.find(':') != Data::npos)
   {
      str << '[' << mHost << ']';
   }
   else
   {
      str << mHost;
   }
}

void Uri::encodeUriParameters(EncodeStream& str) const
{
   // Values are wire text; escaping is idempotent on it and only catches
   // bytes a caller set that a URI parameter may not carry.
   for (const auto& p : getParameters())
   {
      std::ostringstream os;
      p->encode(os);
      const std::string text = os.str();
      const std::size_t eq = text.find('=');
      // For a parameter without '=' eq is npos, and substr then takes the whole text as the name.
      str << ';' << Embedded::encode(Data(text.substr(0, eq)), Embedded::paramChars);
      if (eq != std::string::npos)
      {
         const Data value(text.substr(eq + 1));
         // A value that starts with a quote is written untouched; others are escaped.
         str << '=' << (value.prefix("\"") ? value : Embedded::encode(value, Embedded::paramChars));
      }
   }
}

EncodeStream& Uri::encodeParsed(EncodeStream& str) const
{
   str << mScheme << ':';
   if (sipLike())
   {
      // Password and '@' are written only along with a user, in line with parseSipLike, which
      // refuses an empty user before '@'.
      if (!mUser.empty())
      {
         str << Embedded::encode(mUser, Embedded::userChars);
         if (!mPassword.empty())
         {
            str << ':' << Embedded::encode(mPassword, Embedded::passwordChars);
         }
         str << '@';
      }
      encodeHost(str);
      if (mPort != 0)
      {
         str << ':' << mPort;
      }
      encodeUriParameters(str);
      if (!mEmbedded.empty())
      {
         str << '?' << Embedded::encodeHeaders(mEmbedded);
      }
   }
   else if (mScheme.isEqualNoCase("tel"))
   {
      str << mUser;
      encodeUriParameters(str);
   }
   else
   {
      str << mOpaque;
   }
   return str;
}

// Each accessor calls checkParsed before it touches a field. The non-const ones also call
// markChanged when they hand out the reference, because a later write through it runs no code
// here; so the mark is set even if the caller only reads. Use the const overload for reading.
const Data& Uri::scheme() const { checkParsed(); return mScheme; }
Data& Uri::scheme() { checkParsed(); markChanged(); return mScheme; }
const Data& Uri::user() const { checkParsed(); return mUser; }
Data& Uri::user() { checkParsed(); markChanged(); return mUser; }
const Data& Uri::password() const { checkParsed(); return mPassword; }
Data& Uri::password() { checkParsed(); markChanged(); return mPassword; }
const Data& Uri::host() const { checkParsed(); return mHost; }
Data& Uri::host() { checkParsed(); markChanged(); return mHost; }
int Uri::port() const { checkParsed(); return mPort; }
int& Uri::port() { checkParsed(); markChanged(); return mPort; }
const Data& Uri::opaque() const { checkParsed(); return mOpaque; }
Data& Uri::opaque() { checkParsed(); markChanged(); return mOpaque; }

bool Uri::isSipLike() const
{
   checkParsed();
   return sipLike();
}

// Does not call checkParsed, because parse itself uses it while the fields are still being filled.
bool Uri::sipLike() const
{
   return mScheme.isEqualNoCase("sip") || mScheme.isEqualNoCase("sips");
}

bool Uri::hasEmbedded() const { checkParsed(); return !mEmbedded.empty(); }
const Embedded::Headers& Uri::embedded() const { checkParsed(); return mEmbedded; }
Embedded::Headers& Uri::embedded() { checkParsed(); markChanged(); return mEmbedded; }

bool Uri::hasEmbeddedHeader(const Data& name) const
{
   checkParsed();
   for (const auto& h : mEmbedded)
   {
      // Stored names are wire text, so they are decoded before comparing: "%53ubject" is found as
      // "subject".
      if (Embedded::decode(h.name).isEqualNoCase(name)) return true;
   }
   return false;
}

Data Uri::embeddedHeader(const Data& name) const
{
   checkParsed();
   for (const auto& h : mEmbedded)
   {
      if (Embedded::decode(h.name).isEqualNoCase(name)) return Embedded::decode(h.value);
   }
   // A header with an empty value gives the same result; hasEmbeddedHeader tells the two cases
   // apart.
   return Data();
}

void Uri::setEmbeddedHeader(const Data& name, const Data& value)
{
   checkParsed();
   markChanged();
   // mEmbedded holds wire text and embeddedHeader decodes on the way out, so "a b" is stored as
   // "a%20b".
   const Data escaped = Embedded::encode(value, Embedded::headerChars);
   for (auto& h : mEmbedded)
   {
      if (Embedded::decode(h.name).isEqualNoCase(name))
      {
         // Changes the first match, which is the one embeddedHeader reads.
         h.value = escaped;
         return;
      }
   }
   mEmbedded.push_back({Embedded::encode(name, Embedded::headerChars), escaped});
}

void Uri::removeEmbedded()
{
   checkParsed();
   markChanged();
   mEmbedded.clear();
}

Data Uri::getAOR() const
{
   checkParsed();
   std::ostringstream os;
   os << mScheme << ':';
   if (sipLike())
   {
      // The password is left out as well: "sip:bob:pw@h:5070;lr" gives "sip:bob@h:5070".
      if (!mUser.empty()) os << mUser << '@';
      encodeHost(os);
      if (mPort != 0) os << ':' << mPort;
   }
   else if (mScheme.isEqualNoCase("tel"))
   {
      os << mUser;
   }
   else
   {
      os << mOpaque;
   }
   return Data(os.str());
}

Data Uri::getAorNoReally() const
{
   checkParsed();
   std::ostringstream os;
   if (!mUser.empty()) os << mUser << '@';
   encodeHost(os);
   // A written port wins over the default: "sips:bob@h" gives "bob@h:5061", while
   // "sips:bob@h:5070" gives "bob@h:5070".
   os << ':' << (mPort != 0 ? mPort : (mScheme.isEqualNoCase("sips") ? 5061 : 5060));
   return Data(os.str());
}

bool Uri::operator==(const Uri& other) const
{
   checkParsed();
   other.checkParsed();
   // The scheme decides which fields are filled, so it is compared first; sip and sips differ
   // here.
   if (!mScheme.isEqualNoCase(other.mScheme)) return false;
   if (sipLike())
   {
      // User and password are compared with case, the host without. An omitted port is held as 0,
      // so it differs from a written 5060.
      return comparable(mUser, Embedded::userChars) == comparable(other.mUser, Embedded::userChars) &&
             comparable(mPassword, Embedded::passwordChars) ==
                comparable(other.mPassword, Embedded::passwordChars) &&
             mHost.isEqualNoCase(other.mHost) && mPort == other.mPort &&
             parametersMatch(getParameters(), other.getParameters()) &&
             headersMatch(mEmbedded, other.mEmbedded);
   }
   if (mScheme.isEqualNoCase("tel"))
   {
      return sameText(mUser, other.mUser, Embedded::userChars) &&
             parametersMatch(getParameters(), other.getParameters());
   }
   return Embedded::canonical(mOpaque) == Embedded::canonical(other.mOpaque);
}

// Finer than operator==: "sip:a@H" and "sip:a@h" are equal there, but their texts differ, so a map
// keeps them as two keys.
bool Uri::operator<(const Uri& other) const
{
   std::ostringstream a;
   std::ostringstream b;
   encode(a);
   other.encode(b);
   return a.str() < b.str();
}

} // namespace resip
