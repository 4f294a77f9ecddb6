#pragma once
// The JSEP-style peer connection: signalling states, transceivers with mids,
// offers and answers, local and remote descriptions, host-candidate gathering.
// Thread ownership: public calls from any thread; requests, gathering and every
// observer callback run on the factory's signalling thread, in order. State is
// guarded by one lock that is never held while the application is called.

#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tovrinmedia/src/Engine.h"
#include "tovrinmedia/src/FactoryImpl.h"

namespace tovrinmedia {

class PeerConnectionImpl : public RTCPeerConnection {
 public:
  PeerConnectionImpl(scoped_refptr<FactoryImpl> factory, const RTCConfiguration& configuration);
  ~PeerConnectionImpl() override;

  void RegisterObserver(RTCPeerConnectionObserver* observer) override;
  void DeRegisterObserver() override;
  void CreateOffer(OnSdpCreateSuccess success, OnSdpCreateFailure failure,
                   scoped_refptr<RTCMediaConstraints> constraints) override;
  void CreateAnswer(OnSdpCreateSuccess success, OnSdpCreateFailure failure,
                    scoped_refptr<RTCMediaConstraints> constraints) override;
  void SetLocalDescription(const portable::string sdp, const portable::string type, OnSetSdpSuccess success,
                           OnSetSdpFailure failure) override;
  void SetRemoteDescription(const portable::string sdp, const portable::string type, OnSetSdpSuccess success,
                            OnSetSdpFailure failure) override;
  void GetStats(OnStatsCollectorSuccess success, OnStatsCollectorFailure failure) override;
  bool AddCandidate(const portable::string mid, int mlineIndex, const portable::string candidate) override;
  scoped_refptr<RTCRtpSender> AddTrack(scoped_refptr<RTCMediaTrack> track,
                                       const portable::vector<portable::string> streamIds) override;
  scoped_refptr<RTCRtpTransceiver> AddTransceiver(scoped_refptr<RTCMediaTrack> track,
                                                  scoped_refptr<RTCRtpTransceiverInit> init) override;
  portable::vector<scoped_refptr<RTCRtpTransceiver>> GetTransceivers() const override;
  int GetSignalingState() const override;
  int GetIceGatheringState() const override;
  int GetIceConnectionState() const override;
  void Close() override;

  int callHandle() const { return config_.call_handle; }
  FactoryImpl* factory() const { return factory_.get(); }

  // Test events, delivered on the signalling thread.
  void fireIceConnectionState(int state);
  void fireCandidatePairChanged(const std::string& local, const std::string& remote);
  void fireFirstPacket();
  void fireDtmf(int code);
  void fireRenegotiationNeeded();
  std::vector<tovrinmedia_test::BoundSocket> boundSockets() const;
  std::string pendingDtmf() const;
  void setInjectedStats(const std::vector<tovrinmedia_test::StatsReport>& reports);
  size_t remoteCandidateCount() const;

 private:
  using Observer = RTCPeerConnectionObserver;
  using Events = std::vector<std::function<void(Observer*)>>;

  // Runs f(observer) on the signalling thread while no Close has returned.
  void notify(std::function<void(Observer*)> f);
  void notifyNow(const std::function<void(Observer*)>& f);
  int srtpMode() const { return config_.srtp_type; }

  // Signalling-thread work; each returns an error text or nothing.
  std::optional<std::string> makeAnswer(std::string& sdp);
  std::optional<std::string> applyLocal(const std::string& type, const std::string& sdp, bool& gather,
                                        Events& events);
  std::optional<std::string> applyRemote(const std::string& type, const std::string& sdp, Events& events);
  void gather(uint64_t generation);
  bool rememberRemoteCandidate(const std::string& entry);  // under mutex_

  SdpMedia offerLine(TransceiverImpl& t, const std::string& mid);
  std::string nextMid();
  SdpMedia answerLine(TransceiverImpl* t, const SdpMedia& remote, int index, bool remoteIce,
                      const SdpSession& remoteSession);
  void addTransportLines(SdpMedia& m, bool withIce, const std::string& setup);
  void addSsrcLines(SdpMedia& m, TransceiverImpl& t);
  std::vector<Codec> supportedCodecs(TransceiverImpl& t) const;
  std::vector<std::string> headerLines();
  scoped_refptr<TransceiverImpl> makeTransceiver(RTCMediaType kind, int direction, scoped_refptr<RTCMediaTrack> track,
                                                 bool fromAddTrack);
  void setSignalingState(int state, Events& events);
  std::optional<std::string> makeOffer(RTCMediaConstraints* constraints, std::string& sdp, Events& events);

  scoped_refptr<FactoryImpl> factory_;
  RTCConfiguration config_;
  uint64_t key_;

  std::recursive_mutex deliverMutex_;
  Observer* observer_ = nullptr;

  mutable std::mutex mutex_;
  std::atomic<bool> closed_{false};
  int signalingState_ = 0;
  int gatheringState_ = 0;
  int iceState_ = 0;
  std::vector<scoped_refptr<TransceiverImpl>> transceivers_;
  // One slot per negotiated media line, in line order; a slot without transceiver is a rejected line.
  struct LineSlot {
    scoped_refptr<TransceiverImpl> transceiver;
    std::string type, proto, format, mid;
    bool rejected = false;
  };
  std::vector<LineSlot> lines_;
  std::vector<LineSlot> plannedLines_;  // lines of the latest created offer
  bool answerRestart_ = false;         // the remote offer restarted ICE
  int nextMid_ = 0;
  std::string sessionId_;
  uint64_t sessionVersion_ = 1;
  std::string cname_;
  std::string iceUfrag_, icePwd_;            // current local credentials
  std::string offeredUfrag_, offeredPwd_;    // credentials of the latest created offer
  std::string gatheredUfrag_;                // credentials the sockets were gathered for
  uint64_t gatherGeneration_ = 0;
  std::optional<SdpSession> localDescription_;
  std::optional<SdpSession> remoteDescription_;
  size_t lastOfferLines_ = 0;
  bool haveCreatedOffer_ = false;
  std::vector<BoundUdpSocket> sockets_;
  // "line candidate-text", distinct and bounded: a peer repeats its candidates in every re-offer.
  static constexpr size_t kMaxRemoteCandidates = 512;
  std::set<std::string> remoteCandidates_;
  std::vector<tovrinmedia_test::StatsReport> injectedStats_;
  bool haveInjectedStats_ = false;
};

// Live connections, held until they are closed.
void registerConnection(scoped_refptr<PeerConnectionImpl> pc);
void unregisterConnection(PeerConnectionImpl* pc);
scoped_refptr<PeerConnectionImpl> connectionByCall(int callHandle);
std::vector<scoped_refptr<PeerConnectionImpl>> connectionsOf(FactoryImpl* factory);

}  // namespace tovrinmedia
