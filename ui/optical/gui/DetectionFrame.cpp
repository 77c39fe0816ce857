/*
 * Builds a fixed-pixel picture of an emission light path and fills it with the devices of one
 * detector group. The constructor creates the widgets once; DeviceInit, reached through Init or
 * ReInit, clears the value panels and fills them again from the group's dichroic and detector
 * assemblies. The group is kept as a bare pointer and read again on ReInit, so it must still exist
 * then.
 */
#include "ui/optical/gui/DetectionFrame.h"

#include "foundation/draw/CanvasHelpers.h"
#include "foundation/widgets/gui/ChoiceFrames.h"
#include "instrument/devices/DetectionDevices.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/gui/DeviceClassWindows.h"

namespace vsk {

TDetectionFrame::TDetectionFrame(QWidget* AOwner) : QWidget(AOwner) {
  resize(300, 112);
  Pnl_Main = new QWidget(this);
  Pnl_Main->setObjectName(QStringLiteral("Pnl_Main"));
  Pnl_Main->setGeometry(rect());
  Pnl_Main->setAutoFillBackground(true);
  QPalette pal = Pnl_Main->palette();
  pal.setColor(QPalette::Window, ToQColor(BDPanelColor()));
  pal.setColor(QPalette::WindowText, ToQColor(StyleColors().WindowText));
  Pnl_Main->setPalette(pal);
  QWidget* m = Pnl_Main;
  Shp_Frame = new TBDShape(m, QStringLiteral("Shp_Frame"), m->rect(), true);
  // The bars meet the other widgets by coordinates alone: the dichroic's centre is x = 60 + 18 =
  // 78, y = 5 + 18 = 23, which is the middle of Em0's height and of Em1's width. Em0 and Em2 both
  // end at x = 200, where the detector shapes begin. Moving one widget means moving its neighbours
  // too.
  OpPath_Em0 = new TBDBar(m, QStringLiteral("OpPath_Em0"), {0, 20, 200, 6});
  OpPath_Em1 = new TBDBar(m, QStringLiteral("OpPath_Em1"), {75, 23, 6, 62});
  OpPath_Em2 = new TBDBar(m, QStringLiteral("OpPath_Em2"), {75, 82, 125, 6});
  Pnl_Dichroic = new QWidget(m);
  Pnl_Dichroic->setObjectName(QStringLiteral("Pnl_Dichroic"));
  Pnl_Dichroic->setGeometry(60, 5, 36, 36);
  Image1 = new TBDPicture(Pnl_Dichroic, QStringLiteral("Image1"), Pnl_Dichroic->rect(), bpDichroic);
  Pnl_Beamsplitter = new TBDValuePanel(m, QStringLiteral("Pnl_Beamsplitter"), {4, 44, 66, 22});
  Pnl_EmFilter1 = new TBDValuePanel(m, QStringLiteral("Pnl_EmFilter1"), {108, 12, 80, 22});
  Pnl_EmFilter2 = new TBDValuePanel(m, QStringLiteral("Pnl_EmFilter2"), {108, 74, 80, 22});
  Shp_Det1 = new TBDShape(m, QStringLiteral("Shp_Det1"), {200, 2, 94, 46});
  Shp_Det2 = new TBDShape(m, QStringLiteral("Shp_Det2"), {200, 62, 94, 46});
  Lbl_Det1 = new QLabel(QStringLiteral("missing"), m);
  Lbl_Det1->setObjectName(QStringLiteral("Lbl_Det1"));
  Lbl_Det1->setGeometry(204, 4, 86, 16);
  Lbl_Det2 = new QLabel(QStringLiteral("missing"), m);
  Lbl_Det2->setObjectName(QStringLiteral("Lbl_Det2"));
  Lbl_Det2->setGeometry(204, 64, 86, 16);
  Pnl_Detector1 = new TBDValuePanel(m, QStringLiteral("Pnl_Detector1"), {204, 22, 60, 22}, false);
  Pnl_Detector2 = new TBDValuePanel(m, QStringLiteral("Pnl_Detector2"), {204, 82, 60, 22}, false);
  // Each lower() puts a widget beneath all its siblings, so the last one called ends lowest. The
  // frame must come after the bars, or it would be stacked above them.
  for (TBDBar* bar : {OpPath_Em0, OpPath_Em1, OpPath_Em2}) bar->lower();
  Shp_Frame->lower();
}

void TDetectionFrame::Init(TDetectorGroup* DetGroup) {
  if (DetGroup == nullptr) return;
  FDetectorGroup = DetGroup;
  DeviceInit();
}

void TDetectionFrame::ReInit() {
  DeviceInit();
}

void TDetectionFrame::DeviceInit() {
  // ReInit may come before a group is known; the placeholders then stay.
  if (FDetectorGroup == nullptr) return;
  // Clearing comes first because the steps below skip absent devices, whose panels would otherwise
  // not be reset.
  for (TBDValuePanel* panel : {Pnl_Beamsplitter, Pnl_EmFilter1, Pnl_EmFilter2, Pnl_Detector1, Pnl_Detector2})
    panel->Clear();
  if (TDichroicWheel* dichroic = FDetectorGroup->GetDichroic())
    Pnl_Beamsplitter->Fill(*dichroic, dichroic->GetPosition(), true);
  const int32_t count = FDetectorGroup->GetDetectorAssemblyCount();
  for (int32_t i = 0; i < count; ++i) {
    TDetectorAssembly* assembly = FDetectorGroup->GetDetectorAssemblyByIdx(i);
    if (assembly == nullptr) continue;
    if (count == 1) {
      // A lone transmitted detector needs no branch, so the straight bar Em0 runs on to side 1.
      if (assembly->IsTrans()) {
        for (QWidget* w :
             std::initializer_list<QWidget*>{Pnl_Beamsplitter, Pnl_Dichroic, Pnl_EmFilter2, Lbl_Det2,
                                             Pnl_Detector2, Shp_Det2, OpPath_Em1, OpPath_Em2})
          w->hide();
      } else {
        // A lone reflected detector keeps the dichroic picture, where the path turns down.
        for (QWidget* w : std::initializer_list<QWidget*>{Pnl_Beamsplitter, Pnl_EmFilter1, Lbl_Det1,
                                                          Pnl_Detector1, Shp_Det1})
          w->hide();
        // Em0 now stops at the dichroic's centre, 60 + 36 / 2 = 78 pixels wide instead of 200.
        OpPath_Em0->resize(Pnl_Dichroic->x() + Pnl_Dichroic->width() / 2, OpPath_Em0->height());
      }
    }
    TFilterWheel* filter = assembly->GetFilter();
    TDetector* detector = assembly->GetDetector();
    // Without both devices the side's panels stay cleared and its label keeps its text, initially
    // "missing".
    if (filter == nullptr || detector == nullptr) continue;
    // The side follows from IsTrans, not from the index, so the assemblies may come in either
    // order.
    const bool side1 = assembly->IsTrans();
    QLabel* label = side1 ? Lbl_Det1 : Lbl_Det2;
    TBDValuePanel* detPanel = side1 ? Pnl_Detector1 : Pnl_Detector2;
    TBDShape* shape = side1 ? Shp_Det1 : Shp_Det2;
    label->setText(QString::fromStdString(detector->DispName()));
    detPanel->FillFrame(CreateDragFrameGlobalState(*detector));
    // Aligns the panel with the shape's right edge less its margin. The width is read after
    // FillFrame, so a change of width there would count; at 60 wide, x is 200 + 94 - 60 = 234 less
    // the margin.
    detPanel->move(shape->x() + shape->width() - detPanel->width() - shape->RightMargin(), detPanel->y());
    (side1 ? Pnl_EmFilter1 : Pnl_EmFilter2)->Fill(*filter, filter->GetPosition());
  }
}

}  // namespace vsk
