// CViewerDlg: connecting from the address book (one site on the current channel, or every site of
// a group on free channels, dynamic-DNS sites looked up first), connecting every configured
// channel, and disconnecting the current channel or all of them.
#include <algorithm>
#include <string>
#include <vector>

#include "common/relay_outputs.h"
#include "panels/address_book/ddns.h"
#include "panels/address_book/group_connect.h"
#include "platform/ui/app.h"
#include "shell/viewer_dlg.h"

namespace {

constexpr ImageSlider kImageSliders[] = {SLIDER_RESOLUTION, SLIDER_CAMERA_FLIP, SLIDER_PT_DIRECTION,
                                          SLIDER_RATE_CONTROL, SLIDER_BIT_RATE, SLIDER_QUALITY};

// Fills the channel's slot from the site (or from its dynamic-DNS answer) and connects it; the
// login follows from the server's greeting.
void FillAndConnect(CViewerDlg& d, int c, const SiteRecord& site, const DdnsAnswer* answer) {
  d.ChannelAt(c).Want(KIND_CONTROL);
  d.m_slots.userId[c] = CString(FieldText(site.userId));
  d.m_slots.password[c] = CString(FieldText(site.password));
  if (answer) {
    d.m_slots.address[c] = answer->address.c_str();
    d.m_slots.controlPort[c] = DWORD(answer->controlPort);
    d.m_slots.videoPort[c] = DWORD(answer->videoPort);
    d.m_slots.voiceSendPort[c] = DWORD(answer->voiceSendPort);
    d.m_slots.voiceRecvPort[c] = DWORD(answer->voiceRecvPort);
  } else {
    d.m_slots.address[c] = CString(FieldText(site.address));
    d.m_slots.controlPort[c] = site.controlPort;
    d.m_slots.videoPort[c] = site.videoPort;
    d.m_slots.voiceSendPort[c] = site.audioTransmitPort;
    d.m_slots.voiceRecvPort[c] = site.audioReceivePort;
  }
  d.ChannelAt(c).Connect(KIND_CONTROL, d.m_slots.address[c], int(d.m_slots.controlPort[c]), d.GetSafeHwnd());
}

// What the lookups of one address-book connect came to.
struct Lookups {
  std::vector<std::string> failed;  // the sites that could not be looked up, in list order
  HTREEITEM endedAt = nullptr;      // the site whose failed lookup ended the connect
  bool cancelled = false;
};

// A dynamic-DNS site's address and ports, looked up; the event loop runs meanwhile, and a lookup
// that takes long offers the operator a Cancel.
SiteReady LookUp(CViewerDlg& d, const SiteRecord& site, DdnsAnswer* answer, Lookups* lookups) {
  const std::string name(FieldText(site.siteName));
  DdnsSite id;
  if (!SplitDdnsAddress(FieldText(site.address), &id)) {
    lookups->failed.push_back(name);
    return SiteReady::Skip;
  }
  switch (LookupDdnsSite(id, answer, &d, name.c_str())) {
    case DdnsLookup::Found:
      return SiteReady::Ready;
    case DdnsLookup::Cancelled:
      lookups->cancelled = true;
      return SiteReady::EndAll;
    case DdnsLookup::Failed:
      break;
  }
  lookups->failed.push_back(name);
  lookups->endedAt = site.treeItem;
  return SiteReady::EndAll;
}

// Tells the operator which sites could not be looked up and which of a group were left out
// because of it; after a failed or cancelled lookup the connect key shows what the current
// channel does.
void TellLookups(CViewerDlg& d, const Lookups& lookups, const std::vector<SiteRecord>& members) {
  std::vector<std::string> left;
  auto ended = std::find_if(members.begin(), members.end(),
                            [&](const SiteRecord& s) { return lookups.endedAt && s.treeItem == lookups.endedAt; });
  if (ended != members.end())
    for (auto s = ended + 1; s != members.end(); ++s) left.emplace_back(FieldText(s->siteName));
  if (left.empty()) {
    d.ShowSiteFailure(kDdnsLookupFailedMessage, lookups.failed);
  } else {
    // One box: the sites that could not be looked up, then those the failure left out.
    const FailureBoxQueue::Box failed{kDdnsLookupFailedMessage, {}, lookups.failed};
    const std::string text = FailureBoxQueue::Text(failed) + "\n" + kDdnsNotConnectedMessage;
    d.ShowSiteFailure(text.c_str(), left);
  }
  if ((!lookups.failed.empty() || lookups.cancelled) && !d.ChannelAt(d.m_currentChannel).IsActive(KIND_CONTROL))
    d.ShowConnectToggleReleased();
}

// The relay that the channel's sensor alarm switches on goes off with the channel.
void SendRelayOff(CViewerDlg& d, int c) {
  const SensorListEntry& e = d.m_sensorList[c];
  if (d.m_sensorAlarmSwitch == 0 || e.setup == 0) return;
  BYTE body[kRelayCommandBodySize];
  d.ChannelAt(c).SendCommand(KIND_CONTROL, "PTZ", body, RelayCommandBody(d.m_relayOutputs[c], e.output, false, body));
}

void StopRecording(CMPEG4Wnd& w) {
  if (!w.m_recording) return;
  w.SetRecording(0);
  w.m_manualRecording = 0;
}

// One channel's part of both disconnects, whose steps differ only where noted. The relay its
// sensor alarm holds goes off; its connections end in the disconnect's order, the recording
// stopped once the video connection has been closed. Disconnect lets go of each connection as it
// ends it (no longer wanted, its logoff, its close), the control connection last. Disconnect All
// lets go of the whole channel first, its logins too, then closes the control connection first;
// each close sends the connection's logoff, the voice connections' keyed one before it.
void DisconnectOne(CViewerDlg& d, int c, bool all) {
  static constexpr ConnectionKind kOne[] = {KIND_VOICE_SEND, KIND_VOICE_RECV, KIND_VIDEO, KIND_CONTROL};
  static constexpr ConnectionKind kAll[] = {KIND_CONTROL, KIND_VIDEO, KIND_VOICE_RECV, KIND_VOICE_SEND};
  CMPEG4Wnd& w = d.m_channelWnds[size_t(c)];
  CChannel& ch = w.m_channel;
  SendRelayOff(d, c);
  if (all) {
    d.Unwant(c, KIND_CONTROL);
    for (ConnectionKind k : kAll) d.OnLoginResult(c, k, LoginResult::kEnded);
  }
  for (ConnectionKind k : all ? kAll : kOne) {
    if (!all) d.Unwant(c, k);
    if (!all || k == KIND_VOICE_RECV || k == KIND_VOICE_SEND) ch.SendLogoff(k);
    ch.Close(k);
    if (k == KIND_VIDEO) StopRecording(w);
  }
}

void DisablePtzControls(CViewerDlg& d) {
  for (int k = 0; k < 8; ++k) {
    CPTZPadButton& b = d.m_padButtons[size_t(k)];
    if (!b.GetSafeHwnd()) continue;
    b.LoadBitmaps(CPTZPadButton::DisabledPicture(k));
    b.EnableWindow(FALSE);
    b.Invalidate();
    b.UpdateWindow();
  }
  d.DisablePtzPanelButtons();
  if (d.m_speedSlider.GetSafeHwnd()) {
    d.m_speedSlider.EnableWindow(FALSE);
    d.m_speedSlider.Invalidate();
    d.m_speedSlider.UpdateWindow();
  }
}

void ClearImagePanel(CViewerDlg& d) {
  for (ImageSlider s : kImageSliders) {
    d.SetImageSlider(s, 0);
    d.EnableImageSlider(s, FALSE);
  }
}

}  // namespace

bool CViewerDlg::OnConnectMessage(UINT message, WPARAM, LPARAM) {
  switch (message) {
    case UM_SERVER_MANAGER_CONNECT:
      if (m_serverManager.DoModal() == IDOK)
        ConnectFromAddressBook();
      else
        ShowConnectToggleReleased();
      return true;
    case UM_CONNECT_ALL:
      ConnectAllChannels();
      return true;
    case UM_DISCONNECT_CHANNEL:
      DisconnectChannel();
      return true;
    case UM_DISCONNECT_ALL:
      DisconnectAllChannels();
      return true;
    default:
      return false;
  }
}

void CViewerDlg::ConnectFromAddressBook() {
  CServerTreeCtrl& tree = m_serverManager.m_tree;
  const int current = m_currentChannel;
  Lookups lookups;
  if (!tree.m_groupSelected) {
    if (ChannelAt(current).IsActive(KIND_CONTROL)) return;
    SiteRecord site;
    if (tree.FindSiteByItem(tree.m_currentItem, &site) < 0) return;
    DdnsAnswer answer;
    if (site.dynamicDns) {
      if (LookUp(*this, site, &answer, &lookups) != SiteReady::Ready) {
        TellLookups(*this, lookups, {});
        return;
      }
      // The lookup let other messages run: the channel may have been taken meanwhile.
      if (ChannelAt(current).IsActive(KIND_CONTROL)) return;
    }
    FillAndConnect(*this, current, site, site.dynamicDns ? &answer : nullptr);
    return;
  }

  GroupRecord group;
  std::vector<SiteRecord> members;
  if (tree.FindGroupByItem(tree.m_currentItem, &group) >= 0)
    tree.m_sites.ForEach(0, [&](const SiteRecord& s) {
      if (FieldText(s.group) == FieldText(group.name)) members.push_back(s);
    });
  DdnsAnswer answer;
  const bool hadMember = ConnectGroupSites(
      current, members,
      {[this](int c) { return ChannelAt(c).IsActive(KIND_CONTROL) != 0; },
       [&](const SiteRecord& s) { return s.dynamicDns ? LookUp(*this, s, &answer, &lookups) : SiteReady::Ready; },
       [this, &answer](int c, const SiteRecord& s) { FillAndConnect(*this, c, s, s.dynamicDns ? &answer : nullptr); }});
  TellLookups(*this, lookups, members);
  if (!hadMember) ShowConnectToggleReleased();
}

void CViewerDlg::ConnectAllChannels() {
  for (int c = 0; c < kChannels; ++c) {
    CChannel& ch = ChannelAt(c);
    if (ch.IsActive(KIND_CONTROL) || ch.IsActive(KIND_VIDEO) || m_slots.address[c].IsEmpty()) continue;
    ch.Want(KIND_CONTROL);
    ch.Connect(KIND_CONTROL, m_slots.address[c], int(m_slots.controlPort[c]), GetSafeHwnd());
  }
}

void CViewerDlg::DisconnectChannel() {
  DisconnectOne(*this, m_currentChannel, false);
  DisablePtzControls(*this);
  ClearImagePanel(*this);
}

void CViewerDlg::DisconnectAllChannels() {
  ClearImagePanel(*this);
  for (int c = 0; c < kChannels; ++c) DisconnectOne(*this, c, true);
  DisablePtzControls(*this);
}
