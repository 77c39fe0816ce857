/*
 * Keeps a help panel in step with the mouse and with messages from other threads. Tool-tip events
 * pass through an application filter that offers each one to the listed frames; a frame turns the
 * hint into a page path and loads it in its browser, where AcceptNavigation decides whether the
 * address is taken. Senders merely store values, in atomics or under FLock, and a timer tick later
 * draws them into off-screen images that small paint widgets copy to the screen. A frame joins the
 * frame list and the feed list in its constructor and leaves both in its destructor.
 */
#include "help/gui/HelpFrame.h"

#include "help/gui/EditHelpPage.h"
#include "help/gui/HelpPopups.h"
#include "help/gui/HelpResources.h"
#include "help/gui/HelpViewer.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QStackedLayout>
#include <QStringList>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

#include "foundation/gui/ControlHint.h"
#include "help/HelpTopics.h"

namespace vsk {

// --- the pieces of the frame --------------------------------------------------------------

// Copies one of the frame's off-screen pictures to the screen; the lights panel also reports
// the mouse.
class THelpPaintBox : public QWidget {
 public:
  // The image is one of the frame's own members and is not owned here. Keeping its address rather
  // than a copy means that a picture replaced after a resize is found by the next paint.
  THelpPaintBox(THelpFrame* frame, const QImage* image, bool lights)
      : QWidget(frame), FFrame(frame), FImage(image) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, Qt reports moves only while a button is held, and the hand cursor over the
    // icons would not follow a plain hover.
    if (lights) setMouseTracking(true);
    FLights = lights;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.drawImage(0, 0, *FImage);
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (FLights) FFrame->LightsMouse(e->position().toPoint(), false);
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (FLights && e->button() == Qt::LeftButton)
      FFrame->LightsMouse(e->position().toPoint(), true);
    else if (!FLights && OnClick)
      OnClick();
  }

 public:
  // Used only by boxes that are not the lights panel, and for any mouse button. It stays empty for
  // the message area, so clicks there do nothing.
  std::function<void()> OnClick;

 private:
  THelpFrame* FFrame;
  const QImage* FImage;
  bool FLights = false;
};

namespace {

// The frames of the program, on the GUI thread, and the one application filter that tells them
// of every hint shown.
std::vector<THelpFrame*>& Frames() {
  static std::vector<THelpFrame*> frames;
  return frames;
}

class THintFilter : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ToolTip && watched->isWidgetType()) {
      auto* control = static_cast<QWidget*>(watched);
      const QPoint at = static_cast<QHelpEvent*>(event)->globalPos();
      const std::vector<THelpFrame*> frames = Frames();  // a frame may go while others show
      // The loop walks a copy, so a change of the list cannot break it, and the search in the live
      // list skips a frame destroyed since the copy was made.
      for (THelpFrame* f : frames)
        if (std::find(Frames().begin(), Frames().end(), f) != Frames().end()) f->HintShown(control, at);
    }
    // The event is never consumed here: it goes on to TShortHintFilter and the control, so the tip
    // still appears.
    return false;
  }
};

// The last of the application's filters to see a tool-tip event (it is installed first).
class TShortHintFilter : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Tips, and with them the help that follows the mouse, come in every window of the program,
    // also while another one is active: the help window that a click on "?" brings up, or a
    // window that the window system has not activated (no window manager).
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
      auto* window = static_cast<QWidget*>(watched);
      if (window->isWindow() && !window->testAttribute(Qt::WA_AlwaysShowToolTips))
        window->setAttribute(Qt::WA_AlwaysShowToolTips);
      return false;
    }
    if (event->type() != QEvent::ToolTip || !watched->isWidgetType()) return false;
    auto* control = static_cast<QWidget*>(watched);
    const QString hint = control->toolTip();
    // "Save|FileSave" shows "Save". "|FileSave" has nothing before the bar and hides the tip. A
    // tool-tip without a bar is left to Qt's own handling.
    const qsizetype bar = hint.indexOf('|');
    if (bar < 0) return false;
    const QString shown = hint.left(bar).trimmed();
    if (shown.isEmpty())
      QToolTip::hideText();
    else
      QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), shown, control);
    // Consumes the event; otherwise Qt would go on to show the whole text, bar and key included.
    return true;
  }
};

void InstallHintFilter() {
  static THintFilter* filter = nullptr;
  // Qt asks the application filter installed last first. THintFilter must therefore come second:
  // TShortHintFilter consumes events whose tool-tip has a bar, and in the other order the frames
  // would never hear of those hints.
  InstallShortHintFilter();
  // Later calls find the pointer set and do nothing. Without an application object nothing is
  // installed, and a later call tries again.
  if (!filter && qApp) {
    filter = new THintFilter;
    filter->setParent(qApp);
    qApp->installEventFilter(filter);
  }
}

}  // namespace

void InstallShortHintFilter() {
  static TShortHintFilter* filter = nullptr;
  if (!filter && qApp) {
    filter = new TShortHintFilter;
    // The application owns the filter and deletes it with its other children.
    filter->setParent(qApp);
    qApp->installEventFilter(filter);
  }
}

namespace {

QImage DrawIcon(int kind, int w, int h) {
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset puts one-pixel outlines on pixel centres and keeps them inside the image.
  const QRectF r(0.5, 0.5, w - 1.0, h - 1.0);
  QFont font("DejaVu Sans");
  font.setBold(true);
  font.setPixelSize(std::max(6, h * 2 / 3));
  p.setFont(font);
  switch (kind) {
    case THelpIcons::Warning: {
      QPainterPath tri;
      tri.moveTo(r.center().x(), r.top());
      tri.lineTo(r.right(), r.bottom());
      tri.lineTo(r.left(), r.bottom());
      tri.closeSubpath();
      p.fillPath(tri, QColor(255, 200, 0));
      p.setPen(QColor(60, 40, 0));
      p.drawPath(tri);
      // Lowering the top edge of the text box moves the centred mark down by half as much, about
      // one pixel for a height of 15, towards the wide part of the triangle.
      p.drawText(r.adjusted(0, h * 0.15, 0, 0), Qt::AlignCenter, "!");
      break;
    }
    case THelpIcons::Error:
      p.setBrush(QColor(220, 30, 30));
      p.setPen(QColor(110, 0, 0));
      p.drawEllipse(r);
      // The cross grows with the icon: 2 pixels thick at width 16 and 2.75 at width 22.
      p.setPen(QPen(Qt::white, std::max(1.5, w / 8.0)));
      p.drawLine(QPointF(w * 0.32, h * 0.32), QPointF(w * 0.68, h * 0.68));
      p.drawLine(QPointF(w * 0.68, h * 0.32), QPointF(w * 0.32, h * 0.68));
      break;
    case THelpIcons::Information:
      p.setBrush(QColor(30, 110, 220));
      p.setPen(QColor(0, 40, 110));
      p.drawEllipse(r);
      p.setPen(Qt::white);
      p.drawText(r, Qt::AlignCenter, "i");
      break;
    default: {  // log: a page with lines
      const QRectF page(w * 0.18, 0.5, w * 0.64, h - 1.0);
      p.setBrush(QColor(245, 245, 235));
      p.setPen(QColor(90, 90, 90));
      p.drawRect(page);
      p.setPen(QPen(QColor(90, 90, 90), 1));
      // Four lines divide the page into five equal strips; for a height of 15 they lie 2.8 pixels
      // apart.
      for (int i = 1; i <= 4; ++i) {
        const double y = page.top() + page.height() * i / 5.0;
        p.drawLine(QPointF(page.left() + 2, y), QPointF(page.right() - 2, y));
      }
    }
  }
  return img;
}

QColor PanelColour(const QWidget* w) {
  return w->palette().color(QPalette::Window);
}

// White on a dark panel, black on a light one.
uint8_t TextLevel(const QColor& panel) {
  return TextLevelOn(static_cast<uint8_t>(panel.red()), static_cast<uint8_t>(panel.green()),
                     static_cast<uint8_t>(panel.blue()));
}

}  // namespace

const THelpIcons& HelpIcons(bool large) {
  // Both sizes are drawn at the first call and kept, so the returned reference stays valid while
  // frames ask for it at every tick. The loop index is also the THelpIcons enum value, so the two
  // orders must agree.
  static const THelpIcons icons[2] = {[] {
                                        THelpIcons i;
                                        for (int k = 0; k < 4; ++k)
                                          i.Images[static_cast<size_t>(k)] = DrawIcon(k, 16, 15);
                                        return i;
                                      }(),
                                      [] {
                                        THelpIcons i;
                                        for (int k = 0; k < 4; ++k)
                                          i.Images[static_cast<size_t>(k)] = DrawIcon(k, 22, 21);
                                        return i;
                                      }()};
  return icons[large ? 1 : 0];
}

// --- the browser ---------------------------------------------------------------------------

THelpBrowser::THelpBrowser(THelpFrame* frame) : QTextBrowser(frame), FFrame(frame) {
  // A clicked link goes to setSource and from there to doSetSource, so the frame judges links and
  // its own page changes in one place.
  setOpenLinks(true);
  setOpenExternalLinks(false);
}

void THelpBrowser::doSetSource(const QUrl& name, QTextDocument::ResourceType type) {
  // A refused address leaves the page shown as it is.
  if (FFrame->AcceptNavigation(name)) QTextBrowser::doSetSource(name, type);
}

// An address that is neither a local file nor relative gives an empty path and is refused. So is a
// file that does not exist, because canonicalFilePath is empty for it.
bool InsideHelpFolder(const QUrl& url) {
  const QString path = url.isLocalFile() ? url.toLocalFile() : url.isRelative() ? url.path() : QString();
  if (path.isEmpty()) return false;
  const QString folder = QFileInfo(QString::fromStdString(HelpFolder())).canonicalFilePath();
  const QString file = QFileInfo(path).canonicalFilePath();
  // The added slash keeps out neighbours with a longer name: with the folder "/a/help", the file
  // "/a/help2/x.html" starts with the folder's name but not with "/a/help/".
  return !folder.isEmpty() && !file.isEmpty() && file.startsWith(folder + "/");
}

QVariant THelpBrowser::loadResource(int type, const QUrl& name) {
  // Pictures and style sheets of a page come from the help folder only.
  return LoadHelpResource(type, source().resolved(name));
}

// --- the frame -----------------------------------------------------------------------------

THelpFrame::THelpFrame(QWidget* parent, TTransientMessageStore::TClock clock)
    : QFrame(parent), FTransientMessages(std::move(clock)) {
  // The frame stays hidden until a hint gives it something to show; SetHint and HintShown both
  // make it visible.
  setVisible(false);
  // The editor of the HTML page shown: hidden, as no control of the program shows it; made first
  // so that the frame's panels keep their places among its children.
  EdtBtn = new QPushButton(QString::fromUtf8("\u00B7\u00B7\u00B7"), this);
  EdtBtn->setGeometry(7, 7, 30, 10);
  EdtBtn->installEventFilter(this);
  EdtBtn->hide();
  connect(EdtBtn, &QPushButton::clicked, this, [this] { EdtBtnClick(); });
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  FMainPnl = new QWidget(this);
  auto* column = new QVBoxLayout(FMainPnl);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* stack = new QStackedLayout;
  // StackAll lets the page and the message area be visible in the same place, so that messages can
  // lie over the page; DrawTransientArea raises the message area to the front.
  stack->setStackingMode(QStackedLayout::StackAll);
  FBrowser = new THelpBrowser(this);
  FBrowser->setVisible(false);
  auto* panel3 = new THelpPaintBox(this, &FDBBmp, false);
  panel3->setAutoFillBackground(true);
  QPalette black = panel3->palette();
  black.setColor(QPalette::Window, Qt::black);
  panel3->setPalette(black);
  FPanel3 = panel3;
  FPanel3->setVisible(false);
  stack->addWidget(FPanel3);
  stack->addWidget(FBrowser);
  column->addLayout(stack, 1);
  auto* status = new THelpPaintBox(this, &FDBBmpBottom, false);
  status->setCursor(Qt::PointingHandCursor);
  status->OnClick = [this] {
    // The handler is looked up at the click, so the owner may set it after construction. The
    // warning icon of the lights panel runs the same one.
    if (FWarningClick) FWarningClick();
  };
  FStatusPanel = status;
  FStatusPanel->setFixedHeight(21);
  FStatusPanel->setVisible(false);
  column->addWidget(FStatusPanel);
  row->addWidget(FMainPnl, 1);
  FLightsPanel = new THelpPaintBox(this, &FDBBmpRight, true);
  FLightsPanel->setVisible(false);
  row->addWidget(FLightsPanel);

  // Links open the help's pop-ups until the owner points them elsewhere.
  OnBibliography = [](const QString& page) {
    if (TBibPopupDisp* popup = BibPopupDisp()) {
      QUrl url(page);
      // A bare page name is taken from the help folder; a complete address is passed on unchanged.
      if (url.isRelative()) url = QUrl::fromLocalFile(QString::fromStdString(HelpFolder()) + page);
      if (popup->Navigate(url)) popup->show();
    }
  };
  OnParameterPage = [](const QString& page, QPoint globalPos) {
    if (TPopupDisplay* popup = PopupDisplay()) popup->ShowPage(page, globalPos);
  };
  connect(FBrowser, &QTextBrowser::highlighted, this, [this](const QUrl& url) { LinkHovered(url); });
  FTimer.setInterval(100);
  // The timer is started again only after a tick has ended, so slow drawing delays the next tick
  // instead of letting ticks pile up.
  FTimer.setSingleShot(true);
  connect(&FTimer, &QTimer::timeout, this, [this] {
    Tick();
    FTimer.start();
  });
  FTimer.start();

  // A program with a help frame has the help windows: the help-info buttons' action opens them.
  InstallHelpViewerAction();
  Frames().push_back(this);
  InstallHintFilter();
  // From here on senders on other threads may call into the frame, so whatever they touch must be
  // ready before this line.
  RegisterHelpFeedReceiver(this);
  // At the first idle moment without a page: the help on the help.
  QTimer::singleShot(0, this, [this] {
    // A hint set before the event loop gets here wins over this default page.
    if (!FHasHint) SetHint("HelpOnHelp");
  });
}

void THelpFrame::EdtBtnClick() {
  TEditHelpPage editor(this);
  editor.SetHelpKW(FHintCore.toStdString());
  editor.SetPath(HintPath());
  editor.LoadHint();
  editor.exec();
  // The page's address is the same as before the dialog, so the browser has to read the file again
  // to show an edit. This happens however the dialog was closed.
  FBrowser->reload();
  setVisible(true);
}

// Gives the edit button its two looks: ten pixels high with dots at rest, 25 pixels high with its
// caption under the mouse. The base class's answer is returned, so the button still handles the
// events itself.
bool THelpFrame::eventFilter(QObject* watched, QEvent* event) {
  if (watched == EdtBtn && event->type() == QEvent::Show) {
    // The frame's panels are made after the button and would otherwise cover it.
    EdtBtn->raise();
  } else if (watched == EdtBtn && event->type() == QEvent::Enter) {
    EdtBtn->setText(tr("Edit"));
    EdtBtn->setFixedHeight(25);
  } else if (watched == EdtBtn && event->type() == QEvent::Leave) {
    EdtBtn->setFixedHeight(10);
    EdtBtn->setText(QString::fromUtf8("\u00B7\u00B7\u00B7"));
  }
  return QFrame::eventFilter(watched, event);
}

THelpFrame::~THelpFrame() {
  // No sender enters the frame once it has left the feed list.
  UnregisterHelpFeedReceiver(this);
  // Once the frame is off the list, a THintFilter loop still under way skips it.
  std::erase(Frames(), this);
  FTimer.stop();
}

std::string THelpFrame::Feed() const {
  // The text is returned by value because a reference would be read after the lock is released.
  std::lock_guard lock(FLock);
  return FFeed;
}

void THelpFrame::SetFeed(const std::string& feed) {
  std::lock_guard lock(FLock);
  FFeed = feed;
}

void THelpFrame::SetStatusMessage(const std::string& text) {
  std::lock_guard lock(FLock);
  FStatusMessage = text;
}

std::string THelpFrame::StatusMessage() const {
  std::lock_guard lock(FLock);
  return FStatusMessage;
}

void THelpFrame::PassTransientMessage(THelpMessageType type, int32_t id, const std::string& text,
                                      float displaySeconds, std::span<const int32_t> clearIDs) {
  std::lock_guard lock(FLock);
  FTransientMessages.Pass(type, id, text, displaySeconds, clearIDs);
}

size_t THelpFrame::MessageCount() const {
  std::lock_guard lock(FLock);
  return FTransientMessages.Count();
}

bool THelpFrame::MessagesShown() const {
  // True only if the frame and the windows around it are visible as well.
  return FPanel3->isVisible();
}

void THelpFrame::SetHasStatusLights(bool on) {
  FHasStatusLights = on;
  FLightsPanel->setVisible(on);
}

void THelpFrame::SetHelpEnabled(bool on) {
  // With help off, the message area takes the browser's place from the next tick on, even when it
  // has no message.
  FHelpEnabled = on;
  FBrowser->setVisible(false);  // shown again by the next page that loads while help is on
}

const THelpIcons& THelpFrame::Icons() const {
  const QScreen* screen = this->screen();
  // Asked anew at each tick, so a frame moved to a screen of another height changes its icon size.
  // Without a screen the small icons are used.
  return HelpIcons(screen && screen->geometry().height() > 2000);
}

void THelpFrame::SetHint(const QString& key) {
  if (!FHelpEnabled) return;
  FHasHint = true;
  // This is a file path, not a URL. The key is joined directly to the folder, with no separator
  // added here.
  FHintURL = QString::fromStdString(HelpFolder()) + key + ".html";
  FHintCore = key;
  // The load can still be refused by AcceptNavigation, for instance when the file is missing; the
  // key and the path are kept all the same.
  FBrowser->setSource(QUrl::fromLocalFile(FHintURL));
  setVisible(true);
}

// Called by the browser before each page change. It also diverts bibliography links, which open
// elsewhere while the page shown stays.
bool THelpFrame::AcceptNavigation(const QUrl& url) {
  if (!FHelpEnabled) return false;
  QString address = url.toString();
  const int intref = address.indexOf("[intref]");
  if (intref >= 0) {
    // Eight is the length of the marker: "[intref]Refs" becomes "Refs", and OnBibliography
    // receives "Refs.html".
    address.remove(intref, 8);
    if (OnBibliography) OnBibliography(address + ".html");
    return false;
  }
  // Only pages of the help folder, by their real path: no way out through "..", links or
  // another scheme.
  if (!InsideHelpFolder(url)) return false;
  if (QFileInfo::exists(url.toLocalFile())) FBrowser->setVisible(FHelpEnabled);
  return true;
}

void THelpFrame::LinkHovered(const QUrl& url) {
  if (!OnParameterPage) return;
  QString text = url.isLocalFile() ? url.toLocalFile() : url.toString();
  // The part behind the page's folder (or the last colon of another address).
  const QString folder = QString::fromStdString(HelpFolder());
  // What remains should look like "Main/.Gain". In an address outside the folder without a colon
  // or backslash, both searches give -1 and the whole text is kept.
  if (text.startsWith(folder))
    text = text.mid(folder.size());
  else
    text = text.mid(std::max(text.lastIndexOf(':'), text.lastIndexOf('\\')) + 1);
  // In "Main/.Gain" the marker is at 4, so the name starts at 6 and is "Gain". With the page key
  // "Pump" this leads to the file "Pump_PARAM_Gain.html" in the help folder.
  const int marker = text.indexOf("/.");
  const QString name = marker < 0 ? QString() : text.mid(marker + 2);
  // Qt reports an empty address when the mouse leaves a link, which ends here and hides the
  // pop-up. The name comes from the page and becomes part of a file name, so only plain names go
  // further.
  if (name.isEmpty() || !IsPlainPageName(name.toStdString())) {
    OnParameterPage({}, {});  // hide
    return;
  }
  OnParameterPage(folder + FHintCore + "_PARAM_" + name + ".html", QCursor::pos());
}

void THelpFrame::HintShown(QWidget* control, QPoint globalPos) {
  if (!FHelpEnabled || !control) return;
  const QString hint = GetHint(control, globalPos);
  if (!hint.contains('|')) return;
  const std::string longHint = LongHint(hint.toStdString());
  // GetHelpURL receives the last feed and page and may replace them, so a hint can build on the
  // one before.
  std::string feed = FPassTo;
  std::string page = FHintURL.toStdString();
  GetHelpURL(longHint, feed, page);
  FPassTo = feed;
  FHintURL = QString::fromStdString(page);
  // Hints from the frame's own window are always taken; those from another window only if the feed
  // found for the hint is the one this frame listens to.
  if (control->window() != window() && FPassTo != Feed()) return;
  // The key ends before "@@": "Pump@@x" gives "Pump". Without the mark, find returns npos and the
  // whole text is the key.
  FHintCore = QString::fromStdString(longHint.substr(0, longHint.find("@@")));
  FHasHint = true;
  // If the page has no file, the browser keeps its old page, and the status line and messages stay
  // too.
  if (QFileInfo::exists(FHintURL)) {
    FBrowser->setSource(QUrl::fromLocalFile(FHintURL));
    // FLock is not recursive, so it may be taken only now that Feed() has released it again.
    std::lock_guard lock(FLock);
    FStatusMessage.clear();
    FTransientMessages.Clear();
  }
  setVisible(true);
}

// --- drawing -------------------------------------------------------------------------------

void THelpFrame::Tick() {
  // Whoever calls Tick must start the timer again, as the timeout handler and ForceRefresh do.
  FTimer.stop();
  // An exception that got out would skip that restart and end all further drawing. Caught here, it
  // costs only the rest of this tick.
  try {
    DrawLights();
    // Must come before the message area, whose height depends on whether the status line is
    // visible.
    DrawStatusLine();
    DrawTransientArea();
  } catch (const std::exception& e) {
    HelpLogMessage(std::string("Exception in HelpSystem Timer ") + e.what());
  }
}

void THelpFrame::DrawLights() {
  if (!FHasStatusLights) return;
  const THelpIcons& icons = Icons();
  FLightsPanel->setFixedWidth(icons.Width() + 4);
  const int w = FLightsPanel->width(), h = std::max(1, FLightsPanel->height());
  if (FDBBmpRight.size() != QSize(w, h)) FDBBmpRight = QImage(w, h, QImage::Format_RGB32);
  // Each lamp is drawn at four times its size and then scaled down, which smooths its edge.
  const int lw = 4 * w;
  if (LgtMap.width() != lw) LgtMap = QImage(lw, lw, QImage::Format_RGB32);
  const QColor panel = PanelColour(this);
  static const QColor lit[3] = {QColor(255, 0, 0), QColor(255, 255, 0), QColor(0, 255, 192)};
  for (int i = 0; i < 3; ++i) {
    // Status values 1, 2 and 3 select the first, second and third lamp; with any other value all
    // three head for black. The colours move on before the comparison below, which would otherwise
    // never see a fade.
    const QColor target = Status() == i + 1 ? lit[i] : QColor(0, 0, 0);
    QColor& c = FLgtClr[static_cast<size_t>(i)];
    c = QColor(LightStep(static_cast<uint8_t>(c.red()), static_cast<uint8_t>(target.red())),
               LightStep(static_cast<uint8_t>(c.green()), static_cast<uint8_t>(target.green())),
               LightStep(static_cast<uint8_t>(c.blue()), static_cast<uint8_t>(target.blue())));
  }
  // Drawn again only when the picture changes (a light fading, a warning, a size or a style),
  // so that the idle frame paints nothing.
  const TLightsShown shown{FLgtClr, HasWarnings(), QSize(w, h), panel};
  if (shown == FLightsShown) return;
  FLightsShown = shown;
  FDBBmpRight.fill(panel);
  // With 16-pixel icons the panel is 20 wide and the map 80, so b is 16: the circle covers 48 map
  // pixels, or 12 on the panel. The lamps start at heights 2, 17 and 32, and their tiles overlap
  // only in empty rows.
  const int b = std::max(1, static_cast<int>(std::nearbyint(0.2 * lw)));
  const int pitch = w - b / 3;
  QPainter out(&FDBBmpRight);
  out.setRenderHint(QPainter::SmoothPixmapTransform);
  for (int i = 0; i < 3; ++i) {
    const QColor& c = FLgtClr[static_cast<size_t>(i)];
    LgtMap.fill(panel);
    {
      // The inner block ends this painter before the map is scaled and copied.
      QPainter p(&LgtMap);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(Qt::NoPen);
      p.setBrush(c);
      p.drawEllipse(QRect(QPoint(b, 0), QPoint(lw - b - 1, lw - 2 * b - 1)));
    }
    out.drawImage(QRect(0, b / 6 + pitch * i, w, w),
                  LgtMap.scaled(w, w, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  }
  if (HasWarnings())
    out.drawImage((w - icons.Width()) / 2, h - icons.Height() - 2, icons.Images[THelpIcons::Warning]);
  out.drawImage((w - icons.Width()) / 2, h - 2 * icons.Height() - 4, icons.Images[THelpIcons::Log]);
  out.end();
  FLightsPanel->update();
}

void THelpFrame::DrawStatusLine() {
  const THelpIcons& icons = Icons();
  FStatusPanel->setFixedHeight(icons.Height() + 4);
  std::string message;
  {
    // Senders may be waiting for this lock, so it is held just long enough to copy the text.
    std::lock_guard lock(FLock);
    message = FStatusMessage;
  }
  FStatusPanel->setVisible(!message.empty());
  const QSize size(std::max(1, FStatusPanel->width()), FStatusPanel->height());
  const QColor panel = PanelColour(this);
  const TStatusShown shown{message, size, panel};
  if (shown == FStatusShown) return;
  FStatusShown = shown;
  if (FDBBmpBottom.size() != size) FDBBmpBottom = QImage(size, QImage::Format_RGB32);
  FDBBmpBottom.fill(panel);
  QPainter p(&FDBBmpBottom);
  QFont font = this->font();
  font.setBold(true);
  p.setFont(font);
  const int level = TextLevel(panel);
  p.setPen(QColor(level, level, level));
  const QString text = QString::fromStdString(message);
  const int tw = p.fontMetrics().horizontalAdvance(text);
  // The text is aligned to the right edge with five pixels to spare; drawText takes the baseline,
  // hence the added ascent.
  p.drawText(size.width() - tw - 5, 2 + p.fontMetrics().ascent(), text);
  p.end();
  FStatusPanel->update();
}

void THelpFrame::DrawTransientArea() {
  const THelpIcons& icons = Icons();
  const QSize size(
      std::max(1, FMainPnl->width()),
      std::max(1, FMainPnl->height() - (FStatusPanel->isVisible() ? FStatusPanel->height() : 0)));
  {
    // No message now and none drawn last: the area stays as it is (hidden while help is on).
    std::lock_guard lock(FLock);
    const bool none = FTransientMessages.Count() == 0;
    // FNoMessagesDrawn is still false right after the last message has gone, so one more drawing
    // follows, which wipes the area and hides it if help is on. While there are messages the area
    // is drawn at each tick, because their colours depend on the time left.
    if (none && FNoMessagesDrawn && FDBBmp.size() == size && FPanel3->isVisible() == !FHelpEnabled) return;
    FNoMessagesDrawn = none;
  }
  if (FDBBmp.size() != size) FDBBmp = QImage(size, QImage::Format_RGB32);
  const QColor panel = PanelColour(this);
  const uint8_t text = TextLevel(panel);
  FDBBmp.fill(panel);
  QPainter p(&FDBBmp);
  QFont font = this->font();
  font.setBold(true);
  font.setPixelSize(std::max(1, size.height() / 5));
  p.setFont(font);
  // The lock is held only to copy the messages shown, never while drawing, so that senders on
  // other threads wait for a copy of twelve messages at most.
  struct TShown {
    TTransientMessage Message;
    double Remaining;
  };
  std::vector<TShown> shown;
  size_t count = 0;
  {
    std::lock_guard lock(FLock);
    for (const TTransientMessage& m : FTransientMessages.Shown())
      shown.push_back({m, FTransientMessages.Remaining(m)});
    count = FTransientMessages.Count();
  }
  // A text longer than its place ends in an ellipsis at the place's right end (the next column's
  // icons, or the area's edge) instead of running under them or being cut there; the area's
  // tool-tip then holds it whole.
  const size_t columns = (shown.size() + 3) / 4;
  QStringList shortened;
  for (size_t k = 0; k < shown.size(); ++k) {
    const TTransientMessage& m = shown[k].Message;
    const TMessagePlace at = MessagePlace(k, size.width(), size.height());
    const size_t column = k / 4;
    // Index 4 * (column + 1) is the first message of the next column. With five messages, the
    // first four end 4 pixels before message 4, and message 4 may run to the area's edge.
    const int right = column + 1 < columns ? MessagePlace(4 * (column + 1), size.width(), size.height()).X - 4
                                           : size.width() - 4;
    const QString full = QString::fromStdString(m.MessageText);
    const QString fitted =
        p.fontMetrics().elidedText(full, Qt::ElideRight, std::max(0, right - (at.X + icons.Width() + 5)));
    if (fitted != full) shortened << full;
    const int icon = m.MessageType == hmtWarning ? THelpIcons::Warning
                     : m.MessageType == hmtError ? THelpIcons::Error
                                                 : THelpIcons::Information;
    p.drawImage(at.X, at.Y, icons.Images[static_cast<size_t>(icon)]);
    const double r = shown[k].Remaining;
    // The text colour is worked out per channel from the panel's colour, the text level and the
    // time left; the icon does not fade.
    p.setPen(QColor(FadeChannel(r, static_cast<uint8_t>(panel.red()), text),
                    FadeChannel(r, static_cast<uint8_t>(panel.green()), text),
                    FadeChannel(r, static_cast<uint8_t>(panel.blue()), text)));
    p.drawText(at.X + icons.Width() + 5, at.Y + p.fontMetrics().ascent(), fitted);
  }
  p.end();
  const QString tip = shortened.join(QLatin1Char('\n'));
  // Set only when it differs, so that an unchanged list does not send a tool-tip change event at
  // every tick.
  if (FPanel3->toolTip() != tip) FPanel3->setToolTip(tip);
  FPanel3->setVisible(count > 0 || !FHelpEnabled);
  // Still false after setVisible(true) if the frame itself is hidden, and then there is nothing to
  // raise or repaint.
  if (FPanel3->isVisible()) {
    FPanel3->raise();
    FPanel3->update();
  }
  std::lock_guard lock(FLock);
  // Expired messages go after the drawing, under a new lock; messages that arrived meanwhile are
  // in the store and appear at the next tick.
  FTransientMessages.RemoveExpired();
}

void THelpFrame::LightsMouse(QPoint pos, bool click) {
  const THelpIcons& icons = Icons();
  // The position is relative to the lights panel but measured against the frame's height. The two
  // agree because the row layout has no margins and gives the panel the full height.
  const int h = height(), y = pos.y();
  // These ranges must match the icon places in DrawLights. With 15-pixel icons the warning zone
  // starts at h - 19 and the log zone runs from h - 34 to h - 20.
  FOverWarnings = HasWarnings() && FWarningClick && y >= h - icons.Height() - 4;
  FOverLog = y >= h - 2 * icons.Height() - 4 && y < h - icons.Height() - 4;
  FLightsPanel->setCursor(FOverWarnings || FOverLog ? Qt::PointingHandCursor : Qt::ArrowCursor);
  if (!click) return;
  if (FOverWarnings)
    FWarningClick();
  else if (FOverLog && FLogClick)
    FLogClick();
}

// --- hints and pictures ----------------------------------------------------------------------

QString GetHint(const QWidget* control, QPoint globalPos) {
  for (const QWidget* w = control; w; w = w->parentWidget()) {
    // THintAtPoint is a separate interface that only some controls implement, hence the cast. An
    // empty answer for the point falls through to the control's own hint.
    if (const auto* items = dynamic_cast<const THintAtPoint*>(w))
      if (const QString hint = items->HintAt(w->mapFromGlobal(globalPos)); !hint.isEmpty()) return hint;
    const QString hint = w->property("hint").toString();
    if (!hint.isEmpty()) return hint;
    // A hint given as the tool-tip itself ("short|key"), whose short part alone is shown.
    if (w->toolTip().contains('|')) return w->toolTip();
  }
  return {};
}

void SetHint(QWidget* control, const QString& hint) {
  // The property keeps the whole hint, key included, and GetHint reads it before it looks at the
  // tool-tip.
  control->setProperty("hint", hint);
  control->setToolTip(QString::fromStdString(ShortHint(hint.toStdString())));
}

QImage GetControlMap(QWidget* control) {
  // An item that the control draws itself stands for the control where its hint was shown.
  QRect item = control->rect();
  if (const auto* items = dynamic_cast<const THintAtPoint*>(control); items && !items->HintRect().isEmpty())
    item = items->HintRect();
  // A control of 100 × 20 pixels gives a picture of 140 × 28 with the control's corner at (20, 4).
  const int w = static_cast<int>(std::nearbyint(item.width() * 1.4));
  const int h = static_cast<int>(std::nearbyint(item.height() * 1.4));
  // An empty control still gets a picture of one pixel, since a painter cannot work on an image
  // without size.
  QImage map(std::max(1, w), std::max(1, h), QImage::Format_RGB32);
  map.fill(QColor(0, 128, 128));
  QWidget* window = control->window();
  const QPoint corner(static_cast<int>(std::nearbyint(item.width() * 0.2)),
                      static_cast<int>(std::nearbyint(item.height() * 0.2)));
  const QPoint inWindow = control->mapTo(window, item.topLeft());
  QPainter p(&map);
  // The whole window is drawn, shifted so that the item's corner lands on the wanted spot: for an
  // item at (300, 50) and the corner (20, 4) the shift is (-280, -46). The picture's edges cut off
  // the rest.
  window->render(&p, corner - inWindow, QRegion(), QWidget::DrawChildren | QWidget::DrawWindowBackground);
  return map;
}

QImage GetViewMapFromEquationFile(const QString& fileName, int* centerLine) {
  return GetViewMapFromEquationFile(QApplication::font(), fileName, nullptr, centerLine);
}

}  // namespace vsk
