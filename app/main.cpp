// The viewer's entry: the data folder becomes the working directory, then the application runs.
#include "res/bitmaps.h"
#include "res/templates/viewer_dialog.h"
#include "shell/viewer_app.h"

namespace {

CViewerApp theApp;

const DialogTemplate* FindAnyTemplate(UINT id) {
  if (id == 102) return ViewerDialogTemplate();
  return nullptr;
}

QImage LoadBitmap(int id) { return LoadResourceBitmap(id); }

const char* FindString(UINT) { return nullptr; }

}  // namespace

int main(int argc, char** argv) {
  EnterDataFolder();
  SetResourceHooks(LoadBitmap, FindAnyTemplate, FindString);
  return AfxWinMain(argc, argv);
}
