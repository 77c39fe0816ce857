#include "help/gui/HelpViewer.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "help/HelpInfoButtons.h"
#include "help/gui/HelpDisplay.h"
#include "platform/TypeName.h"

namespace vsk {

namespace {

std::vector<THelpViewer*>& Viewers() {
  static std::vector<THelpViewer*> viewers;
  return viewers;
}

QPointer<QWidget>& MainForm() {
  static QPointer<QWidget> form;
  return form;
}

QRect ScreenRect(const QWidget* w) {
  const QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

}  // namespace

QPointer<THelpViewer>& MainHelpViewer() {
  static QPointer<THelpViewer> viewer;
  return viewer;
}

std::vector<THelpViewer*> HelpWindows() {
  return Viewers();
}

void HideAllHelpWindows() {
  for (THelpViewer* v : HelpWindows()) v->hide();
}

void InvalidateAllHelpWindows() {
  for (THelpViewer* v : HelpWindows()) v->InvalidateHelpControls(nullptr);
}

void ShowAllHelpWindows(QObject* Sender) {
  for (THelpViewer* v : HelpWindows()) v->ShowByControl(Sender);
}

THelpViewer* GetLastActive() {
  THelpViewer* found = nullptr;
  const std::vector<THelpViewer*> viewers = HelpWindows();
  for (auto it = viewers.rbegin(); it != viewers.rend(); ++it)
    if ((*it)->IsSecondaryHelpWindow() && (!found || (*it)->ActiveOrder() < found->ActiveOrder())) found = *it;
  return found;
}

void ProcessActiveOrder() {
  for (THelpViewer* v : HelpWindows())
    if (v->IsSecondaryHelpWindow()) v->SetActiveOrder(v->ActiveOrder() + 1);
}

void SetHelpMainForm(QWidget* form) {
  MainForm() = form;
}

void CallHelpViewer(THelpInfoButtonNotifier& Notifier, QWidget* Sender) {
  if (!MainHelpViewer()) {
    MainHelpViewer() = new THelpViewer;
    MainHelpViewer()->SetHelpFolder(HelpFolder());
  }
  THelpViewer* main = MainHelpViewer();
  const bool down = Notifier.GetDown();
  if (down) {
    ShowAllHelpWindows(Sender);
    HelpInfoButtons().ButtonsUp(&Notifier);
  } else {
    HideAllHelpWindows();
    HelpInfoButtons().ButtonsUp(nullptr);
  }
  main->SetDetailedViewActive(down);
  // The scope ends as the outermost window around the button, or none on the main form.
  for (QWidget* w = Sender; w; w = w->parentWidget()) {
    if (w == MainForm()) {
      main->SetHelpScopeHandle(nullptr);
      break;
    }
    main->SetHelpScopeHandle(w);
  }
}

namespace {

// F1 anywhere in the program, whichever widget has the focus.
class THelpKeyFilter : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_F1 || key->modifiers() != Qt::NoModifier) return false;
    QWidget* window = QApplication::activeWindow();
    ShowWindowHelp(window != nullptr ? window : static_cast<QWidget*>(watched)->window());
    return true;
  }
};

// The widget's own class, which its meta-object names only when the class declares one.
std::string ClassTopicKey(const QObject* object) {
  return ClassNameOf(typeid(*object));
}

}  // namespace

std::string WindowTopicFile(QWidget* Window) {
  const std::string folder = HelpFolder();
  std::error_code ec;
  QWidget* focus = Window != nullptr ? Window->focusWidget() : nullptr;
  for (QWidget* w = focus != nullptr ? focus : Window; w != nullptr; w = w->parentWidget()) {
    const std::string file = folder + ClassTopicKey(w) + ".dvht";
    if (std::filesystem::is_regular_file(file, ec)) return file;
    if (w == Window) break;
  }
  return folder + "GettingStarted.dvht";
}

void ShowWindowHelp(QWidget* Window) {
  if (!MainHelpViewer()) {
    MainHelpViewer() = new THelpViewer;
    MainHelpViewer()->SetHelpFolder(HelpFolder());
  }
  THelpViewer* viewer = MainHelpViewer();
  // The help window itself has no topic of its own: F1 there keeps what it shows.
  if (Window != viewer) viewer->HelpControls1->LoadTemplateFromFile(WindowTopicFile(Window), nullptr);
  viewer->show();
  viewer->raise();
  viewer->activateWindow();
}

void InstallHelpViewerAction() {
  static const bool installed = [] {
    SetHelpAction([](THelpInfoButtonNotifier& notifier, QWidget* sender) { CallHelpViewer(notifier, sender); });
    if (qApp) {
      auto* filter = new THelpKeyFilter;
      filter->setParent(qApp);
      qApp->installEventFilter(filter);
    }
    return true;
  }();
  (void)installed;
}

THelpViewer::THelpViewer() : QWidget(nullptr, Qt::Tool) {
  setWindowTitle(tr("Help"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  SearchPanel = new QWidget(this);
  SearchPanel->setObjectName("SearchPanel");
  auto* searchLayout = new QVBoxLayout(SearchPanel);
  searchLayout->setContentsMargins(0, 0, 0, 0);
  Panel11 = new QWidget(SearchPanel);
  FindEdit = new QLineEdit(Panel11);
  FindButton = new QPushButton(tr("Find"), Panel11);
  SearchLB = new QListWidget(SearchPanel);
  searchLayout->addWidget(Panel11);
  searchLayout->addWidget(SearchLB, 1);
  SearchPanel->hide();
  layout->addWidget(SearchPanel);
  Panel11->installEventFilter(this);
  FindEdit->installEventFilter(this);
  SearchLB->viewport()->installEventFilter(this);
  connect(FindButton, &QPushButton::clicked, this, [this] { Find(); });
  connect(SearchLB, &QListWidget::itemPressed, this, [this](QListWidgetItem* item) {
    const int row = SearchLB->row(item);
    if (row < 0 || static_cast<size_t>(row) >= FFoundNames.size()) return;
    const bool shift = FListPressModifiers & Qt::ShiftModifier, ctrl = FListPressModifiers & Qt::ControlModifier;
    ActiveHelpControls()->OpenNewHelpPage(SearchLB, ShiftStateToRequest(shift, ctrl), FFoundNames[row]);
  });

  FContent = new QWidget(this);
  auto* contentLayout = new QVBoxLayout(FContent);
  contentLayout->setContentsMargins(0, 0, 0, 0);
  PageControl1 = new QTabWidget(FContent);
  DefaultTab = new QWidget;
  new QVBoxLayout(DefaultTab);
  DefaultTab->layout()->setContentsMargins(0, 0, 0, 0);
  PageControl1->addTab(DefaultTab, "---");
  PageControl1->hide();
  contentLayout->addWidget(PageControl1, 1);
  HelpControls1 = new THelpControls(this, false);
  contentLayout->addWidget(HelpControls1, 1);
  layout->addWidget(FContent, 1);

  ConnectFrame(HelpControls1);
  const QRect screen = ScreenRect(this);
  resize(screen.width() / 2, screen.height() / 2);
  Viewers().push_back(this);
}

THelpViewer::~THelpViewer() {
  std::erase(Viewers(), this);
}

void THelpViewer::ConnectFrame(THelpControls* frame) {
  frame->SetOnGetLinkedHelpControls([this](QObject* sender, TNewHelpwindowRequest request, THelpControls*& linked) {
    NewHelpControls(sender, request, linked);
  });
  frame->SetOnCloseAllHelp([this](QObject* sender) { CloseAllHelpWindows(sender); });
  frame->SetOnActionLink([this](QObject* sender, const std::string& ident) { ActionLink(sender, ident); });
}

void THelpViewer::SetHelpFolder(const std::string& Folder) {
  FHelpFolder = Folder;
  HelpControls1->SetHelpFolder(Folder);
}

void THelpViewer::SetDetailedViewActive(bool Value) {
  FDetailedViewActive = Value;
  HelpControls1->SetDetailedViewActive(Value);
}

void THelpViewer::SetHelpScopeHandle(QWidget* Scope) {
  FHelpScopeHandle = Scope;
  HelpControls1->SetHelpScopeHandle(Scope);
}

void THelpViewer::SetIsSecondaryHelpWindow(bool Value) {
  FIsSecondaryHelpWindow = Value;
  SearchPanel->setVisible(Value);
  SearchPanel->setFixedWidth(static_cast<int>(30 * std::max(1.0, font().pointSizeF())));
  for (THelpControls* frame : findChildren<THelpControls*>(Qt::FindDirectChildrenOnly))
    frame->SetIsSecondaryHelpWindow(Value);
  // The window's own frame lies in the content panel, where the window placed it.
  if (HelpControls1->parentWidget() == FContent) HelpControls1->SetIsSecondaryHelpWindow(Value);
  setAttribute(Qt::WA_DeleteOnClose, Value);
}

void THelpViewer::ShowByControl(QObject* Sender) {
  HelpControls1->ShowByControl(Sender);
}

THelpControls* THelpViewer::ActiveHelpControls() const {
  if (PageControl1->isVisible() || PageControl1->count() > 1) {
    if (QWidget* page = PageControl1->currentWidget())
      if (auto* frame = page->findChild<THelpControls*>(QString(), Qt::FindDirectChildrenOnly)) return frame;
  }
  return HelpControls1;
}

THelpControls* THelpViewer::NewTab() {
  PageControl1->show();
  if (HelpControls1->parentWidget() != DefaultTab) {
    FContent->layout()->removeWidget(HelpControls1);
    HelpControls1->setParent(DefaultTab);
    DefaultTab->layout()->addWidget(HelpControls1);
    HelpControls1->show();
  }
  PageControl1->setTabText(0, QString::fromStdString(HelpControls1->HelpDisplay()->GetTitle()));
  auto* tab = new QWidget;
  auto* tabLayout = new QVBoxLayout(tab);
  tabLayout->setContentsMargins(0, 0, 0, 0);
  PageControl1->setCurrentIndex(PageControl1->addTab(tab, QString()));
  auto* frame = new THelpControls(tab, true);
  tabLayout->addWidget(frame);
  frame->SetOnGetLinkedHelpControls(HelpControls1->OnGetLinkedHelpControls());
  frame->SetOnCloseAllHelp(HelpControls1->OnCloseAllHelp());
  frame->SetOnActionLink(HelpControls1->OnActionLink());
  frame->SetHelpFolder(FHelpFolder);
  return frame;
}

void THelpViewer::NewHelpControls(QObject* Sender, TNewHelpwindowRequest Request, THelpControls*& LinkedHelpControls) {
  (void)Sender;
  if (FIsSecondaryHelpWindow && Request != nhwrNewWin) {
    LinkedHelpControls = Request == nhwrNewTab ? NewTab() : ActiveHelpControls();
    return;
  }
  THelpViewer* last = Request == nhwrNewWin ? nullptr : GetLastActive();
  if (last) {
    LinkedHelpControls = last->NewTab();
    return;
  }
  auto* window = new THelpViewer;
  window->SetIsSecondaryHelpWindow(true);
  window->SetHelpFolder(FHelpFolder);
  window->show();
  LinkedHelpControls = window->ActiveHelpControls();
}

void THelpViewer::CloseAllHelpWindows(QObject* Sender) {
  (void)Sender;
  const std::vector<THelpViewer*> viewers = HelpWindows();
  for (auto it = viewers.rbegin(); it != viewers.rend(); ++it) {
    if ((*it)->IsSecondaryHelpWindow())
      (*it)->close();
    else
      (*it)->hide();
  }
}

void THelpViewer::ActionLink(QObject* Sender, const std::string& Ident) {
  std::string upper = Ident;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  auto* frame = qobject_cast<THelpControls*>(Sender);
  if (!frame) frame = HelpControls1;
  if (upper == "HELPFIND")
    frame->ShowSearch();
  else if (upper == "HELPCUSTOMIZE")
    frame->Customize();
}

void THelpViewer::Find() {
  SearchLB->clear();
  FFoundNames.clear();
  FFoundNames.reserve(kMaxHelpSearchResults);
  for (const THelpSearchHit& hit : SearchHelpTitles(FHelpFolder, FindEdit->text().toStdString())) {
    SearchLB->addItem(QString::fromStdString(hit.Title));
    FFoundNames.push_back(hit.FileName);
  }
  FFoundNames.shrink_to_fit();
}

void THelpViewer::InvalidateHelpControls(QWidget* AControl) {
  QWidget* start = AControl ? AControl : this;
  if (auto* region = qobject_cast<TScrollingHelpRegion*>(start)) {
    if (auto* text = qobject_cast<TTextContainer*>(region)) text->Relayout();
    region->Refresh();
    return;
  }
  for (QObject* child : start->children())
    if (child->isWidgetType()) InvalidateHelpControls(static_cast<QWidget*>(child));
}

void THelpViewer::LayoutSearchPanel() {
  const int h = FindEdit->sizeHint().height();
  const int w = FindButton->fontMetrics().horizontalAdvance("88888");
  const int right = Panel11->width() - 4;
  FindButton->setGeometry(right - w, 0, w, h);
  FindEdit->setGeometry(0, 0, std::max(0, right - w - 4), h);
  Panel11->setFixedHeight(h + 4);
}

bool THelpViewer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Panel11 && event->type() == QEvent::Resize) {
    LayoutSearchPanel();
  } else if (watched == FindEdit && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      Find();
      return true;  // swallowed
    }
  } else if (watched == SearchLB->viewport() && event->type() == QEvent::MouseButtonPress) {
    FListPressModifiers = static_cast<QMouseEvent*>(event)->modifiers();
  }
  return QWidget::eventFilter(watched, event);
}

void THelpViewer::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (FFirstShowDone) return;
  FFirstShowDone = true;
  if (FIsSecondaryHelpWindow) {
    resize(width() + SearchPanel->width(), height());
  } else {
    const QRect screen = ScreenRect(this);
    move(screen.center() - QPoint(width() / 2, height() / 2));
  }
}

void THelpViewer::Activated() {
  if (!FIsSecondaryHelpWindow) return;
  ProcessActiveOrder();
  FActiveOrder = 0;
}

void THelpViewer::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  if (e->type() == QEvent::ActivationChange && isActiveWindow()) Activated();
}

void THelpViewer::closeEvent(QCloseEvent* e) {
  if (FDetailedViewActive) HelpInfoButtons().ButtonsUp(nullptr);
  SetDetailedViewActive(false);
  QWidget::closeEvent(e);
}

}  // namespace vsk
