// The large pictures: the main window's skin and what is drawn over it, the dialog faces,
// the start-up screen, the idle channel logo, the clock digits, slider parts and icons.
#pragma once

#include <QImage>
#include <QString>

#include "res/art/canvas.h"

namespace art {

QImage MainSkin();                                // 1280 x 1024, white outside the rounded corners
QImage PanelBackground(const QImage& skin);       // the console strip behind every control panel
QImage BrandPlate(const QImage& skin);            // product name at the top of the right column
QImage MakerPlate(const QImage& skin);            // emblem left of the status panel
QImage StartupScreen();
QImage ChannelLogo();                             // centred in an idle channel pane
QImage ClockDigit(int digit);
QImage SliderChannel();
QImage SliderThumb(bool enabled);
QImage TabHeader(int index, const QString& label, Look look);

// Dialog faces with a title band; the controls themselves are placed by the program.
QImage PasswordBackground();
QImage GroupNameBackground();
QImage ServerManagerBackground();
QImage SiteBackground();

QImage ApplicationIcon(int size = 32);  // size x size with alpha
QImage TreeGroupImage();   // 16 x 16 with alpha
QImage TreeSiteImage();
QImage DrivesIcon();
QImage BrowseIcon();

// Colour under the slider parts wherever the program places them.
QColor SliderGround();

}  // namespace art
