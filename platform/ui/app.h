// The application object, the message pump that carries posted and sent messages to the UI
// thread, the program-wide pre-translation of input, message boxes and resource hooks.
#pragma once

#include <QImage>
#include <functional>

#include "platform/core/cstring.h"
#include "platform/core/window_messages.h"

class CWnd;
struct DialogTemplate;

constexpr UINT MB_OK = 0x0000;
constexpr UINT MB_OKCANCEL = 0x0001;
constexpr UINT MB_YESNOCANCEL = 0x0003;
constexpr UINT MB_YESNO = 0x0004;
constexpr UINT MB_ICONERROR = 0x0010;
constexpr UINT MB_ICONSTOP = 0x0010;
constexpr UINT MB_ICONQUESTION = 0x0020;
constexpr UINT MB_ICONWARNING = 0x0030;
constexpr UINT MB_ICONEXCLAMATION = 0x0030;
constexpr UINT MB_ICONINFORMATION = 0x0040;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

class CWinApp {
 public:
  CWinApp();
  virtual ~CWinApp();
  virtual BOOL InitInstance() { return FALSE; }
  virtual int ExitInstance() { return exitCode_; }
  // The executable's base name: the application's name and the caption of its message boxes.
  const CString& AppName() const { return appName_; }
  void SetExitCode(int code) { exitCode_ = code; }

  CWnd* m_pMainWnd = nullptr;

 private:
  friend int AfxWinMain(int, char**);
  CString appName_;
  int exitCode_ = 0;
};

CWinApp* AfxGetApp();
// Runs the application: creates the Qt application, InitInstance, the message loop when it
// returns true, then ExitInstance; returns the process exit code.
int AfxWinMain(int argc, char** argv);
// Sets up the window layer without an application object (tests).
void InitWindowLayer(int argc, char** argv);

// Message box owned by a window (or by nobody); the caption defaults to the application's name.
// Every box is also written to standard error so runs can be checked.
int ShowMessageBox(CWnd* owner, const char* text, const char* caption, UINT type);
int AfxMessageBox(const char* text, UINT type = MB_OK);
// A one-line text prompt; masked hides what is typed. False when cancelled.
bool PromptText(CWnd* owner, const char* caption, const char* label, bool masked, CString* out);

// Modal loops: dialogs, message boxes, prompts, file dialogs and menus. An end of the program that
// nobody is there to answer cancels every one that runs, and from then on none opens: each returns
// at once as cancelled (a box with its Escape answer).
void CancelModalLoops();
bool ModalLoopsRefused();
// Held while a modal loop of the window layer's own runs (a dialog's, a property sheet's): how
// CancelModalLoops ends it. The toolkit's own dialogs and menus are found without it.
class ModalLoopCancel {
 public:
  explicit ModalLoopCancel(std::function<void()> cancel);
  ~ModalLoopCancel();
  ModalLoopCancel(const ModalLoopCancel&) = delete;
  ModalLoopCancel& operator=(const ModalLoopCancel&) = delete;

 private:
  std::function<void()> cancel_;
  friend void CancelModalLoops();
};

// Input pre-translation: called for every key press, mouse press and mouse move of the UI thread
// with the message as the target window would get it; the target window's chain of parents gets
// PreTranslateMessage first.
bool IsUiThread();

// Runs the UI thread's pending events until cond() holds or the time runs out (tests, modal loops).
bool PumpUntil(const std::function<bool()>& cond, int timeoutMs);

// Resource hooks, installed by the program (the resource library provides them).
using BitmapLoader = QImage (*)(int id);
using TemplateFinder = const DialogTemplate* (*)(UINT id);
using StringLoader = const char* (*)(UINT id);
void SetResourceHooks(BitmapLoader bitmaps, TemplateFinder templates, StringLoader strings);
QImage LoadBitmapResource(int id);
const DialogTemplate* FindTemplate(UINT id);
CString LoadResourceString(UINT id);

// The screen: size and depth (bits per pixel) of the display the program runs on.
struct DisplayMode {
  int width = 0;
  int height = 0;
  int bitsPerPixel = 0;
  int refreshRate = 0;
};
bool CurrentDisplayMode(DisplayMode* mode);

// The display-mode record the resolution check reads.
struct DEVMODE {
  DWORD dmPelsWidth = 0;
  DWORD dmPelsHeight = 0;
  DWORD dmBitsPerPel = 0;
  DWORD dmDisplayFrequency = 0;
};
// 1 when the current display mode is one the system lists (the record then holds it), else 0.
int IsDisplayModeListed(DEVMODE* mode);

// Screen measures: the whole primary screen, the area a full-screen window gets (without panels),
// and the sizes of the big and the small icon.
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXICON = 11;
constexpr int SM_CYICON = 12;
constexpr int SM_CXFULLSCREEN = 16;
constexpr int SM_CYFULLSCREEN = 17;
constexpr int SM_CXSMICON = 49;
constexpr int SM_CYSMICON = 50;
int GetSystemMetrics(int index);
