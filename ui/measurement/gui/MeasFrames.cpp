#include "ui/measurement/gui/MeasFrames.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <map>

#include "foundation/Logging.h"

namespace vsk {

namespace {

std::map<std::string, TMeasFrameFactory>& Factories() {
  static std::map<std::string, TMeasFrameFactory> factories;
  return factories;
}

TMeasBaseFrame* GActive = nullptr;

}  // namespace

std::function<bool()> OnCurrentMeasurementRunning;
std::function<void()> OnSwitchToConfiguration;

TMeasBaseFrame::TMeasBaseFrame(QWidget* Owner) : QWidget(Owner) {}

TUnavailableMeasFrame::TUnavailableMeasFrame(std::string FrameClass, const std::string& LongName,
                                             QWidget* Owner)
    : TMeasBaseFrame(Owner), FClassName(std::move(FrameClass)), FLongName(LongName) {
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(QString::fromStdString(LongName + ": not available in this version"), this);
  label->setAlignment(Qt::AlignCenter);
  label->setObjectName("UnavailableNote");
  // Dark text on a light panel of its own, as the help frame's messages: legible on the
  // overview's dark ground and on any other.
  label->setAutoFillBackground(true);
  label->setMargin(12);
  QPalette palette = label->palette();
  palette.setColor(QPalette::Window, QColor(0xF0, 0xF0, 0xF0));
  palette.setColor(QPalette::WindowText, Qt::black);
  label->setPalette(palette);
  label->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
  layout->addWidget(label, 0, Qt::AlignCenter);
}

void TUnavailableMeasFrame::OpenMeasurementGUI() {
  ++FOpened;
  LogWarn(GUILogSource(), "Measurement GUI " + FLongName + " (" + FClassName + ") not available");
}

void RegisterMeasFrameClass(const std::string& ClassName, TMeasFrameFactory Factory) {
  Factories()[ClassName] = std::move(Factory);
}

void UnregisterMeasFrameClass(const std::string& ClassName) {
  Factories().erase(ClassName);
}

TMeasBaseFrame* CreateMeasFrame(const std::string& ClassName, const std::string& LongName, QWidget* Owner) {
  const auto it = Factories().find(ClassName);
  if (it != Factories().end() && it->second)
    if (TMeasBaseFrame* frame = it->second(Owner)) return frame;
  return new TUnavailableMeasFrame(ClassName, LongName, Owner);
}

void TMeasCentral::SetChooseType(int32_t Type) {
  FChooseType = Type;
  QTimer::singleShot(0, &FContext, [this] {
    if (FOnTitleClick) FOnTitleClick();
  });
}

TMeasBaseFrame* ActiveMeasFrame() {
  return GActive;
}

void SetActiveMeasFrame(TMeasBaseFrame* Frame) {
  GActive = Frame;
}

bool CurrentMeasurementRunning() {
  return OnCurrentMeasurementRunning && OnCurrentMeasurementRunning();
}

}  // namespace vsk
