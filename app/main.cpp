// The viewer's entry: the data folder becomes the working directory, then the application runs.
#include <csignal>

#include "res/bitmaps.h"
#include "res/strings/strings.h"
#include "res/templates/templates.h"
#include "shell/viewer_app.h"

namespace {

CViewerApp theApp;

QImage LoadBitmap(int id) { return LoadResourceBitmap(id); }

}  // namespace

int main(int argc, char** argv) {
  // A write past a file size limit fails with an error that the writer reports, instead of ending
  // the program (and leaving a temporary copy of the settings behind).
  std::signal(SIGXFSZ, SIG_IGN);
  EnterDataFolder();
  SetResourceHooks(LoadBitmap, FindDialogTemplate, FindResourceString);
  return AfxWinMain(argc, argv);
}
