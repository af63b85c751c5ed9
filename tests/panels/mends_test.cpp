// Three faults the panels mend: a pick list closed without a choice keeps the choice it had (never
// -1, which would send preset 0xFFFF while the field reads "PRESET - 0"); a volume reads back from
// the stream it was set on, rounded, so 0 reads 0; and the volume levels set are kept for the next
// start.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "common/messages.h"
#include "panels/audio_panel.h"
#include "panels/ptz_panel.h"
#include "platform/settings/registry.h"
#include "platform/settings/settings.h"
#include "tests/panels/panel_support.h"

using namespace paneltest;

namespace {

class Mends : public ::testing::Test {
 public:
  static void SetUpTestSuite() { InitPanels(); }
  void SetUp() override { PointerAway(); }
  void TearDown() override { PointerAway(); }

  template <class P>
  std::unique_ptr<P> Make() {
    auto p = MakePanel<P>(host);
    EXPECT_TRUE(p);
    return p;
  }

  Host host{1280, 1024};
};

// ---- Pick lists ----

class PickLists : public Mends {
 protected:
  void SetUp() override {
    Mends::SetUp();
    ptz = Make<CTabPTZDlg>();
    ptz->EnableButtons();
    // The main dialog passes the list requests on to the panel.
    host.onMessage = [this](UINT m, WPARAM, LPARAM) {
      if (m == UM_SHOW_PRESET_LIST || m == UM_SHOW_NUMBER_LIST) ptz->PostMessage(m);
    };
  }
  void TearDown() override {
    host.onMessage = nullptr;
    Mends::TearDown();
  }

  CPickListDlg& List(bool preset) { return preset ? static_cast<CPickListDlg&>(ptz->m_presetList) : ptz->m_numberList; }
  CWnd* Field(bool preset) { return ptz->GetDlgItem(preset ? IDC_PRESET_FIELD : IDC_NUMBER_FIELD); }

  // Opens a list with its drop-down key, as the operator does.
  void Open(bool preset) {
    ClickCentre(&ptz->m_buttons[preset ? CTabPTZButtons::kPresetList : CTabPTZButtons::kNumberList]);
    ASSERT_TRUE(WaitFor([&] { return List(preset).IsOpen() && List(preset).IsWindowVisible(); }));
    EXPECT_FALSE(Field(preset)->IsWindowVisible()) << "the list takes the field's place";
    RECT field, list;
    Field(preset)->GetWindowRect(&field);
    List(preset).GetWindowRect(&list);
    EXPECT_EQ(list.left, field.left);
    EXPECT_EQ(list.top, field.top);
    EXPECT_EQ(list.right - list.left, field.right - field.left);
    EXPECT_EQ(list.bottom - list.top, kPickListHeight);
  }
  void ExpectClosed(bool preset) {
    EXPECT_TRUE(WaitFor([&] { return !List(preset).IsWindowVisible() && Field(preset)->IsWindowVisible(); }))
        << "the list goes and the field comes back";
  }
  // A click on the panel's own face, away from its keys.
  void ClickElsewhere() { ClickAt(ptz.get(), 640, 60); }

  std::unique_ptr<CTabPTZDlg> ptz;
};

TEST_F(PickLists, HoldEveryEntryInOrder) {
  ASSERT_EQ(ptz->m_presetList.m_list.GetCount(), 129);
  EXPECT_EQ(ptz->m_presetList.m_list.GetText(0), CString("PRESET - 0"));
  EXPECT_EQ(ptz->m_presetList.m_list.GetText(17), CString("PRESET - 17"));
  EXPECT_EQ(ptz->m_presetList.m_list.GetText(128), CString("PRESET - 128"));
  ASSERT_EQ(ptz->m_numberList.m_list.GetCount(), 9);
  EXPECT_EQ(ptz->m_numberList.m_list.GetText(8), CString("NUMBER - 8"));
  EXPECT_EQ(ptz->ChosenPreset(), 0);
  EXPECT_EQ(ptz->ChosenNumber(), 0);
}

TEST_F(PickLists, ClosedWithoutAChoiceKeepThePreviousChoice) {
  for (bool preset : {true, false}) {
    SCOPED_TRACE(preset ? "preset list" : "number list");
    const char* none = preset ? "PRESET - 0" : "NUMBER - 0";
    auto chosen = [&] { return preset ? ptz->ChosenPreset() : ptz->ChosenNumber(); };

    // Nothing was ever chosen: the choice stays 0, never 0xFFFF.
    Open(preset);
    ClickElsewhere();
    ExpectClosed(preset);
    EXPECT_EQ(chosen(), 0);
    EXPECT_EQ(List(preset).SelectedText(), CString(none));

    // A choice, by a click on its entry.
    Open(preset);
    RECT item;
    ASSERT_NE(List(preset).m_list.GetItemRect(2, &item), LB_ERR);
    ClickAt(&List(preset).m_list, (item.left + item.right) / 2, (item.top + item.bottom) / 2);
    ExpectClosed(preset);
    EXPECT_EQ(chosen(), 2);
    EXPECT_EQ(List(preset).SelectedText(), CString(preset ? "PRESET - 2" : "NUMBER - 2"));

    // Opened again and left without a choice: still 2.
    Open(preset);
    ClickElsewhere();
    ExpectClosed(preset);
    EXPECT_EQ(chosen(), 2);
  }
}

TEST_F(PickLists, EnterAndEscapeDoNotCloseAList) {
  Open(true);
  Xdo("key Escape");
  Xdo("key Return");
  Pump(300);
  EXPECT_TRUE(ptz->m_presetList.IsWindowVisible());
  ClickElsewhere();
  ExpectClosed(true);
}

// The field shows the choice: a white box with the entry's text in the label grey.
TEST_F(PickLists, TheFieldShowsTheChoice) {
  RECT r;
  Field(true)->GetWindowRect(&r);
  POINT tl{r.left, r.top};
  ptz->ScreenToClient(&tl);
  auto field = [&] {
    Pump(50);
    return skintest::Grab(ptz.get()).copy(tl.x, tl.y, r.right - r.left, r.bottom - r.top);
  };
  QImage first = field();
  EXPECT_EQ(first.pixel(3, first.height() / 2), qRgb(255, 255, 255));
  EXPECT_EQ(first.pixel(0, 0), qRgb(0, 0, 0)) << "the default pen's edge";
  int grey = 0;
  for (int y = 0; y < first.height(); ++y)
    for (int x = 0; x < first.width(); ++x)
      if (qRed(first.pixel(x, y)) < 230 && qRed(first.pixel(x, y)) > 120) ++grey;
  EXPECT_GT(grey, 20) << "the text";
  Open(true);
  RECT item;
  ptz->m_presetList.m_list.GetItemRect(3, &item);
  ClickAt(&ptz->m_presetList.m_list, (item.left + item.right) / 2, (item.top + item.bottom) / 2);
  ExpectClosed(true);
  EXPECT_EQ(ptz->ChosenPreset(), 3);
  EXPECT_TRUE(WaitFor([&] { return field() != first; })) << "the field reads PRESET - 3 now";
}

// ---- Volumes ----

class Volumes : public Mends {
 protected:
  std::unique_ptr<CTabAudioDlg> MakeAudio() {
    auto p = MakePanel<CTabAudioDlg>(host, [this](CTabAudioDlg& a) { a.SetVolumes(&fake); });
    EXPECT_TRUE(p);
    return p;
  }
  static DWORD Both(DWORD side) { return side | (side << 16); }
  FakeVolumes fake;
};

TEST_F(Volumes, EachLevelReadsBackFromTheStreamItWasSetOn) {
  auto audio = MakeAudio();
  for (int level = 0; level <= 10; ++level) {
    SCOPED_TRACE(level);
    audio->SetSpeakerVolume(level);
    audio->SetMicVolume(short(10 - level));
    EXPECT_EQ(fake.volume[0], Both(DWORD(level) * 6553));
    EXPECT_EQ(fake.volume[1], Both(DWORD(10 - level) * 6553));
    // A silenced speaker reads back as 1.
    EXPECT_EQ(audio->GetSpeakerVolume(), level == 0 ? 1 : level);
    EXPECT_EQ(audio->GetMicVolume(), 10 - level);
  }
  // Levels past the ends are the ends; a silenced microphone reads 0.
  audio->SetSpeakerVolume(14);
  EXPECT_EQ(audio->GetSpeakerVolume(), 10);
  audio->SetMicVolume(-3);
  EXPECT_EQ(fake.volume[1], 0u);
  EXPECT_EQ(audio->GetMicVolume(), 0);
}

TEST_F(Volumes, AVolumeSetElsewhereReadsAsItsLevel) {
  auto audio = MakeAudio();
  struct Row {
    DWORD volume;
    int speaker, mic;
  } rows[] = {{0, 1, 0},           {Both(0xFFFF), 11, 10}, {Both(32767), 5, 5},
              {Both(3276), 1, 0},  {Both(6553), 1, 1},     {Both(6554), 2, 1},
              {Both(39321), 7, 6}, {0xFFFF0000, 10, 0}};  // the speaker counts both sides, the microphone its first
  for (const Row& r : rows) {
    fake.volume[0] = fake.volume[1] = r.volume;
    EXPECT_EQ(audio->GetSpeakerVolume(), r.speaker) << std::hex << r.volume;
    EXPECT_EQ(audio->GetMicVolume(), r.mic) << std::hex << r.volume;
  }
}

TEST_F(Volumes, TheSlidersStartAtTheStreamsLevels) {
  fake.volume[0] = Both(6 * 6553);
  fake.volume[1] = Both(2 * 6553);
  auto audio = MakeAudio();
  EXPECT_EQ(audio->m_speakerVolume.GetPos(), 6);
  EXPECT_EQ(audio->m_micVolume.GetPos(), 2);
  // Unreachable streams: nothing is set, and they read 0.
  fake.reachable = false;
  audio->SetSpeakerVolume(4);
  EXPECT_EQ(fake.volume[0], Both(6 * 6553));
  EXPECT_EQ(audio->GetSpeakerVolume(), 0);
}

TEST_F(Volumes, TheLevelsSetAreStoredAndComeBackOnTheStreamsAtTheNextStart) {
  {
    auto audio = MakeAudio();
    audio->m_speakerVolume.SetPos(0);
    audio->m_micVolume.SetPos(7);
    audio->SendMessage(UM_SLIDER_CHANGED, IDC_SPEAKER_VOLUME, 0);
    audio->SendMessage(UM_SLIDER_CHANGED, IDC_MIC_VOLUME, 0);
    EXPECT_EQ(ReadNumberSetting(kSpeakerVolumeSetting, 99), 0u);
    EXPECT_EQ(ReadNumberSetting(kMicVolumeSetting, 99), 7u);
  }
  const DWORD kNone = 0xFFFFFFFE;  // not stored
  const struct {
    DWORD speaker, mic;  // stored
    DWORD speakerVolume, micVolume;
    int speakerShown, micShown;
  } cases[] = {
      {kNone, kNone, 0xFFFFFFFF, 0xFFFFFFFF, 10, 10},  // left as they start: full
      {0, 7, 0, Both(7 * 6553), 1, 7},  // the silenced speaker shows 1
      {57, 10, Both(10 * 6553), Both(10 * 6553), 10, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.speaker) + " " + std::to_string(c.mic));
    std::filesystem::remove(SettingsFilePath());
    if (c.speaker != kNone) {
      ASSERT_TRUE(WriteNumberSetting(kSpeakerVolumeSetting, c.speaker));
    }
    if (c.mic != kNone) {
      ASSERT_TRUE(WriteNumberSetting(kMicVolumeSetting, c.mic));
    }
    fake.volume[0] = fake.volume[1] = 0xFFFFFFFF;
    auto audio = MakePanel<CTabAudioDlg>(host, [this](CTabAudioDlg& a) {
      a.SetVolumes(&fake);
      a.RestoreVolumes();
    });
    ASSERT_TRUE(audio);
    EXPECT_EQ(fake.volume[0], c.speakerVolume);
    EXPECT_EQ(fake.volume[1], c.micVolume);
    EXPECT_EQ(audio->m_speakerVolume.GetPos(), c.speakerShown);
    EXPECT_EQ(audio->m_micVolume.GetPos(), c.micShown);
    // Nothing is written for a level never set.
    uint32_t stored = 0;
    EXPECT_EQ(FindNumberSetting(kSpeakerVolumeSetting, &stored), c.speaker != kNone);
  }
}

}  // namespace
