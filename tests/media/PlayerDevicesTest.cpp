// The audio player with real MP3 decoding, routing state, devices, capturers,
// the DTMF sender, statistics objects, the log handler and the zip writer.

#include <gtest/gtest.h>
#include <minizip/unzip.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "MediaTestSupport.h"

using namespace mediatest;
namespace fs = std::filesystem;

namespace {

// MPEG-1 Layer III frames of digital silence (128 kbit/s, 44.1 kHz, mono): header, zero side
// information and zero main data, 1152 samples each.
void writeSilentMp3(const std::string& path, int frames) {
  std::ofstream out(path, std::ios::binary);
  // A frame at this rate takes 144 * 128000 / 44100 = 417.96 bytes, cut to 417 because the header
  // asks for no padding byte. A wrong length would make the decoder look for the next header in
  // the wrong place.
  std::vector<unsigned char> frame(417, 0);
  frame[0] = 0xFF;
  frame[1] = 0xFB;
  frame[2] = 0x90;
  frame[3] = 0xC0;
  // The file lasts frames * 1152 / 44100 seconds, so 23 frames give about 0.60 s and 4 frames
  // about 0.10 s. The tests choose their waits from these figures.
  for (int i = 0; i < frames; ++i) out.write(reinterpret_cast<const char*>(frame.data()), frame.size());
}

// Collects player events from the thread that delivers them and lets the test thread block until
// enough have come. The mutex guards the vector, so a test takes it before looking into the
// entries.
struct StateLog : RTCAudioPlayer::Observer {
  void OnAudioPlayerState(uint32_t id, int state) override {
    std::lock_guard<std::mutex> lock(mutex);
    // The arrival time lets a test measure how long a file played, and the thread id lets it prove
    // that the callback did not run on the calling thread.
    events.push_back({id, state, std::chrono::steady_clock::now(), std::this_thread::get_id()});
    cv.notify_all();
  }
  struct Event {
    uint32_t id;
    int state;
    std::chrono::steady_clock::time_point at;
    std::thread::id thread;
  };
  // Counts from the start of the log, not from this call, so tests pass an earlier size plus the
  // number of new events. It returns true at once when enough are there, even if there are more,
  // which is why exact counts are checked separately afterwards. False means the time ran out.
  bool waitCount(size_t n, int ms = 5000) {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return events.size() >= n; });
  }
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<Event> events;
};

class PlayerTest : public FactoryTest {
 protected:
  void SetUp() override {
    FactoryTest::SetUp();
    // The process id keeps test processes that run at the same time out of each other's folder.
    dir = fs::temp_directory_path() / ("tovrinmedia_test_" + std::to_string(getpid()));
    fs::create_directories(dir);
    player = factory->GetAudioPlayer();
    player->SetObserver(&log);
  }
  void TearDown() override {
    // The observer is a member of this fixture, so the player has to let go of it before the
    // fixture is destroyed. The player itself is released before the base class takes the factory
    // down.
    player->SetObserver(nullptr);
    player = nullptr;
    FactoryTest::TearDown();
    fs::remove_all(dir);
  }
  fs::path dir;
  scoped_refptr<RTCAudioPlayer> player;
  StateLog log;
};

TEST_F(PlayerTest, FilePlaysForItsDurationThenStops) {
  std::string file = (dir / "silence.mp3").string();
  writeSilentMp3(file, 23);  // about 0.6 s
  // Taken before the request, so the measured time includes the start-up of playback. The lower
  // limit of 500 ms leaves room below the real 600 ms, and the upper one allows for a loaded
  // machine.
  auto start = std::chrono::steady_clock::now();
  player->PlayFile(205, file, false);
  ASSERT_TRUE(log.waitCount(2));
  // Taken only after waitCount has returned, since waitCount locks the same non-recursive mutex.
  std::lock_guard<std::mutex> lock(log.mutex);
  ASSERT_EQ(log.events.size(), 2u);
  EXPECT_EQ(log.events[0].id, 205u);
  EXPECT_EQ(log.events[0].state, 0);
  EXPECT_EQ(log.events[1].state, 1);
  auto played = std::chrono::duration_cast<std::chrono::milliseconds>(log.events[1].at - start).count();
  EXPECT_GE(played, 500) << "a file lasts its real duration";
  EXPECT_LT(played, 2500);
  EXPECT_NE(log.events[0].thread, std::this_thread::get_id());
}

TEST_F(PlayerTest, UnreadableFilesFailAndStopEndsPlayback) {
  std::string garbage = (dir / "garbage.mp3").string();
  // The temporary stream is closed at the end of the statement, so the text is on disk before the
  // player opens the file.
  std::ofstream(garbage) << "this is not audio";
  std::string empty = (dir / "empty.mp3").string();
  // The braces matter: with parentheses this would declare a stream variable named empty instead
  // of creating the file.
  std::ofstream{empty};
  const struct {
    const char* name;
    std::string path;
  } bad[] = {{"missing", (dir / "missing.mp3").string()}, {"not audio", garbage}, {"empty", empty}};
  uint32_t id = 300;
  for (const auto& b : bad) {
    size_t before = log.events.size();
    player->PlayFile(id, b.path, false);
    ASSERT_TRUE(log.waitCount(before + 1)) << b.name;
    // Held to the end of the loop body only, so the next round's waitCount can lock again. The id
    // goes up per file, which ties the failure state 2 to the file that caused it.
    std::lock_guard<std::mutex> lock(log.mutex);
    EXPECT_EQ(log.events.back().id, id) << b.name;
    EXPECT_EQ(log.events.back().state, 2) << b.name;
    ++id;
  }
  // A looping file plays until stopped; Stop of an unknown id does nothing.
  std::string file = (dir / "loop.mp3").string();
  // Four frames last about 0.1 s, so the 300 ms sleep below covers roughly three passes.
  writeSilentMp3(file, 4);
  size_t before = log.events.size();
  player->PlayFile(400, file, true);
  ASSERT_TRUE(log.waitCount(before + 1));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // longer than the file: it loops
  player->Stop(999);
  player->Stop(400);
  ASSERT_TRUE(log.waitCount(before + 2));
  // Gives a surplus event, such as one for the unknown id 999, time to arrive before the exact
  // count is checked. Start and stop are the only two expected; the passes in between report
  // nothing.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::lock_guard<std::mutex> lock(log.mutex);
  ASSERT_EQ(log.events.size(), before + 2);
  EXPECT_EQ(log.events[before].state, 0);
  EXPECT_EQ(log.events[before + 1].id, 400u);
  EXPECT_EQ(log.events[before + 1].state, 1);
}

TEST_F(PlayerTest, TonesRoutesAndObserverRemoval) {
  // The steps build up state that is checked together below: two unmuted routes, one mute that
  // must leave no route, an active call and a conference. The single event awaited afterwards
  // comes from the tone.
  player->PlayTone(23, 22, 0);
  player->SetPlayerMute(23, 0, false);
  player->SetPlayerMute(205, 7, false);
  player->SetPlayerMute(0, 7, true);
  player->SwitchToCall(7);
  player->MakeConference();
  ASSERT_TRUE(log.waitCount(1));
  EXPECT_EQ(tovrinmedia_test::activeCall(), 7u);
  EXPECT_TRUE(tovrinmedia_test::conferenceActive());
  auto routes = tovrinmedia_test::audioRoutes();
  EXPECT_EQ(routes, (std::vector<std::pair<uint32_t, uint32_t>>{{23, 0}, {205, 7}}));
  // Releasing call 7 must drop its route (205, 7), keep (23, 0) of call 0, and set the active call
  // back to 0.
  player->ReleaseCall(7);
  EXPECT_EQ(tovrinmedia_test::audioRoutes(), (std::vector<std::pair<uint32_t, uint32_t>>{{23, 0}}));
  EXPECT_EQ(tovrinmedia_test::activeCall(), 0u);
  auto j = tovrinmedia_test::journal();
  // Gives the position of the first matching entry, or the journal's size if there is none. A
  // result below the size therefore proves that the entry exists.
  auto at = [&](const std::string& e) { return std::find(j.begin(), j.end(), e) - j.begin(); };
  EXPECT_LT(at("PlayTone(23,22,0)"), at("SetPlayerMute(23,0,false)"));
  EXPECT_LT(at("SetPlayerMute(0,7,true)"), static_cast<long>(j.size()));
  // Events on demand, including values outside 0..2; none after the observer is cleared.
  tovrinmedia_test::firePlayerState(205, 7);
  ASSERT_TRUE(log.waitCount(2));
  {
    // The block ends the lock before the observer is changed and the test sleeps; holding it would
    // block a callback that wants to log.
    std::lock_guard<std::mutex> lock(log.mutex);
    EXPECT_EQ(log.events.back().state, 7);
  }
  player->SetObserver(nullptr);
  player->Stop(23);
  tovrinmedia_test::firePlayerState(205, 1);
  // Both the stop and the fired event come after the observer was cleared, so the count has to
  // stay at 2 after this pause.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::lock_guard<std::mutex> lock(log.mutex);
  EXPECT_EQ(log.events.size(), 2u);
}

class DevicesTest : public FactoryTest {};

TEST_F(DevicesTest, AudioDeviceListsNamesAndSelection) {
  // The 200-character name is longer than the name buffer, which makes the cut at
  // kAdmMaxDeviceNameSize - 1 visible.
  tovrinmedia_test::setAudioDevices({{"Speakers", "spk-1"}, {std::string(200, 'x'), "long"}}, {{"Mic", "mic-1"}});
  auto dev = factory->GetAudioDevice();
  EXPECT_EQ(dev.get(), factory->GetAudioDevice().get()) << "one device object";
  EXPECT_EQ(dev->PlayoutDevices(), 2);
  EXPECT_EQ(dev->RecordingDevices(), 1);
  char name[kAdmMaxDeviceNameSize] = {}, guid[kAdmMaxGuidSize] = {};
  EXPECT_EQ(dev->PlayoutDeviceName(0, name, guid), 0);
  EXPECT_STREQ(name, "Speakers");
  EXPECT_STREQ(guid, "spk-1");
  EXPECT_EQ(dev->PlayoutDeviceName(1, name, guid), 0);
  EXPECT_EQ(std::strlen(name), size_t(kAdmMaxDeviceNameSize - 1)) << "long names are cut, NUL-terminated";
  EXPECT_EQ(dev->RecordingDeviceName(0, name, guid), 0);
  EXPECT_STREQ(name, "Mic");
  // An index equal to the device count is the first invalid one: two playout devices have indexes
  // 0 and 1, the one recording device has 0.
  EXPECT_EQ(dev->PlayoutDeviceName(2, name, guid), -1);
  EXPECT_EQ(dev->RecordingDeviceName(1, name, guid), -1);
  EXPECT_EQ(dev->SetPlayoutDevice(1), 0);
  EXPECT_EQ(dev->SetPlayoutDevice(2), -1);
  EXPECT_EQ(dev->SetRecordingDevice(0), 0);
  // Index 0 was accepted just above, so the -1 that follows can come only from the injected
  // failure.
  tovrinmedia_test::failNextDeviceSelection();
  EXPECT_EQ(dev->SetRecordingDevice(0), -1);

  std::atomic<int> changes{0};
  std::atomic<bool> onCaller{false};
  auto caller = std::this_thread::get_id();
  // The callback refers to locals of this test and runs on another thread, hence the atomics. It
  // has to be cleared before those locals go out of scope.
  dev->SetDevicesChangedCallback([&changes, &onCaller, caller] {
    if (std::this_thread::get_id() == caller) onCaller = true;
    ++changes;
  });
  tovrinmedia_test::fireDevicesChanged();
  // Polls for at least one second in 5 ms steps and leaves early once the callback has run.
  for (int i = 0; i < 200 && changes == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(onCaller);
  dev->SetDevicesChangedCallback(RTCAudioDevice::OnDeviceChangeCallback());
  tovrinmedia_test::fireDevicesChanged();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(changes, 1) << "an empty callable clears";
}

TEST_F(DevicesTest, CapturerNeedsACameraOrAReadableImage) {
  tovrinmedia_test::setVideoDevices({{"Cam A", "/dev/video0"}, {"Cam B", "/dev/video1"}});
  auto video = factory->GetVideoDevice();
  EXPECT_EQ(video->GetDeviceCount(), 2u);
  EXPECT_EQ(video->GetDefaultDeviceIndex(), 0);
  // The id buffer is too small on purpose: of "/dev/video1" seven characters and the terminating
  // NUL fit, giving "/dev/vi".
  char name[64], id[8];
  EXPECT_EQ(video->GetDeviceName(1, name, sizeof name, id, sizeof id), 0);
  EXPECT_STREQ(name, "Cam B");
  EXPECT_STREQ(id, "/dev/vi") << "cut to the caller's buffer";
  EXPECT_EQ(video->GetDeviceName(2, name, sizeof name, id, sizeof id), -1);
  std::string image = (fs::temp_directory_path() / "tovrinmedia_nocam.png").string();
  std::ofstream(image) << "png";
  // With two cameras set, index 1 is valid, while 5 and -1 match no camera and leave the result to
  // the image. The image file holds just the text "png", so a capturer is granted without a
  // decodable picture.
  const struct {
    const char* name;
    std::string path;
    int index;
    bool expected;
  } cases[] = {
      {"valid camera", "", 1, true},
      {"index past the cameras, image", image, 5, true},
      {"negative index, image", image, -1, true},
      {"no camera, no image", "", 5, false},
      {"no camera, missing image", "/nonexistent/x.png", 5, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(bool(video->CreateCapturer(c.path, c.index, 640, 480, 15)), c.expected) << c.name;
  // Index 0 is a valid camera, so the empty result shows the injected failure. A missing capturer
  // must in turn give an empty track.
  tovrinmedia_test::failNextCapturer();
  EXPECT_FALSE(video->CreateCapturer("", 0, 640, 480, 15));
  EXPECT_FALSE(factory->CreateVideoTrack(nullptr, "tovrinVideo"));
  std::remove(image.c_str());
}

TEST_F(DevicesTest, VideoTrackRenderersAndViews) {
  tovrinmedia_test::setVideoDevices({{"Cam", "c"}});
  auto track = factory->CreateVideoTrack(factory->GetVideoDevice()->CreateCapturer("", 0, 320, 240, 15), "tovrinVideo");
  ASSERT_TRUE(track);
  EXPECT_EQ(track->TrackText().std_string(), "tovrinVideo");
  struct Renderer : RTCVideoRenderer<scoped_refptr<RTCVideoFrame>> {
    std::atomic<int> frames{0};
    std::vector<uint8_t> pixels;
    void OnFrame(scoped_refptr<RTCVideoFrame> f) override {
      // The frame is requested at 4 by 4 pixels with four bytes each, so 64 bytes are enough
      // although the delivered frame is 64 by 48.
      pixels.assign(4 * 4 * 4, 0);
      f->FrameToARGB(0, pixels.data(), 0, 4, 4);
      ++frames;
    }
  } r;
  void* view = createRtcVideoView();
  track->AddRenderer(&r);
  setViewRenderer(nullptr, track, view);
  tovrinmedia_test::deliverLocalVideoFrame(64, 48);
  // Checked without waiting, so the frame must reach renderer and view before
  // deliverLocalVideoFrame returns.
  EXPECT_EQ(r.frames, 1);
  EXPECT_EQ(tovrinmedia_test::viewFrameCount(view), 1);
  EXPECT_EQ(r.pixels[3], 0xff) << "alpha in the fourth byte of layout 0";
  // The renderer is a local object, so it is taken off the track before the test ends. The null
  // view below detaches the view in the same way, and neither count may rise on the second frame.
  track->RemoveRenderer(&r);
  setViewRenderer(nullptr, track, nullptr);
  tovrinmedia_test::deliverLocalVideoFrame(64, 48);
  EXPECT_EQ(r.frames, 1) << "no frame after RemoveRenderer";
  EXPECT_EQ(tovrinmedia_test::viewFrameCount(view), 1);
  tovrinmedia_test::destroyView(view);
}

class SenderStatsTest : public FactoryTest {};

TEST_F(SenderStatsTest, DtmfSenderValidatesAndPlaysOutItsTones) {
  auto pc = makeConnection(0, 50, nullptr);
  auto t = addAudio(*pc);
  auto dtmf = t->GetSender()->GetDtmfSender();
  ASSERT_TRUE(dtmf);
  EXPECT_TRUE(dtmf->CanInsertDtmf());
  // The refused values sit just outside the limits: 39 and 6001 for the duration, 29 for the gap,
  // and x as a character that is no tone. The accepted case uses the lowest duration and gap, 40
  // and 30.
  const struct {
    const char* tones;
    int duration, gap;
    bool ok;
  } cases[] = {{"12x", 100, 70, false}, {"1", 39, 70, false}, {"1", 6001, 70, false}, {"1", 100, 29, false},
               {",0123456789*#ABCDabcd", 40, 30, true}};
  for (const auto& c : cases)
    EXPECT_EQ(dtmf->InsertDtmf(c.tones, c.duration, c.gap), c.ok) << c.tones << " " << c.duration << " " << c.gap;
  // Replaces the 21 tones accepted just before. Three tones at 50 + 30 ms need about 240 ms, well
  // within the polling loop below.
  EXPECT_TRUE(dtmf->InsertDtmf("123", 50, 30));
  EXPECT_EQ(dtmf->duration(), 50);
  EXPECT_EQ(dtmf->inter_tone_gap(), 30);
  for (int i = 0; i < 200 && !dtmf->tones().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(dtmf->tones().std_string(), "") << "tones play out at duration plus gap each";
  // These tones are still pending when Close runs, which shows that Close empties the queue.
  EXPECT_TRUE(dtmf->InsertDtmf("9,9", 100, 70));
  pc->Close();
  EXPECT_FALSE(dtmf->CanInsertDtmf());
  EXPECT_EQ(dtmf->tones().std_string(), "");
}

TEST_F(SenderStatsTest, StatisticsReportsOwnAndInjected) {
  auto pc = makeConnection(0, 60, nullptr);
  addAudio(*pc);
  auto offer = run(createOffer(*pc));
  ASSERT_TRUE(run(setDescription(*pc, true, offer.sdp, "offer")).ok);
  auto own = run(getStats(*pc));
  ASSERT_TRUE(own.ok);
  std::vector<std::string> types;
  for (auto& r : own.reports) types.push_back(r->ReportType().std_string());
  EXPECT_EQ(types, (std::vector<std::string>{"outbound-rtp", "inbound-rtp"}));
  // The reports are bound to call handle 60 and replace the connection's own. The checks below
  // show the two flags of a member: the first says whether it is defined, the second whether it is
  // a string. The undefined jitter must read as empty even though "9" was supplied.
  tovrinmedia_test::setStatsReports(
      60, {{"A", "inbound-rtp", {{"ssrc", true, false, "1234"}, {"mediaType", true, true, "audio"}, {"jitter", false, false, "9"}}},
           {"B", "transport", {{"kind", true, true, "x"}}}});
  auto injected = run(getStats(*pc));
  ASSERT_TRUE(injected.ok);
  ASSERT_EQ(injected.reports.size(), 2u);
  auto members = injected.reports[0]->ReportMembers();
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0]->MemberName().std_string(), "ssrc");
  EXPECT_FALSE(members[0]->MemberIsString());
  EXPECT_EQ(members[0]->MemberValueText().std_string(), "1234");
  EXPECT_TRUE(members[1]->MemberIsString());
  EXPECT_FALSE(members[2]->MemberIsDefined());
  EXPECT_EQ(members[2]->MemberValueText().std_string(), "") << "an undefined member has no value";
  pc->Close();
  EXPECT_TRUE(run(getStats(*pc)).ok) << "statistics answer even after Close";
}

TEST(MediaFramework, LogHandlerGetsLinesUntilRemoved) {
  tovrinmedia_test::reset();
  struct Sink {
    std::mutex m;
    std::vector<std::pair<int, std::string>> lines;
  };
  // Static, so the handler can use it without a capture.
  static Sink sink;
  LibWebRTC::SetLogMessageHandler(
      [](int severity, const portable::string text) {
        std::lock_guard<std::mutex> lock(sink.m);
        sink.lines.push_back({severity, text.std_string()});
      },
      kInfo);
  auto factory = LibWebRTC::CreateRTCPeerConnectionFactory();
  factory->GetVideoDevice()->ApplySpecialDeviceRequest();  // an info line
  EXPECT_FALSE(factory->GetVideoDevice()->CreateCapturer("", -1, 1, 1, 1));
  {
    std::lock_guard<std::mutex> lock(sink.m);
    ASSERT_FALSE(sink.lines.empty());
    for (auto& [sev, text] : sink.lines) {
      EXPECT_GE(sev, kInfo);
      // Stops the test before back() is called on an empty string, which would be undefined
      // behaviour.
      ASSERT_FALSE(text.empty());
      EXPECT_EQ(text.back(), '\n');
    }
  }
  LibWebRTC::RemoveLogMessageHandler();
  size_t n;
  {
    // The size is taken after the handler's removal, and the same request that logged a line
    // before must leave it unchanged.
    std::lock_guard<std::mutex> lock(sink.m);
    n = sink.lines.size();
  }
  factory->GetVideoDevice()->ApplySpecialDeviceRequest();
  {
    std::lock_guard<std::mutex> lock(sink.m);
    EXPECT_EQ(sink.lines.size(), n);
  }
  factory->TerminateFactory();
}

TEST(MediaFramework, ZipFileWritesOneEntry) {
  auto dir = fs::temp_directory_path() / ("tovrinmedia_zip_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::string source = (dir / "tovrin.log").string(), archive = source + ".zip";
  std::string content;
  // Gives 18890 bytes of very repetitive text, so a compressed entry has to be clearly smaller
  // than the source.
  for (int i = 0; i < 2000; ++i) content += "line " + std::to_string(i) + "\n";
  std::ofstream(source) << content;
  EXPECT_EQ(LibWebRTC::ZipFile(source.c_str(), archive.c_str(), "tovrin.log"), 0);
  unzFile z = unzOpen64(archive.c_str());
  ASSERT_TRUE(z);
  ASSERT_EQ(unzLocateFile(z, "tovrin.log", 1), UNZ_OK);
  ASSERT_EQ(unzOpenCurrentFile(z), UNZ_OK);
  // The ten spare bytes reveal an entry that is longer than the source; a buffer of the exact size
  // would hide the surplus.
  std::string back(content.size() + 10, '\0');
  int n = unzReadCurrentFile(z, back.data(), static_cast<unsigned>(back.size()));
  // The read returns a negative number on error, which becomes an empty string here and fails the
  // comparison.
  back.resize(n > 0 ? n : 0);
  unzCloseCurrentFile(z);
  unzClose(z);
  EXPECT_EQ(back, content);
  EXPECT_LT(fs::file_size(archive), content.size()) << "deflated";
  // Failures come back as negative numbers for a missing source, an archive path that cannot be
  // created and a null source. They run last because two of them reuse the archive path checked
  // above.
  EXPECT_LT(LibWebRTC::ZipFile((dir / "missing").c_str(), archive.c_str(), "x"), 0);
  EXPECT_LT(LibWebRTC::ZipFile(source.c_str(), "/nonexistent/dir/a.zip", "x"), 0);
  EXPECT_LT(LibWebRTC::ZipFile(nullptr, archive.c_str(), "x"), 0);
  fs::remove_all(dir);
}

}  // namespace

namespace {

// The journal keeps every framework call with its arguments, in order: the start and stop of the
// framework as a media adapter drives them.
TEST(MediaFramework, JournalRecordsCallsInOrder) {
  // The whole journal is compared at the end, so entries left by an earlier test have to be
  // cleared first.
  tovrinmedia_test::reset();
  LibWebRTC::SetLogMessageHandler([](int, const portable::string) {}, kInfo);
  LibWebRTC::Initialize(nullptr);
  auto factory = LibWebRTC::CreateRTCPeerConnectionFactory();
  factory->ApplyStartupSetting(1);
  factory->ApplyStartupSetting(2);
  auto player = factory->GetAudioPlayer();
  StateLog log;
  player->SetObserver(&log);
  auto audio = factory->GetAudioDevice();
  auto video = factory->GetVideoDevice();
  // The result is ignored; the call is made for its journal entry.
  video->GetDefaultDeviceIndex();
  player->SetObserver(nullptr);
  audio->SetDevicesChangedCallback(RTCAudioDevice::OnDeviceChangeCallback());
  factory->TerminateFactory();
  LibWebRTC::RemoveLogMessageHandler();
  LibWebRTC::Terminate();
  // Comparing the complete list makes a surplus, lost or swapped call fail. Pointers and callbacks
  // appear as set or none instead of an address.
  EXPECT_EQ(tovrinmedia_test::journal(),
            (std::vector<std::string>{"SetLogMessageHandler(1)", "Initialize()", "CreateRTCPeerConnectionFactory()",
                                      "ApplyStartupSetting(1)", "ApplyStartupSetting(2)", "GetAudioPlayer()",
                                      "Player.SetObserver(set)", "GetAudioDevice()", "GetVideoDevice()",
                                      "GetDefaultDeviceIndex()", "Player.SetObserver(none)",
                                      "SetDevicesChangedCallback(none)", "TerminateFactory()",
                                      "RemoveLogMessageHandler()", "Terminate()"}));
}

}  // namespace
