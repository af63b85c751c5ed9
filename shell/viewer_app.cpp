/*
 * Runs the whole program inside InitInstance: the instance check, the defaults and settings files,
 * the start-up screen, the named events, then the main dialog, modally. The checks that can refuse
 * a start come before the start-up screen and the events, so a refusal has neither to undo.
 * ExitInstance closes the event handles once the dialog is gone.
 */
#include "shell/viewer_app.h"

#include <string>

#include "platform/settings/registry.h"
#include "platform/settings/settings.h"
#include "platform/settings/settings_file.h"
#include "platform/settings/single_instance.h"
#include "platform/settings/user_folders.h"
#include "platform/ui/end_requests.h"
#include "net/video_connection.h"
#include "net/voice_connections.h"
#include "net/voice_threads.h"
#include "shell/screens.h"
#include "video/channel_video.h"

CViewerApp::CViewerApp() {
  for (auto& e : m_drawingEvents) e = INVALID_HANDLE_VALUE;
}

namespace {

// A handle never created is INVALID_HANDLE_VALUE and a failed CreateEvent gives null; both are
// skipped, and the reset makes a second call harmless.
void CloseIfOpen(HANDLE& h) {
  if (h != INVALID_HANDLE_VALUE && h != nullptr) CloseHandle(h);
  h = INVALID_HANDLE_VALUE;
}

}  // namespace

BOOL CViewerApp::InitInstance() {
  // A second copy ends at once, silently.
  if (!AcquireSingleInstance(kSingleInstanceName)) return FALSE;

  // Without its defaults the installation has no start-up password to offer; it starts nothing
  // and writes nothing.
  std::string defaults;
  if (const DefaultsFile found = LoadBuiltInDefaults(&defaults); found != DefaultsFile::Ok) {
    CString text;
    text.Format(found == DefaultsFile::Missing ? kDefaultsMissingMessage : kDefaultsDamagedMessage, defaults.c_str());
    AfxMessageBox(text, MB_ICONERROR);
    SetExitCode(1);
    return FALSE;
  }

  const SettingsFileStart settings = PrepareSettingsFile();
  if (settings.state == SettingsFileStart::State::SetAside) {
    CString text;
    text.Format(kSettingsSetAsideMessage, SettingsFilePath().c_str(), settings.keptAs.c_str());
    AfxMessageBox(text, MB_ICONWARNING);
  }

  ShowStartupScreen();

  m_videoDecodeEvent = CreateEvent(nullptr, FALSE, FALSE, kVideoDecodeEventName);
  for (int ch = 0; ch < kChannels; ++ch) {
    CString name;
    name.Format(kDrawingEventNameFormat, ch);
    m_drawingEvents[ch] = CreateEvent(nullptr, FALSE, FALSE, name);
  }
  m_audioDecodeEvent = CreateEvent(nullptr, FALSE, FALSE, kAudioDecodeEventName);
  // The dialog's constructor creates this event by the same name, so both handles refer to one
  // event and each owner closes its own.
  m_audioEncodeEvent = CreateEvent(nullptr, FALSE, FALSE, kAudioEncodeEventName);

  {
    // The block ends the dialog's life here, so its destructor's shut-down runs before
    // ExitInstance closes the events.
    CViewerDlg dlg;
    m_pMainWnd = &dlg;
    // Ended from outside, the program saves what it holds as it does after the exit password.
    WatchEndRequests({[&dlg](int) { dlg.LeaveNow(); }, [&dlg] { return dlg.LeaveWithoutDisplay(); }});
    dlg.DoModal();
    // The callbacks hold a reference to dlg, so the watching stops before dlg is destroyed.
    StopWatchingEndRequests();
    m_pMainWnd = nullptr;
    m_pViewerDlg = nullptr;
  }
  return FALSE;
}

int CViewerApp::ExitInstance() {
  CloseIfOpen(m_videoDecodeEvent);
  for (auto& e : m_drawingEvents) CloseIfOpen(e);
  CloseIfOpen(m_audioDecodeEvent);
  CloseIfOpen(m_audioEncodeEvent);
  CloseEndingScreen();
  return CWinApp::ExitInstance();
}
