/*
 * Drives a help frame: links, tool tips and button clicks become topic loads, and the topic text
 * goes to the display and the editor. LoadTemplateFromFile records the file in the history and
 * then calls LoadTemplate, which the back and forward steps call directly. Frames enter a shared
 * list when built and leave it when destroyed; an application-wide event filter walks that list at
 * a tool tip. While editing is enabled a timer compiles the typed formula, and SaveTopic or
 * DiscardTopic leads back to the display view. The help folder has to be set before hints and
 * topic links can become file paths.
 */
#include "help/gui/HelpControls.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QFileInfo>
#include <QFontInfo>
#include <QHelpEvent>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <vector>

#include "foundation/ColorHelper.h"
#include "foundation/HelpFeed.h"
#include "foundation/draw/CanvasHelpers.h"
#include "help/Expression.h"
#include "help/TopicTemplate.h"
#include "help/gui/HelpCheckPanel.h"
#include "help/gui/HelpDisplay.h"
#include "help/gui/HelpFrame.h"
#include "help/gui/HelpTopicEditor.h"

namespace vsk {

namespace {

// The frames of the program and the one application filter that tells them of every hint shown.
std::vector<THelpControls*>& Frames() {
  // Created at the first call, so it exists whichever frame or filter asks first. The constructor
  // of a frame appends to it and the destructor erases from it.
  static std::vector<THelpControls*> frames;
  return frames;
}

class TTopicHintFilter : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // A filter on the application sees the events of plain objects too, so the widget test has to
    // come before the static_cast.
    if (event->type() == QEvent::ToolTip && watched->isWidgetType()) {
      auto* control = static_cast<QWidget*>(watched);
      const QPoint at = static_cast<QHelpEvent*>(event)->globalPos();
      // HintShown loads topics and may show windows, so the live list can change during the loop
      // and would invalidate its iterators. The loop runs over a copy, and a pointer is looked up
      // in the live list before it is used.
      const std::vector<THelpControls*> frames = Frames();  // a frame may go while others load
      for (THelpControls* f : frames)
        if (std::find(Frames().begin(), Frames().end(), f) != Frames().end()) f->HintShown(control, at);
    }
    // False lets the event go on to the control, which still shows its own tool tip.
    return false;
  }
};

// Later calls find the filter set and add no second one, which would report a hint twice. Before
// the application object exists nothing is installed, and the next frame tries again. The
// application owns the filter.
void InstallTopicHintFilter() {
  static TTopicHintFilter* filter = nullptr;
  InstallShortHintFilter();
  if (!filter && qApp) {
    filter = new TTopicHintFilter;
    filter->setParent(qApp);
    qApp->installEventFilter(filter);
  }
}

std::function<void(const QString&)>& MessageHandler() {
  static std::function<void(const QString&)> handler;
  return handler;
}

// The glyphs of the display's title buttons by tag: customize, search, close all, back, forward;
// light strokes on a dark outline, so that they show on the light and the dark title bars.
const std::vector<QImage>* TitleGlyphs() {
  // Painted once, at the first call. The static vector lives until the program ends, so the
  // displays can keep the pointer to it.
  static const std::vector<QImage> glyphs = [] {
    std::vector<QImage> images;
    for (int tag = 0; tag < 5; ++tag) {
      QImage img(18, 18, QImage::Format_ARGB32_Premultiplied);
      img.fill(Qt::transparent);
      QPainter p(&img);
      p.setRenderHint(QPainter::Antialiasing);
      QPainterPath path;
      switch (tag) {
        case 0:  // a cog: a ring with four teeth
          path.addEllipse(QPointF(9, 9), 4.5, 4.5);
          for (int i = 0; i < 4; ++i) {
            // Unit directions of the teeth for i = 0 to 3: (1,0), (0,1), (-1,0), (0,-1), that is
            // right, down, left and up, as y grows downwards. A tooth runs from radius 5 to 7.5,
            // just outside the ring of radius 4.5.
            const QPointF d(i % 2 ? 0.0 : (i ? -1.0 : 1.0), i % 2 ? (i == 1 ? 1.0 : -1.0) : 0.0);
            path.moveTo(QPointF(9, 9) + 5 * d);
            path.lineTo(QPointF(9, 9) + 7.5 * d);
          }
          break;
        case 1:  // a magnifier
          path.addEllipse(QPointF(7.5, 7.5), 4.5, 4.5);
          path.moveTo(11, 11);
          path.lineTo(15.5, 15.5);
          break;
        case 2:  // a cross
          path.moveTo(4, 4);
          path.lineTo(14, 14);
          path.moveTo(14, 4);
          path.lineTo(4, 14);
          break;
        default: {  // an arrow left (back) or right (forward)
          // The sign mirrors the arrow about x = 9. For tag 3 the tip lies at 9 - 5 = 4, pointing
          // left; for tag 4 it lies at 9 + 5 = 14, pointing right.
          const double s = tag == 3 ? 1 : -1;
          path.moveTo(9 + 5 * s, 9);
          path.lineTo(9 - 5 * s, 9);
          path.moveTo(9 - 1 * s, 4);
          path.lineTo(9 - 5 * s, 9);
          path.lineTo(9 - 1 * s, 14);
          break;
        }
      }
      // The dark stroke comes first and is 4 wide; the light one over it is 2 wide, which leaves a
      // dark rim of 1 pixel on both sides.
      p.strokePath(path, QPen(QColor(0, 0, 0, 200), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.strokePath(path, QPen(QColor(240, 240, 240), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      images.push_back(img);
    }
    return images;
  }();
  return &glyphs;
}

int ScreenHeight(const QWidget* w) {
  const QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
  return screen ? screen->geometry().height() : 768;
}

std::string ReadText(const std::string& path) {
  std::string text;
  return ReadTopicFile(path, text) ? text : std::string();
}

// The error_code overload reports a bad path as false instead of throwing. A folder is no regular
// file and gives false as well.
bool FileExists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

}  // namespace

// An installed handler replaces the box completely. Without one, exec() blocks the caller until
// the box is closed, while events go on being handled.
void ShowHelpMessage(const QString& text) {
  if (MessageHandler()) {
    MessageHandler()(text);
    return;
  }
  QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(), text, QMessageBox::Ok);
  box.exec();
}

// An empty function brings the message boxes back.
void SetHelpMessageHandler(std::function<void(const QString&)> handler) {
  MessageHandler() = std::move(handler);
}

THelpControls::THelpControls(QWidget* Owner, bool IsSecondaryHelpWindow)
    : QWidget(Owner),
      FIsSecondaryHelpWindow(IsSecondaryHelpWindow),
      FCompiler(std::make_unique<TEquationCompiler>()) {
  OnOpenExternal = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  // The check panel on the right, its width dragged at the splitter on its left edge; the
  // splitter's handle shows and hides with the panel.
  Splitter1 = new QSplitter(Qt::Horizontal, this);
  Splitter1->setObjectName("Splitter1");
  Splitter1->setHandleWidth(6);
  Splitter1->setChildrenCollapsible(false);
  outer->addWidget(Splitter1);
  auto* main = new QWidget(Splitter1);
  main->setMinimumWidth(kSplitterMinSize);
  auto* layout = new QVBoxLayout(main);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The panel holds a reference to FCheckedContexts, the list CheckContexts fills, so the findings
  // reach it without a copy.
  CheckContextPnl = new THelpCheckPanel(Splitter1, FCheckedContexts);
  CheckContextPnl->setMinimumWidth(kSplitterMinSize);
  CheckContextPnl->hide();
  Splitter1->addWidget(main);
  Splitter1->addWidget(CheckContextPnl);
  // When the frame is resized the topic side takes the change in width, and the check panel keeps
  // the width the user gave it.
  Splitter1->setStretchFactor(0, 1);
  Splitter1->setStretchFactor(1, 0);
  // The edit bar, yellow whatever the style, hidden unless editing is enabled.
  Panel2 = new QWidget(this);
  Panel2->setFixedHeight(41);
  Panel2->setAutoFillBackground(true);
  QPalette yellow = Panel2->palette();
  yellow.setColor(QPalette::Window, QColor(255, 255, 0));
  Panel2->setPalette(yellow);
  auto* edit = new QPushButton(tr("Edit"), Panel2);
  edit->setObjectName("Button2");
  edit->move(8, 8);
  connect(edit, &QPushButton::clicked, this, [this] { Button2Click(); });
  // This hidden state is also the editing mode: EditingEnabled() reads it and there is no separate
  // flag.
  Panel2->hide();
  layout->addWidget(Panel2);
  DisplayPanel = new QWidget(this);
  DisplayPanel->setAutoFillBackground(true);
  layout->addWidget(DisplayPanel, 1);
  PrevTimer = new QTimer(this);
  PrevTimer->setInterval(1000);
  connect(PrevTimer, &QTimer::timeout, this, [this] { PrevTimerTimer(); });
  PrevTimer->start();
  // The callbacks read the frame's handlers at click time, so the owner may set them after
  // construction.
  FHelpDisplay = new THelpDisplay(
      DisplayPanel, TitleGlyphs(),
      [this](QObject*) {
        if (FOnCloseAllHelp) FOnCloseAllHelp(this);
      },
      [this](QObject*) { ShowSearch(); }, FIsSecondaryHelpWindow);
  // A link loads its topic after the click: loading rebuilds the display's regions, among them
  // the one whose mouse press reported the link, which must not go while it handles the press.
  FHelpDisplay->SetOnOpenNewHelpPage([this](QWidget* sender, TNewHelpwindowRequest request,
                                            const std::string& file) {
    // The link text is a member of the region that was clicked, so it is captured by value. The
    // QPointer becomes null if that region is deleted before the queued call runs.
    QMetaObject::invokeMethod(
        this,
        [this, origin = QPointer<QWidget>(sender), request, file] { OpenNewHelpPage(origin, request, file); },
        Qt::QueuedConnection);
  });
  EditPanel = new THelpTopicEditor(this, this);
  EditPanel->hide();
  layout->addWidget(EditPanel, 1);
  FHelpDisplay->SetOnBack([this](QObject*) { NavigateBack(); });
  FHelpDisplay->SetOnForward([this](QObject*) { NavigateForward(); });

  std::string message;
  // A load message may open a box that handles events while it waits. The frame is not yet in
  // Frames(), so no hint reaches it before it is complete.
  FCompiler->LoadLibrary(EqParserFolder(), message);
  if (!message.empty()) ShowMessage(QString::fromStdString(message));

  Frames().push_back(this);
  InstallTopicHintFilter();
}

THelpControls::~THelpControls() {
  std::erase(Frames(), this);
}

void THelpControls::ShowMessage(const QString& text) {
  ShowHelpMessage(text);
}

// File names are appended directly, so the folder must end with its separator: "help/" gives
// "help/Footer.dvfht". A folder without a footer file clears the links of the previous one. New
// links show from the next topic load on.
void THelpControls::SetHelpFolder(const std::string& Folder) {
  FHelpFolder = Folder;
  const std::string footer = FHelpFolder + "Footer.dvfht";
  FLinks = FileExists(footer) ? ReadText(footer) : std::string();
  if (FHistory.Pointer() < 0)
    LoadTemplateFromFile(
        FHelpFolder + (FIsSecondaryHelpWindow ? "GettingStartedSearch.dvht" : "GettingStarted.dvht"),
        nullptr);
}

// The hint control has to be set before the load, because the display copies it into the control
// region it builds there. The check comes last, since it needs the new topic.
void THelpControls::LoadTemplateFromFile(const std::string& FileName, QWidget* HintControl) {
  FHistory.Add(FileName);
  FHelpDisplay->SetHintControl(HintControl);
  CheckContextPnl->setVisible(EditingEnabled() && HintControl);
  LoadTemplate(FileName);
  // isHidden() asks for the panel's own state, so the check also runs while the window around it
  // is not on the screen.
  if (!CheckContextPnl->isHidden()) CheckContexts();
}

void THelpControls::CheckContexts() {
  FHelpDisplay->CheckThisWindow(FCheckedContexts);
  CheckContextPnl->ListCheckedContexts();
}

// The links go to the display before the text, because setting the text rebuilds the regions, the
// link region among them. A missing file still becomes the current one, so SaveTopic would create
// it; with editing enabled the edit view opens for it.
void THelpControls::LoadTemplate(const std::string& FileName) {
  FCurrentFileName = FileName;
  std::string text;
  if (!FileExists(FileName) || !ReadTopicFile(FileName, text)) text = NotFoundTopic();
  FHelpDisplay->SetLinks(FLinks);
  SetHelpTemplate(text);
  SetIsDisplayVisible(FileExists(FileName));
  SetHelpChanged(false);
}

// The display comes first: the tab caption is read from its title, which has to be that of the new
// text.
void THelpControls::SetHelpTemplate(const std::string& Text) {
  FHelpTemplate = Text;
  FHelpDisplay->SetHelpTemplate(Text);
  SetTabCaption();
  EditPanel->Fill();
}

void THelpControls::SetEditingEnabled(bool Value) {
  Panel2->setVisible(Value);
  if (!Value) SetIsDisplayVisible(true);
}

bool THelpControls::EditingEnabled() const {
  // isVisible() would be false whenever the window itself is not shown, and would report editing
  // as off; isHidden() depends on the bar alone.
  return !Panel2->isHidden();
}

void THelpControls::SetIsDisplayVisible(bool Value) {
  // The edit view is shown only while editing is enabled; the two views exclude each other.
  FIsDisplayVisible = Value || !EditingEnabled();
  EditPanel->setVisible(!FIsDisplayVisible);
  DisplayPanel->setVisible(FIsDisplayVisible);
}

void THelpControls::SetHelpChanged(bool Value) {
  FHelpChanged = Value;
  EditPanel->Label9->setVisible(Value);
}

// Takes 80 percent of the screen height and moves the window up if needed: on a screen 1080 high
// the window becomes 864 high with its top at 108 or above. A frame that is itself the window
// keeps its size.
void THelpControls::Button2Click() {
  SetIsDisplayVisible(false);
  QWidget* form = window();
  if (!form || form == this) return;
  const int screen = ScreenHeight(form);
  form->resize(form->width(), static_cast<int>(std::lround(screen * 0.8)));
  form->move(form->x(), std::min(form->y(), static_cast<int>(std::lround(screen * 0.1))));
}

// A change made while the display view shows stays pending until the edit view is back.
void THelpControls::PrevTimerTimer() {
  // Compiles once per change: a compile at every tick would redraw an unchanged formula forever.
  if (!FEqChanged || GetIsDisplayVisible()) return;
  // Cleared before compiling, so a text that does not compile is not tried again until it changes.
  FEqChanged = false;
  ++FCompileCount;
  EqCompile(EditPanel->EqMemo->toPlainText().toStdString(), EditPanel->PaintBox1->size(),
            EditPanel->SelectedDef());
}

// When writing fails, the edit view, the typed text and the changed flag stay as they are, so the
// user can try again. On success the written text is shown without reading the file back.
bool THelpControls::SaveTopic() {
  const std::string text = FHelpDisplay->MakeTemplate();
  std::string error;
  if (!SaveTopicFile(FCurrentFileName, text, &error)) {
    ShowMessage(QString::fromStdString(error));
    return false;
  }
  SetHelpTemplate(TopicLines(text));
  FHelpDisplay->Refresh();
  SetIsDisplayVisible(true);
  SetHelpChanged(false);
  return true;
}

void THelpControls::DiscardTopic() {
  // The topic file as it is on disk; a later Save writes nothing but it again.
  LoadTemplate(FCurrentFileName);
  FHelpDisplay->Refresh();
  // For a missing file LoadTemplate opens the edit view while editing is enabled; this call
  // returns to the display in that case too.
  SetIsDisplayVisible(true);
  SetHelpChanged(false);
}

// Loads without recording: LoadTemplateFromFile would add the page as a new visit and disturb the
// order that the two steps walk along.
void THelpControls::NavigateBack() {
  std::string file;
  if (FHistory.Back(file)) LoadTemplate(file);
}

void THelpControls::NavigateForward() {
  std::string file;
  if (FHistory.Forward(file)) LoadTemplate(file);
}

void THelpControls::OpenNewHelpPage(QObject* Sender, TNewHelpwindowRequest Request,
                                    const std::string& FileName) {
  (void)Sender;
  const THelpLink link = ClassifyHelpLink(FileName);
  const auto resolveAnchor = [](THelpControls* frame, const std::string& anchor) {
    if (TTextContainer* text = frame->FHelpDisplay->GetFirstTextContainer())
      text->ResolveInternalLink(anchor);
  };
  switch (link.Kind) {
    case hlTopic: {
      THelpControls* target = this;
      // The owner may put another frame into target. It starts as this frame, and a null left by
      // the owner is turned back into it below.
      if (FOnGetLinkedHelpControls) FOnGetLinkedHelpControls(this, Request, target);
      if (!target) target = this;
      // A frame without history loads its start topic here, so that is recorded before the linked
      // one. SetLinks then replaces the footer just read with the links of this frame.
      target->SetHelpFolder(FHelpFolder);
      target->SetLinks(FLinks);
      target->CheckContextPnl->hide();
      target->LoadTemplateFromFile(FHelpFolder + link.File, nullptr);
      target->FHelpDisplay->SetHintControl(nullptr);
      target->FHelpDisplay->Refresh();
      target->FHelpDisplay->update();
      target->ShowByControl(target);
      resolveAnchor(target, link.Anchor);
      break;
    }
    case hlPDF: {
      const std::filesystem::path pdf = PDFInHelpFolder(FHelpFolder, link.File);
      if (pdf.empty()) {
        ShowMessage(tr("PDF file not found in the help folder: ") + QString::fromStdString(FileName));
        break;
      }
      QUrl url = QUrl::fromLocalFile(QString::fromStdString(pdf.string()));
      // QUrl adds the "#" itself, so the first character of the anchor is dropped: "#page=3"
      // becomes the fragment "page=3". An anchor of a single character sets none.
      if (link.Anchor.size() > 1) url.setFragment(QString::fromStdString(link.Anchor.substr(1)));
      if (OnOpenExternal) OnOpenExternal(url);
      break;
    }
    case hlWeb:
      if (!IsWebAddress(FileName)) {
        ShowMessage(tr("Not a web address: ") + QString::fromStdString(FileName));
        break;
      }
      // StrictMode makes a malformed address invalid instead of repairing it.
      if (OnOpenExternal) OnOpenExternal(QUrl(QString::fromStdString(FileName), QUrl::StrictMode));
      break;
    case hlAnchor:
      resolveAnchor(this, link.Anchor);
      break;
    case hlAction:
      // Stored before the callback runs, so the handler can also read it through ActionIdent().
      FActionIdent = link.Action;
      if (FOnActionLink) FOnActionLink(this, FActionIdent);
      break;
    case hlOther:
      // Nothing of unknown kind is handed to the system.
      ShowMessage("Unknown file extension: " + QString::fromStdString(FileName));
      break;
  }
}

void THelpControls::ShowSearch() {
  if (FIsSecondaryHelpWindow) {
    FHelpDisplay->HideSearchBtn();
    return;
  }
  THelpControls* linked = nullptr;
  // The owner opens or finds the search window inside the callback; the frame it returns is not
  // needed here.
  if (FOnGetLinkedHelpControls) FOnGetLinkedHelpControls(this, nhwrSecondary, linked);
}

void THelpControls::ShowByControl(QObject* Sender) {
  (void)Sender;
  window()->show();
}

void THelpControls::Customize() {
  FHelpDisplay->Customize();
}

void THelpControls::SetTabCaption() {
  // A tab's page is the frame or one of its parents; the page's parent is the tab widget's stack.
  for (QWidget* page = this; page && page->parentWidget(); page = page->parentWidget()) {
    // A QTabWidget holds its pages in an inner QStackedWidget, so both casts must succeed. A stack
    // on its own fails the second, and the climb goes on. The innermost tab widget found ends it.
    auto* stack = qobject_cast<QStackedWidget*>(page->parentWidget());
    auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
    if (!tabs) continue;
    const int index = tabs->indexOf(page);
    if (index >= 0) tabs->setTabText(index, QString::fromStdString(FHelpDisplay->GetTitle()));
    return;
  }
}

std::string THelpControls::GetHelpURL(std::string_view LongHint) const {
  const THintKey key = ParseLongHint(LongHint);
  if (!key.Names || key.Key.empty()) return {};
  return FHelpFolder + key.Key + ".dvht";
}

void THelpControls::SetIsSecondaryHelpWindow(bool Value) {
  FIsSecondaryHelpWindow = Value;
  FHelpDisplay->SetIsSecondaryHelpWindow(Value);
}

bool THelpControls::GetDetailedViewActive() const {
  return FDetailedViewActive && parentWidget() && parentWidget()->isVisible();
}

// The walk starts at the parent, so the scope window itself is not in scope, just what lies below
// it.
bool THelpControls::InScope(QWidget* control) const {
  if (!FHelpScopeHandle) return true;
  // The parent chain of a window owned by a control goes on at that control, so such windows
  // count as part of it.
  for (QWidget* w = control->parentWidget(); w; w = w->parentWidget())
    if (w == FHelpScopeHandle) return true;
  return false;
}

// Drops the hint when the detailed view is off, or when the edit view shows unsaved changes. An
// edit view without changes does accept a new topic.
void THelpControls::HintShown(QWidget* control, QPoint globalPos) {
  // Unsaved edits are never replaced by another topic.
  if (!control || !GetDetailedViewActive() || !(GetIsDisplayVisible() || !FHelpChanged)) return;
  if (!InScope(control)) return;
  const QString hint = GetHint(control, globalPos);
  // The part after the "|" is the long hint that names the topic; a hint without it has no topic
  // to show.
  if (!hint.contains('|')) return;
  const std::string path = GetHelpURL(LongHint(hint.toStdString()));
  // Pointing again at a control of the same topic neither reloads it nor adds to the history.
  if (path == FCurrentFileName) return;
  LoadTemplateFromFile(path, control);
  if (GetDetailedViewActive()) {
    FHelpDisplay->Refresh();
    show();
    setFocus();
  }
}

void THelpControls::EqCompile(const std::string& Source, QSize PreviewSize, TDef* Selected) {
  if (!FCompiler->Compile(Source)) return;
  const QColor panel = palette().color(QPalette::Window);
  const QColor text = ToQColor(clButtonFont());
  const QSize size(std::max(1, PreviewSize.width()), std::max(1, PreviewSize.height()));
  TExpression* formula = FCompiler->Formula();
  // Nothing reported, or no node left by the reductions: the picture stays.
  if (FCompiler->ReductionCount() == 0 || (FCompiler->SyntaxError() < 0 && !formula)) return;
  if (formula) {
    QFont font("Times New Roman");
    // Twice the frame's font size in pixels, for example 26 for a font of 13.
    font.setPixelSize(std::max(1, 2 * QFontInfo(this->font()).pixelSize()));
    formula->SetDefaultFont(font, text);
    // A scratch picture: the extent of the formula has to be known before the final picture can be
    // created in that size.
    QImage measure(size, QImage::Format_RGB32);
    TExtent extent;
    {
      QPainter p(&measure);
      p.setFont(font);
      extent = formula->GetExtent(p);
    }
    // At least 1 by 1, because a QImage without area is null and cannot be painted on.
    FEqBmp = QImage(std::max(1, extent.cx), std::max(1, extent.cy), QImage::Format_RGB32);
    FEqBmp.fill(panel);
    QPainter p(&FEqBmp);
    p.setFont(font);
    TLinkRects links;
    formula->Draw(p, QRect(0, 0, FEqBmp.width(), FEqBmp.height()), links);
    p.end();
    // The definition changes just when there is a formula, so a text with a syntax error leaves
    // its last good equation in place.
    if (Selected) {
      Selected->SetEquation(Source);
      Selected->SetCompiledEquation(formula->GetAsCode());
    }
  } else {
    // Without a formula the error position is zero or more here, as the test above has returned
    // for a negative one.
    FEqBmp = QImage(size, QImage::Format_RGB32);
    FEqBmp.fill(panel);
    QPainter p(&FEqBmp);
    p.setFont(font());
    p.setPen(text);
    p.drawText(QRect(QPoint(0, 0), size), Qt::AlignLeft | Qt::AlignTop,
               "Syntax error at " + QString::number(FCompiler->SyntaxError()));
  }
  EditPanel->PaintBox1->update();
}

}  // namespace vsk
