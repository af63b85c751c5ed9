// The on-screen texts' font: a fifteenth of the rectangle's height, 10 pixels when that is 8 or
// less.
#pragma once

int OsdFontHeight(int rectHeight);
