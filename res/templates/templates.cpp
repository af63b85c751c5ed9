#include "res/templates/templates.h"

#include "res/templates/viewer_dialog.h"

namespace {

struct Entry {
  UINT id;
  const DialogTemplate* (*get)();
};

const Entry kTemplates[] = {
    {100, AboutBoxTemplate},
    {102, ViewerDialogTemplate},
    {106, StartupScreenTemplate},
    {107, EndingScreenTemplate},
    {164, SitePropertiesTemplate},
    {187, ServerManagerTemplate},
    {208, GroupNameTemplate},
    {483, TabHeaderTemplate},
    {490, StartupPasswordTemplate},
    {520, BmpPreviewTemplate},
};

}  // namespace

const DialogTemplate* FindDialogTemplate(UINT id) {
  for (const Entry& e : kTemplates)
    if (e.id == id) return e.get();
  return nullptr;
}
