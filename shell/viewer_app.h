// CViewerApp: one copy of the program, its named events, and the main dialog's run.
#pragma once

#include "platform/settings/user_folders.h"  // EnterDataFolder, for the entry

#include "platform/ui/app.h"
#include "shell/viewer_dlg.h"

constexpr char kSingleInstanceName[] = "VURO_VIEWER_MUTEX";

// %s: the defaults file.
constexpr char kDefaultsMissingMessage[] =
    "The defaults file %s is missing, so the program cannot start.\nInstall the program again.";
constexpr char kDefaultsDamagedMessage[] =
    "The defaults file %s is damaged (it must give Password, UserID and UserPassword under [Defaults]), "
    "so the program cannot start.\nInstall the program again.";
// %s: the settings file; %s: where it was kept.
constexpr char kSettingsSetAsideMessage[] =
    "The settings file %s could not be read as settings; it was kept as %s.\n"
    "The program starts with the default settings; the start-up password is not reset to the built-in one.";

class CViewerApp : public CWinApp {
 public:
  BOOL InitInstance() override;
  int ExitInstance() override;

  CViewerDlg* m_pViewerDlg = nullptr;
  HANDLE m_videoDecodeEvent = INVALID_HANDLE_VALUE;
  HANDLE m_drawingEvents[kChannels];
  HANDLE m_audioDecodeEvent = INVALID_HANDLE_VALUE;
  HANDLE m_audioEncodeEvent = INVALID_HANDLE_VALUE;

  CViewerApp();
};
