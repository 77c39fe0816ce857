#include "instrument/gui/AutomationWindows.h"

#include <QCoreApplication>
#include <QCursor>
#include <QMenu>
#include <QMessageBox>

#include "foundation/gui/Align.h"
#include "foundation/widgets/gui/CollectorPanel.h"
#include "instrument/automation/AutomationDevice.h"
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
  form->move(QCursor::pos());
  return form;
}

}  // namespace

std::unique_ptr<TDeviceWindow> TAutomationWindows::CreateFieldDialog(TAutomationDevice& Device) {
  TBDMainFrm* form = BuildFieldForm(Device);
  const QPoint cursor = QCursor::pos();
  form->OnClose = [&Device] { Device.OnClose(); };
  Device.AdjustFieldDialogWidth(form);
  form->MoveOntoScreenAt(cursor);
  form->show();
  return std::make_unique<TFieldDialog>(form);
}

std::unique_ptr<TDeviceWindow> TAutomationWindows::CreateDeviceFieldDialog(TDevice& Device,
                                                                         std::function<void()> OnClose) {
  TBDMainFrm* form = BuildFieldForm(Device);
  form->OnClose = std::move(OnClose);
  form->show();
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
  SetAutomationUI(nullptr);
  SetFieldFrameFactory(nullptr);
  SetPinholeFrameFactory(nullptr);
  PrepareSystemWin().UnregisterDVDCMsgHandler();
  PrepareSystemWin().SetView(nullptr);
  delete GPrepareSystemWin.data();
}

}  // namespace vsk
