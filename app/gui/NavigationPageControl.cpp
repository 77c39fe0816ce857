/*
 * Draws a tabbed header and its pages into off-screen images and turns mouse positions into calls.
 * DrawItems repaints a page's image and rebuilds its click rectangles in the same pass, so picture
 * and hit areas agree; paintEvent merely copies the active page's image. A change of state must
 * therefore redraw the image first and then call update(). Mouse moves remember the topmost
 * rectangle, and a left press runs its handler; a tab's handler passes the page-change query
 * before SetPageIndex. Pages read the page index, icons and spinner position back from the
 * control, so these must be set before a page draws.
 */
#include "app/gui/NavigationPageControl.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QHelpEvent>
#include <QToolTip>

#include <algorithm>

#include "app/gui/TitlePage.h"
#include "foundation/draw/CanvasHelpers.h"
#include "foundation/draw/ControlDrawing.h"
#include "help/HelpInfoButtons.h"
#include "help/HelpTopics.h"

namespace vsk {

namespace {

QRect ToQRect(const TNavRect& r) {
  return RectFromEdges(r.Left, r.Top, r.Right, r.Bottom);
}

void Polyline(QPainter& canvas, std::initializer_list<QPoint> points) {
  canvas.drawPolyline(QPolygon(QList<QPoint>(points)));
}

// A quarter ring of width w in a C × C square, four times supersampled, and its mirror image.
void MakeCorner(QImage& left, QImage& right, int32_t c, int32_t w) {
  // A corner size of zero gives null images, and drawing a null QImage paints nothing.
  if (c <= 0) {
    left = right = QImage();
    return;
  }
  QImage aux(4 * c, 4 * c, QImage::Format_RGB32);
  aux.fill(ToQColor(clNavHeader));
  QPainter p(&aux);
  SetPen(p, clNavHeaderLine);
  SetBrush(p, clNavHeaderLine);
  // The circle is twice as wide as the image, so its centre is the lower right corner and just the
  // upper left quarter shows. With c = 10 and w = 2 the image is 40 wide, the outer radius 40 and
  // the inner 32: a ring of 8, which scales down to 2.
  Ellipse(p, RectFromEdges(0, 0, 8 * c, 8 * c));
  SetBrush(p, TNavigationPageControl::PanelColor());
  Ellipse(p, RectFromEdges(4 * w, 4 * w, 8 * c - 4 * w, 8 * c - 4 * w));
  p.end();
  left = aux.scaled(c, c, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  right = left.mirrored(true, false);
}

}  // namespace

// ---- click rectangles ------------------------------------------------------------------------

TClickRect* TClickRects::New(const TNavRect& Rect, std::function<void(TClickRect*)> OnClick, int32_t Tag,
                             bool IsTitleEntry, THelpInfoButtonNotifier* HelpNotifier,
                             const std::string& Hint) {
  auto item = std::make_unique<TClickRect>();
  item->Rect = Rect;
  item->OnClick = std::move(OnClick);
  item->Tag = Tag;
  item->IsTitleEntry = IsTitleEntry;
  item->HelpNotifier = HelpNotifier;
  item->Hint = Hint;
  // The list holds pointers, so the returned address survives later additions. It ends with the
  // next Clear, which DrawItems calls on every redraw.
  FItems.push_back(std::move(item));
  return FItems.back().get();
}

// ---- title icons -----------------------------------------------------------------------------

TTitleIcon::TTitleIcon(TNavigationPage* Parent)
    : FHelpInfoButtonNotifier(HelpInfoButtons().New()), FParent(Parent) {
  // These callbacks capture this, so the notifier must not call them once the icon is gone; the
  // destructor takes it off the list first. A click toggles the button, while the notifier's up
  // event always releases it.
  FHelpInfoButtonNotifier->SetOnNotifyClick([this](THelpInfoButtonNotifier*) { SetDown(!FDown); });
  FHelpInfoButtonNotifier->SetOnNotifyUp([this](THelpInfoButtonNotifier*) { SetDown(false); });
  FHelpInfoButtonNotifier->SetOnReadDown([this] { return FDown; });
  FHelpInfoButtonNotifier->SetOnWriteDown([this](bool value) { SetDown(value); });
}

TTitleIcon::~TTitleIcon() {
  HelpInfoButtons().Remove(FHelpInfoButtonNotifier.get());
}

// Redraws the buttons into the page's image before update(), as the paint event copies that image
// and knows nothing of the button's state. The click rectangles stay as they are.
void TTitleIcon::SetDown(bool Value) {
  FDown = Value;
  if (!FParent) return;
  FParent->DrawTitleButtons();
  FParent->Control()->update();
}

// Switching this on shows the icon at once; switching it off leaves the visibility alone until the
// next SelectIcon decides.
void TTitleIcon::SetAlwaysVisible(bool Value) {
  FAlwaysVisible = Value;
  if (Value) FVisible = true;
}

// ---- pages -----------------------------------------------------------------------------------

TNavigationPage::TNavigationPage(TNavigationPageControl* Control) : FNavigationPageControl(Control) {}

TNavigationPage::~TNavigationPage() = default;

void TNavigationPage::Paint(QPainter& Canvas) {
  Canvas.drawImage(0, 0, FDbbmp);
}

// The image is at least 1 × 1, so after the first call DrawItems always has something to draw on.
// Before that the image is null and the drawing methods return early.
void TNavigationPage::Resize() {
  const QSize size = FNavigationPageControl->size();
  if (FDbbmp.size() != size) FDbbmp = QImage(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
  DrawItems();
}

// A page in the background is not redrawn when the open tab or the selected icon changes, so its
// image can be out of date and is drawn anew on activation.
void TNavigationPage::SetActive(bool Value) {
  FActive = Value;
  if (Value) DrawItems();
}

TTitleIcon* TNavigationPage::AddTitleIcon() {
  FTitleIcons.push_back(std::make_unique<TTitleIcon>(this));
  return FTitleIcons.back().get();
}

// The last visible icon that has a caption wins; without one the page's own title stands.
std::string TNavigationPage::DisplayTitle() const {
  std::string title = FTitle;
  for (const auto& icon : FTitleIcons)
    if (icon->Visible() && !icon->Caption().empty()) title = icon->Caption();
  return title;
}

// Shows the icon with this tag beside the always-visible ones and hands its image to the control,
// where it becomes the picture of the last tab. If no switchable icon has the tag, the control
// keeps the previous image. The redraw comes last because it reads that index.
void TNavigationPage::SelectIcon(int32_t ATag) {
  for (const auto& icon : FTitleIcons) {
    icon->SetVisible(icon->Tag() == ATag || icon->AlwaysVisible());
    if (icon->Visible() && !icon->AlwaysVisible())
      FNavigationPageControl->SetSelectedPageIconIndex(icon->ImageIndex());
  }
  DrawItems();
  FNavigationPageControl->update();
}

void TNavigationPage::DrawItems() {
  if (FDbbmp.isNull()) return;
  const TNavHeaderGeometry g(FNavigationPageControl->FixedTopHeight());
  QPainter canvas(&FDbbmp);
  DrawHeaderBackground(canvas, g);
  // From here on pointers to the old rectangles are dead, including one a caller may still hold
  // from ClickRects().
  FClickrects.Clear();

  const int32_t count = FNavigationPageControl->GetNavigationPageCount();
  const bool lastTabShown = FNavigationPageControl->SelectedPageIconIndex() >= 0;
  const TResolutionImageList& tabs = FNavigationPageControl->TabIcons();
  for (int32_t k = 0; k < count; ++k) {
    // The last page has a tab only once an icon was selected. With four pages and a selected index
    // of -1, tabs 0 to 2 are drawn; with index 5 the fourth appears and shows image 5. The tag
    // given to each rectangle is the page index TabClick switches to.
    const bool last = k == count - 1;
    if (last && !lastTabShown) continue;
    FClickrects.New(
        g.TabRect(k), [c = FNavigationPageControl](TClickRect* r) { c->TabClick(r); }, k, false, nullptr,
        FNavigationPageControl->Page(k)->Hint());
    const TNavRect iconRect = g.IconRect(k);
    const int32_t image = last ? FNavigationPageControl->SelectedPageIconIndex() : k;
    SmoothDraw(canvas, tabs.GetImage(image, iconRect.Width()), ToQRect(iconRect));
  }
  DrawTabOutline(canvas, g);
  // The title buttons are registered after the tabs, so they win where rectangles overlap.
  DrawTitleButtonsOn(canvas, g, true);
}

void TNavigationPage::DrawHeaderBackground(QPainter& canvas, const TNavHeaderGeometry& g) {
  const int32_t w = FDbbmp.width();
  // Covers the whole image, which matters because a newly made QImage has undefined pixels.
  canvas.fillRect(FDbbmp.rect(), ToQColor(TNavigationPageControl::PanelColor()));
  FillRect(canvas, RectFromEdges(0, 0, w, g.T), clNavHeader);
  SetPen(canvas, clBlack);
  Polyline(canvas, {{0, g.T + g.L - 1}, {0, 0}, {w - 1, 0}, {w - 1, g.T + g.L - 1}});
  SetPen(canvas, clNavHeaderLine);
  canvas.drawLine(1, 1, w - 2, 1);

  const TTitleLayout title = TitleLayout(g, QString::fromStdString(DisplayTitle()));
  canvas.setFont(title.Font);
  SetPen(canvas, clWhite);
  TextOut(canvas, title.Left, (g.T - TextHeight(canvas)) / 2, title.Text);

  // The open tab gets the panel colour, so it merges with the page area below it.
  FillRect(canvas, ToQRect(g.TabRect(FNavigationPageControl->PageIndex())),
           TNavigationPageControl::PanelColor());
}

// Looks for the largest font at which the title fits between the tabs and whatever comes first on
// the right, the buttons or the spinner. The title is shortened only when even the smallest font
// is too wide.
TNavigationPage::TTitleLayout TNavigationPage::TitleLayout(const TNavHeaderGeometry& g,
                                                           const QString& Title) const {
  const int32_t w = FDbbmp.width();
  const int32_t count = FNavigationPageControl->GetNavigationPageCount();
  const int32_t gap = g.S / 4;
  // The last tab's place counts even while that tab is not shown, so the title does not move when
  // it appears.
  const int32_t bandLeft = (count > 0 ? g.IconRight(count - 1) + g.L : 0) + gap;
  int32_t rightSlots = 0;
  for (const auto& icon : FTitleIcons)
    if (icon->Visible() && icon->AlwaysVisible()) ++rightSlots;
  // The spinner's place is kept free whether it shows or not: the title does not jump.
  int32_t bandRight = std::min(w - rightSlots * g.S, FNavigationPageControl->ActivityIndicator()->x()) - gap;
  // Keeps the band at least one pixel wide when tabs and buttons meet in a narrow window.
  bandRight = std::max(bandRight, bandLeft + 1);
  TTitleLayout layout;
  layout.Text = Title;
  const int32_t full = NavRound(0.6 * g.T);
  // Goes from the full height down to half of it in steps of a twentieth, at least 1. For T = 100
  // that is 60, 57, 54 and so on to 30. The loop runs at least once, so the font is set for the
  // shortened title too.
  for (int32_t height = full; height >= full / 2; height -= std::max(1, full / 20)) {
    layout.Font = FontOfCellHeight(QStringLiteral("Arial"), height, true);
    const int32_t width = QFontMetrics(layout.Font).horizontalAdvance(Title);
    if (width > bandRight - bandLeft) continue;
    // The middle of the window is preferred, the middle of the band is the fallback. With w =
    // 1000, a band from 500 to 900 and a title 300 wide, centring gives 350, which lies under the
    // tabs, so the title starts at 500 + (400 - 300) / 2 = 550.
    const int32_t centred = (w - width) / 2;
    layout.Left = centred >= bandLeft && centred + width <= bandRight
                      ? centred
                      : bandLeft + (bandRight - bandLeft - width) / 2;
    return layout;
  }
  const QFontMetrics metrics(layout.Font);
  layout.Text = metrics.elidedText(Title, Qt::ElideRight, bandRight - bandLeft);
  layout.Left = bandLeft;
  return layout;
}

// The geometry is computed from the header height alone, so the corner sizes can change only with
// T, and the supersampled drawing is skipped while T stays the same.
void TNavigationPage::MakeCorners(const TNavHeaderGeometry& g) {
  if (FCornerT == g.T) return;
  MakeCorner(FCornerLeft, FCornerRight, g.C, g.L);
  MakeCorner(FCornerLeftNarrow, FCornerRightNarrow, g.C, g.N);
  FCornerT = g.T;
}

void TNavigationPage::DrawTabOutline(QPainter& canvas, const TNavHeaderGeometry& g) {
  MakeCorners(g);
  const int32_t w = FDbbmp.width();
  const int32_t p = FNavigationPageControl->PageIndex();
  const int32_t il = g.IconLeft(p), ir = g.IconRight(p), L = g.L, T = g.T, top = g.LineTop;
  SetPen(canvas, clNavHeaderLine);
  canvas.setBrush(Qt::NoBrush);
  // Each pass draws a line one pixel wide, shifted by k, so L passes give a line of thickness L:
  // along the page's top edge, up around the open tab and on to the right border.
  for (int32_t k = 0; k < L; ++k)
    Polyline(canvas, {{1, T + k},
                      {il - L, T + k},
                      {il - L + k, T},
                      {il - L + k, top + k},
                      {ir + L - k - 1, top + k},
                      {ir + L - k - 1, T},
                      {ir + L - 1, T + k},
                      {w - 2, T + k}});
  // The corner images go over the square joints of the lines, so they must be drawn after them.
  // Outside the arc they carry the header colour, inside it the panel colour.
  canvas.drawImage(il - L, top, FCornerLeft);
  canvas.drawImage(ir + L - g.C, top, FCornerRight);

  const int32_t count = FNavigationPageControl->GetNavigationPageCount();
  const bool lastTabShown = FNavigationPageControl->SelectedPageIconIndex() >= 0;
  QPen pen(ToQColor(clNavHeaderLine));
  pen.setWidth(g.N);
  pen.setJoinStyle(Qt::MiterJoin);
  canvas.setPen(pen);
  for (int32_t k = 0; k < count; ++k) {
    // The open tab already has its thick outline, and a last tab without an icon has no frame,
    // matching the tabs DrawItems registers.
    if (k == p || (k == count - 1 && !lastTabShown)) continue;
    const TNavRect r = g.SmallIconRect(k);
    // The pen runs centred on the outline's path, which ends one pixel inside right and bottom.
    canvas.drawRect(QRect(r.Left, r.Top, r.Width() - 1, r.Height() - 1));
    canvas.drawImage(r.Left - g.N / 2, r.Top - g.N / 2, FCornerLeftNarrow);
    canvas.drawImage(r.Right + g.N / 2 - g.C - 1, r.Top - g.N / 2, FCornerRightNarrow);
  }
}

void TNavigationPage::DrawTitleButtons() {
  if (FDbbmp.isNull()) return;
  QPainter canvas(&FDbbmp);
  // The buttons keep the rectangles of the last full redraw.
  DrawTitleButtonsOn(canvas, TNavHeaderGeometry(FNavigationPageControl->FixedTopHeight()), false);
}

// Draws the visible buttons and, on a full redraw, registers their click rectangles. Redraws for a
// pressed state pass false; registering again would add duplicates to the list.
void TNavigationPage::DrawTitleButtonsOn(QPainter& canvas, const TNavHeaderGeometry& g, bool registerClicks) {
  const int32_t w = FDbbmp.width();
  const TResolutionImageList& images = FNavigationPageControl->TitleBarIcons();
  const QFont titleFont = FontOfCellHeight(QStringLiteral("Arial"), NavRound(0.6 * g.T), true);
  const QFontMetrics titleMetrics(titleFont);
  int32_t rightSlots = 0;
  for (const auto& icon : FTitleIcons) {
    if (!icon->Visible()) continue;
    // A hidden always-visible icon keeps its slot.
    if (icon->AlwaysVisible()) ++rightSlots;
    if (icon->Hidden()) continue;
    // Always-visible icons fill slots from the right edge: with w = 1000 and S = 50 the first
    // stands at 950, the second at 900. Another icon stands 1.5 button widths left of its centred
    // caption: a caption 200 wide starts at 400, so a button 40 wide starts at 340 and leaves a
    // gap of 20.
    const int32_t left =
        icon->AlwaysVisible()
            ? w - rightSlots * g.S
            : (w - titleMetrics.horizontalAdvance(QString::fromStdString(icon->Caption()))) / 2 -
                  NavRound(1.5 * g.ButtonWidth);
    const TNavRect r{left, g.ButtonTop, left + g.ButtonWidth, g.ButtonBottom};
    if (registerClicks)
      FClickrects.New(
          r, [c = FNavigationPageControl](TClickRect* s) { c->IconClick(s); }, icon->Tag(), false,
          icon->HelpNotifier(), icon->Hint());
    FillRect(canvas, ToQRect(r), TNavigationPageControl::PanelColor());
    DrawButtonFrame(canvas, ToQRect(r), true);
    int32_t image = 2;
    // Always-visible icons show their own image, or the pressed one if they have it; a negative
    // DownIndex means there is none. The button beside a caption keeps the fixed image 2.
    if (icon->AlwaysVisible())
      image = icon->Down() && icon->DownIndex() >= 0 ? icon->DownIndex() : icon->ImageIndex();
    SmoothDraw(canvas, images.GetImage(image, r.Width()), ToQRect(r));
  }
}

TControlPage::TControlPage(TNavigationPageControl* Control)
    : TNavigationPage(Control), FDisplayPanel(new QWidget(Control)) {
  // The panel is a child of the control, not of the page, so it would show over other pages if it
  // did not start hidden; SetActive shows it.
  FDisplayPanel->hide();
  FDisplayPanel->setAutoFillBackground(true);
  QPalette palette = FDisplayPanel->palette();
  palette.setColor(QPalette::Window, ToQColor(TNavigationPageControl::PanelColor()));
  FDisplayPanel->setPalette(palette);
}

// The panel starts below the header and its line, so the part the page draws itself stays
// uncovered. The height is held at zero when the control is lower than the header.
void TControlPage::Resize() {
  TNavigationPage::Resize();
  const TNavHeaderGeometry g(FNavigationPageControl->FixedTopHeight());
  const int32_t top = g.T + g.L;
  FDisplayPanel->setGeometry(0, top, FNavigationPageControl->width(),
                             std::max(0, FNavigationPageControl->height() - top));
}

void TControlPage::SetActive(bool Value) {
  FDisplayPanel->setVisible(Value);
  TNavigationPage::SetActive(Value);
}

// Affects every icon with this tag. A hidden icon keeps its slot but gets no click rectangle at
// the next DrawItems.
void TControlPage::HideIcon(int32_t Tag, bool Hidden) {
  for (int32_t i = 0; i < GetIconCount(); ++i)
    if (GetTitleIcons(i)->Tag() == Tag) GetTitleIcons(i)->SetHidden(Hidden);
}

// ---- spinner ---------------------------------------------------------------------------------

TNavActivityIndicator::TNavActivityIndicator(QWidget* Parent) : QWidget(Parent) {
  // Mouse events pass through to the control below, so the spinner does not block its header.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  FTimer.setInterval(80);
  QObject::connect(&FTimer, &QTimer::timeout, this, [this] {
    // Twelve steps of 80 ms make one turn in just under a second.
    FStep = (FStep + 1) % 12;
    update();
  });
  SetExtraLarge(false);
}

void TNavActivityIndicator::SetAnimate(bool Value) {
  if (Value)
    FTimer.start();
  else
    FTimer.stop();
}

void TNavActivityIndicator::SetExtraLarge(bool Value) {
  const int side = Value ? 64 : 24;
  resize(side, side);
}

void TNavActivityIndicator::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF outer(1, 1, width() - 2, height() - 2);
  const double ring = width() / 5.0;
  for (int i = 0; i < 12; ++i) {
    // The age counts the steps since the bright sector passed this place. At step 3, sector 3 has
    // age 0 and full opacity, sector 2 has 0.875, and sector 4 has age 11 and the lower limit
    // 0.15.
    const int age = (FStep - i + 12) % 12;
    QColor c(Qt::white);
    c.setAlphaF(std::max(0.15, 1.0 - age / 8.0));
    QPainterPath sector;
    sector.arcMoveTo(outer, 90 - i * 30.0);
    // Qt counts angles counter-clockwise from three o'clock, so 90 with negative steps starts at
    // the top and runs clockwise. Sectors are 30 degrees apart and 24 wide, which leaves gaps of
    // 6.
    sector.arcTo(outer, 90 - i * 30.0, -24);
    const QRectF inner = outer.adjusted(ring, ring, -ring, -ring);
    // The inner arc runs back the other way, so that the path closes to a ring segment.
    sector.arcTo(inner, 90 - i * 30.0 - 24, 24);
    sector.closeSubpath();
    p.fillPath(sector, c);
  }
}

// ---- the control -----------------------------------------------------------------------------

TNavigationPageControl::TNavigationPageControl(QWidget* Parent)
    : QWidget(Parent), FAI(new TNavActivityIndicator(this)), FBusyLabel(new QLabel(this)) {
  // Qt no longer clears the background, so paintEvent has to cover the whole widget, also when no
  // page is active.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Without tracking, Qt reports moves only while a button is held, and hover cursor and highlight
  // would not work.
  setMouseTracking(true);
  FBusyLabel->setText(QStringLiteral("Preparing System..."));
  FBusyLabel->hide();
  FBusyLabel->setAlignment(Qt::AlignCenter);
  FBusyLabel->setAutoFillBackground(true);
  FBusyLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
  QPalette palette = FBusyLabel->palette();
  palette.setColor(QPalette::Window, ToQColor(clNavHeader));
  palette.setColor(QPalette::WindowText, Qt::white);
  FBusyLabel->setPalette(palette);
  QFont font = FBusyLabel->font();
  font.setBold(true);
  FBusyLabel->setFont(font);
  FAI->hide();
}

TNavigationPageControl::~TNavigationPageControl() = default;

TColor TNavigationPageControl::PanelColor() {
  return StyleColors().Panel;
}

// Takes ownership. The order of adding sets the page index and the tab's place, and the page added
// last gets the tab that depends on the selected icon. The page receives its image at the
// control's next resize.
void TNavigationPageControl::AddNavigationPage(std::unique_ptr<TNavigationPage> Page) {
  FNavigationPages.push_back(std::move(Page));
}

// Null until a valid page was chosen, so callers have to test the result.
TNavigationPage* TNavigationPageControl::ActivePage() const {
  return FPageIndex >= 0 && FPageIndex < GetNavigationPageCount() ? Page(FPageIndex) : nullptr;
}

// This and the three setters below only store the images; nothing is redrawn here.
void TNavigationPageControl::SetTabIcons(std::span<const std::vector<QImage>> IconLists) {
  FTabIcons = TResolutionImageList::FromImageLists(IconLists);
}

void TNavigationPageControl::SetTitleBarIcons(std::span<const std::vector<QImage>> IconLists) {
  FTitleBarIcons = TResolutionImageList::FromImageLists(IconLists);
}

void TNavigationPageControl::SetAppIcons(std::span<const QImage> Strips) {
  FAppIcons = TResolutionImageList::FromStrips(Strips);
}

void TNavigationPageControl::SetAppIconsSmall(std::span<const QImage> Strips) {
  FAppIconsSmall = TResolutionImageList::FromStrips(Strips);
}

// Switches without asking IsPageChangeAllowed; only TabClick asks. Negative values and the current
// index are ignored.
void TNavigationPageControl::SetPageIndex(int32_t Value) {
  if (Value < 0 || Value == FPageIndex) return;
  // Must be set before the pages are activated, because their redraw reads it to find the open
  // tab.
  FPageIndex = Value;
  for (int32_t i = 0; i < GetNavigationPageCount(); ++i) Page(i)->SetActive(i == Value);
  update();
}

// Without a handler every change is allowed.
bool TNavigationPageControl::IsPageChangeAllowed(int32_t CurrentPageIdx, int32_t NewPageIdx) const {
  return FOnIsPageChangeAllowed ? FOnIsPageChangeAllowed(CurrentPageIdx, NewPageIdx) : true;
}

void TNavigationPageControl::SetSystemIsActive(bool Value) {
  FAI->SetExtraLarge(FFixedTopHeight > 120);
  // A still spinner reads as "busy" all the same: it is there only while the system works.
  FAI->setVisible(Value);
  FAI->SetAnimate(Value);
  FBusyLabel->setVisible(Value);
}

void TNavigationPageControl::TabClick(TClickRect* Sender) {
  if (IsPageChangeAllowed(FPageIndex, Sender->Tag)) SetPageIndex(Sender->Tag);
}

void TNavigationPageControl::ItemClick(TClickRect* Sender) {
  if (FOnItemClick) FOnItemClick(Sender);
}

void TNavigationPageControl::IconClick(TClickRect* Sender) {
  if (FOnIconClick) FOnIconClick(Sender);
}

// Works only while a title page is active; the cast also gives null when there is no active page.
void TNavigationPageControl::SeparatorClick(TClickRect*) {
  auto* page = dynamic_cast<TTitlePage*>(ActivePage());
  if (!page) return;
  page->SetLastMaximized(!page->LastMaximized());
  page->DrawItems();
  update();
}

void TNavigationPageControl::paintEvent(QPaintEvent*) {
  QPainter canvas(this);
  if (TNavigationPage* page = ActivePage())
    page->Paint(canvas);
  else
    canvas.fillRect(rect(), ToQColor(PanelColor()));
}

void TNavigationPageControl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int32_t t = FFixedTopHeight;
  // Leaves three header heights free to the right of the spinner. With a width of 1000, t = 60 and
  // a spinner of 24, it stands at 796, 18 from the top; the label below starts at 42 and is 18
  // high.
  const int spinnerLeft = width() - FAI->height() - 3 * t;
  const int spinnerTop = (t - FAI->height()) / 2;
  FAI->move(spinnerLeft, spinnerTop);
  const int labelTop = spinnerTop + FAI->height();
  const int labelHeight = std::max(1, t - labelTop);
  QFont font = FBusyLabel->font();
  font.setPointSize(std::max(1, NavRound(0.23 * labelHeight)));
  FBusyLabel->setFont(font);
  FBusyLabel->adjustSize();
  // Centred on the spinner: a label 100 wide under a spinner of 24 at 796 starts at 758.
  FBusyLabel->setGeometry(spinnerLeft + (FAI->width() - FBusyLabel->width()) / 2, labelTop,
                          FBusyLabel->width(), labelHeight);
  // Comes after the spinner was moved, because the title layout reads its x position. All pages
  // are resized, not just the active one, so a later switch finds an image of the right size.
  for (const auto& page : FNavigationPages) page->Resize();
  update();
}

void TNavigationPageControl::mouseMoveEvent(QMouseEvent* event) {
  MyMouseMove(event->position().toPoint().x(), event->position().toPoint().y());
}

void TNavigationPageControl::mousePressEvent(QMouseEvent* event) {
  // The click acts on the rectangle the last move found; a press without a move before it
  // (the first event after the window appeared) tests its own position first.
  MyMouseMove(event->position().toPoint().x(), event->position().toPoint().y());
  MyMouseDown(event->button());
}

QString TNavigationPageControl::HintAt(QPoint Local) const {
  // Cleared first, so that an area from an earlier hint does not outlive it. Over a child widget
  // the header gives no hint.
  FHintRect = QRect();
  const TNavigationPage* page = ActivePage();
  if (page == nullptr || childAt(Local) != nullptr) return {};
  const TClickRects& rects = page->ClickRects();
  // The last one drawn lies on top, as for the clicks.
  for (int32_t i = rects.Count() - 1; i >= 0; --i) {
    const TNavRect& r = rects[i]->Rect;
    if (!r.Contains(Local.x(), Local.y())) continue;
    // A rectangle without a hint still hides the hints of those beneath it.
    if (rects[i]->Hint.empty()) return {};
    FHintRect = QRect(r.Left, r.Top, r.Width(), r.Height());
    return QString::fromStdString(rects[i]->Hint);
  }
  return {};
}

bool TNavigationPageControl::event(QEvent* Event) {
  if (Event->type() != QEvent::ToolTip) return QWidget::event(Event);
  // The tool tip of the item under the mouse, its short part; none elsewhere, so that a child
  // without a hint of its own (to which the event came first) shows nothing of the header's.
  const auto* help = static_cast<QHelpEvent*>(Event);
  const QString shown = QString::fromStdString(ShortHint(HintAt(help->pos()).toStdString())).trimmed();
  if (shown.isEmpty()) {
    QToolTip::hideText();
    // An ignored tool-tip event is passed on by Qt to the parent widget.
    Event->ignore();
  } else {
    // HintAt has just set FHintRect; Qt hides the tip when the mouse leaves that area.
    QToolTip::showText(help->globalPos(), shown, this, FHintRect);
  }
  return true;
}

void TNavigationPageControl::MyMouseMove(int32_t X, int32_t Y) {
  const int32_t oldTag = FSelTitleEntryTag;
  FSelTitleEntryTag = -1;
  FHoverIndex = -1;
  TNavigationPage* page = ActivePage();
  if (page) {
    const TClickRects& rects = page->ClickRects();
    // Runs on after a hit, so the last match, drawn on top, is the one kept.
    for (int32_t i = 0; i < rects.Count(); ++i) {
      if (!rects[i]->Rect.Contains(X, Y)) continue;
      FHoverIndex = i;
      if (rects[i]->IsTitleEntry) FSelTitleEntryTag = rects[i]->Tag;
    }
  }
  if (FHoverIndex < 0)
    unsetCursor();
  else
    setCursor(Qt::PointingHandCursor);
  // Redraws only when the highlighted title entry changes, not on every move. The redraw rebuilds
  // the rectangles, while FHoverIndex keeps its position in the list.
  if (FSelTitleEntryTag != oldTag && page) {
    page->DrawItems();
    update();
  }
}

void TNavigationPageControl::MyMouseDown(Qt::MouseButton Button) {
  if (Button != Qt::LeftButton || FHoverIndex < 0) return;
  TNavigationPage* page = ActivePage();
  // The page or its list may have changed since the index was stored, so it is checked against the
  // current count.
  if (!page || FHoverIndex >= page->ClickRects().Count()) return;
  TClickRect* rect = page->ClickRects()[FHoverIndex];
  if (!rect->OnClick) return;
  // A handler redraws the page and so replaces its rectangles: call it on a copy.
  TClickRect copy = *rect;
  // The help notifier comes first, so a button's pressed state has already toggled when OnClick
  // runs. The handler gets the address of a local copy and must not keep it after returning.
  if (copy.HelpNotifier) copy.HelpNotifier->NotifyClick();
  copy.OnClick(&copy);
}

}  // namespace vsk
