// The panels' sliders as a table, dragged with the real pointer: what letting go posts (or, for the
// volumes, sets), that dragging alone posts nothing, the tool tips of the Image panel, and the
// sliders' looks while disabled and enabled.
#include <gtest/gtest.h>

#include <QToolTip>
#include <cstdlib>
#include <functional>
#include <memory>

#include "common/messages.h"
#include "panels/audio_panel.h"
#include "panels/image_panel.h"
#include "panels/motion_detection_panel.h"
#include "tests/panels/panel_support.h"

using namespace paneltest;

namespace {

enum class Owner { Image, MotionDetection, Audio };

struct SliderCase {
  std::string name;
  Owner owner;
  UINT id;
  int minimum, maximum;
  int target;
  const char* tip;  // Image panel: the tip at the target; null for the others
};

void PrintTo(const SliderCase& c, std::ostream* os) { *os << c.name; }

std::vector<SliderCase> Cases() {
  return {
      {"Resolution", Owner::Image, IDC_RESOLUTION, 0, 1, 1, "wD1"},
      {"CameraFlip", Owner::Image, IDC_CAMERA_FLIP, 0, 1, 1, "Flip"},
      {"PtDirection", Owner::Image, IDC_PT_DIRECTION, 0, 1, 1, "Reverse"},
      {"RateControl", Owner::Image, IDC_RATE_CONTROL, 0, 1, 1, "CBR"},
      {"Quality", Owner::Image, IDC_QUALITY, 1, 31, 21, nullptr},
      {"BitRate", Owner::Image, IDC_BIT_RATE, 1, 170, 120, nullptr},
      {"Sensitivity", Owner::MotionDetection, IDC_SENSITIVITY, 0, 7, 6, nullptr},
      {"SpeakerVolume", Owner::Audio, IDC_SPEAKER_VOLUME, 0, 10, 7, nullptr},
      {"MicVolume", Owner::Audio, IDC_MIC_VOLUME, 0, 10, 3, nullptr},
  };
}

class PanelSliders : public ::testing::TestWithParam<SliderCase> {
 protected:
  static void SetUpTestSuite() { InitPanels(); }

  void SetUp() override {
    PointerAway();
    const SliderCase& c = GetParam();
    switch (c.owner) {
      case Owner::Image: {
        auto p = std::make_unique<CTabImageDlg>();
        Create(*p);
        p->EnableSetting(c.id, TRUE);
        slider = p->Setting(c.id);
        image = p.get();
        panel = std::move(p);
        break;
      }
      case Owner::MotionDetection: {
        auto p = std::make_unique<CTabMotionDetectionDlg>();
        Create(*p);
        p->EnableControls();
        slider = &p->m_sensitivity;
        panel = std::move(p);
        break;
      }
      case Owner::Audio: {
        auto p = std::make_unique<CTabAudioDlg>();
        p->SetVolumes(&volumes);
        Create(*p);
        p->EnableAudioButtons();
        if (c.id == IDC_SPEAKER_VOLUME) {
          p->EnableSpeakerVolume();
          slider = &p->m_speakerVolume;
        } else {
          p->EnableMicVolume();
          slider = &p->m_micVolume;
        }
        panel = std::move(p);
        break;
      }
    }
    ASSERT_TRUE(slider && slider->GetSafeHwnd());
    host.Take();
    volumes.calls.clear();
  }
  void TearDown() override {
    PointerAway();
    panel.reset();
  }
  void Create(CPanelDlg& p) {
    p.SetNotifyWindow(host.GetSafeHwnd());
    ASSERT_TRUE(p.CreatePanel(&host));
    p.ShowWindow(SW_SHOW);
  }

  // Where the thumb of a value sits, and the value whose place is nearest a pixel (the lower one of
  // two as near): where the thumb goes when the pointer drags or clicks it there.
  int PixelOf(int value) const { return slider->ValueToPixel(value); }
  int NearestTo(int x) const {
    const SliderCase& c = GetParam();
    int best = c.minimum;
    for (int v = c.minimum; v <= c.maximum; ++v)
      if (std::abs(PixelOf(v) - x) < std::abs(PixelOf(best) - x)) best = v;
    return best;
  }

  // What letting go at the value must have done.
  void ExpectChanged(int value) {
    const SliderCase& c = GetParam();
    if (c.owner == Owner::Audio) {
      EXPECT_TRUE(host.Take().empty()) << "the volumes are the panel's own business";
      int stream = c.id == IDC_MIC_VOLUME;
      DWORD side = DWORD(value) * kVolumeStep;
      ASSERT_FALSE(volumes.calls.empty());
      EXPECT_TRUE(volumes.calls.back().set);
      EXPECT_EQ(volumes.calls.back().stream, stream ? SoundStream::Capture : SoundStream::Playback);
      EXPECT_EQ(volumes.volume[stream], side | (side << 16));
      return;
    }
    Msg want = c.owner == Owner::Image ? Msg{UM_IMAGE_SETTING, c.id, value} : Msg{UM_MOTION_SENSITIVITY, WPARAM(value), 0};
    std::vector<Msg> got = TakeMessages(host, 1);
    EXPECT_EQ(got, std::vector<Msg>{want}) << Describe(got);
  }

  Host host{1280, 1024};
  FakeVolumes volumes;
  std::unique_ptr<CPanelDlg> panel;
  CTabImageDlg* image = nullptr;
  CBitmapSlider* slider = nullptr;
};

TEST_P(PanelSliders, LettingGoPostsTheValueAndDraggingAlonePostsNothing) {
  const SliderCase& c = GetParam();
  EXPECT_EQ(slider->GetRangeMin(), c.minimum);
  EXPECT_EQ(slider->GetRangeMax(), c.maximum);
  RECT r;
  slider->GetClientRect(&r);
  const int y = r.bottom / 2;
  DownAt(slider, PixelOf(slider->GetPos()), y);
  MoveStraightTo(slider, PixelOf(c.target), y);
  Pump(150);
  EXPECT_TRUE(host.Take().empty()) << "nothing while the thumb is held";
  if (c.owner == Owner::Audio) {
    EXPECT_TRUE(volumes.calls.empty()) << "no volume while the thumb is held";
  }
  Up();
  // Dragged onto a value's place, the slider lands on that value (or on the first of the values
  // that share its pixel, where the range is finer than the channel).
  int landed = NearestTo(PixelOf(c.target));
  EXPECT_TRUE(WaitFor([&] { return slider->GetPos() == landed; }));
  ExpectChanged(landed);
  if (c.owner == Owner::Image) {
    CString n;
    n.Format("%d", landed);
    EXPECT_EQ(image->TipText(c.id), c.tip ? CString(c.tip) : n);
  }
  // Let go at the value it had: posted all the same, the main dialog decides what it is worth.
  DownAt(slider, PixelOf(slider->GetPos()), y);
  Up();
  ExpectChanged(landed);
}

TEST_P(PanelSliders, DisabledTakesNoPointer) {
  const SliderCase& c = GetParam();
  int was = slider->GetPos();
  if (c.owner == Owner::Image) image->EnableSetting(c.id, FALSE);
  if (c.owner == Owner::MotionDetection) static_cast<CTabMotionDetectionDlg&>(*panel).EnableSensitivity(FALSE);
  if (c.owner == Owner::Audio) {
    auto& a = static_cast<CTabAudioDlg&>(*panel);
    c.id == IDC_SPEAKER_VOLUME ? a.DisableSpeakerVolume() : a.DisableMicVolume();
  }
  EXPECT_FALSE(slider->IsWindowEnabled());
  RECT r;
  slider->GetClientRect(&r);
  DownAt(slider, PixelOf(was), r.bottom / 2);
  PointerAt(slider, PixelOf(c.target), r.bottom / 2);
  Up();
  Pump(150);
  EXPECT_EQ(slider->GetPos(), was);
  EXPECT_TRUE(host.Take().empty());
  EXPECT_TRUE(volumes.calls.empty());
}

// The thumb is the blue one while the slider may be used and the grey one while not.
TEST_P(PanelSliders, ThumbColourFollowsTheState) {
  const SliderCase& c = GetParam();
  auto thumbPixel = [&] {
    Pump(60);
    QImage g = skintest::Grab(slider);
    return g.pixel(PixelOf(slider->GetPos()), g.height() / 2);
  };
  QRgb enabled = thumbPixel();
  EXPECT_GT(qBlue(enabled), qRed(enabled) + 60) << "blue while enabled";
  if (c.owner == Owner::Image) image->EnableSetting(c.id, FALSE);
  if (c.owner == Owner::MotionDetection) static_cast<CTabMotionDetectionDlg&>(*panel).EnableSensitivity(FALSE);
  if (c.owner == Owner::Audio) static_cast<CTabAudioDlg&>(*panel).DisableAudioButtons();
  QRgb disabled = thumbPixel();
  EXPECT_LT(std::abs(qBlue(disabled) - qRed(disabled)), 40) << "grey while disabled";
}

// Every slider follows the pointer along its track, the two-position ones too (their far end is a
// whole track away): dragged from the thumb, or clicked on the track away from it, the thumb takes
// the value whose place is nearest the pointer while the button is held, and letting go posts it.
TEST_P(PanelSliders, TheThumbFollowsThePointerAlongTheTrack) {
  const SliderCase& c = GetParam();
  RECT r;
  slider->GetClientRect(&r);
  const int y = r.bottom / 2;
  const int low = PixelOf(c.minimum), high = PixelOf(c.maximum);
  struct Step {
    const char* what;
    bool drag;
    double along;  // where the pointer lets go: 0 the low end's place, 1 the high end's
  };
  const Step steps[] = {
      {"dragged three quarters along", true, 0.75},
      {"dragged back to two fifths", true, 0.40},
      {"a click on the track at seven tenths", false, 0.70},
      {"a click on the track at three tenths", false, 0.30},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    const int x = low + int((high - low) * s.along + 0.5);
    const int want = NearestTo(x);
    if (s.drag) {
      const int from = PixelOf(slider->GetPos());
      DownAt(slider, from, y);
      for (int k = 1; k <= 4; ++k) MoveStraightTo(slider, from + (x - from) * k / 4, y);
      Pump(60);
      EXPECT_EQ(slider->GetPos(), want) << "the thumb under the pointer while it is held";
      EXPECT_TRUE(host.Take().empty()) << "nothing while the thumb is held";
      Up();
    } else {
      ASSERT_GT(std::abs(x - PixelOf(slider->GetPos())), 4) << "a click on the track, not on the thumb";
      ClickAt(slider, x, y);
    }
    EXPECT_TRUE(WaitFor([&] { return slider->GetPos() == want; }));
    ExpectChanged(want);
  }
}

INSTANTIATE_TEST_SUITE_P(Panels, PanelSliders, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<SliderCase>& i) { return i.param.name; });

class ImageTips : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitPanels(); }
};

// Before any change a slider has no tip; after one, resting the pointer on it shows its value.
TEST_F(ImageTips, ShowTheValueWhenThePointerRests) {
  PointerAway();
  Host host(1280, 1024);
  CTabImageDlg image;
  image.SetNotifyWindow(host.GetSafeHwnd());
  ASSERT_TRUE(image.CreatePanel(&host));
  image.ShowWindow(SW_SHOW);
  for (UINT id = IDC_RESOLUTION; id <= IDC_BIT_RATE; ++id) EXPECT_EQ(image.TipText(id), CString("")) << id;
  image.EnableSetting(IDC_RESOLUTION, TRUE);
  CBitmapSlider* s = image.Setting(IDC_RESOLUTION);
  RECT r;
  s->GetClientRect(&r);
  DownAt(s, s->ValueToPixel(0), r.bottom / 2);
  PointerAt(s, s->ValueToPixel(1), r.bottom / 2);
  Up();
  ASSERT_EQ(image.TipText(IDC_RESOLUTION), CString("wD1"));
  PointerAt(s, s->ValueToPixel(1) + 2, r.bottom / 2);
  EXPECT_TRUE(WaitFor([] { return QToolTip::isVisible() && QToolTip::text() == "wD1"; }, 4000))
      << "tip shown: " << QToolTip::isVisible() << " '" << QToolTip::text().toStdString() << "'";
  PointerAway();
  // Back at 0: its own tip.
  DownAt(s, s->ValueToPixel(1), r.bottom / 2);
  PointerAt(s, s->ValueToPixel(0), r.bottom / 2);
  Up();
  EXPECT_EQ(image.TipText(IDC_RESOLUTION), CString("wCIF"));
  PointerAway();
}

}  // namespace
