#pragma once
// A light SDP model used by the peer connection to write its own descriptions
// and to read local and remote ones. Unknown lines are kept as they are.
// Thread ownership: plain values; the owner's thread.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tovrinmedia {

struct SdpAttribute {
  std::string name;
  std::string value;  // empty for flags such as "rtcp-mux"
  bool hasValue = false;
};

struct SdpMedia {
  std::string type;   // audio, video, application, ...
  int port = 0;
  std::string proto;
  std::vector<std::string> formats;
  std::vector<std::string> otherLines;  // c=, b=, i=, k= lines as written, without line end
  std::vector<SdpAttribute> attributes;

  std::optional<std::string> find(const std::string& name) const;
  std::vector<std::string> findAll(const std::string& name) const;
  bool has(const std::string& name) const;
  void add(const std::string& name, const std::string& value);
  void addFlag(const std::string& name);
};

struct SdpSession {
  std::vector<std::string> headerLines;  // every session line that is not an attribute
  std::vector<SdpAttribute> attributes;
  std::vector<SdpMedia> media;

  std::optional<std::string> find(const std::string& name) const;
  bool has(const std::string& name) const;
};

// Every media line costs transceivers and sockets; calls need a handful, so more is refused.
constexpr size_t kMaxMediaLines = 64;

// Tolerant reader: CRLF or LF, blank lines and unknown lines are accepted.
// Fails (with a reason) on text that does not start with "v=", on a malformed m= line or on more
// than kMaxMediaLines media lines.
std::optional<SdpSession> parseSdp(const std::string& text, std::string& error);
std::string writeSdp(const SdpSession& session);

struct Codec {
  int payloadType = 0;
  std::string name;
  int clockRate = 0;
  int channels = 1;
  std::string fmtp;
  std::vector<std::string> feedback;  // values of "rtcp-fb:<pt> ..." without the payload type
};

// Codecs of a media line in the order of its format list; static payload types without rtpmap
// are filled in from the well-known table.
std::vector<Codec> codecsOf(const SdpMedia& media);
bool sameCodec(const Codec& a, const Codec& b);
// Writes rtpmap, rtcp-fb and fmtp lines and the format list.
void writeCodecs(SdpMedia& media, const std::vector<Codec>& codecs);

// Attribute value split into its first word and the rest.
std::pair<std::string, std::string> splitFirst(const std::string& text);
bool equalsNoCase(const std::string& a, const std::string& b);

}  // namespace tovrinmedia
