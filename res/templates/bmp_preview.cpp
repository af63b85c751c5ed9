// The snapshot preview: captioned, no controls; the channel window sizes it to the picture.
#include "res/templates/templates.h"

const DialogTemplate* BmpPreviewTemplate() {
  static const DialogTemplate t{520, {0, 0, 721, 605}, "Image Capture", WS_POPUP | WS_CAPTION, {}};
  return &t;
}
