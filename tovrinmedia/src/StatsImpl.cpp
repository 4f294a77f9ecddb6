/*
 * Wraps test-supplied statistics and candidate data in the reference-counted interfaces that the
 * application reads. makeReport builds a report that in turn builds one object per member, and
 * makeCandidate does the same for a single candidate. Values are stored at construction and only
 * read afterwards, so no locking is needed.
 */
#include "tovrinmedia/src/StatsImpl.h"

#include <vector>

namespace tovrinmedia {

using namespace libwebrtc;

namespace {

// An undefined member reports empty text even if a value was supplied, so readers should ask
// MemberIsDefined to tell it from an empty string.
class MemberImpl : public RTCStatsMember {
 public:
  explicit MemberImpl(tovrinmedia_test::StatsMember m) : m_(std::move(m)) {}
  portable::string MemberName() const override { return m_.name; }
  bool MemberIsDefined() const override { return m_.defined; }
  bool MemberIsString() const override { return m_.isString; }
  portable::string MemberValueText() const override { return m_.defined ? m_.value : std::string(); }

 private:
  tovrinmedia_test::StatsMember m_;
};

class ReportImpl : public RTCStatsReport {
 public:
  // The source is needed only during construction. Each member gets its own reference count, so
  // the application may keep one after releasing the report.
  ReportImpl(const tovrinmedia_test::StatsReport& source, int64_t ts) : id_(source.id), type_(source.type), ts_(ts) {
    for (const auto& m : source.members) members_.push_back(new RefCountedObject<MemberImpl>(m));
  }
  portable::string ReportId() const override { return id_; }
  portable::string ReportType() const override { return type_; }
  int64_t ReportTimestampUs() const override { return ts_; }
  portable::vector<scoped_refptr<RTCStatsMember>> ReportMembers() const override { return members_; }

 private:
  std::string id_, type_;
  int64_t ts_;
  std::vector<scoped_refptr<RTCStatsMember>> members_;
};

// The candidate text is carried as given, without being parsed or checked.
class CandidateImpl : public RTCIceCandidate {
 public:
  CandidateImpl(std::string text, std::string mid, int index)
      : text_(std::move(text)), mid_(std::move(mid)), index_(index) {}
  portable::string CandidateText() const override { return text_; }
  portable::string sdp_mid() const override { return mid_; }
  int CandidateLineIndex() const override { return index_; }

 private:
  std::string text_, mid_;
  int index_;
};

}  // namespace

scoped_refptr<RTCStatsReport> makeReport(const tovrinmedia_test::StatsReport& source, int64_t timestampUs) {
  return new RefCountedObject<ReportImpl>(source, timestampUs);
}

scoped_refptr<RTCIceCandidate> makeCandidate(const std::string& text, const std::string& mid, int lineIndex) {
  return new RefCountedObject<CandidateImpl>(text, mid, lineIndex);
}

}  // namespace tovrinmedia
