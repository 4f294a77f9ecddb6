/*
 * Turns SDP text into a plain model of a session and its media sections, turns the model back into
 * text, and converts between a media section's attributes and a list of codecs. parseSdp fills the
 * session level until the first m= line and from then on the latest media section; writeSdp walks
 * the same structure in its own fixed order. codecsOf reads rtpmap, fmtp and rtcp-fb attributes,
 * and writeCodecs produces the same three. Nothing is kept between calls, and parse errors come
 * back as text through the caller's string.
 */
#include "tovrinmedia/src/SdpText.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace tovrinmedia {

namespace {

// The first match wins. A flag yields an engaged optional holding an empty string, which is how
// has() can see flags.
std::optional<std::string> findIn(const std::vector<SdpAttribute>& list, const std::string& name) {
  for (const auto& a : list)
    if (a.name == name) return a.value;
  return std::nullopt;
}

// Cuts at the first colon only, so "fingerprint:sha-256 AB:CD" gives the value "sha-256 AB:CD".
// For "x:" the value is empty but hasValue is true, so writeAttribute puts the colon back.
SdpAttribute parseAttribute(const std::string& body) {
  SdpAttribute a;
  auto colon = body.find(':');
  if (colon == std::string::npos) {
    a.name = body;
  } else {
    a.name = body.substr(0, colon);
    a.value = body.substr(colon + 1);
    a.hasValue = true;
  }
  return a;
}

void writeAttribute(std::ostringstream& out, const SdpAttribute& a) {
  out << "a=" << a.name;
  if (a.hasValue) out << ':' << a.value;
  out << "\r\n";
}

// Accepts digits only: no sign, no space, not the empty string. std::stoi throws on text without
// digits and on overflow, so callers pair this check with a length limit.
bool isNumber(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

}  // namespace

std::optional<std::string> SdpMedia::find(const std::string& name) const { return findIn(attributes, name); }

std::vector<std::string> SdpMedia::findAll(const std::string& name) const {
  std::vector<std::string> out;
  for (const auto& a : attributes)
    if (a.name == name) out.push_back(a.value);
  return out;
}

bool SdpMedia::has(const std::string& name) const { return find(name).has_value(); }

void SdpMedia::add(const std::string& name, const std::string& value) { attributes.push_back({name, value, true}); }

void SdpMedia::addFlag(const std::string& name) { attributes.push_back({name, "", false}); }

std::optional<std::string> SdpSession::find(const std::string& name) const { return findIn(attributes, name); }

bool SdpSession::has(const std::string& name) const { return find(name).has_value(); }

// On failure returns nullopt with the reason in error; on success error is left untouched, so test
// the optional and not the string.
std::optional<SdpSession> parseSdp(const std::string& text, std::string& error) {
  SdpSession session;
  std::istringstream in(text);
  std::string line;
  bool first = true;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    // getline strips only the LF, so the CR of a CRLF ending is removed here and would otherwise
    // end up in values.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (first) {
      if (line.rfind("v=", 0) != 0) {
        error = "Failed to parse SessionDescription. Expect line: v=";
        return std::nullopt;
      }
      first = false;
    }
    // Everything after this check may rely on a one-letter kind, an equals sign and a body that
    // may be empty.
    if (line.size() < 2 || line[1] != '=') {
      error = "Failed to parse SessionDescription. Invalid line " + std::to_string(lineNo) + ": " + line;
      return std::nullopt;
    }
    char kind = line[0];
    std::string body = line.substr(2);
    if (kind == 'm') {
      std::istringstream words(body);
      SdpMedia m;
      std::string port;
      words >> m.type >> port >> m.proto;
      // A port may carry a count: "9/2" is read as 9, and the count is not stored.
      auto slash = port.find('/');
      if (slash != std::string::npos) port = port.substr(0, slash);
      // The order matters: digits and at most five characters are established before stoi runs, so
      // it sees 99999 at most and cannot throw. 65535 passes, 65536 is refused.
      if (m.type.empty() || m.proto.empty() || !isNumber(port) || port.size() > 5 || std::stoi(port) > 65535) {
        error = "Failed to parse SessionDescription. Invalid media line: m=" + body;
        return std::nullopt;
      }
      // Tested before the push, so the 64th media line is accepted and the 65th fails the whole
      // parse.
      if (session.media.size() >= kMaxMediaLines) {
        error = "Failed to parse SessionDescription. Too many media lines: more than " +
                std::to_string(kMaxMediaLines);
        return std::nullopt;
      }
      m.port = std::stoi(port);
      std::string f;
      while (words >> f) m.formats.push_back(f);
      session.media.push_back(std::move(m));
    } else if (kind == 'a') {
      auto a = parseAttribute(body);
      // There is no way back to the session level: once a media section exists, later lines belong
      // to the last one.
      if (session.media.empty())
        session.attributes.push_back(std::move(a));
      else
        session.media.back().attributes.push_back(std::move(a));
    } else {
      if (session.media.empty())
        session.headerLines.push_back(line);
      else
        session.media.back().otherLines.push_back(line);
    }
  }
  if (first) {
    error = "Failed to parse SessionDescription. Empty description";
    return std::nullopt;
  }
  return session;
}

// Line kinds are grouped, not replayed in input order: header lines come before session
// attributes, and in each section otherLines come before attributes. A c= line read after an a=
// line is therefore written ahead of it.
std::string writeSdp(const SdpSession& session) {
  std::ostringstream out;
  for (const auto& l : session.headerLines) out << l << "\r\n";
  for (const auto& a : session.attributes) writeAttribute(out, a);
  for (const auto& m : session.media) {
    out << "m=" << m.type << ' ' << m.port << ' ' << m.proto;
    for (const auto& f : m.formats) out << ' ' << f;
    out << "\r\n";
    for (const auto& l : m.otherLines) out << l << "\r\n";
    for (const auto& a : m.attributes) writeAttribute(out, a);
  }
  return out.str();
}

// Sizes are compared first because std::equal reads as many characters from b as a has.
bool equalsNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

std::pair<std::string, std::string> splitFirst(const std::string& text) {
  auto sp = text.find(' ');
  if (sp == std::string::npos) return {text, ""};
  return {text.substr(0, sp), text.substr(sp + 1)};
}

// Works in two passes: the attributes are first indexed by payload type, then the format list
// picks from that index. An attribute may thus stand in any order, and one whose type is not in
// the format list has no effect.
std::vector<Codec> codecsOf(const SdpMedia& media) {
  // One pass over the attributes, so that a line with many formats and many attributes stays linear.
  // Payload types are 7 bits; a type listed twice names one codec.
  constexpr int kPayloadTypes = 128;
  // These pointers refer to strings inside media.attributes, which must not change while they are
  // in use.
  std::vector<const std::string*> rtpmap(kPayloadTypes, nullptr), fmtp(kPayloadTypes, nullptr);
  std::vector<std::vector<std::string>> feedback(kPayloadTypes);
  // Gives -1 for anything but a number from 0 to 127, so the result can index the tables: "111"
  // gives 111, while "128" and "webrtc-datachannel" give -1.
  auto typeOf = [](const std::string& text) {
    if (!isNumber(text) || text.size() > 3) return -1;
    int pt = std::stoi(text);
    return pt < kPayloadTypes ? pt : -1;
  };
  for (const auto& a : media.attributes) {
    if (a.name != "rtpmap" && a.name != "fmtp" && a.name != "rtcp-fb") continue;
    auto sp = a.value.find(' ');
    int pt = typeOf(a.value.substr(0, sp));
    if (pt < 0) continue;
    std::string rest = sp == std::string::npos ? std::string() : a.value.substr(sp + 1);
    if (a.name == "rtpmap") {
      if (!rtpmap[pt]) rtpmap[pt] = &a.value;
    } else if (a.name == "fmtp") {
      fmtp[pt] = &a.value;  // the last one wins, as before
    } else if (feedback[pt].size() < 32 &&
               std::find(feedback[pt].begin(), feedback[pt].end(), rest) == feedback[pt].end()) {
      feedback[pt].push_back(rest);  // distinct values, a few dozen at most
    }
  }
  std::vector<Codec> out;
  std::vector<bool> seen(kPayloadTypes, false);
  for (const auto& f : media.formats) {
    int pt = typeOf(f);
    if (pt < 0 || seen[pt]) continue;
    seen[pt] = true;
    Codec c;
    c.payloadType = pt;
    bool mapped = false;
    // "111 opus/48000/2" splits into name "opus", rate "48000" and channels "2".
    if (rtpmap[pt]) {
      auto [ptText, rest] = splitFirst(*rtpmap[pt]);
      std::istringstream parts(rest);
      std::string name, rate, channels;
      std::getline(parts, name, '/');
      std::getline(parts, rate, '/');
      std::getline(parts, channels, '/');
      c.name = name;
      // Nine digits always fit an int, so stoi cannot overflow; an absent or unusable rate becomes
      // 0. Channels fall back to 1, so "PCMU/8000" is mono.
      c.clockRate = isNumber(rate) && rate.size() < 10 ? std::stoi(rate) : 0;
      c.channels = isNumber(channels) && channels.size() < 3 ? std::stoi(channels) : 1;
      mapped = true;
    }
    if (!mapped) {
      static const struct { int pt; const char* name; int rate; } known[] = {
          {0, "PCMU", 8000}, {3, "GSM", 8000}, {4, "G723", 8000}, {8, "PCMA", 8000},
          {9, "G722", 8000}, {13, "CN", 8000}, {18, "G729", 8000}, {34, "H263", 90000}};
      for (const auto& k : known)
        if (k.pt == c.payloadType) {
          c.name = k.name;
          c.clockRate = k.rate;
          mapped = true;
        }
    }
    if (!mapped) continue;  // dynamic type without rtpmap: unusable
    if (fmtp[pt]) c.fmtp = splitFirst(*fmtp[pt]).second;
    c.feedback = feedback[pt];
    out.push_back(std::move(c));
  }
  return out;
}

// Payload type, fmtp and feedback are left out of the comparison, so the same codec matches under
// different numbers.
bool sameCodec(const Codec& a, const Codec& b) {
  return equalsNoCase(a.name, b.name) && a.clockRate == b.clockRate && (a.channels == b.channels);
}

// Appends to media and clears nothing, so a second call on the same section would list the formats
// twice. Stereo opus on 111 becomes "111 opus/48000/2"; a single channel is omitted, which
// codecsOf reads back as 1.
void writeCodecs(SdpMedia& media, const std::vector<Codec>& codecs) {
  for (const auto& c : codecs) media.formats.push_back(std::to_string(c.payloadType));
  for (const auto& c : codecs) {
    std::string map = std::to_string(c.payloadType) + " " + c.name + "/" + std::to_string(c.clockRate);
    // Appended in two steps: '"/" + std::string' draws a false -Wrestrict warning from GCC 12.
    if (c.channels > 1) map.append("/").append(std::to_string(c.channels));
    media.add("rtpmap", map);
    for (const auto& fb : c.feedback) media.add("rtcp-fb", std::to_string(c.payloadType) + " " + fb);
    if (!c.fmtp.empty()) media.add("fmtp", std::to_string(c.payloadType) + " " + c.fmtp);
  }
}

}  // namespace tovrinmedia
