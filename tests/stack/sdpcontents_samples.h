#pragma once
// Realistic SDP bodies shared by the SDP body tests. Each is written in the
// line order RFC 4566 fixes, with CRLF line ends, as its sender would.

namespace sdpsamples
{

// A browser offer: BUNDLE, msid-semantic, extmap, ssrc, rtcp-fb,
// fingerprint and candidates.
inline constexpr const char* kBrowserOffer =
   "v=0\r\n"
   "o=- 4611731400430051336 2 IN IP4 127.0.0.1\r\n"
   "s=-\r\n"
   "t=0 0\r\n"
   "a=group:BUNDLE 0 1\r\n"
   "a=extmap-allow-mixed\r\n"
   "a=msid-semantic: WMS stream1\r\n"
   "m=audio 9 UDP/TLS/RTP/SAVPF 111 63 9 0 8 13 110 126\r\n"
   "c=IN IP4 0.0.0.0\r\n"
   "a=rtcp:9 IN IP4 0.0.0.0\r\n"
   "a=candidate:1467250027 1 udp 2122260223 192.0.2.15 46243 typ host generation 0 network-id 1\r\n"
   "a=candidate:435653019 1 tcp 1845501695 198.51.100.7 9 typ srflx raddr 192.0.2.15 rport 9 tcptype active generation 0\r\n"
   "a=ice-ufrag:Oyef\r\n"
   "a=ice-pwd:7OxiFFxcFlwlfmJ9uVyRVHrz\r\n"
   "a=ice-options:trickle\r\n"
   "a=fingerprint:sha-256 49:66:12:17:0D:1C:91:AE:57:4C:C6:36:DD:D5:97:D2:7D:62:C9:9A:7F:B9:A3:F4:70:03:EB:1E:11:DA:E7:2C\r\n"
   "a=setup:actpass\r\n"
   "a=mid:0\r\n"
   "a=extmap:1 urn:ietf:params:rtp-hdrext:ssrc-audio-level\r\n"
   "a=extmap:3 http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01\r\n"
   "a=sendrecv\r\n"
   "a=msid:stream1 audio1\r\n"
   "a=rtcp-mux\r\n"
   "a=rtpmap:111 opus/48000/2\r\n"
   "a=rtcp-fb:111 transport-cc\r\n"
   "a=fmtp:111 minptime=10;useinbandfec=1\r\n"
   "a=rtpmap:63 red/48000/2\r\n"
   "a=fmtp:63 111/111\r\n"
   "a=rtpmap:9 G722/8000\r\n"
   "a=rtpmap:0 PCMU/8000\r\n"
   "a=rtpmap:8 PCMA/8000\r\n"
   "a=rtpmap:13 CN/8000\r\n"
   "a=rtpmap:110 telephone-event/48000\r\n"
   "a=rtpmap:126 telephone-event/8000\r\n"
   "a=ssrc:3735928559 cname:f7Qk2d8bLTVYuTVe\r\n"
   "a=ssrc:3735928559 msid:stream1 audio1\r\n"
   "m=video 9 UDP/TLS/RTP/SAVPF 96 97 102 103\r\n"
   "c=IN IP4 0.0.0.0\r\n"
   "a=rtcp:9 IN IP4 0.0.0.0\r\n"
   "a=ice-ufrag:Oyef\r\n"
   "a=ice-pwd:7OxiFFxcFlwlfmJ9uVyRVHrz\r\n"
   "a=ice-options:trickle\r\n"
   "a=fingerprint:sha-256 49:66:12:17:0D:1C:91:AE:57:4C:C6:36:DD:D5:97:D2:7D:62:C9:9A:7F:B9:A3:F4:70:03:EB:1E:11:DA:E7:2C\r\n"
   "a=setup:actpass\r\n"
   "a=mid:1\r\n"
   "a=extmap:14 urn:ietf:params:rtp-hdrext:toffset\r\n"
   "a=sendrecv\r\n"
   "a=msid:stream1 video1\r\n"
   "a=rtcp-mux\r\n"
   "a=rtcp-rsize\r\n"
   "a=rtpmap:96 VP8/90000\r\n"
   "a=rtcp-fb:96 goog-remb\r\n"
   "a=rtcp-fb:96 transport-cc\r\n"
   "a=rtcp-fb:96 ccm fir\r\n"
   "a=rtcp-fb:96 nack\r\n"
   "a=rtcp-fb:96 nack pli\r\n"
   "a=rtpmap:97 rtx/90000\r\n"
   "a=fmtp:97 apt=96\r\n"
   "a=rtpmap:102 H264/90000\r\n"
   "a=rtcp-fb:102 goog-remb\r\n"
   "a=rtcp-fb:102 transport-cc\r\n"
   "a=rtcp-fb:102 nack pli\r\n"
   "a=fmtp:102 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42001f\r\n"
   "a=rtpmap:103 rtx/90000\r\n"
   "a=fmtp:103 apt=102\r\n"
   "a=ssrc-group:FID 2231627014 632943048\r\n"
   "a=ssrc:2231627014 cname:f7Qk2d8bLTVYuTVe\r\n"
   "a=ssrc:632943048 cname:f7Qk2d8bLTVYuTVe\r\n";

// A SIP phone offer without ICE: a=rtcp, b=AS, static payload types
// without rtpmap, ptime.
inline constexpr const char* kPhoneOffer =
   "v=0\r\n"
   "o=deskphone 1234 5678 IN IP4 192.0.2.20\r\n"
   "s=SIP Call\r\n"
   "c=IN IP4 192.0.2.20\r\n"
   "b=AS:84\r\n"
   "t=0 0\r\n"
   "m=audio 16384 RTP/AVP 0 8 18 101\r\n"
   "b=AS:84\r\n"
   "a=rtcp:16385\r\n"
   "a=ptime:20\r\n"
   "a=fmtp:18 annexb=no\r\n"
   "a=rtpmap:101 telephone-event/8000\r\n"
   "a=fmtp:101 0-15\r\n"
   "a=sendrecv\r\n";

// An SDES offer with several crypto lines per medium.
inline constexpr const char* kSdesOffer =
   "v=0\r\n"
   "o=- 3000 3001 IN IP4 203.0.113.5\r\n"
   "s=-\r\n"
   "c=IN IP4 203.0.113.5\r\n"
   "t=0 0\r\n"
   "m=audio 20000 RTP/SAVP 9 0 101\r\n"
   "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz|2^20|1:4\r\n"
   "a=crypto:2 AES_CM_128_HMAC_SHA1_32 inline:NzB4d1BINUAvLEw6UzF3WSJ+PSdFcGdUJShpX1Zj|2^20|1:4\r\n"
   "a=crypto:3 F8_128_HMAC_SHA1_80 inline:MTIzNDU2Nzg5QUJDREUwMTIzNDU2Nzg5QUJjZGVm|2^20|1:4;"
   "inline:QUJjZGVmMTIzNDU2Nzg5QUJDREUwMTIzNDU2Nzg5|2^20|2:4 FEC_ORDER=FEC_SRTP\r\n"
   "a=rtpmap:101 telephone-event/8000\r\n"
   "a=fmtp:101 0-16\r\n"
   "a=sendrecv\r\n"
   "m=video 20002 RTP/SAVP 34\r\n"
   "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:d0RmdmcmVCspeEc3QGZiNWpVLFJhQX1cfHAwJSoj|2^31\r\n"
   "a=crypto:2 AES_CM_128_HMAC_SHA1_32 inline:d0RmdmcmVCspeEc3QGZiNWpVLFJhQX1cfHAwJSoj\r\n"
   "a=sendrecv\r\n";

// An answer that rejects video and BFCP (port 0) over IPv6.
inline constexpr const char* kRejectedLines =
   "v=0\r\n"
   "o=- 42 1 IN IP6 2001:db8::1\r\n"
   "s=-\r\n"
   "c=IN IP6 2001:db8::1\r\n"
   "t=0 0\r\n"
   "m=audio 5004 RTP/AVP 0\r\n"
   "a=sendrecv\r\n"
   "m=video 0 RTP/AVP 31\r\n"
   "m=application 0 UDP/BFCP *\r\n";

// An answer holding media: inactive and sendonly lines, with every session
// line RFC 4566 knows and one line nobody knows.
inline constexpr const char* kHoldAnswer =
   "v=0\r\n"
   "o=bob 2808844564 2808844565 IN IP4 198.51.100.2\r\n"
   "s=Seminar\r\n"
   "i=A Seminar on the session description protocol\r\n"
   "u=http://www.example.com/seminars/sdp.pdf\r\n"
   "e=j.doe@example.com (Jane Doe)\r\n"
   "p=Bob <+1 617 555-6011>\r\n"
   "c=IN IP4 224.2.17.12/127\r\n"
   "t=2873397496 2873404696\r\n"
   "r=604800 3600 0 90000\r\n"
   "z=2882844526 -3600 2898848070 0\r\n"
   "k=clear:secret\r\n"
   "a=recvonly\r\n"
   "m=audio 49170 RTP/AVP 0\r\n"
   "a=sendonly\r\n"
   "m=video 51372/2 RTP/AVP 99\r\n"
   "i=camera\r\n"
   "c=IN IP4 198.51.100.2\r\n"
   "b=TIAS:128000\r\n"
   "k=prompt\r\n"
   "a=inactive\r\n"
   "a=rtpmap:99 h263-1998/90000\r\n"
   "x=kept unknown line\r\n";

} // namespace sdpsamples
