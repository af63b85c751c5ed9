// End to end with real input: an operator opens the server manager, adds a group and two sites
// pointing at two simulated servers (through the Add button, the right button's menu and the
// site dialog's edits), chooses the group and presses Connect; both servers see the logins typed
// into the dialogs, and the book is in "ServerList.lst".
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <fstream>
#include <memory>

#include "common/globals.h"
#include "common/messages.h"
#include "panels/address_book/group_dlg.h"
#include "panels/address_book/site_dlg.h"
#include "platform/settings/settings.h"
#include "platform/ui/app.h"
#include "shell/viewer_dlg.h"
#include "tests/panels/address_book/support.h"
#include "tests/shell/dispatch/support.h"
#include "tests/shell/e2e/sim_logins.h"
#include "tests/tools/test_files.h"

namespace {

using abtest::InBackground;
using abtest::Xdotool;
using dispatchtest::SimProcess;

std::string At(POINT p) { return std::to_string(p.x) + " " + std::to_string(p.y); }
std::string Click(POINT p, int button = 1) {
  return "mousemove " + At(p) + " sleep 0.15 click " + std::to_string(button) + " sleep 0.15";
}
// xdotool's "type" takes the rest of its command line as the text: it ends a command.
using Keys = std::vector<std::string>;
Keys TypeInto(POINT edit, const std::string& text) { return {Click(edit) + " key ctrl+a", "type --delay 15 '" + text + "'"}; }
Keys operator+(Keys a, const Keys& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Keys operator+(Keys a, const std::string& b) {
  a.push_back(b);
  return a;
}

POINT Middle(CWnd* w) {
  RECT r;
  w->GetWindowRect(&r);
  return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

POINT ItemPoint(CTreeCtrl& tree, HTREEITEM item) {
  RECT r{};
  tree.GetItemRect(item, &r, TRUE);
  POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  tree.ItemAreaToScreen(&p);
  return p;
}

HTREEITEM Find(CTreeCtrl& t, const char* group, const char* site = nullptr) {
  for (HTREEITEM g = t.GetRootItem(); g; g = t.GetNextSiblingItem(g)) {
    if (t.GetItemText(g) != group) continue;
    if (!site) return g;
    for (HTREEITEM s = t.GetChildItem(g); s; s = t.GetNextSiblingItem(s))
      if (t.GetItemText(s) == site) return s;
  }
  return nullptr;
}

struct Server {
  std::string user, password;
};

std::string SimChannel(const Server& s) { return simlogins::Channel(s.user, s.password); }

std::vector<std::pair<std::string, std::string>> Logins(const std::string& log, int channel, const char* port) {
  return simlogins::Logins(log, port, channel);
}

TEST(AddressBookEndToEnd, AGroupOfTwoSitesMadeInTheManagerLogsInToBothServers) {
  abtest::InitUi();
  abtest::EnterFreshFolder("address-book-e2e");
  const Server servers[2] = {{"gate-op", "gate-pw-1"}, {"dock-op", "dock-pw-2"}};
  const std::string log = dispatchtest::ScratchPath("e2e-sim.log");
  SimProcess sim({SimChannel(servers[0]), SimChannel(servers[1])}, log);
  ASSERT_TRUE(sim.Ready());

  auto dlg = std::make_unique<CViewerDlg>();
  ASSERT_TRUE(dlg->Create(IDD_VIEWER_DIALOG, nullptr));
  dlg->ShowWindow(SW_SHOW);
  g_UiReady = 0;
  CServerManagerDlg& manager = dlg->m_serverManager;
  CServerTreeCtrl& tree = manager.m_tree;
  std::string failed;  // the first step that went wrong
  bool connectPressed = false;
  auto fail = [&](const std::string& why) {
    if (failed.empty()) failed = why;
  };
  // Real input on a thread of its own; then() on the UI thread once it went through.
  auto input = [&](const Keys& keys, const std::string& what, std::function<void()> then) {
    auto ok = std::make_shared<bool>(false);
    InBackground([keys, ok] {
      *ok = true;
      for (const std::string& k : keys) *ok = *ok && Xdotool(k);
    }, [ok, what, then, &fail] {
      if (!*ok) return fail(what);
      then();
    });
  };
  // Waits without a loop of its own (a modal loop may have to end first) for the condition.
  auto whenTrue = [&](std::function<bool()> cond, const std::string& what, std::function<void()> then) {
    auto* poll = new QTimer();
    auto left = std::make_shared<int>(400);
    QObject::connect(poll, &QTimer::timeout, [poll, cond, what, then, left, &fail] {
      if (cond()) {
        poll->stop();
        poll->deleteLater();
        then();
      } else if (--*left <= 0) {
        poll->stop();
        poll->deleteLater();
        fail(what);
      }
    });
    poll->start(25);
  };
  auto nothing = [] {};

  // The site dialog, typed into field by field, then its OK button.
  auto typeSite = [&](CDialog* d, const char* name, int server, std::function<void()> then) {
    const auto& p = sim.PortsOf(server);
    auto field = [&](UINT id) { return Middle(d->GetDlgItem(id)); };
    const std::string wid = std::to_string(d->Widget()->winId());
    Keys keys = Keys{"windowfocus --sync " + wid + " sleep 0.1"} + TypeInto(field(IDC_SITE_NAME), name) +
                TypeInto(field(IDC_SITE_ADDRESS), "127.0.0.1") +
                TypeInto(field(IDC_SITE_CONTROL_PORT), std::to_string(p.ctrl)) +
                TypeInto(field(IDC_SITE_VIDEO_PORT), std::to_string(p.video)) +
                TypeInto(field(IDC_SITE_AUDIO_TRANSMIT_PORT), std::to_string(p.vcsend)) +
                TypeInto(field(IDC_SITE_AUDIO_RECEIVE_PORT), std::to_string(p.vcrecv)) +
                TypeInto(field(IDC_SITE_USER_ID), servers[server].user) +
                TypeInto(field(IDC_SITE_PASSWORD), servers[server].password) +
                Click(Middle(&static_cast<CConnectingDlg*>(d)->m_ok));
    input(keys, std::string("typing site ") + name, then);
  };

  abtest::Modals modals;
  modals
      .Then([&](CDialog* d) {
        // The start-up password first, as every session begins.
        if (d->TemplateId() != 490) return fail("the start-up password did not come first");
        input({"windowfocus --sync " + std::to_string(d->Widget()->winId()) + " sleep 0.1",
               "type --delay 15 '" + DefaultSetting("Password") + "'", "key Return"},
              "typing the start-up password", nothing);
      })
      .Then([&](CDialog*) {
        // The manager: "General" is selected, so Add asks for a new group.
        input({Click(Middle(&manager.m_buttons[MANAGER_ADD]))}, "clicking Add", nothing);
      })
      .Then([&](CDialog* d) {
        // The group dialog.
        if (d->TemplateId() != IDD_GROUP_NAME) return fail("Add opened dialog " + std::to_string(d->TemplateId()));
        const std::string wid = std::to_string(d->Widget()->winId());
        const Keys keys = Keys{"windowfocus --sync " + wid + " sleep 0.1"} +
                          TypeInto(Middle(d->GetDlgItem(IDC_GROUP_NAME)), "Yard") +
                          Click(Middle(&static_cast<CServerManagerGroupAddDlg*>(d)->m_ok));
        input(keys, "typing the group name", [&] {
          whenTrue([&] { return Find(tree, "Yard") != nullptr; }, "the group to appear", [&] {
            // The right button on the new group, then "New Site" from its menu.
            input({Click(ItemPoint(tree, Find(tree, "Yard")), 3)}, "the right button on the group", nothing);
            whenTrue([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; },
                     "the group's menu", [&] {
                       auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                       QAction* newSite = nullptr;
                       for (QAction* a : menu->actions())
                         if (a->text() == "New Site") newSite = a;
                       if (!newSite) return fail("no New Site in the group menu");
                       const QPoint g = menu->mapToGlobal(menu->actionGeometry(newSite).center());
                       input({Click(POINT{g.x(), g.y()})}, "choosing New Site", nothing);
                     });
          });
        });
      })
      .Then([&](CDialog* d) {
        // The first site; then, with it selected, Add makes the second one in the same group.
        typeSite(d, "Gate", 0, [&] {
          whenTrue([&] { return Find(tree, "Yard", "Gate") != nullptr; }, "the first site to appear", [&] {
            input({Click(ItemPoint(tree, Find(tree, "Yard", "Gate"))), Click(Middle(&manager.m_buttons[MANAGER_ADD]))},
                  "Add with the site selected", nothing);
          });
        });
      })
      .Then([&](CDialog* d) {
        typeSite(d, "Dock", 1, [&] {
          whenTrue([&] { return Find(tree, "Yard", "Dock") != nullptr; }, "the second site to appear", [&] {
            input({Click(ItemPoint(tree, Find(tree, "Yard")))}, "choosing the group", [&] {
              whenTrue([&] { return tree.m_groupSelected == 1 && tree.m_selectedGroupName == "Yard"; },
                       "the group to be selected", [&] {
                         connectPressed = true;
                         input({Click(Middle(&manager.m_buttons[MANAGER_CONNECT]))}, "Connect", nothing);
                       });
            });
          });
        });
      });

  // Should a step go wrong, the dialogs still end, so the test reports rather than hangs.
  QTimer::singleShot(100000, [&] {
    fail("timed out");
    while (QWidget* m = QApplication::activeModalWidget()) {
      QVariant h = m->property("vuroHwnd");
      auto* d = h.isValid() ? dynamic_cast<CDialog*>(CWnd::FromHandle(reinterpret_cast<HWND>(uintptr_t(h.toULongLong()))))
                            : nullptr;
      if (!d) break;
      d->EndDialog(IDCANCEL);
      QCoreApplication::processEvents();
    }
  });
  ASSERT_TRUE(PumpUntil([&] { return modals.StepsLeft() == 4 && !QApplication::activeModalWidget(); }, 20000)) << failed;
  dlg->m_currentChannel = 0;
  dlg->PostMessage(UM_SERVER_MANAGER_CONNECT);
  const bool bothIn = PumpUntil([&] {
    return !failed.empty() || (!Logins(log, 0, "video").empty() && !Logins(log, 1, "video").empty());
  }, 90000);
  EXPECT_TRUE(failed.empty()) << failed;
  ASSERT_TRUE(bothIn) << "steps left " << modals.StepsLeft() << ", Connect pressed " << connectPressed << ", tree "
                      << (Find(tree, "Yard", "Dock") ? "has both sites" : "is incomplete");
  EXPECT_TRUE(modals.boxes.empty()) << (modals.boxes.empty() ? "" : modals.boxes[0]);
  for (int s = 0; s < 2; ++s) {
    auto ctrl = Logins(log, s, "ctrl");
    ASSERT_EQ(ctrl.size(), 1u) << "server " << s;
    EXPECT_EQ(ctrl[0], (std::pair<std::string, std::string>{servers[s].user, servers[s].password})) << "server " << s;
    EXPECT_EQ(Logins(log, s, "video")[0], ctrl[0]) << "server " << s;
  }
  // The group's sites went to the current channel and the next one.
  EXPECT_EQ(dlg->m_slots.controlPort[0], DWORD(sim.PortsOf(0).ctrl));
  EXPECT_EQ(dlg->m_slots.controlPort[1], DWORD(sim.PortsOf(1).ctrl));
  EXPECT_EQ(dlg->ChannelAt(0).IsLoggedIn(KIND_CONTROL), 1);
  EXPECT_EQ(dlg->ChannelAt(1).IsLoggedIn(KIND_CONTROL), 1);

  // The book the operator made, as the next start reads it.
  CLockedGroupList groups;
  CLockedSiteList sites;
  ASSERT_EQ(LoadServerList(kServerListFileName, &groups, &sites, AddressBookProtection()).result, ListLoad::Loaded);
  ASSERT_EQ(groups.m_count, 2u);
  ASSERT_EQ(sites.m_count, 2u);
  SiteRecord dock;
  sites.GetAt(1, &dock);
  EXPECT_EQ(FieldText(dock.group), "Yard");
  EXPECT_EQ(FieldText(dock.siteName), "Dock");
  EXPECT_EQ(FieldText(dock.password), servers[1].password);
  EXPECT_EQ(dock.audioTransmitPort, sim.PortsOf(1).vcsend);
  EXPECT_EQ(dock.audioReceivePort, sim.PortsOf(1).vcrecv);
  const testfiles::Bytes bytes = testfiles::ReadBytes(kServerListFileName);
  const std::string file(bytes.begin(), bytes.end());
  EXPECT_EQ(file.find(servers[1].password), std::string::npos) << "a password in the clear in the file";

  abtest::Modals boxes;
  dlg.reset();
}

}  // namespace
