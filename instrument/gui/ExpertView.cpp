#include "instrument/gui/ExpertView.h"

#include <QScrollArea>

#include "foundation/gui/Align.h"
#include "foundation/widgets/gui/ConfigPanel.h"
#include "foundation/widgets/gui/DragFrame.h"
#include "instrument/automation/AutomationUI.h"
#include "instrument/gui/BDWindows.h"
#include "instrument/model/Device.h"
#include "instrument/model/Field.h"
#include "instrument/system/System.h"

namespace vsk {

void BuildExpertView(TSystem& System) {
  auto* form = new TBDMainFrm;
  form->setObjectName(QStringLiteral("ExpertView"));
  form->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                       Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
  form->setWindowTitle(QString::fromStdString(System.GetName()));
  form->resize(System.GetWidth() + kBDFieldPaneWidth + 8, System.GetHeight() + 8);
  form->OnClose = [&System] { System.OnCloseBD(); };

  auto* scroll = new QScrollArea(form);
  scroll->setObjectName(QStringLiteral("ExpertViewScrollBox"));
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidgetResizable(true);
  scroll->resize(kBDFieldPaneWidth, form->height());
  SetAlign(scroll, alLeft);
  auto* panel = new TConfigPanel(form);
  panel->setObjectName(QStringLiteral("AutomationPanel"));
  panel->SetBaseName(QStringLiteral("Automation"));
  panel->SetCollapseInitially(true);
  scroll->setWidget(panel);

  for (TContainer* container : System.ContainerList())
    for (TDevice* device : container->AllDeviceList())
      for (const auto& child : device->ChildList()) {
        auto* field = dynamic_cast<TField*>(child.get());
        TDragFrame* frame = field != nullptr ? field->CreateDragFrame(form) : nullptr;
        if (frame == nullptr) continue;
        if (!frame->GroupName().isEmpty() && !frame->ValueName().isEmpty()) {
          panel->AddDragFrame(frame);
          continue;
        }
        ShowAutomationMessage("DragFrame \"" + frame->GroupName().toStdString() + "." +
                              frame->ValueName().toStdString() + "\": Group name or value name empty.");
      }
  System.SetBDDisplay(std::make_unique<TBDDisplayLink>(form, nullptr));
}

}  // namespace vsk
