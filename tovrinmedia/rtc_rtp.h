#pragma once
// Transceivers, senders, receivers and the DTMF sender of a peer connection.
// Thread ownership: callable from any thread; receiver observers are called on
// a framework thread.

#include "tovrinmedia/rtc_media_track.h"
#include "tovrinmedia/rtc_types.h"

namespace libwebrtc {

class RTCPeerConnectionFactory;

enum class RTCRtpTransceiverDirection { kSendRecv = 0, kSendOnly = 1, kRecvOnly = 2, kInactive = 3, kStopped = 4 };

enum class RTCMediaType { kAudio = 1, kVideo = 2 };

class RTCRtpEncodingParameters : public RefCountInterface {
 public:
  static scoped_refptr<RTCRtpEncodingParameters> Create();
  virtual int max_bitrate_bps() const = 0;
  virtual void SetMaxBitrate(int bitsPerSecond) = 0;
};

class RTCRtpTransceiverInit : public RefCountInterface {
 public:
  static scoped_refptr<RTCRtpTransceiverInit> Create(
      int direction, const portable::vector<portable::string> streamIds,
      const portable::vector<scoped_refptr<RTCRtpEncodingParameters>> encodings);
  virtual int direction() const = 0;
  virtual portable::vector<portable::string> stream_ids() const = 0;
  virtual portable::vector<scoped_refptr<RTCRtpEncodingParameters>> send_encodings() const = 0;
};

class RTCDtmfSender : public RefCountInterface {
 public:
  // Tones from ",0123456789*#ABCDabcd"; duration 40..6000 ms; gap at least 30 ms.
  virtual bool InsertDtmf(const portable::string tones, int duration, int interToneGap) = 0;
  virtual bool CanInsertDtmf() = 0;
  virtual portable::string tones() const = 0;
  virtual int duration() const = 0;
  virtual int inter_tone_gap() const = 0;
};

class RTCRtpSender : public RefCountInterface {
 public:
  virtual RTCTrackRef track() const = 0;
  // The TrackText of the sender's track, or empty without a track.
  virtual portable::string SenderTrackText() const = 0;
  virtual scoped_refptr<RTCDtmfSender> GetDtmfSender() const = 0;
  virtual void RequestKeyFrame() = 0;
};

class RTCRtpReceiverObserver {
 public:
  virtual void OnFirstPacketReceived() = 0;
  // RTP event code: 0-9 digits, 10 '*', 11 '#', 12-15 A-D.
  virtual void OnDtmfEvent(int tone) = 0;

 protected:
  virtual ~RTCRtpReceiverObserver() = default;
};

class RTCRtpReceiver : public RefCountInterface {
 public:
  virtual RTCTrackRef GetTrack() const = 0;
  // Null clears; when it returns, no callback to the old observer runs or will start.
  virtual void SetObserver(RTCRtpReceiverObserver* observer) = 0;
};

class RTCRtpTransceiver : public RefCountInterface {
 public:
  virtual RTCMediaType media_type() const = 0;
  virtual portable::string mid() const = 0;  // empty until negotiated
  virtual int direction() const = 0;
  virtual int current_direction() const = 0;  // -1 until negotiated
  virtual scoped_refptr<RTCRtpSender> GetSender() const = 0;
  virtual scoped_refptr<RTCRtpReceiver> GetReceiver() const = 0;
  // Returns an empty text on success, else the reason.
  virtual portable::string SetDirection(int direction) = 0;
  // codecIds: one letter per codec in order of preference (A opus, D G722, F PCMU, G PCMA,
  // H telephone-event, I CN, P H264, Q VP8); empty means every codec. kind 1 audio, 2 video.
  virtual void SetCodecPreferences(scoped_refptr<RTCPeerConnectionFactory> factory,
                                   const portable::string codecIds, int kind) = 0;
};

}  // namespace libwebrtc
