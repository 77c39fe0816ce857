/*
 * Builds the expert window in one pass: a scroll box on the left holds the automation panel, which
 * is filled by walking all devices of all containers. Each device first contributes the frames of
 * its fields, then those that belong to the device itself. The same walk assigns auxiliary
 * channels to the external lasers, so the order of the containers and devices matters beyond the
 * layout. At the end the finished form is handed to the system.
 */
#include "instrument/gui/ExpertView.h"

#include <QScrollArea>

#include "foundation/gui/Align.h"
#include "foundation/gui/ChildrenExtent.h"
#include "foundation/widgets/gui/ChoiceFrames.h"
#include "foundation/widgets/gui/ConfigPanel.h"
#include "foundation/widgets/gui/DragFrame.h"
#include "instrument/automation/AutomationUI.h"
#include "instrument/devices/DetectionDevices.h"
#include "instrument/devices/ExternalLasers.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/devices/PinholeIris.h"
#include "instrument/devices/StageDevices.h"
#include "instrument/gui/BDWindows.h"
#include "instrument/gui/DeviceClassWindows.h"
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
  // The form keeps a reference to the system, which therefore has to exist for as long as the
  // window can be closed.
  form->OnClose = [&System] { System.OnCloseBD(); };

  auto* scroll = new QScrollArea(form);
  scroll->setObjectName(QStringLiteral("ExpertViewScrollBox"));
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The panel follows the width of the viewport, which is why the horizontal scroll bar can stay
  // off.
  scroll->setWidgetResizable(true);
  scroll->resize(kBDFieldPaneWidth, form->height());
  SetAlign(scroll, alLeft);
  auto* panel = new TConfigPanel(form);
  panel->setObjectName(QStringLiteral("AutomationPanel"));
  panel->SetBaseName(QStringLiteral("Automation"));
  panel->SetCollapseInitially(true);
  // The groups stack themselves from the top: the panel grows with them, so that the box
  // scrolls to the last one however small the window is.
  new TChildrenExtent(panel, Qt::Vertical);
  scroll->setWidget(panel);

  // The frames that belong to a device rather than to one of its fields; they have no owner
  // window, so the form takes them over to free them with itself.
  auto addOwnFrame = [&](TDragFrame* frame) {
    // The builders for the autofocus and the detector return null for a device in error; such a
    // device simply gets no frame here.
    if (frame == nullptr) return;
    if (frame->parent() == nullptr) frame->setParent(form);
    panel->AddDragFrame(frame);
  };
  TMOU* mou = System.GetMOU();
  TExcitationUnit* excitation = mou != nullptr ? mou->GetExcitationUnit() : nullptr;
  int32_t externalLasers = 0;
  for (TContainer* container : System.ContainerList())
    for (TDevice* device : container->AllDeviceList()) {
      // A child that is not a field, or a field that makes no frame, is passed over without a
      // message.
      for (const auto& child : device->ChildList()) {
        auto* field = dynamic_cast<TField*>(child.get());
        TDragFrame* frame = field != nullptr ? field->CreateDragFrame(form) : nullptr;
        if (frame == nullptr) continue;
        // Both names are required. A frame with group "Laser" and no value name is left out of the
        // panel and reported as "Laser.".
        if (!frame->GroupName().isEmpty() && !frame->ValueName().isEmpty()) {
          panel->AddDragFrame(frame);
          continue;
        }
        ShowAutomationMessage("DragFrame \"" + frame->GroupName().toStdString() + "." +
                              frame->ValueName().toStdString() + "\": Group name or value name empty.");
      }
      // The first matching type wins, so a device gets the extra frames of one branch only.
      if (auto* pinhole = dynamic_cast<TPinhole*>(device)) {
        addOwnFrame(pinhole->CreateDragFramePosMu());
        addOwnFrame(pinhole->CreateDragFramePosAU());
      } else if (auto* autofocus = dynamic_cast<TAutofocus*>(device)) {
        addOwnFrame(CreateDragFrameAutofocusEnable(*autofocus));
      } else if (auto* detector = dynamic_cast<TDetector*>(device)) {
        addOwnFrame(CreateDragFrameGlobalState(*detector));
      } else if (auto* laser = dynamic_cast<TCustomLaser*>(device)) {
        // The n-th external laser of the tree feeds the n-th auxiliary input channel.
        TAuxChannel* channel =
            excitation != nullptr ? excitation->GetAUXChannelByIdx(externalLasers) : nullptr;
        if (channel != nullptr) laser->SetAuxCh(channel);
        // Counts every laser, also one that got no channel, so that the following ones keep their
        // index: if index 0 yields no channel, the second laser still asks for index 1.
        ++externalLasers;
      }
    }
  // Comes last, so that the system receives the form with its panel already filled; nothing here
  // shows it.
  System.SetBDDisplay(std::make_unique<TBDDisplayLink>(form, nullptr));
}

}  // namespace vsk
