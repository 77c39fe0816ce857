/*
 * Shows a help topic as a stack of regions under a title bar. SetHelpTemplate splits the text into
 * sections, SetHelpType deletes the old regions and builds those the topic type needs, and
 * ParentResize places them by alignment, share and size limits. A region paints into an off-screen
 * picture whose vertical offset is the scroll position; drawing also records the link rectangles
 * that mouse moves and anchors look up. A formula region reads the definitions owned by the
 * display, so regions must go before them. MakeTemplate runs the other way and builds the topic
 * text from the sections and definitions.
 */
#include "help/gui/HelpDisplay.h"

#include "help/TopicTemplate.h"
#include "help/gui/HelpViewer.h"

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QWheelEvent>

#include <cmath>

#include "foundation/ColorHelper.h"
#include "foundation/HelpFeed.h"
#include "foundation/draw/CanvasHelpers.h"
#include "help/EquationView.h"
#include "help/HelpInfoButtons.h"
#include "help/HelpMarkup.h"
#include "help/gui/HelpFrame.h"
#include "platform/Text.h"

namespace vsk {

namespace {

// Stands for "no limit" where a region has no display to measure.
constexpr int kMaxInt = 2147483647;

// Lines of text as a string list writes them: every line ends in CR LF.
std::string AsTextLines(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  for (size_t i = 0; i < text.size(); ++i) {
    // A CR LF pair counts as one break, so "a\nb\r\nc" becomes "a\r\nb\r\nc\r\n".
    if (text[i] == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "\r\n";
    } else if (text[i] == '\n') {
      out += "\r\n";
    } else {
      out += text[i];
    }
  }
  // Closes the last line unless it is closed already. Empty text stays empty.
  if (!out.empty() && !(out.size() >= 2 && out.compare(out.size() - 2, 2, "\r\n") == 0)) out += "\r\n";
  return out;
}

}  // namespace

QColor THelpDisplay::PanelColor() {
  return ToQColor(StyleColors().Panel);
}
QColor THelpDisplay::RegionColor() {
  return ToQColor(IntermediateColor(StyleColors().Panel, clBlack, 0.75));
}

// --- a region ------------------------------------------------------------------------------

TScrollingHelpRegion::TScrollingHelpRegion(THelpDisplay* AParent, bool AIsSecondaryHelpWindow)
    : QWidget(AParent), FDisplay(AParent), FIsSecondaryHelpWindow(AIsSecondaryHelpWindow) {
  // A quarter of the line height at creation, for example 4 pixels for a height of 16. It is the
  // unit of the margins in the regions.
  FFrameWd = TextHeight() / 4;
  FColor = THelpDisplay::RegionColor();
  // Qt no longer clears the background, so paintEvent has to cover the whole area itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Without tracking, moves arrive only while a button is held, and links could not be found by
  // hovering.
  setMouseTracking(true);
  FVertScroll = new QScrollBar(Qt::Vertical, this);
  FVertScroll->hide();
  connect(FVertScroll, &QScrollBar::valueChanged, this, [this](int value) {
    // Skips a value the region has already scrolled to.
    if (value == FClientFirstLine) return;
    PerformScroll(value);
  });
  // Virtual calls in a constructor do not reach derived classes, so this creates the two base
  // menus. TEquationContainer adds its entries in its own constructor.
  TScrollingHelpRegion::CreatePopup();
}

TScrollingHelpRegion::~TScrollingHelpRegion() = default;

const TOnOpenNewHelpPage& TScrollingHelpRegion::OnOpenNewHelpPage() const {
  // Read from the display at every use, so a handler set later also serves regions that exist
  // already.
  return FDisplay->OnOpenNewHelpPage();
}

int TScrollingHelpRegion::TextHeight() const {
  return QFontMetrics(font()).height();
}
int TScrollingHelpRegion::ScrollBarWidth() const {
  return style()->pixelMetric(QStyle::PM_ScrollBarExtent);
}
int TScrollingHelpRegion::ParentClientWidth() const {
  return FDisplay ? FDisplay->width() : kMaxInt;
}
int TScrollingHelpRegion::ParentClientHeight() const {
  return FDisplay ? FDisplay->height() : kMaxInt;
}

void TScrollingHelpRegion::CreatePopup() {
  FPopup = new QMenu(this);
  // The object names are the keys AddMyPopup searches by; they must not change with the translated
  // titles.
  FPopup->addMenu(tr("Export as"))->setObjectName("ExportAs");
  FPopup->addMenu(tr("Copy to Clipboard as"))->setObjectName("CopyToClipboardAs");
}

void TScrollingHelpRegion::AddMyPopup(const QString& name, QAction* item) {
  // An unknown name adds nothing.
  if (auto* menu = FPopup->findChild<QMenu*>(name)) menu->addAction(item);
}

// Submenus without entries are hidden, and when both are empty no menu opens at all.
void TScrollingHelpRegion::contextMenuEvent(QContextMenuEvent* e) {
  bool any = false;
  for (QAction* top : FPopup->actions()) {
    const bool has = top->menu() && !top->menu()->actions().isEmpty();
    top->setVisible(has);
    any = any || has;
  }
  if (any) FPopup->popup(e->globalPos());
}

void TScrollingHelpRegion::Draw(QPainter& ACanvas, const QRect& R) {
  ACanvas.fillRect(R, FColor);
}
int TScrollingHelpRegion::GetClientMapHeight() {
  return height();
}
int TScrollingHelpRegion::MinClientWidth() {
  return ScrollBarWidth();
}
int TScrollingHelpRegion::MaxClientWidth() {
  return ParentClientWidth();
}
int TScrollingHelpRegion::MinClientHeight() {
  return 0;
}
int TScrollingHelpRegion::MaxClientHeight() {
  return ParentClientHeight();
}
void TScrollingHelpRegion::Refresh() {
  update();
}

// Fits the off-screen picture and the scroll bar to the region. The strip of the scroll bar is
// kept free even while the bar is hidden, so text does not wrap anew when it appears.
void TScrollingHelpRegion::ScaleClientMap() {
  const QSize want(std::max(1, width() - ScrollBarWidth()), std::max(1, height()));
  if (FClientMap.size() != want) FClientMap = QImage(want, QImage::Format_RGB32);
  FVertScroll->setGeometry(width() - ScrollBarWidth(), 0, ScrollBarWidth(), height());
  const int h = GetClientMapHeight();
  // With content height, page size and bar state unchanged the scroll position must survive, as
  // this runs at every paint. Past this line the region jumps back to its top.
  if (h == FScrollMax && height() == FPageSize && !FVertScroll->isHidden() == (height() < h)) return;
  FScrollMax = h;
  FPageSize = height();
  // Changing the range can change the value, and the signal would then scroll the region from
  // within this method.
  QSignalBlocker block(FVertScroll);
  FClientFirstLine = 0;
  if (height() >= h) {
    FVertScroll->hide();
    return;
  }
  // The scroll bar's range ends at maximum - page size, as the region's scroll range does.
  FVertScroll->setRange(0, h - height());
  // For content 500 high in a region 200 high the range is 0 to 300 and the page step 200. The
  // single step is a text line, or less if less than a line is left to scroll.
  FVertScroll->setPageStep(height());
  FVertScroll->setSingleStep(std::min(h - height(), TextHeight()));
  FVertScroll->setValue(0);
  FVertScroll->show();
  update();
}

// ScaleClientMap runs twice: first to give the picture its size, then because Draw may have laid
// out the text and found a new content height. If the second run shows the scroll bar, it asks for
// another paint.
void TScrollingHelpRegion::paintEvent(QPaintEvent*) {
  ScaleClientMap();
  {
    QPainter map(&FClientMap);
    map.setFont(font());
    // The negative top moves the content up by the scroll position, so the recorded link
    // rectangles are relative to the visible area.
    Draw(map, QRect(0, -FClientFirstLine, FClientMap.width(), FClientMap.height()));
  }
  ScaleClientMap();
  QPainter p(this);
  p.drawImage(0, 0, FClientMap);
  // Covers the strip left free for the scroll bar, which the opaque paint attribute would
  // otherwise leave undefined.
  if (FClientMap.width() < width())
    p.fillRect(FClientMap.width(), 0, width() - FClientMap.width(), height(), FColor);
}

// Writes the limited value back, so callers can hand it to the scroll bar: with content 500 and
// page 200, 350 becomes 300 and -20 becomes 0.
void TScrollingHelpRegion::PerformScroll(int& Pos) {
  Pos = std::clamp(Pos, 0, std::max(0, FScrollMax - FPageSize));
  FClientFirstLine = Pos;
  update();
}

void TScrollingHelpRegion::ScrollInView(int YPos) {
  // YPos counts from the top of the visible area: scrolled to 100, a target drawn at 40 gives 140.
  int pos = FClientFirstLine + YPos;
  PerformScroll(pos);
  QSignalBlocker block(FVertScroll);
  FVertScroll->setValue(pos);
}

void TScrollingHelpRegion::wheelEvent(QWheelEvent* e) {
  const int delta = e->angleDelta().y();
  if (delta == 0) return;
  // Three text lines for a wheel event, whatever the size of its delta: 48 pixels at a line height
  // of 16. A positive delta scrolls up.
  int pos = FClientFirstLine - (delta > 0 ? 1 : -1) * 3 * TextHeight();
  PerformScroll(pos);
  QSignalBlocker block(FVertScroll);
  FVertScroll->setValue(pos);
  e->accept();
}

void TScrollingHelpRegion::mouseMoveEvent(QMouseEvent* e) {
  FNextLink.clear();
  // Searches backwards, so the rectangle recorded last wins where two overlap. Targets are places
  // to jump to and not links, so they are passed over. The result stays in FNextLink for the mouse
  // press.
  for (auto it = FLinkRects.rbegin(); it != FLinkRects.rend(); ++it)
    if (!it->IsTarget && it->Rect.contains(e->position().toPoint())) {
      FNextLink = it->LinkText;
      break;
    }
  setCursor(FNextLink.empty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
}

// --- text ----------------------------------------------------------------------------------

void TTextContainer::SetText(std::string Value) {
  FText = std::move(Value);
  // Parsing needs a canvas, so it waits for the next Draw; until then FMaxHgt is still that of the
  // old text.
  FLaidOut = false;
  update();
}

void TTextContainer::Draw(QPainter& ACanvas, const QRect& R) {
  TScrollingHelpRegion::Draw(ACanvas, R);
  const QColor text = ToQColor(clHelpTextColor());
  ACanvas.setFont(font());
  ACanvas.setPen(text);
  // The layout depends only on the text, the width and the font: it is redone when one changes.
  if (!FLaidOut || FLaidOutWidth != R.width() || FLaidOutFont != font()) {
    FParseText.SetRightMarginPos(R.width());
    FParseText.SetBorderWidth(FFrameWd);
    // Parse sets FMaxHgt, which GetClientMapHeight returns; the second ScaleClientMap call in
    // paintEvent picks it up.
    FParseText.Parse(FText, ACanvas, FMaxHgt);
    FLaidOut = true;
    FLaidOutWidth = R.width();
    FLaidOutFont = font();
    ++FLayoutCount;
    ACanvas.setFont(font());
    ACanvas.setPen(text);
  }
  // Also fills FLinkRects, so scrolling refreshes the rectangles even when the layout is kept.
  FParseText.Draw(ACanvas, R, FLinkRects);
}

int TTextContainer::GetClientMapHeight() {
  return std::max(height(), FMaxHgt);
}
int TTextContainer::MinClientWidth() {
  return std::max(ScrollBarWidth(), 200 * QFontMetrics(font()).horizontalAdvance(QChar('8')));
}
int TTextContainer::MinClientHeight() {
  // For a line height of 16 and a frame of 4 this is 28 pixels. The header and link regions have
  // share 0 and get this height from ParentResize.
  return TextHeight() + 3 * FFrameWd;
}

// Searches the targets of the last drawing, whose tops are relative to the visible area as
// ScrollInView expects. An anchor that is not among them leaves the position alone.
void TTextContainer::ResolveInternalLink(const std::string& URLString) {
  const std::string want = std::string(Trimmed(URLString));
  const TLinkRects rects = FLinkRects;
  for (const TLinkRect& r : rects)
    if (r.IsTarget && std::string(Trimmed(r.LinkText)) == want) ScrollInView(r.Rect.top());
}

void TTextContainer::mousePressEvent(QMouseEvent* e) {
  QWidget::mousePressEvent(e);
  if (FNextLink.empty()) return;
  const bool shift = e->modifiers() & Qt::ShiftModifier, ctrl = e->modifiers() & Qt::ControlModifier;
  const auto& open = OnOpenNewHelpPage();
  // The left button follows the link at once, and so does the right one in a primary window; the
  // modifier keys choose where it opens. In a secondary window the right button offers a menu
  // instead.
  if (e->button() == Qt::LeftButton || (e->button() == Qt::RightButton && !FIsSecondaryHelpWindow)) {
    if (open) open(this, ShiftStateToRequest(shift, ctrl), FNextLink);
  } else if (e->button() == Qt::RightButton) {
    if (!FPoppy) {
      FPoppy = new QMenu(this);
      connect(FPoppy->addAction(tr("Open Link in New Tab")), &QAction::triggered, this, [this] {
        if (OnOpenNewHelpPage()) OnOpenNewHelpPage()(this, nhwrNewTab, FMenuLink);
      });
      connect(FPoppy->addAction(tr("Open Link in New Window")), &QAction::triggered, this, [this] {
        if (OnOpenNewHelpPage()) OnOpenNewHelpPage()(this, nhwrNewWin, FMenuLink);
      });
    }
    // A copy, because FNextLink changes as soon as the mouse moves on, while the menu entry is
    // chosen later.
    FMenuLink = FNextLink;
    FPoppy->popup(e->globalPosition().toPoint());
  }
}

// --- formula -------------------------------------------------------------------------------

TEquationContainer::TEquationContainer(THelpDisplay* AParent, bool AIsSecondaryHelpWindow)
    : TScrollingHelpRegion(AParent, AIsSecondaryHelpWindow) {
  // A child of the display and not of this region, so it lies beside it and can be placed in the
  // display's coordinates.
  FDetailsContainer = new TTextContainer(AParent, AIsSecondaryHelpWindow);
  FDetailsContainer->hide();
  TEquationContainer::CreatePopup();
}

TEquationContainer::~TEquationContainer() {
  // As a sibling it would outlive this region. The QPointer is null if the display has deleted it
  // first, and deleting null does nothing.
  delete FDetailsContainer.data();
}

void TEquationContainer::CreatePopup() {
  auto add = [this](const QString& menu, const QString& text, std::function<void()> act) {
    auto* item = new QAction(text, this);
    connect(item, &QAction::triggered, this, std::move(act));
    AddMyPopup(menu, item);
  };
  add("CopyToClipboardAs", tr("LibreOffice Math formula string"), [this] { CopyLibreOfficeMath(); });
  add("CopyToClipboardAs", tr("LaTeX formula string"), [this] { CopyLaTeX(); });
  add("ExportAs", tr("Scalable Vector Graphics (SVG)"), [this] { AskAndExport(true); });
  add("ExportAs", tr("Windows Bitmap"), [this] { AskAndExport(false); });
}

// The last definition is the main formula; those before it explain its symbols and appear on
// hovering. An expression that was not compiled may give null, so callers test for it.
TExpression* TEquationContainer::MainFormula() const {
  if (!FDefs || FDefs->empty()) return nullptr;
  return FDefs->back().Expression();
}

void TEquationContainer::PrepareFont(int Factor) {
  QFont f;
  PrepareEquationFont(font(), f, Factor);
  FClientMapFont = f;
}

void TEquationContainer::Draw(QPainter& ACanvas, const QRect& R) {
  TScrollingHelpRegion::Draw(ACanvas, R);
  TExpression* main = MainFormula();
  if (!main) {
    FLinkRects.clear();
    if (FDetailsContainer) FDetailsContainer->hide();
    return;
  }
  PrepareFont(1);
  ACanvas.setFont(FClientMapFont);
  ACanvas.setBrush(Qt::NoBrush);
  const TExtent e = main->GetExtent(ACanvas);
  // Centres a picture twice as wide as the measured extent: in a width of 600 an extent of 100
  // starts at 200 and leaves 200 on the right.
  const QPoint corner(R.left() + (R.width() - 2 * e.cx) / 2, R.top());
  const std::string code = main->GetAsCode();
  // Pictures are kept by the code of the formula, so the costly drawing happens once per formula
  // and later paints reuse it. MakeTemplate empties this store.
  TAttribChangeItem* item = AttribChangeItems().ItemByLink(code);
  if (!item) {
    item = AttribChangeItems().New(code);
    item->ViewMap = GetViewMapFromEquation(ACanvas.font(), *main, FDefs, &item->SvLinkRects, &item->NumPos);
  }
  ACanvas.drawImage(corner, item->ViewMap);
  main->SetDefaultFont(ACanvas.font(), ToQColor(clHelpTextColor()));
  // The stored rectangles are relative to the picture. A copy is shifted to the corner; shifting
  // the stored ones would add up with every paint.
  FLinkRects = item->SvLinkRects;
  for (TLinkRect& r : FLinkRects) r.Rect.translate(corner);
  const int pictureHeight = item->ViewMap.height();
  const int n = static_cast<int>(FDefs->size());
  // Index n - 1 is the main formula, so with three definitions 0 and 1 can be shown here. Any
  // other index hides the details.
  if (FHoverDevIdx >= 0 && FHoverDevIdx <= n - 2 && FDetailsContainer) {
    PrepareFont(2);
    ACanvas.setFont(FClientMapFont);
    ACanvas.setPen(ToQColor(clHelpTextColor()));
    if (TExpression* hovered = (*FDefs)[static_cast<size_t>(FHoverDevIdx)].Expression()) {
      TLinkRects ignored;
      hovered->SetDefaultFont(ACanvas.font(), ToQColor(clHelpTextColor()));
      hovered->Draw(ACanvas, QRect(FFrameWd, pictureHeight + FFrameWd, FDetailsWd, FDetailsHgt), ignored);
    }
    // The hovered formula takes the column FDetailsWd on the left, its text the rest. Both detail
    // sizes come from GetClientMapHeight, which paintEvent has run through ScaleClientMap before
    // drawing. x() and y() turn the region's position into display coordinates.
    const int left = x() + 3 * FFrameWd + FDetailsWd + 1;
    FDetailsContainer->setGeometry(left, y() + pictureHeight + 1, FClientMap.width() - left - 2,
                                   2 * FFrameWd + FDetailsHgt - 2);
    FDetailsContainer->SetText((*FDefs)[static_cast<size_t>(FHoverDevIdx)].Text());
    FDetailsContainer->show();
    // Siblings are stacked, and this region would otherwise cover the text.
    FDetailsContainer->raise();
    FDetailsContainer->update();
  } else if (FDetailsContainer) {
    FDetailsContainer->hide();
  }
  ACanvas.setBrush(Qt::SolidPattern);
}

// More than a getter: it also sets the map font to factor 2 and the size of the details area, on
// which Draw relies.
int TEquationContainer::GetClientMapHeight() {
  TExpression* main = MainFormula();
  PrepareFont(2);
  // The painter on a single pixel serves just for measuring.
  QImage probe(1, 1, QImage::Format_RGB32);
  QPainter p(&probe);
  p.setFont(FClientMapFont);
  // Room for three lines of explanation and two frames, 56 pixels for a line height of 16 and a
  // frame of 4; a higher definition enlarges it below.
  FDetailsHgt = 3 * TextHeight() + 2 * FFrameWd;
  FDetailsWd = 0;
  // Takes the largest size of all definitions but the last, so the region keeps its height
  // whichever one is hovered. Testing i + 1 keeps an empty list from wrapping below zero.
  if (FDefs)
    for (size_t i = 0; i + 1 < FDefs->size(); ++i)
      if (TExpression* def = (*FDefs)[i].Expression()) {
        const TExtent e = def->GetExtent(p);
        FDetailsWd = std::max(FDetailsWd, e.cx);
        FDetailsHgt = std::max(FDetailsHgt, e.cy);
      }
  const int mainHeight = main ? main->GetExtent(p).cy : 0;
  return std::max(height(), FDetailsHgt + mainHeight + FFrameWd);
}

int TEquationContainer::MinClientHeight() {
  return std::max(0, GetClientMapHeight());
}

int TEquationContainer::MinClientWidth() {
  TExpression* main = MainFormula();
  if (!main) return ScrollBarWidth();
  QImage probe(1, 1, QImage::Format_RGB32);
  QPainter p(&probe);
  p.setFont(FClientMapFont);
  return std::max(ScrollBarWidth(), main->GetExtent(p).cx);
}

void TEquationContainer::mouseMoveEvent(QMouseEvent* e) {
  TScrollingHelpRegion::mouseMoveEvent(e);
  // Definition links are "/." followed by an index: "/.2" selects index 2. The range is checked in
  // Draw, not here.
  if (FNextLink.rfind("/.", 0) != 0) return;
  const std::string rest = std::string(Trimmed(FNextLink.substr(2)));
  char* end = nullptr;
  const long index = std::strtol(rest.c_str(), &end, 10);
  // Rejects an empty index and one with trailing characters, such as "2a". The previous definition
  // then stays shown, as it does when the mouse leaves the link.
  if (rest.empty() || *end) return;
  if (index != FHoverDevIdx) {
    FHoverDevIdx = static_cast<int>(index);
    update();
  }
}

void TEquationContainer::CopyLibreOfficeMath() {
  if (TExpression* main = MainFormula())
    QApplication::clipboard()->setText(QString::fromStdString(main->GetAsLibreOfficeMathString()));
}

void TEquationContainer::CopyLaTeX() {
  if (TExpression* main = MainFormula())
    QApplication::clipboard()->setText(QString::fromStdString(main->GetAsLaTeXString()));
}

bool TEquationContainer::ExportSVG(const QString& path, std::string* error) {
  TExpression* main = MainFormula();
  // Fails without an error text; AskAndExport tests for a formula before it gets here.
  if (!main) return false;
  return SaveSVGDocument(path.toStdString(), AsTextLines(main->GetAsSVG()), error);
}

bool TEquationContainer::ExportBitmap(const QString& path, std::string* error) {
  TExpression* main = MainFormula();
  if (!main) return false;
  const QImage bitmap = main->GetAsBitmap();
  // The format is named, so the file is a bitmap whatever suffix the user typed.
  if (bitmap.save(path, "BMP")) return true;
  if (error) *error = "Cannot write " + path.toStdString();
  return false;
}

void TEquationContainer::AskAndExport(bool svg) {
  if (!MainFormula()) return;
  const QString title = svg ? tr("Export as Scalable Vector Graphics (SVG)") : tr("Windows Bitmap");
  QFileDialog dialog(this, title, QString(), svg ? title + " (*.svg)" : title + " (*.bmp)");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // Added when the typed name has no suffix.
  dialog.setDefaultSuffix(svg ? "svg" : "bmp");
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const QString path = dialog.selectedFiles().front();
  std::string error;
  if (!(svg ? ExportSVG(path, &error) : ExportBitmap(path, &error)))
    QMessageBox::critical(this, title, QString::fromStdString(error));
}

// --- pictures ------------------------------------------------------------------------------

void TSinglePictureContainer::Draw(QPainter& ACanvas, const QRect& R) {
  TScrollingHelpRegion::Draw(ACanvas, R);
  // A picture wider than the region gives a negative offset and loses the same amount on both
  // sides: width 100 and picture 140 start at -20.
  const int left = R.left() + (R.width() - FSinglePicture.width()) / 2;
  ACanvas.drawImage(left, R.top() + FFrameWd, FSinglePicture);
  ACanvas.setBrush(Qt::NoBrush);
  ACanvas.setPen(ToQColor(clButtonFont()));
  ACanvas.drawRect(
      QRect(QPoint(left, R.top() + FFrameWd), QPoint(R.left() + (R.width() + FSinglePicture.width()) / 2,
                                                     R.top() + FFrameWd + FSinglePicture.height())));
}

int TSinglePictureContainer::GetClientMapHeight() {
  return std::max(height(), FSinglePicture.height() + 2 * FFrameWd);
}
int TSinglePictureContainer::MinClientWidth() {
  // A picture 100 wide with frame 4 and scroll bar 16 needs 124. The maximum below is no larger,
  // so ParentResize gives a left or right picture region this width whatever its share, as far as
  // there is room.
  return std::max(ScrollBarWidth(), FSinglePicture.width() + 2 * FFrameWd + ScrollBarWidth());
}
int TSinglePictureContainer::MaxClientWidth() {
  return std::min(ParentClientWidth(), FSinglePicture.width() + 2 * FFrameWd + ScrollBarWidth());
}

void TControlContainer::UpdatePicture() {
  // Without a control the last picture stays.
  if (FHintControl) SetSinglePicture(GetControlMap(FHintControl));
}

void TControlContainer::Refresh() {
  // The control may look different by now, so its picture is taken again before painting.
  UpdatePicture();
  update();
}

// --- the display ---------------------------------------------------------------------------

class TTitleBar : public QWidget {
 public:
  // PaintTitleBar fills the whole bar, which this attribute requires. The painting is left to the
  // display, which knows the title and the colours.
  explicit TTitleBar(THelpDisplay* display) : QWidget(display), FDisplay(display) {
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    FDisplay->PaintTitleBar(p);
  }

 private:
  THelpDisplay* FDisplay;
};

THelpDisplay::THelpDisplay(QWidget* AParent, const std::vector<QImage>* AImages, TDisplayEvent AOnCloseAll,
                           TDisplayEvent AOnSearchHelp, bool AIsSecondaryWindow)
    : QWidget(AParent),
      FDefs(std::make_unique<TDefs>()),
      FOnSearchHelp(std::move(AOnSearchHelp)),
      FImages(AImages) {
  FTitlePnl = new TTitleBar(this);
  QFont title = font();
  // One and a half times the normal size, so 9 points become 14. LayoutTitleBar derives the height
  // of the bar and its buttons from this font.
  title.setPointSize(std::max(1, static_cast<int>(std::lround(title.pointSizeF() * 1.5))));
  FTitlePnl->setFont(title);
  struct TButton {
    // A reference to the member pointer, so the loop below stores the new button in the display
    // itself.
    QToolButton*& Field;
    const char* Hint;
    int Tag;
  };
  // The last number is the index of the button's picture in AImages; the order of the rows decides
  // nothing but the order of creation.
  const TButton buttons[] = {{FCloseAllHelp, "Close all Help Windows", 2},
                             {FCustomize, "Customize Help", 0},
                             {FSearchHelp, "Find in Documentation", 1},
                             {FBack, "Navigate Back", 3},
                             {FFwd, "Navigate Forward", 4}};
  for (const TButton& b : buttons) {
    b.Field = new QToolButton(FTitlePnl);
    b.Field->setFont(font());
    b.Field->resize(25, 25);
    b.Field->setToolTip(tr(b.Hint));
    b.Field->setProperty("tag", b.Tag);
    b.Field->setAutoRaise(true);
  }
  connect(FCloseAllHelp, &QToolButton::clicked, this, [this] {
    if (!FOnCloseAll) {
      HelpLogMessage("THelpDisplay: help windows not available");
      return;
    }
    FOnCloseAll(FCloseAllHelp);
    HelpInfoButtons().ButtonsUp(nullptr);
  });
  connect(FCustomize, &QToolButton::clicked, this, [this] { Customize(); });
  connect(FSearchHelp, &QToolButton::clicked, this, [this] {
    if (FOnSearchHelp)
      FOnSearchHelp(this);
    else
      HelpLogMessage("THelpDisplay: help search not available");
  });
  connect(FBack, &QToolButton::clicked, this, [this] {
    if (FOnBack) FOnBack(this);
  });
  connect(FFwd, &QToolButton::clicked, this, [this] {
    if (FOnForward) FOnForward(this);
  });
  FOnCloseAll = std::move(AOnCloseAll);
  SetIsSecondaryHelpWindow(AIsSecondaryWindow);
  // The display fills its parent.
  if (AParent && !AParent->layout()) {
    setGeometry(AParent->rect());
    AParent->installEventFilter(this);
  }
}

bool THelpDisplay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parent() && event->type() == QEvent::Resize && !parentWidget()->layout())
    setGeometry(parentWidget()->rect());
  // The resize is not consumed, so the parent still handles it.
  return QWidget::eventFilter(watched, event);
}

THelpDisplay::~THelpDisplay() {
  // The formula regions point into FDefs. Left to the base class they would be deleted as child
  // widgets after that member is gone.
  ClearRegions();
}

QColor THelpDisplay::TitleColor() const {
  return FIsSecondaryHelpWindow ? ToQColor(IntermediateColor(clWhite, StyleColors().Panel, 0.1))
                                : QColor(25, 113, 40);
}

void THelpDisplay::PaintTitleBar(QPainter& p) {
  p.fillRect(FTitlePnl->rect(), TitleColor());
  p.setPen(FIsSecondaryHelpWindow ? ToQColor(clButtonFont()) : QColor(Qt::white));
  p.setFont(FTitlePnl->font());
  // The leading space keeps the title off the left edge.
  p.drawText(FTitlePnl->rect(), Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(" " + GetTitle()));
}

// A secondary window has back and forward in place of the search button. The existing regions are
// told as well, since their right-click behaviour depends on it.
void THelpDisplay::SetIsSecondaryHelpWindow(bool Value) {
  FIsSecondaryHelpWindow = Value;
  for (TScrollingHelpRegion* r : FContainers) r->SetIsSecondaryHelpWindow(Value);
  FSearchHelp->setVisible(!Value);
  FBack->setVisible(Value);
  FFwd->setVisible(Value);
  LayoutTitleBar();
  FTitlePnl->update();
}

void THelpDisplay::Customize() {
  const QColor c = QColorDialog::getColor(ToQColor(clLinkColor()), this, tr("Customize Help"));
  // An invalid colour means the dialog was cancelled.
  if (!c.isValid()) return;
  SetLinkColor(RGBToColor(static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()),
                          static_cast<uint8_t>(c.blue())));
  for (TScrollingHelpRegion* r : FContainers) r->update();
}

// Regions are searched in the order they were added. SetHelpType adds the topic text before the
// links and the header, so this finds the topic text.
TTextContainer* THelpDisplay::GetFirstTextContainer() const {
  for (TScrollingHelpRegion* r : FContainers)
    if (auto* t = qobject_cast<TTextContainer*>(r)) return t;
  return nullptr;
}

// The header pointer and the list are emptied before anything is deleted, so a resize or repaint
// in between finds no dangling region.
void THelpDisplay::ClearRegions() {
  FHeaderViewer = nullptr;
  std::vector<TScrollingHelpRegion*> old;
  old.swap(FContainers);
  for (TScrollingHelpRegion* r : old) delete r;
}

// The region is already a child widget of the display; the list holds plain pointers, valid until
// ClearRegions. A child created after its parent was shown stays hidden without show().
TScrollingHelpRegion* THelpDisplay::New(std::unique_ptr<TScrollingHelpRegion> region, TRegionAlign AAlign,
                                        float AAlignScalePrc) {
  region->SetAlign(AAlign);
  region->SetAlignScalePrc(AAlignScalePrc);
  region->show();
  FContainers.push_back(region.release());
  return FContainers.back();
}

void THelpDisplay::SetHelpTemplate(const std::string& Value) {
  FHelpTemplate = Value;
  FSections = GetAllSections(FHelpTemplate);
  // The prefix of the type section decides, so further text after the word does no harm. Another
  // type keeps the regions that exist.
  const std::string type = GetSection(skType);
  if (type.rfind("Text", 0) == 0)
    SetHelpType(htSimpleText);
  else if (type.rfind("Equation", 0) == 0)
    SetHelpType(htEquation);
  else if (type.rfind("Control", 0) == 0)
    SetHelpType(htControl);
  // Regions just built have no place yet; without this they would wait for the next resize.
  ParentResize();
  FTitlePnl->update();
  update();
}

void THelpDisplay::MakeDefs() {
  // Writes the definitions, which may have been edited, back into their section. The qualifier is
  // needed because the member hides the free function of the same name.
  FSections[skEquation] = vsk::MakeDefs(*FDefs);
}

std::string THelpDisplay::MakeTemplate() {
  // Must come first, or the text would carry the equation section as it was loaded.
  MakeDefs();
  const std::string text = vsk::MakeTemplate(FSections);
  // Drops the stored formula pictures before the windows are invalidated, so they are drawn from
  // the current definitions.
  AttribChangeItems().Clear();
  InvalidateAllHelpWindows();
  // Texts outside the help windows (pop-ups, embedded frames) read their pictures anew as well.
  for (QWidget* w : QApplication::allWidgets())
    if (auto* region = qobject_cast<TTextContainer*>(w)) region->Relayout();
  return text;
}

void THelpDisplay::SetHelpType(THelpType Value) {
  // The old regions go first, because a formula region reads FDefs, which is filled anew just
  // below.
  ClearRegions();
  FHelpType = Value;
  const TSections sections = GetAllSections(FHelpTemplate);
  FDefs->GetFromSection(sections[skEquation]);
  auto text = [this](const std::string& t) {
    auto region = std::make_unique<TTextContainer>(this, FIsSecondaryHelpWindow);
    region->SetText(t);
    return region;
  };
  switch (Value) {
    case htSimpleText:
      New(text(sections[skText]), raClient, 1.0f);
      break;
    case htEquation: {
      auto formula = std::make_unique<TEquationContainer>(this, FIsSecondaryHelpWindow);
      // The region borrows the definitions; the display remains their owner.
      formula->SetDefs(FDefs.get());
      // Share 0 leaves the region its minimum height, and the text gets the rest.
      New(std::move(formula), raTop, 0.0f);
      New(text(sections[skText]), raClient, 1.0f);
      break;
    }
    case htControl: {
      auto control = std::make_unique<TControlContainer>(this, FIsSecondaryHelpWindow);
      // The control has to be set before the picture can be taken from it.
      control->SetHintControl(FHintControl);
      control->UpdatePicture();
      New(std::move(control), raLeft, 0.25f);
      New(text(sections[skText]), raClient, 1.0f);
      break;
    }
  }
  // Made for all topic types, even when there are no links.
  auto links = text(FLinks);
  links->SetColor(PanelColor());
  New(std::move(links), raBottom, 0.0f);
  // A topic without a header gets no region for it. The header is added last, yet ParentResize
  // places it first through FHeaderViewer.
  if (!sections[skHeader].empty()) {
    auto header = text(sections[skHeader]);
    header->SetColor(PanelColor());
    FHeaderViewer = static_cast<TTextContainer*>(New(std::move(header), raTop, 0.0f));
  }
}

void THelpDisplay::Refresh() {
  // The regions refresh before the layout, because a new picture of a control can change the width
  // its region needs.
  for (TScrollingHelpRegion* r : FContainers) r->Refresh();
  ParentResize();
  LayoutTitleBar();
}

void THelpDisplay::resizeEvent(QResizeEvent*) {
  ParentResize();
  LayoutTitleBar();
}

// With a title font of 14 points the bar is 56 high, the margin 3, a button 50 and its icon 40.
void THelpDisplay::LayoutTitleBar() {
  const int points = std::max(1, FTitlePnl->font().pointSize());
  const int height = 4 * points;
  FTitlePnl->setGeometry(0, 0, width(), height);
  const int m = points / 4;
  const int s = height - 2 * m;
  const int g = static_cast<int>(std::lround(s * 0.8));
  for (QToolButton* b : {FCloseAllHelp, FCustomize, FSearchHelp, FBack, FFwd}) {
    b->resize(s, s);
    const size_t tag = static_cast<size_t>(b->property("tag").toInt());
    // A display without pictures, or with fewer than the tags, leaves the button without an icon.
    if (FImages && tag < FImages->size()) {
      b->setIcon(QIcon(QPixmap::fromImage((*FImages)[tag])));
      b->setIconSize(QSize(g, g));
    }
  }
  int right = width() - m;
  // Places buttons from the right edge leftwards, moving the edge on by one button.
  auto place = [&](QToolButton* b) {
    right -= s;
    b->move(right, m);
  };
  place(FCloseAllHelp);
  place(FCustomize);
  const int searchRight = right;
  place(FSearchHelp);
  // Forward takes the same slot as search, since SetIsSecondaryHelpWindow never shows both. In a
  // bar 600 wide with the sizes above, close is at 547, customize at 497, search or forward at 447
  // and back at 397.
  right = searchRight;
  place(FFwd);
  place(FBack);
}

void THelpDisplay::ParentResize() {
  // Sizes by share and limits; then the regions are stacked as the alignments say, the title
  // bar first, the header right below it.
  int top = 4 * std::max(1, FTitlePnl->font().pointSize());
  int bottom = height(), left = 0, right = width();
  std::vector<TScrollingHelpRegion*> order;
  // Being first in the order puts the header above a formula region, which is aligned to the top
  // too.
  if (FHeaderViewer) order.push_back(FHeaderViewer);
  for (TScrollingHelpRegion* r : FContainers)
    if (r != FHeaderViewer) order.push_back(r);
  // As aligned controls are: top and bottom regions span the width, left and right ones what
  // is left between them, and the filling region the rest.
  for (TScrollingHelpRegion* r : order) {
    if (r->Align() != raTop && r->Align() != raBottom) continue;
    // The minimum is applied last and wins over both the share and the maximum. A share of 0
    // therefore means the minimum height.
    const int h = std::max(
        r->MinClientHeight(),
        std::min(r->MaxClientHeight(), static_cast<int>(std::lround(height() * r->AlignScalePrc()))));
    // Cut to the space still free, so in a small window later regions shrink to 0 instead of
    // overlapping.
    const int hh = std::max(0, std::min(h, bottom - top));
    if (r->Align() == raTop) {
      r->setGeometry(0, top, width(), hh);
      top += hh;
    } else {
      r->setGeometry(0, bottom - hh, width(), hh);
      bottom -= hh;
    }
  }
  for (TScrollingHelpRegion* r : order) {
    if (r->Align() != raLeft && r->Align() != raRight) continue;
    // A share of 0.25 in a width of 800 asks for 200, then the limits apply as for the heights.
    const int w =
        std::max(r->MinClientWidth(),
                 std::min(r->MaxClientWidth(), static_cast<int>(std::lround(width() * r->AlignScalePrc()))));
    const int ww = std::max(0, std::min(w, right - left));
    if (r->Align() == raLeft) {
      r->setGeometry(left, top, ww, std::max(0, bottom - top));
      left += ww;
    } else {
      r->setGeometry(right - ww, top, ww, std::max(0, bottom - top));
      right -= ww;
    }
  }
  for (TScrollingHelpRegion* r : order)
    if (r->Align() == raClient)
      r->setGeometry(left, top, std::max(0, right - left), std::max(0, bottom - top));
  // The title bar stays above regions that were created after it.
  FTitlePnl->raise();
}

}  // namespace vsk
