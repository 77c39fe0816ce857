#include "instrument/gui/AutomationWindows.h"

#include <QCoreApplication>
#include <QCursor>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <algorithm>

#include "foundation/gui/Align.h"
#include "foundation/widgets/gui/CollectorPanel.h"
#include "instrument/automation/AutomationDevice.h"
#include "instrument/automation/DeviceWriter.h"
#include "instrument/gui/DeviceClassWindows.h"
#include "instrument/gui/ExpertView.h"
#include "instrument/gui/FieldFrames.h"
#include "instrument/gui/PIParkWin.h"
#include "instrument/gui/PinholeFrames.h"
#include "instrument/gui/PrepareSystemWin.h"
#include "instrument/startup/DeviceMessages.h"
#include "instrument/system/System.h"

namespace vsk {
namespace {

TFieldFrames GFieldFrames;
TPinholeFrames GPinholeFrames;
TAutomationWindows GAutomationWindows;
QPointer<TPrepareSystemWin> GPrepareSystemWin;

// Shrinks a field dialog to end just below its last frame.
void FitFieldDialog(QWidget& Form, TCollectorPanel& Panel) {
  int bottom = 0;
  for (TDragFrame* frame : Panel.findChildren<TDragFrame*>())
    if (frame->isVisibleTo(&Form))
      bottom = std::max(bottom, frame->mapTo(&Form, QPoint(0, frame->height())).y());
  if (bottom > 0 && bottom + kFieldDialogPadding < Form.height())
    Form.resize(Form.width(), bottom + kFieldDialogPadding);
}

}  // namespace

void TAutomationWindows::ShowMessage(const std::string& Text) {
  QMessageBox box(QMessageBox::Information, QCoreApplication::applicationName(), QString::fromStdString(Text),
                  QMessageBox::Ok);
  box.setObjectName(QStringLiteral("AutomationMessage"));
  box.exec();
}

namespace {

// The field form of a device: titled parent label -> own label in the top container's font, with
// a linked copy of every field frame in a collector panel, placed at the mouse; not yet shown.
TBDMainFrm* BuildFieldForm(TDevice& Device) {
  auto* form = new TBDMainFrm;
  form->setObjectName(QStringLiteral("FieldDialog"));
  form->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                       Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
  if (auto* top = dynamic_cast<TContainer*>(Device.GetTopParent()))
    form->setFont(WindowFont(top->GlobalFontName(), top->GlobalFontHeight()));
  const TBDObj* parent = Device.GetParent();
  form->setWindowTitle(QString::fromStdString((parent != nullptr ? parent->DispName() : std::string()) +
                                              " \u2192 " + Device.DispName()));
  auto* panel = new TCollectorPanel(form);
  panel->setObjectName(QStringLiteral("FieldPanel"));
  panel->SetAllowDrop(false);
  panel->SetCollapseInitially(false);
  int height = kFieldDialogMargin;
  for (int32_t i = 0; i < Device.FieldCount(); ++i)
    if (TDragFrame* frame = Device.GetFieldByIdx(i)->DragFrame())
      if (TDragFrame* copy = panel->AddChildFrame(frame)) height += copy->height();
  form->resize(kFieldDialogWidth, height);
  SetAlign(panel, alClient);
  return form;
}

// Shows a field form at the mouse, kept on the screen. The margin stands for a title bar and
// borders that Qt does not count in the window's size: once the panel has laid its frames out,
// the window ends below the last one.
void ShowFieldForm(TBDMainFrm* form, const QPoint& Cursor) {
  auto* panel = form->findChild<TCollectorPanel*>(QStringLiteral("FieldPanel"));
  form->MoveOntoScreenAt(Cursor);
  form->show();
  if (panel == nullptr) return;
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  FitFieldDialog(*form, *panel);
  QTimer::singleShot(0, form, [form, panel = QPointer<TCollectorPanel>(panel)] {
    if (panel) FitFieldDialog(*form, *panel);
  });
}

}  // namespace

std::unique_ptr<TDeviceWindow> TAutomationWindows::CreateFieldDialog(TAutomationDevice& Device) {
  TBDMainFrm* form = BuildFieldForm(Device);
  const QPoint cursor = QCursor::pos();
  form->OnClose = [&Device] { Device.OnClose(); };
  Device.AdjustFieldDialogWidth(form);
  ShowFieldForm(form, cursor);
  return std::make_unique<TFieldDialog>(form);
}

std::unique_ptr<TDeviceWindow> TAutomationWindows::CreateDeviceFieldDialog(TDevice& Device,
                                                                         std::function<void()> OnClose) {
  TBDMainFrm* form = BuildFieldForm(Device);
  const QPoint cursor = QCursor::pos();
  form->OnClose = std::move(OnClose);
  ShowFieldForm(form, cursor);
  return std::make_unique<TFieldDialog>(form);
}

void TAutomationWindows::PopupMenu(TAutomationDevice& Device, TPoint ScreenPnt) {
  QMenu menu;
  menu.setObjectName(QStringLiteral("DevicePopupMenu"));
  for (const TDeviceMenuItem& item : Device.PopupMenu()) {
    const std::function<void()> click = item.OnClick;
    QObject::connect(menu.addAction(QString::fromStdString(item.Caption)), &QAction::triggered, [click] {
      if (click) click();
    });
  }
  menu.exec(QPoint(ScreenPnt.X, ScreenPnt.Y));
}

TFieldDialog::~TFieldDialog() {
  // Freed later: the window may be inside its own close event.
  if (FForm) {
    FForm->OnClose = nullptr;
    FForm->hide();
    FForm->deleteLater();
  }
}

void TFieldDialog::BringToFront() {
  if (!FForm) return;
  FForm->show();
  FForm->raise();
  FForm->activateWindow();
}

TPrepareSystemWin* InstallInstrumentGui(QWidget* MainWindow) {
  SetFieldFrameFactory(&GFieldFrames);
  SetPinholeFrameFactory(&GPinholeFrames);
  SetAutomationUI(&GAutomationWindows);
  // With the windows, the device writes leave the GUI thread.
  DeviceWriter().Start();
  InstallDeviceClassWindows();
  GShowBlockDiagram = [](TContainer& Container, QWidget* Parent) { ShowBlockDiagram(Container, Parent); };
  TSystem::BuildExpertView = [](TSystem& System) { BuildExpertView(System); };
  InstallParkWindow(MainWindow);
  if (!GPrepareSystemWin) {
    GPrepareSystemWin = new TPrepareSystemWin(MainWindow);
    PrepareSystemWin().SetView(GPrepareSystemWin);
    PrepareSystemWin().RegisterDVDCMsgHandler();
  }
  return GPrepareSystemWin;
}

void RemoveInstrumentGui() {
  GShowBlockDiagram = nullptr;
  TSystem::BuildExpertView = nullptr;
  RemoveParkWindow();
  RemoveDeviceClassWindows();
  // What the windows queued goes out before the writes run on their callers' threads again.
  DeviceWriter().Stop();
  SetAutomationUI(nullptr);
  SetFieldFrameFactory(nullptr);
  SetPinholeFrameFactory(nullptr);
  PrepareSystemWin().UnregisterDVDCMsgHandler();
  PrepareSystemWin().SetView(nullptr);
  delete GPrepareSystemWin.data();
}

}  // namespace vsk
