// The viewer as the end-to-end tests and the live benchmark run it: the program itself, plus a
// line-based control on standard input and a record of every picture painted.
//
// Standard input, one command a line: "snapshot", "record-on", "record-off", "record-all" and
// "stop-all" post the Record panel's messages to the main dialog, "exit" the General panel's exit;
// "stats" prints one line per channel: "stats CH presented painted paints scaled" (pictures handed
// to the pane, new pictures painted, paints of the pane's picture, and those that scaled it); "post MESSAGE WPARAM LPARAM"
// posts a message to the main dialog (what a panel's button would post); "where pane CH", "where
// pad K" and "where speed" print "where X Y W H", the screen rectangle of a channel pane, a PTZ pad
// button or the speed slider; "speed" prints "speed POSITION TIP", the speed slider's position and
// tool tip text; "hold-record CH" takes channel CH's recording lock on a thread that never gives
// it back, as a write to a disk that no longer answers would; "disk-check-ms MS" sets the period of
// every channel's disk check for the recordings started after it. Every painted picture is written to
// the file named by VURO_PAINT_LOG as "CH STAMP MICROSECONDS" (the monotonic clock, the one the
// simulated server's frame log uses).
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "platform/display/surface.h"
#include "platform/ui/ui_thread.h"
#include "res/bitmaps.h"
#include "res/strings/strings.h"
#include "res/templates/templates.h"
#include "common/messages.h"
#include "shell/viewer_app.h"

namespace {

CViewerApp theApp;
std::FILE* g_paintLog = nullptr;
std::mutex g_paintLock;

QImage LoadBitmap(int id) { return LoadResourceBitmap(id); }

void OnPaint(uint64_t tag) {
  if (!g_paintLog) return;
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  long long us = (long long)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
  std::lock_guard<std::mutex> g(g_paintLock);
  std::fprintf(g_paintLog, "%u %u %lld\n", unsigned(tag >> 32), unsigned(tag & 0xFFFFFFFF), us);
  std::fflush(g_paintLog);
}

UINT PostedCommand(const std::string& line) {
  static const std::pair<const char*, UINT> kCommands[] = {
      {"snapshot", UM_SNAPSHOT},   {"record-on", UM_MANUAL_RECORD_ON},   {"record-off", UM_MANUAL_RECORD_OFF},
      {"record-all", UM_RECORD_ALL}, {"stop-all", UM_STOP_ALL_RECORDING}, {"exit", UM_EXIT_REQUEST}};
  for (const auto& [name, message] : kCommands)
    if (line == name) return message;
  return 0;
}

// One command, on the UI thread, which owns the main dialog.
void RunCommand(const std::string& line) {
  CViewerDlg* dlg = theApp.m_pViewerDlg;
  if (!dlg) {
    std::printf("err no main dialog\n");
  } else if (UINT message = PostedCommand(line)) {
    PostMessage(dlg->GetSafeHwnd(), message, 0, 0);
    std::printf("ok\n");
  } else if (line == "stats") {
    for (int ch = 0; ch < kChannels; ++ch) {
      DisplayPresenter* p = dlg->m_channelWnds[size_t(ch)].m_display.Presenter();
      std::printf("stats %d %llu %llu %llu %llu\n", ch, p ? (unsigned long long)p->PresentedFrames() : 0ull,
                  p ? (unsigned long long)p->PaintedFrames() : 0ull, p ? (unsigned long long)p->PaintEvents() : 0ull,
                  p ? (unsigned long long)p->ScaledPaints() : 0ull);
    }
    std::printf("ok\n");
  } else if (line.rfind("post ", 0) == 0) {
    unsigned message = 0;
    long long wParam = 0, lParam = 0;
    if (std::sscanf(line.c_str() + 5, "%u %lld %lld", &message, &wParam, &lParam) == 3) {
      PostMessage(dlg->GetSafeHwnd(), message, WPARAM(wParam), LPARAM(lParam));
      std::printf("ok\n");
    } else {
      std::printf("err post MESSAGE WPARAM LPARAM\n");
    }
  } else if (line.rfind("where ", 0) == 0) {
    char what[16] = {};
    int n = 0;
    int got = std::sscanf(line.c_str() + 6, "%15s %d", what, &n);
    CWnd* w = nullptr;
    if (got == 2 && std::string(what) == "pane" && n >= 0 && n < kChannels) w = &dlg->m_channelWnds[size_t(n)];
    if (got == 2 && std::string(what) == "pad" && n >= 0 && n < 8) w = &dlg->m_padButtons[size_t(n)];
    if (got >= 1 && std::string(what) == "speed") w = &dlg->m_speedSlider;
    RECT r{};
    if (w && w->GetSafeHwnd()) {
      w->GetWindowRect(&r);
      std::printf("where %ld %ld %ld %ld\nok\n", long(r.left), long(r.top), long(r.right - r.left), long(r.bottom - r.top));
    } else {
      std::printf("err where pane CH | pad K | speed\n");
    }
  } else if (line.rfind("hold-record ", 0) == 0) {
    int ch = -1;
    if (std::sscanf(line.c_str() + 12, "%d", &ch) == 1 && ch >= 0 && ch < kChannels) {
      CRITICAL_SECTION* lock = &dlg->m_channelWnds[size_t(ch)].m_recordLock;
      std::thread([lock] {
        EnterCriticalSection(lock);
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
      }).detach();
      std::printf("ok\n");
    } else {
      std::printf("err hold-record CH\n");
    }
  } else if (line.rfind("disk-check-ms ", 0) == 0) {
    unsigned ms = 0;
    if (std::sscanf(line.c_str() + 14, "%u", &ms) == 1 && ms > 0) {
      for (CMPEG4Wnd& w : dlg->m_channelWnds) w.m_diskCheckMs = ms;
      std::printf("ok\n");
    } else {
      std::printf("err disk-check-ms MS\n");
    }
  } else if (line == "speed") {
    std::printf("speed %d %s\nok\n", dlg->m_speedSlider.GetPos(), dlg->m_speedSliderTip.GetString());
  } else {
    std::printf("err unknown command\n");
  }
  std::fflush(stdout);
}

void Control() {
  std::string line;
  while (std::getline(std::cin, line)) PostToUiThread([line] { RunCommand(line); });
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* path = std::getenv("VURO_PAINT_LOG")) {
    g_paintLog = std::fopen(path, "w");
    SetPaintProbe(OnPaint);
  }
  std::thread(Control).detach();
  EnterDataFolder();
  SetResourceHooks(LoadBitmap, FindDialogTemplate, FindResourceString);
  int rc = AfxWinMain(argc, argv);
  // Not every stream: the control thread holds standard input's lock while it waits for a line.
  std::fflush(stdout);
  std::fflush(stderr);
  if (g_paintLog) {
    std::lock_guard<std::mutex> g(g_paintLock);
    std::fflush(g_paintLog);
  }
  std::_Exit(rc);
}
