// The site dialog's check as the operator meets it (through its controls and its OK button), the
// dynamic-DNS box, and the three dialogs of the address book dragged by their client area with
// real input.
#include <gtest/gtest.h>

#include <QWidget>
#include <atomic>

#include "common/messages.h"
#include "panels/address_book/group_dlg.h"
#include "panels/address_book/server_manager_dlg.h"
#include "panels/address_book/site_dlg.h"
#include "platform/ui/app.h"
#include "tests/panels/address_book/support.h"

namespace {

using namespace abtest;

// Fixture for tests that drive modal dialogs. The UI is started once for the suite, and each test
// enters a folder named after itself. DoModal does not return until its dialog ends, so a test
// first queues a handler with Then; the handler works the open dialog, and the results are read
// once DoModal is back.
class Dialogs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitUi(); }
  void SetUp() override { EnterFreshFolder(std::string("dialogs-") + ::testing::UnitTest::GetInstance()->current_test_info()->name()); }
};

// The defaults make up an entry the check accepts, so a test changes just the field it is about
// and a refusal can come from nothing else.
struct Texts {
  const char* name = "Gate";
  const char* address = "127.0.0.1";
  bool ddns = false;
  const char* control = "7777";
  const char* video = "7778";
  const char* transmit = "7780";
  const char* receive = "7779";
  const char* user = "op";
  const char* password = "pw";
};

// Goes through the controls and never touches the dialog's members, so what a test later reads in
// m_entry has travelled the operator's way.
void Fill(CDialog* d, const Texts& t) {
  SetText(d, IDC_SITE_NAME, t.name);
  SetText(d, IDC_SITE_ADDRESS, t.address);
  SetCheck(d, IDC_SITE_DDNS, t.ddns);
  SetText(d, IDC_SITE_CONTROL_PORT, t.control);
  SetText(d, IDC_SITE_VIDEO_PORT, t.video);
  SetText(d, IDC_SITE_AUDIO_TRANSMIT_PORT, t.transmit);
  SetText(d, IDC_SITE_AUDIO_RECEIVE_PORT, t.receive);
  SetText(d, IDC_SITE_USER_ID, t.user);
  SetText(d, IDC_SITE_PASSWORD, t.password);
}

TEST_F(Dialogs, SiteCheckThroughTheOkButton) {
  struct Row {
    const char* name;
    Texts texts;
    const char* message;  // null: the dialog closes with OK
  };
  // Takes its change as auto because each lambda in the table has a type of its own; the change
  // works on a fresh copy of the defaults, so rows cannot affect each other.
  auto with = [](auto change) {
    Texts t;
    change(t);
    return t;
  };
  // Zero ports pass only together with dynamic DNS, while a port out of range or not a number is
  // refused either way. The 4464 in one row is what 16 bits would keep of 70000: 70000 - 65536 =
  // 4464.
  const Row rows[] = {
      {"a complete site", {}, nullptr},
      {"dynamic DNS without ports", with([](Texts& t) { t.ddns = true, t.control = t.video = t.transmit = t.receive = "0"; }),
       nullptr},
      {"the same without dynamic DNS", with([](Texts& t) { t.control = t.video = t.transmit = t.receive = "0"; }),
       kInvalidServerInformation},
      {"one port zero", with([](Texts& t) { t.receive = "0"; }), kInvalidServerInformation},
      {"empty password", with([](Texts& t) { t.password = ""; }), kInvalidServerInformation},
      {"empty password with dynamic DNS", with([](Texts& t) { t.password = "", t.ddns = true; }), kInvalidServerInformation},
      {"empty name", with([](Texts& t) { t.name = ""; }), kInvalidServerInformation},
      {"empty address", with([](Texts& t) { t.address = ""; }), kInvalidServerInformation},
      {"empty user id", with([](Texts& t) { t.user = ""; }), kInvalidServerInformation},
      {"port 70000 is refused, not kept as 4464", with([](Texts& t) { t.control = "70000"; }), kPortRangeMessage},
      {"port 65536", with([](Texts& t) { t.video = "65536"; }), kPortRangeMessage},
      {"port 70000 behind dynamic DNS", with([](Texts& t) { t.ddns = true, t.transmit = "70000"; }), kPortRangeMessage},
      {"a port that is not a number", with([](Texts& t) { t.video = "78a"; }), kPositiveIntegerMessage},
      {"an empty port", with([](Texts& t) { t.receive = ""; }), kPositiveIntegerMessage},
      {"a negative port", with([](Texts& t) { t.control = "-1"; }), kPositiveIntegerMessage},
  };
  for (const Row& r : rows) {
    CConnectingDlg dlg;
    Modals modals;
    // Starts false, so a refused row also fails if its handler never ran.
    bool stayedOpen = false;
    modals.Then([&](CDialog* d) {
      Fill(d, r.texts);
      // Called directly, not posted, so the check and its message box are over before the next
      // lines look at the dialog. The cancel posted afterwards ends a dialog that was refused; for
      // an accepted one the result must still be IDOK.
      d->WindowProc(UM_SITE_DIALOG_OK, 0, 0);
      // A refused entry keeps the dialog open, its OK button released again.
      stayedOpen = d->GetSafeHwnd() && !dlg.m_ok.IsPressed();
      ::PostMessage(d->GetSafeHwnd(), UM_SITE_DIALOG_CANCEL, 0, 0);
    });
    const intptr_t result = dlg.DoModal();
    if (!r.message) {
      EXPECT_EQ(result, IDOK) << r.name;
      EXPECT_TRUE(modals.boxes.empty()) << r.name << ": " << (modals.boxes.empty() ? "" : modals.boxes[0]);
    } else {
      EXPECT_EQ(result, IDCANCEL) << r.name;
      EXPECT_TRUE(stayedOpen) << r.name;
      // Fatal because the next line reads the first box, which an empty list does not have.
      ASSERT_EQ(modals.boxes.size(), 1u) << r.name;
      EXPECT_EQ(modals.boxes[0], r.message) << r.name;
    }
  }
}

TEST_F(Dialogs, AcceptedValuesReachTheMembers) {
  CConnectingDlg dlg;
  Modals modals;
  modals.Then([](CDialog* d) {
    Texts t;
    t.name = "Dock";
    t.address = "cam.example-dyn.net";
    // The leading blank is deliberate and must not make the port invalid. 65535 and the 1 below
    // are the two ends of the accepted range.
    t.control = " 65535";
    t.video = "1";
    t.transmit = "40000";
    t.receive = "40001";
    Fill(d, t);
    ::PostMessage(d->GetSafeHwnd(), UM_SITE_DIALOG_OK, 0, 0);
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.m_entry.name, "Dock");
  EXPECT_EQ(dlg.m_entry.address, "cam.example-dyn.net");
  EXPECT_EQ(dlg.m_entry.controlPort, 65535u);
  EXPECT_EQ(dlg.m_entry.videoPort, 1u);
  EXPECT_EQ(dlg.m_entry.audioTransmitPort, 40000u);
  EXPECT_EQ(dlg.m_entry.audioReceivePort, 40001u);
  EXPECT_FALSE(dlg.m_entry.dynamicDns);
}

// A text longer than its field in the file is refused with its own message; the dialog stays
// open with the text as typed, nothing cut.
TEST_F(Dialogs, TextsLongerThanTheRecordAreRefusedNotCut) {
  struct Row {
    const char* name;
    UINT id;
    size_t length;
    const char* message;
  };
  // The lengths sit at the edge of what is taken: a user id of 19 passes and one of 20 does not, a
  // name of 259 passes and an address of 260 does not.
  const Row rows[] = {
      {"name of 259", IDC_SITE_NAME, 259, nullptr},
      {"name of 300", IDC_SITE_NAME, 300, kTextTooLongMessage},
      {"address of 260", IDC_SITE_ADDRESS, 260, kTextTooLongMessage},
      {"user id of 19", IDC_SITE_USER_ID, 19, nullptr},
      {"user id of 20", IDC_SITE_USER_ID, 20, kTextTooLongMessage},
      {"password of 30", IDC_SITE_PASSWORD, 30, kTextTooLongMessage},
  };
  for (const Row& r : rows) {
    CConnectingDlg dlg;
    Modals modals;
    size_t kept = 0;
    modals.Then([&](CDialog* d) {
      Fill(d, Texts{});
      // Replaces one text after a valid fill, so its length is the only possible reason for a
      // refusal.
      SetText(d, r.id, std::string(r.length, 'x').c_str());
      d->WindowProc(UM_SITE_DIALOG_OK, 0, 0);
      // Has to be read while the dialog is still open; an accepted row may have closed it by now,
      // and kept is not looked at for those.
      if (d->GetSafeHwnd()) kept = size_t(d->GetDlgItemText(r.id).GetLength());
      ::PostMessage(d->GetSafeHwnd(), UM_SITE_DIALOG_CANCEL, 0, 0);
    });
    const intptr_t result = dlg.DoModal();
    if (!r.message) {
      EXPECT_EQ(result, IDOK) << r.name;
      // An accepted entry must also fit the record, which ties the dialog's limits to those of the
      // file.
      SiteRecord rec;
      EXPECT_TRUE(StoreSiteEntry(dlg.m_entry, &rec)) << r.name;
      continue;
    }
    EXPECT_EQ(result, IDCANCEL) << r.name;
    ASSERT_EQ(modals.boxes.size(), 1u) << r.name;
    EXPECT_EQ(modals.boxes[0], r.message) << r.name;
    EXPECT_EQ(kept, r.length) << r.name << ": the edit cut the text";
  }
}

// Real input: a click on the dynamic-DNS box greys the four port edits at once, a second click
// brings them back.
TEST_F(Dialogs, DynamicDnsBoxGreysThePortsAtOnce) {
  CConnectingDlg dlg;
  Modals modals;
  // One snapshot before the clicks and one after each, filled from nested callbacks; the size
  // check after DoModal catches a chain that broke off early.
  std::vector<std::vector<bool>> seen;
  auto ports = [&] {
    std::vector<bool> on;
    for (UINT id : {IDC_SITE_CONTROL_PORT, IDC_SITE_VIDEO_PORT, IDC_SITE_AUDIO_TRANSMIT_PORT, IDC_SITE_AUDIO_RECEIVE_PORT})
      on.push_back(dlg.GetDlgItem(id)->IsWindowEnabled());
    return on;
  };
  modals.Then([&](CDialog* d) {
    seen.push_back(ports());
    POINT box = ScreenPoint(d->GetDlgItem(IDC_SITE_DDNS), 4, 4);
    const std::string click = "mousemove " + std::to_string(box.x) + " " + std::to_string(box.y) + " sleep 0.1 click 1";
    // The click comes from another process, and this thread must keep handling events to receive
    // it, hence the background call. The string is captured by value because the handler's locals
    // are gone when the follow-up runs; what is captured by reference belongs to the test body,
    // which waits in DoModal.
    InBackground([click] { Xdotool(click); }, [&, click] {
      PumpUntil([&] { return !bool(ports()[0]); }, 2000);
      seen.push_back(ports());
      InBackground([click] { Xdotool(click); }, [&] {
        // The cast matters: indexing a vector<bool> gives a proxy into the temporary vector, and
        // returning that proxy would leave it pointing at freed storage.
        PumpUntil([&] { return bool(ports()[0]); }, 2000);
        seen.push_back(ports());
        dlg.EndDialog(IDCANCEL);
      });
    });
  });
  dlg.DoModal();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], (std::vector<bool>{true, true, true, true}));
  EXPECT_EQ(seen[1], (std::vector<bool>{false, false, false, false}));
  EXPECT_EQ(seen[2], (std::vector<bool>{true, true, true, true}));
}

TEST_F(Dialogs, SiteDialogOpensWithDynamicDnsPortsGreyed) {
  CConnectingDlg dlg;
  // Set before DoModal, so it is the opening itself that must grey the ports, with no click
  // involved.
  dlg.m_entry.dynamicDns = TRUE;
  Modals modals;
  bool greyed = false;
  modals.Then([&](CDialog* d) {
    // The name edit must stay enabled, or a dialog disabled as a whole would pass too.
    greyed = !d->GetDlgItem(IDC_SITE_VIDEO_PORT)->IsWindowEnabled() && d->GetDlgItem(IDC_SITE_NAME)->IsWindowEnabled();
    d->EndDialog(IDCANCEL);
  });
  dlg.DoModal();
  EXPECT_TRUE(greyed);
}

// Each dialog follows a drag that starts on its own background, and stays put for a press on one
// of its controls.
void ExpectDraggedByClientArea(CDialog& dlg, POINT background, UINT control) {
  Modals modals;
  RECT before{}, afterDrag{}, afterControl{};
  modals.Then([&](CDialog* d) {
    d->GetWindowRect(&before);
    POINT from = ScreenPoint(d, background.x, background.y);
    // The pointer goes in two steps, first 30 by 20 and then to 60 by 40 from the start, so the
    // window sees movement while the button is down. The total is what the checks below expect.
    const std::string drag = "mousemove " + std::to_string(from.x) + " " + std::to_string(from.y) +
                             " sleep 0.1 mousedown 1 sleep 0.1 mousemove " + std::to_string(from.x + 30) + " " +
                             std::to_string(from.y + 20) + " sleep 0.1 mousemove " + std::to_string(from.x + 60) + " " +
                             std::to_string(from.y + 40) + " sleep 0.1 mouseup 1";
    InBackground([drag] { Xdotool(drag); }, [&, d] {
      // Ends as soon as the window reaches the exact spot; on a timeout afterDrag keeps the last
      // position seen and the checks report it.
      PumpUntil([&] {
        d->GetWindowRect(&afterDrag);
        return afterDrag.left == before.left + 60 && afterDrag.top == before.top + 40;
      }, 2000);
      // Measured only now, because the control has moved along with the dialog.
      RECT c{};
      d->GetDlgItem(control)->GetWindowRect(&c);
      const std::string press = "mousemove " + std::to_string(c.left + 3) + " " + std::to_string(c.top + 3) +
                                " sleep 0.1 mousedown 1 sleep 0.1 mousemove " + std::to_string(c.left + 40) + " " +
                                std::to_string(c.top + 30) + " sleep 0.1 mouseup 1";
      InBackground([press] { Xdotool(press); }, [&, d] {
        // Nothing is expected to happen, so there is no condition to wait for; the fixed wait
        // gives a wrongly started drag time to show.
        PumpUntil([] { return false; }, 300);
        d->GetWindowRect(&afterControl);
        d->EndDialog(IDCANCEL);
      });
    });
  });
  dlg.DoModal();
  EXPECT_EQ(afterDrag.left - before.left, 60) << "template " << dlg.TemplateId();
  EXPECT_EQ(afterDrag.top - before.top, 40) << "template " << dlg.TemplateId();
  EXPECT_EQ(afterControl.left, afterDrag.left) << "template " << dlg.TemplateId();
  EXPECT_EQ(afterControl.top, afterDrag.top) << "template " << dlg.TemplateId();
}

TEST_F(Dialogs, DraggedByTheirClientArea) {
  {
    CConnectingDlg site;
    // The point is in client coordinates and must lie clear of every control, so a changed layout
    // may need a new one.
    ExpectDraggedByClientArea(site, {20, 262}, IDC_SITE_NAME);
  }
  {
    CServerManagerGroupAddDlg group;
    ExpectDraggedByClientArea(group, {20, 70}, IDC_GROUP_NAME);
  }
  {
    CServerManagerDlg manager;
    ExpectDraggedByClientArea(manager, {260, 120}, IDC_SERVER_TREE);
  }
}

}  // namespace

namespace {

using namespace abtest;

// A dialog the manager opens comes up over the manager, wherever that is.
TEST_F(Dialogs, TheManagersDialogsOpenOverIt) {
  CServerManagerDlg manager;
  Modals modals;
  RECT outer{}, inner{};
  modals
      .Then([&](CDialog* d) {
        // Moved before it is measured, so the expected centre follows this position and not the
        // one the manager opened at. SWP_NOSIZE makes the two zero sizes count for nothing.
        d->SetWindowPos(nullptr, 100, 120, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        d->GetWindowRect(&outer);
        ::PostMessage(d->GetSafeHwnd(), UM_MANAGER_ADD, 0, 0);  // "General" is selected: New Group
      })
      .Then([&](CDialog* d) {
        d->GetWindowRect(&inner);
        d->EndDialog(IDCANCEL);
        // Both modal loops have to end, the inner dialog's first and then the manager's, or
        // DoModal below would not return.
        manager.EndDialog(IDCANCEL);
      });
  manager.DoModal();
  // One pixel of play, since whole-number halves round: a window 401 wide and one 300 wide cannot
  // share an exact centre.
  EXPECT_NEAR((inner.left + inner.right) / 2, (outer.left + outer.right) / 2, 1);
  EXPECT_NEAR((inner.top + inner.bottom) / 2, (outer.top + outer.bottom) / 2, 1);
}

}  // namespace
