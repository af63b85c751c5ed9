/*
 * Draws the bitmaps of the skin and lists them by resource id, each with a section, a description
 * and a use. BuildCatalogue draws the main skin once and passes it on, because buttons and panels
 * take the pixels beneath them from it. The group functions append to one shared Book, and a
 * Section call applies to the Add calls after it. Ids come partly from arithmetic and partly from
 * hand-written tables, so the Book stops the program when two entries claim the same one. The
 * finished list is moved out at the end.
 */
#include "res/art/catalogue.h"

#include <cstdio>
#include <cstdlib>
#include <set>

#include "res/art/buttons.h"
#include "res/art/layout.h"
#include "res/art/pictures.h"

namespace art {

namespace {

using namespace layout;

// Keeps entries in the order they are added. The heading is sticky: Add stamps the current
// section_ on its entry, so Section has to come before the pictures it covers.
class Book {
 public:
  void Section(const QString& s) { section_ = s; }
  void Add(int id, const QImage& image, const QString& picture, const QString& use) {
    // insert reports whether the id was new. A repeat ends the program with status 1, so a slip in
    // an id table cannot yield a list with two pictures for one id.
    if (!seen_.insert(id).second) {
      std::fprintf(stderr, "art: bitmap %d drawn twice\n", id);
      std::exit(1);
    }
    items_.push_back({id, image, section_, picture, use});
  }
  // Empties the Book by moving its entries out, while seen_ still holds their ids. Call it once,
  // after the last Add.
  std::vector<Bitmap> Take() { return std::move(items_); }

 private:
  QString section_;
  std::set<int> seen_;
  std::vector<Bitmap> items_;
};

// Adapts a drawing function that knows nothing of looks to the Glyph signature. The look is
// dropped, so the state can reach such a pictogram only through the colour it is given.
Glyph Plain(void (*f)(QPainter&, const QRectF&, const QColor&)) {
  return [f](QPainter& p, const QRectF& b, const QColor& c, Look) { f(p, b, c); };
}
// Passes the look through as well, so the drawing function itself can react to the state.
Glyph Meaningful(void (*f)(QPainter&, const QRectF&, const QColor&, Look)) { return f; }

// Ids of one button, with 0 meaning that there is no picture for that look. The tables below fill
// this by position, so the order normal, pressed, hover, disabled matters; it differs from the
// order of the Look enum.
struct Looks {
  int normal = 0, pressed = 0, hover = 0, disabled = 0;
};

// One panel key: where it stands in its panel, what it shows, and its ids per look.
struct PanelKey {
  int x, y;
  QSize size;
  Glyph glyph;      // empty for a key with a word
  QString word;
  Looks ids;
  QString picture;
  QString use;
};

// Draws one key in each look that has an id and files the results. The position is given in panel
// coordinates, and the crop is moved by kPanelBitmapShift to match where the panel takes its
// background from.
void AddPanelKey(Book& book, const QImage& panel, const PanelKey& k) {
  // The panel copies its background five pixels in from its own left edge.
  const QImage under = Crop(panel, k.x - kPanelBitmapShift, k.y, k.size.width(), k.size.height());
  auto draw = [&](Look look) {
    // The width selects the style. A 31-pixel key gets radius 5 and inset 6, while keys 25 or 23
    // wide get 4 and 5.
    if (k.glyph) return GlyphButton(under, look, k.glyph, k.size.width() > 26 ? 5 : 4, k.size.width() > 26 ? 6 : 5);
    // The wider word keys carry several letters and use the smaller type: 41 pixels wide gives
    // size 11, while a 25-pixel relay key with a single digit gets 12.
    return TextButton(under, look, k.word, k.size.width() > 30 ? 11 : 12);
  };
  if (k.ids.normal) book.Add(k.ids.normal, draw(Look::Normal), k.picture + QStringLiteral(", normal"), k.use);
  if (k.ids.pressed) book.Add(k.ids.pressed, draw(Look::Pressed), k.picture + QStringLiteral(", pressed"), k.use);
  if (k.ids.hover) book.Add(k.ids.hover, draw(Look::Hover), k.picture + QStringLiteral(", hover"), k.use);
  if (k.ids.disabled) book.Add(k.ids.disabled, draw(Look::Disabled), k.picture + QStringLiteral(", disabled"), k.use);
}

// Like AddPanelKey, but the position is used unshifted and the normal, hover and pressed ids are
// filed without a test for 0, so all three must be set. The disabled id is ignored. An empty glyph
// selects the word instead.
void AddDialogKey(Book& book, const QImage& face, QPoint at, QSize size, const QString& word, const Glyph& glyph,
                  Looks ids, const QString& picture, const QString& use) {
  const QImage under = Crop(face, at.x(), at.y(), size.width(), size.height());
  auto draw = [&](Look look) {
    return glyph ? GlyphButton(under, look, glyph, 4, 4.5) : TextButton(under, look, word, 11, 4);
  };
  book.Add(ids.normal, draw(Look::Normal), picture + QStringLiteral(", normal"), use);
  book.Add(ids.hover, draw(Look::Hover), picture + QStringLiteral(", hover"), use);
  book.Add(ids.pressed, draw(Look::Pressed), picture + QStringLiteral(", pressed"), use);
}

void WindowAndScreens(Book& book, const QImage& skin) {
  book.Section(QStringLiteral("Main window"));
  book.Add(128, ApplicationIcon(), QStringLiteral("application icon, 32x32 with alpha: the lens emblem"),
           QStringLiteral("window and about box icon"));
  book.Add(129, skin,
           QStringLiteral("main window skin: casing, title strip, bed of the 16 panes, right-hand column with "
                          "channel, layout, pan/tilt and status groups, console strip and tab rail; pure white "
                          "only outside the rounded corners"),
           QStringLiteral("main window background and window shape (its non-white pixels)"));
  book.Add(507, BrandPlate(skin), QStringLiteral("product name plate \"VURO II VIEWER\""),
           QStringLiteral("drawn over the skin at (1125, 30)"));
  book.Add(523, MakerPlate(skin), QStringLiteral("maker plate with the lens emblem"),
           QStringLiteral("drawn over the skin at (985, 926)"));
  book.Add(489, PanelBackground(skin), QStringLiteral("console strip, the skin under the panels"),
           QStringLiteral("background of all eight control panels at (5, 920)"));
  book.Add(274, SliderChannel(), QStringLiteral("slider groove; top-left pixel is the see-through colour"),
           QStringLiteral("PTZ speed slider and the audio, image and motion panel sliders"));
  book.Add(276, SliderThumb(false), QStringLiteral("grey slider thumb; top-left pixel is the see-through colour"),
           QStringLiteral("thumb of a disabled slider"));
  book.Add(277, SliderThumb(true), QStringLiteral("blue slider thumb; top-left pixel is the see-through colour"),
           QStringLiteral("thumb of an enabled or dragged slider"));
  for (int d = 0; d <= 9; ++d) {
    // Digits 0 to 8 take ids 452 to 460, and 9 sits in front of them at 451.
    book.Add(d == 9 ? 451 : 452 + d, ClockDigit(d), QStringLiteral("clock digit %1, seven segments").arg(d),
             QStringLiteral("date and time of the status panel"));
  }

  book.Section(QStringLiteral("Screens and dialogs"));
  book.Add(525, StartupScreen(),
           QStringLiteral("start-up screen: product name, version 1.0.3.5, a clear band across the middle"),
           QStringLiteral("start-up and ending screens (their line of text is written over it)"));
  book.Add(514, ChannelLogo(), QStringLiteral("quiet product logo on the pane colour RGB(64, 65, 65)"),
           QStringLiteral("centred in an idle channel pane"));
  book.Add(492, PasswordBackground(), QStringLiteral("password prompt face with lock, edit frame at (14, 38)"),
           QStringLiteral("start-up password dialog"));
  book.Add(500, GroupNameBackground(), QStringLiteral("group name face, edit frame at (85, 38)"),
           QStringLiteral("group name dialog of the server manager"));
  book.Add(519, ServerManagerBackground(), QStringLiteral("server manager face, tree frame at (28, 35)"),
           QStringLiteral("server manager dialog"));
  book.Add(163, SiteBackground(), QStringLiteral("site properties face, eight edit frames at x = 125"),
           QStringLiteral("site properties dialog"));
  book.Add(504, TreeGroupImage(), QStringLiteral("16x16 folder, alpha"), QStringLiteral("group items of the server tree"));
  book.Add(505, TreeSiteImage(), QStringLiteral("16x16 camera, alpha"), QStringLiteral("site items of the server tree"));
  book.Add(496, DrivesIcon(), QStringLiteral("16x16 hard disk, alpha"), QStringLiteral("drives button of the recording page"));
  book.Add(497, BrowseIcon(), QStringLiteral("16x16 folder with a magnifier, alpha"),
           QStringLiteral("browse button of the recording page"));
}

void TabHeaders(Book& book) {
  book.Section(QStringLiteral("Tab headers (shaped by their white pixels)"));
  struct Tab {
    const char* label;
    Looks ids;
  };
  // The row index also selects kTabX and is handed to TabHeader, so rows must stay in tab order.
  // The ids follow no single pattern: hover is the lowest of the three for General (130) but the
  // highest for Audio (548), which is why they are written out.
  const Tab tabs[8] = {{"General", {132, 131, 130, 0}},          {"Record", {135, 134, 133, 0}},
                       {"Image", {138, 137, 136, 0}},            {"PTZ", {141, 140, 139, 0}},
                       {"I/O", {144, 143, 142, 0}},              {"Audio", {547, 546, 548, 0}},
                       {"Motion Detection", {533, 532, 531, 0}}, {"Motion Tracking", {577, 578, 576, 0}}};
  for (int i = 0; i < 8; ++i) {
    const QString name = QString::fromLatin1(tabs[i].label);
    const QString use = QStringLiteral("%1 panel header, x offset %2").arg(name).arg(kTabX[i]);
    book.Add(tabs[i].ids.normal, TabHeader(i, name, Look::Normal), QStringLiteral("\"%1\" tab, normal").arg(name), use);
    book.Add(tabs[i].ids.hover, TabHeader(i, name, Look::Hover), QStringLiteral("\"%1\" tab, hover").arg(name), use);
    book.Add(tabs[i].ids.pressed, TabHeader(i, name, Look::Pressed), QStringLiteral("\"%1\" tab, selected").arg(name),
             use);
  }
}

void MainButtons(Book& book, const QImage& skin) {
  book.Section(QStringLiteral("Main window buttons"));
  for (int n = 0; n < 16; ++n) {
    // Buttons fill a grid of four columns row by row: n = 6 is column 2 of row 1, counted from 0,
    // and carries the number 7.
    const QImage under =
        Crop(skin, kChannelX[n % 4], kChannelY[n / 4], kChannelButton.width(), kChannelButton.height());
    const QString use = QStringLiteral("channel button %1").arg(n + 1);
    // Each channel owns a block of four ids starting at 320 + 4 * n: pressed, normal, connected,
    // hover. Channel 3 (n = 2) has 328, 329, 330 and 331.
    book.Add(321 + 4 * n, ChannelButton(under, n, Look::Normal), QStringLiteral("\"%1\", normal").arg(n + 1), use);
    book.Add(320 + 4 * n, ChannelButton(under, n, Look::Pressed), QStringLiteral("\"%1\", pressed (current channel)").arg(n + 1), use);
    book.Add(322 + 4 * n, ChannelButton(under, n, Look::Connected),
             QStringLiteral("\"%1\", connected (green lamp)").arg(n + 1), use);
    // For the last channel the formula would give 323 + 60 = 383, which the layout buttons below
    // use for the hover look of the 1x1 key. Its hover picture is therefore filed under 319.
    book.Add(n == 15 ? 319 : 323 + 4 * n, ChannelButton(under, n, Look::Hover), QStringLiteral("\"%1\", hover").arg(n + 1),
             use);
  }

  struct LayoutKey {
    const char* name;
    Glyph glyph;
  };
  // Places a 4x4 grid and the number 16 side by side around the centre, with a gap of four pixels.
  // In a box 20 high centred at x = 40 the grid spans 18 to 38 and the text starts at 42.
  const Glyph wideGrid = [](QPainter& p, const QRectF& b, const QColor& c, Look) {
    const qreal s = b.height();
    glyph::LayoutGrid(p, QRectF(b.center().x() - s - 2, b.top(), s, s), c, 4);
    DrawText(p, QRectF(b.center().x() + 2, b.top(), s + 10, s), QStringLiteral("16"), Font(15, QFont::Bold), c,
             Qt::AlignLeft | Qt::AlignVCenter);
  };
  // The position in this array determines the ids and the place in kLayoutPos. It also picks out
  // the wide key (index 3) and the scan key with its on and off wording (index 6), so entries
  // cannot be reordered on their own.
  const LayoutKey keys[8] = {
      {"1x1 layout", [](QPainter& p, const QRectF& b, const QColor& c, Look) { glyph::LayoutGrid(p, b, c, 1); }},
      {"2x2 layout", [](QPainter& p, const QRectF& b, const QColor& c, Look) { glyph::LayoutGrid(p, b, c, 2); }},
      {"3x3 layout", [](QPainter& p, const QRectF& b, const QColor& c, Look) { glyph::LayoutGrid(p, b, c, 3); }},
      {"4x4 layout", wideGrid},
      {"full screen", Plain(glyph::FullScreen)},
      {"previous page", Plain(glyph::PreviousPage)},
      {"auto-scan", Plain(glyph::AutoScan)},
      {"next page", Plain(glyph::NextPage)},
  };
  for (int k = 0; k < 8; ++k) {
    const QSize size = k == 3 ? kLayoutWideButton : kLayoutButton;
    const QImage under = Crop(skin, kLayoutPos[k].x(), kLayoutPos[k].y(), size.width(), size.height());
    const QString name = QString::fromLatin1(keys[k].name);
    const QString use = QStringLiteral("layout button: %1").arg(name);
    const qreal inset = 10;
    // Ids again advance by four per key, but here hover comes first, then pressed, then normal:
    // the 3x3 key (k = 2) has 391, 392 and 393.
    book.Add(385 + 4 * k, GlyphButton(under, Look::Normal, keys[k].glyph, 5, inset),
             k == 6 ? QStringLiteral("%1, normal (scan off)").arg(name) : QStringLiteral("%1, normal").arg(name), use);
    book.Add(384 + 4 * k, GlyphButton(under, Look::Pressed, keys[k].glyph, 5, inset),
             k == 6 ? QStringLiteral("%1, pressed (scan on)").arg(name) : QStringLiteral("%1, pressed").arg(name), use);
    book.Add(383 + 4 * k, GlyphButton(under, Look::Hover, keys[k].glyph, 5, inset),
             QStringLiteral("%1, hover").arg(name), use);
  }

  // Clockwise from the top. The same index selects the position and is passed to PadButton as the
  // direction, so the three must agree.
  static const char* const kDirections[8] = {"up", "up-right", "right", "down-right",
                                             "down", "down-left", "left", "up-left"};
  for (int k = 0; k < 8; ++k) {
    const QImage under = Crop(skin, kPadPos[k].x(), kPadPos[k].y(), kPadButton.width(), kPadButton.height());
    const QString name = QString::fromLatin1(kDirections[k]);
    const QString use = QStringLiteral("pan/tilt pad: %1").arg(name);
    // Pad keys have no hover picture. Each direction uses pressed, disabled and normal from 416 +
    // 4 * k, so "right" (k = 2) has 424, 425 and 426.
    book.Add(416 + 4 * k, PadButton(under, k, Look::Pressed), QStringLiteral("arrow %1, pressed").arg(name), use);
    book.Add(417 + 4 * k, PadButton(under, k, Look::Disabled), QStringLiteral("arrow %1, disabled").arg(name), use);
    book.Add(418 + 4 * k, PadButton(under, k, Look::Normal), QStringLiteral("arrow %1, enabled").arg(name), use);
  }
}

void Panels(Book& book, const QImage& panel) {
  const QSize key(31, 31);
  book.Section(QStringLiteral("General panel"));
  const QString general = QStringLiteral("General panel");
  {
    // Resting pictures that equal another one are drawn once and stored under both ids.
    const QImage under = Crop(panel, 20 - kPanelBitmapShift, 16, 31, 31);
    AddPanelKey(book, panel, {20, 16, key, Plain(glyph::Plug), {}, {150, 148, 147, 0}, "plug (connect toggle)", general});
    // The default radius 5 and inset 6 equal what AddPanelKey uses for a 31-pixel key, and the
    // crop is the same, so this picture matches id 150. A change to the style there has to be
    // repeated in the defaults.
    book.Add(149, GlyphButton(under, Look::Normal, Plain(glyph::Plug)), QStringLiteral("plug, released (as 150)"), general);
  }
  {
    const QImage under = Crop(panel, 61 - kPanelBitmapShift, 16, 31, 31);
    AddPanelKey(book, panel, {61, 16, key, Plain(glyph::PlugAll), {}, {153, 152, 154, 0}, "plug marked ALL", general});
    book.Add(151, GlyphButton(under, Look::Normal, Plain(glyph::PlugAll)), QStringLiteral("plug marked ALL, released (as 153)"),
             general);
  }
  {
    const QImage under = Crop(panel, 94 - kPanelBitmapShift, 16, 31, 31);
    AddPanelKey(book, panel, {94, 16, key, Plain(glyph::UnplugAll), {}, {158, 157, 155, 0}, "open plug marked ALL", general});
    // Starts from the same drawing as 158 and then dims it. Both calls need the same crop, because
    // Darkened compares the button with what lies under it.
    book.Add(156, Darkened(GlyphButton(under, Look::Normal, Plain(glyph::UnplugAll)), under, 0.35),
             QStringLiteral("open plug marked ALL, released (158 darkened)"), general);
  }
  {
    const QImage under = Crop(panel, 133 - kPanelBitmapShift, 16, 31, 31);
    AddPanelKey(book, panel, {133, 16, key, Plain(glyph::Osd), {}, {174, 172, 171, 0}, "OSD (on-screen texts toggle)", general});
    book.Add(173, GlyphButton(under, Look::Normal, Plain(glyph::Osd)), QStringLiteral("OSD, released (as 174)"), general);
  }
  AddPanelKey(book, panel, {173, 16, key, Plain(glyph::Film), {}, {563, 564, 562, 0}, "film (record list)", general});
  AddPanelKey(book, panel, {206, 16, key, Plain(glyph::Bell), {}, {513, 512, 511, 0}, "bell (sensor alarm list)", general});
  AddPanelKey(book, panel, {239, 16, key, Plain(glyph::MotionGrid), {}, {510, 509, 508, 0}, "grid (motion detection list)", general});
  AddPanelKey(book, panel, {272, 16, key, Plain(glyph::RunnerInTarget), {}, {570, 569, 571, 0},
                            "runner in a target (motion tracking list)", general});
  AddPanelKey(book, panel, {310, 16, key, Plain(glyph::Wrench), {}, {186, 183, 182, 185}, "wrench (setup)", general});
  {
    const QImage under = Crop(panel, 310 - kPanelBitmapShift, 16, 31, 31);
    // Both 184 and 185 show the disabled look; 185 comes from the table entry above, and this call
    // files the second id.
    book.Add(184, GlyphButton(under, Look::Disabled, Plain(glyph::Wrench)), QStringLiteral("wrench, greyed (as 185)"), general);
  }
  AddPanelKey(book, panel, {348, 16, key, Plain(glyph::Power), {}, {162, 160, 159, 0}, "power symbol (exit)", general});

  book.Section(QStringLiteral("Record panel"));
  const QString record = QStringLiteral("Record panel");
  // The first four keys use drawing functions that receive the look, while the camera is coloured
  // from outside only. The ids are scattered, as with hover 252 beside 264 to 266 for the first
  // key, so check the whole section before assigning a new one.
  AddPanelKey(book, panel, {20, 16, key, Meaningful(glyph::RecordDot), {}, {266, 264, 252, 265}, "red dot (manual recording)", record});
  AddPanelKey(book, panel, {53, 16, key, Meaningful(glyph::RecordDotAll), {}, {256, 255, 257, 253}, "red dot marked ALL (record all)", record});
  AddPanelKey(book, panel, {86, 16, key, Meaningful(glyph::StopSquareAll), {}, {259, 258, 260, 254}, "red square marked ALL (stop all)", record});
  AddPanelKey(book, panel, {125, 16, key, Meaningful(glyph::Schedule), {}, {271, 270, 268, 269}, "00:00 over a dot (schedule)", record});
  AddPanelKey(book, panel, {158, 16, key, Plain(glyph::Camera), {}, {263, 261, 272, 262}, "camera (snapshot)", record});

  book.Section(QStringLiteral("Audio panel"));
  const QString audio = QStringLiteral("Audio panel");
  AddPanelKey(book, panel, {20, 16, key, Plain(glyph::Speaker), {}, {555, 553, 549, 554}, "loudspeaker (listen)", audio});
  AddPanelKey(book, panel, {210, 16, key, Plain(glyph::Microphone), {}, {551, 556, 552, 550}, "microphone (talk)", audio});

  book.Section(QStringLiteral("Motion panels"));
  AddPanelKey(book, panel, {20, 16, key, Plain(glyph::RunnerOverGrid), {}, {537, 535, 534, 536},
                            "runner over a grid (motion detection)", QStringLiteral("Motion Detection panel")});
  AddPanelKey(book, panel, {110, 16, key, Plain(glyph::GridWithPointer), {}, {574, 575, 572, 573},
                            "grid with a pointer (motion area editing)", QStringLiteral("Motion Detection panel")});
  AddPanelKey(book, panel, {20, 16, key, Plain(glyph::CrosshairOverRunner), {}, {581, 582, 579, 580},
                            "crosshair over a runner (motion tracking)", QStringLiteral("Motion Tracking panel")});

  book.Section(QStringLiteral("PTZ panel"));
  const QString ptz = QStringLiteral("PTZ panel");
  const QSize wordKey(41, 24), small(25, 25);
  struct Named {
    int x;
    const char* word;
    Looks ids;
  };
  // The hover id moves about within a group: it is the lowest for "Move" (285) but the highest for
  // "Pattern" (300). Keep to the field order of Looks when editing, since swapped ids are still
  // unique and would pass the duplicate check.
  const Named named[6] = {{10, "Move", {288, 286, 285, 287}},    {50, "Del", {292, 290, 289, 291}},
                          {90, "Save", {296, 294, 293, 295}},    {250, "Pattern", {299, 297, 300, 298}},
                          {298, "Swing", {303, 301, 304, 302}},  {340, "Group", {308, 306, 305, 307}}};
  for (const Named& n : named) {
    const QString w = QString::fromLatin1(n.word);
    // The empty glyph makes AddPanelKey draw the word.
    AddPanelKey(book, panel, {n.x, 38, wordKey, {}, w, n.ids, QStringLiteral("\"%1\"").arg(w), ptz});
  }
  AddPanelKey(book, panel, {490, 33, small, Plain(glyph::Plus), {}, {316, 314, 309, 315}, "plus (zoom, focus, iris +)", ptz});
  AddPanelKey(book, panel, {520, 33, small, Plain(glyph::Minus), {}, {312, 310, 313, 311}, "minus (zoom, focus, iris -)", ptz});
  // The hover ids of relays 2 and 4, 466 and 474, lie outside the run of their other three.
  const Looks relays[4] = {{469, 467, 470, 468}, {473, 471, 466, 472}, {477, 475, 478, 476}, {481, 479, 474, 480}};
  for (int r = 0; r < 4; ++r) {
    // Keys stand at x = 790, 820, 850 and 880; at 25 pixels wide this leaves five between
    // neighbours.
    AddPanelKey(book, panel, {790 + 30 * r, 33, small, {}, QString::number(r + 1), relays[r],
                              QStringLiteral("\"%1\" (relay output %1)").arg(r + 1), ptz});
  }
  // The 0 in the hover place means that this key gets only three pictures.
  AddPanelKey(book, panel, {115, 16, QSize(23, 20), Plain(glyph::DownArrow), {}, {283, 281, 0, 282},
                            "down arrow (preset and number lists)", ptz});
}

void DialogButtons(Book& book) {
  book.Section(QStringLiteral("Dialog buttons"));
  const QSize button(39, 20);
  // The faces are drawn again here only as backgrounds to crop from; WindowAndScreens has already
  // filed them under their own ids.
  const QImage password = PasswordBackground();
  const QImage manager = ServerManagerBackground();
  const QImage site = SiteBackground();
  // This picture and the Cancel below serve several dialogs, but the background in their corners
  // comes from the password face. Moving the buttons or repainting that face changes them
  // everywhere they are shown.
  AddDialogKey(book, password, {113, 63}, button, QStringLiteral("OK"), {}, {211, 210, 209, 0}, QStringLiteral("\"OK\""),
               QStringLiteral("OK of the password and group name dialogs"));
  AddDialogKey(book, password, {153, 63}, button, QStringLiteral("Cancel"), {}, {203, 202, 201, 0},
               QStringLiteral("\"Cancel\""), QStringLiteral("Cancel of the password, group name and server manager dialogs"));
  const QSize icon(26, 20);
  AddDialogKey(book, manager, {28, 220}, icon, {}, Plain(glyph::AddItem), {191, 190, 189, 0}, QStringLiteral("plus (add)"),
               QStringLiteral("server manager"));
  AddDialogKey(book, manager, {56, 220}, icon, {}, Plain(glyph::DeleteItem), {194, 193, 192, 0},
               QStringLiteral("cross (delete)"), QStringLiteral("server manager"));
  AddDialogKey(book, manager, {84, 220}, icon, {}, Plain(glyph::Properties), {197, 196, 195, 0},
               QStringLiteral("sheet (properties)"), QStringLiteral("server manager"));
  AddDialogKey(book, manager, {152, 220}, QSize(58, 20), QStringLiteral("Connect"), {}, {200, 199, 198, 0},
               QStringLiteral("\"Connect\""), QStringLiteral("server manager"));
  // The site dialog has its own OK and Cancel ids, cropped from its own face.
  AddDialogKey(book, site, {184, 247}, button, QStringLiteral("OK"), {}, {167, 166, 165, 0}, QStringLiteral("\"OK\""),
               QStringLiteral("site properties dialog"));
  AddDialogKey(book, site, {224, 247}, button, QStringLiteral("Cancel"), {}, {170, 169, 168, 0},
               QStringLiteral("\"Cancel\""), QStringLiteral("site properties dialog"));
}

}  // namespace

// The skin has to exist before the groups that crop from it. The order of the calls decides the
// order of the returned list, while the duplicate check works across all groups in whatever order
// they run.
std::vector<Bitmap> BuildCatalogue() {
  Book book;
  const QImage skin = MainSkin();
  WindowAndScreens(book, skin);
  TabHeaders(book);
  MainButtons(book, skin);
  Panels(book, PanelBackground(skin));
  DialogButtons(book);
  return book.Take();
}

}  // namespace art
