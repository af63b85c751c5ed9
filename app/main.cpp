// The viewer's entry: the data folder becomes the working directory, then the application runs.
#include "res/bitmaps.h"
#include "res/strings/strings.h"
#include "res/templates/templates.h"
#include "shell/viewer_app.h"

namespace {

CViewerApp theApp;

QImage LoadBitmap(int id) { return LoadResourceBitmap(id); }

}  // namespace

int main(int argc, char** argv) {
  EnterDataFolder();
  SetResourceHooks(LoadBitmap, FindDialogTemplate, FindResourceString);
  return AfxWinMain(argc, argv);
}
