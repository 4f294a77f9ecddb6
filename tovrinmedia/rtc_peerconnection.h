#pragma once
// The peer connection, its configuration, constraints, candidates, statistics
// and the observer the application implements.
// Thread ownership: a peer connection may be called from any thread; every
// request callback and observer callback runs on the factory's signalling
// thread, never on the caller's, in the order the connection produced them.

#include <cstdint>
#include <functional>

#include "tovrinmedia/rtc_media_track.h"
#include "tovrinmedia/rtc_rtp.h"
#include "tovrinmedia/rtc_types.h"

namespace libwebrtc {

enum RTCSignalingState {
  RTCSignalingStateStable = 0,
  RTCSignalingStateHaveLocalOffer = 1,
  RTCSignalingStateHaveLocalPrAnswer = 2,
  RTCSignalingStateHaveRemoteOffer = 3,
  RTCSignalingStateHaveRemotePrAnswer = 4,
  RTCSignalingStateClosed = 5,
};

enum RTCIceGatheringState {
  RTCIceGatheringStateNew = 0,
  RTCIceGatheringStateGathering = 1,
  RTCIceGatheringStateComplete = 2,
};

enum RTCIceConnectionState {
  RTCIceConnectionStateNew = 0,
  RTCIceConnectionStateChecking = 1,
  RTCIceConnectionStateConnected = 2,
  RTCIceConnectionStateCompleted = 3,
  RTCIceConnectionStateFailed = 4,
  RTCIceConnectionStateDisconnected = 5,
  RTCIceConnectionStateClosed = 6,
};

// Option values in the configuration record.
enum class IceTransportsType { kNone = 0, kRelay = 1, kNoHost = 2, kAll = 3 };
enum class BundlePolicy { kBalanced = 0, kMaxBundle = 1, kMaxCompat = 2 };
enum class RtcpMuxPolicy { kNegotiate = 0, kRequire = 1 };
enum class SrtpMode { kNone = 0, kSdes = 1, kDtls = 2 };
enum class SdpSemantics { kPlanB = 0, kUnifiedPlan = 1 };

struct IceServer {
  portable::string uri;
  portable::string username;
  portable::string password;
};

constexpr int kMaxIceServerSize = 8;

struct RTCConfiguration {
  IceServer ice_servers[kMaxIceServerSize];
  int type = 3;                   // IceTransportsType
  int bundle_policy = 0;          // BundlePolicy
  int rtcp_mux_policy = 1;        // RtcpMuxPolicy
  int candidate_network_policy = 0;
  int tcp_candidate_policy = 0;
  int ice_candidate_pool_size = 0;
  int srtp_type = 2;              // SrtpMode
  int sdp_semantics = 0;          // SdpSemantics
  bool offer_to_receive_audio = true;
  bool offer_to_receive_video = true;
  bool use_rtp_mux = true;
  int local_audio_bandwidth = 128;  // kbit/s
  int local_video_bandwidth = 512;  // kbit/s
  int call_handle = 0;            // the owner's handle, used in the framework's log lines
};

class RTCMediaConstraints : public RefCountInterface {
 public:
  static scoped_refptr<RTCMediaConstraints> Create();
  virtual void AddMandatoryConstraint(const portable::string key, const portable::string value) = 0;
  virtual void AddOptionalConstraint(const portable::string key, const portable::string value) = 0;
  // The mandatory value of key, else the optional one, else empty.
  virtual portable::string Find(const portable::string key) const = 0;
};

class RTCIceCandidate : public RefCountInterface {
 public:
  // "candidate:..." as in an SDP attribute, without "a=".
  virtual portable::string CandidateText() const = 0;
  virtual portable::string sdp_mid() const = 0;
  virtual int CandidateLineIndex() const = 0;
};

class RTCStatsMember : public RefCountInterface {
 public:
  virtual portable::string MemberName() const = 0;
  virtual bool MemberIsDefined() const = 0;
  virtual bool MemberIsString() const = 0;
  virtual portable::string MemberValueText() const = 0;
};

class RTCStatsReport : public RefCountInterface {
 public:
  virtual portable::string ReportId() const = 0;
  virtual portable::string ReportType() const = 0;
  virtual int64_t ReportTimestampUs() const = 0;
  virtual portable::vector<scoped_refptr<RTCStatsMember>> ReportMembers() const = 0;
};

using OnSdpCreateSuccess = std::function<void(const portable::string sdp, const portable::string type)>;
using OnSdpCreateFailure = std::function<void(const char* error)>;
using OnSetSdpSuccess = std::function<void()>;
using OnSetSdpFailure = std::function<void(const char* error)>;
using OnStatsCollectorSuccess = std::function<void(const portable::vector<scoped_refptr<RTCStatsReport>> reports)>;
using OnStatsCollectorFailure = std::function<void(const char* error)>;

class RTCPeerConnectionObserver {
 public:
  virtual void OnSignalingState(int state) = 0;
  virtual void OnStandardizedIceConnectionState(int state) {}
  virtual void OnIceGatheringState(int state) = 0;
  virtual void OnIceConnectionState(int state) = 0;
  virtual void OnIceCandidate(scoped_refptr<RTCIceCandidate> candidate) = 0;
  virtual void OnAddTrack(scoped_refptr<RTCRtpReceiver> receiver) {}
  virtual void OnRemoveTrack(scoped_refptr<RTCRtpReceiver> receiver) {}
  virtual void OnTrack(scoped_refptr<RTCRtpTransceiver> transceiver) {}
  virtual void OnRenegotiationNeeded() = 0;
  virtual void OnConnectionState(int state) {}
  virtual void OnIceConnectionReceivingChange(bool receiving) {}
  virtual void OnIceCandidateError(const portable::string address, int port, const portable::string url,
                                   int errorCode, const portable::string errorText) {}
  // Addresses as "address:port", IPv6 without brackets.
  virtual void CandidatePairChanged(const portable::string local, const portable::string reason,
                                    const portable::string remote) = 0;

 protected:
  virtual ~RTCPeerConnectionObserver() = default;
};

class RTCPeerConnection : public RefCountInterface {
 public:
  virtual void RegisterObserver(RTCPeerConnectionObserver* observer) = 0;
  virtual void DeRegisterObserver() = 0;

  // Each request calls exactly one of its two callbacks, once, on the signalling thread.
  virtual void CreateOffer(OnSdpCreateSuccess success, OnSdpCreateFailure failure,
                           scoped_refptr<RTCMediaConstraints> constraints) = 0;
  virtual void CreateAnswer(OnSdpCreateSuccess success, OnSdpCreateFailure failure,
                            scoped_refptr<RTCMediaConstraints> constraints) = 0;
  virtual void SetLocalDescription(const portable::string sdp, const portable::string type,
                                   OnSetSdpSuccess success, OnSetSdpFailure failure) = 0;
  virtual void SetRemoteDescription(const portable::string sdp, const portable::string type,
                                    OnSetSdpSuccess success, OnSetSdpFailure failure) = 0;
  virtual void GetStats(OnStatsCollectorSuccess success, OnStatsCollectorFailure failure) = 0;

  // Adds a remote candidate line; mid may be empty or the line index as text.
  virtual bool AddCandidate(const portable::string mid, int mlineIndex, const portable::string candidate) = 0;

  virtual scoped_refptr<RTCRtpSender> AddTrack(scoped_refptr<RTCMediaTrack> track,
                                               const portable::vector<portable::string> streamIds) = 0;
  virtual scoped_refptr<RTCRtpTransceiver> AddTransceiver(scoped_refptr<RTCMediaTrack> track,
                                                          scoped_refptr<RTCRtpTransceiverInit> init) = 0;
  virtual portable::vector<scoped_refptr<RTCRtpTransceiver>> GetTransceivers() const = 0;

  virtual int GetSignalingState() const = 0;
  virtual int GetIceGatheringState() const = 0;
  virtual int GetIceConnectionState() const = 0;
  // When it returns, no observer callback is running or will start.
  virtual void Close() = 0;
};

}  // namespace libwebrtc
