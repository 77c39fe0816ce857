/*
 * Shows a stored camera bitmap scaled to the window and exports it as a PNG file with accompanying
 * texts. LoadByVMR checks the object's type, takes a use count on its catalog and hands the
 * picture widget a converted copy of the pixels, so repaints don't touch the stored object. Saving
 * goes back to the stored bitmap, so the size of the window has no effect on the exported image.
 * The save and meta data buttons do nothing until an object has been set.
 */
#include "analysis/gui/CameraImageAnalysisWin.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

#include "analysis/gui/AnalysisCaption.h"
#include "analysis/gui/CameraImagePNG.h"
#include "data/VMRBitmap.h"
#include "data/VMRCatalog.h"
#include "data/gui/VMRViewer.h"
#include "foundation/gui/Prompt.h"
#include "foundation/gui/SaveFileDialog.h"
#include "help/gui/HelpFrame.h"

namespace vsk {

namespace {

std::string ChooseWithDialog(QWidget* Parent) {
  return AskSaveFileName(Parent, "Save Image", {"PNG Images (*.png)", "All Files (*.*)"}, "png");
}

// The stored picture as the window shows it: its fourth byte is no transparency (camera frames
// leave it 0), and Qt's RGB format wants it set.
QImage ToQImage(const TBitmap32& Bitmap) {
  // An empty bitmap becomes a null QImage, which PictureRect and paintEvent take as nothing to
  // draw.
  if (Bitmap.IsEmpty()) return {};
  QImage image(Bitmap.Width(), Bitmap.Height(), QImage::Format_RGB32);
  for (int32_t y = 0; y < Bitmap.Height(); ++y) {
    const uint32_t* src = Bitmap.Row(y);
    auto* dst = reinterpret_cast<uint32_t*>(image.scanLine(y));
    // Only the top byte changes: a stored 0x00102030 becomes 0xFF102030.
    for (int32_t x = 0; x < Bitmap.Width(); ++x) dst[x] = src[x] | 0xFF000000u;
  }
  return image;
}

}  // namespace

void RegisterCameraImageAnalysisWindow() {
  RegisterAnalysis(AnalysisClassOf<TCameraImageAnalysisWin>("TCameraImageAnalysisWin"));
}

// ---- the picture ----

void TProportionalImage::SetPicture(QImage Picture) {
  FPicture = std::move(Picture);
  update();
}

// The largest centred rectangle with the picture's proportions; small pictures are enlarged too. A
// 512 x 512 picture in an 800 x 600 widget gives 600 x 600 at x = (800 - 600) / 2 = 100, y = 0.
QRect TProportionalImage::PictureRect() const {
  if (FPicture.isNull()) return {};
  const QSize size = FPicture.size().scaled(this->size(), Qt::KeepAspectRatio);
  return QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

void TProportionalImage::paintEvent(QPaintEvent*) {
  if (FPicture.isNull()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(PictureRect(), FPicture);
}

// ---- the window ----

TCameraImageAnalysisWin::TCameraImageAnalysisWin(QWidget* Owner) : TAnalysisBaseForm(Owner) {
  setWindowTitle("Camera Image");
  resize(800, 640);
  FormCreate();
}

// Pairs with the IncCatalogUseCount of the last successful load; FCatalog is still null if there
// was none.
TCameraImageAnalysisWin::~TCameraImageAnalysisWin() {
  if (FCatalog) ForgetVMRCatalog(FCatalog);
}

void TCameraImageAnalysisWin::FormCreate() {
  FCatalog = nullptr;
  auto* main = new QVBoxLayout(this);
  main->setContentsMargins(0, 0, 0, 0);
  main->setSpacing(0);
  FPnlSave = new QWidget(this);
  auto* bar = new QHBoxLayout(FPnlSave);
  bar->setContentsMargins(2, 2, 2, 2);
  FSaveImageButton = new QPushButton("Save Image", FPnlSave);
  FSaveImageButton->setToolTip("Export the image as png|CAMERA_Analysis_SaveImageButton");
  bar->addWidget(FSaveImageButton);
  bar->addStretch();
  FVMRBtn = new QPushButton("Meta Data", FPnlSave);
  FVMRBtn->setToolTip("Shows meta data of the currently open curve|FCSAnalysis_MetaData@@FCS");
  bar->addWidget(FVMRBtn);
  main->addWidget(FPnlSave);
  FPanel1 = new QWidget(this);
  auto* picture = new QVBoxLayout(FPanel1);
  picture->setContentsMargins(0, 0, 0, 0);
  FImage1 = new TProportionalImage(FPanel1);
  FImage1->setToolTip("The camera image|CAMERA_Analysis");
  picture->addWidget(FImage1);
  // Stretch 1 gives the picture the spare height, while the button bar and the help frame have no
  // stretch.
  main->addWidget(FPanel1, 1);
  FHelpFrame1 = new THelpFrame(this);
  FHelpFrame1->hide();
  main->addWidget(FHelpFrame1);

  connect(FSaveImageButton, &QPushButton::clicked, this, [this] { SaveImageButtonClick(); });
  connect(FVMRBtn, &QPushButton::clicked, this, [this] { VMRBtnClick(); });
}

bool TCameraImageAnalysisWin::CanHandleThisType(TVMRObject* VMR) {
  // Null yields false here, so LoadByVMR reports it as a wrong type and never reaches its cast.
  return VMR && VMR->InheritsFrom(TVMRCameraBitmap::StaticClass());
}

bool TCameraImageAnalysisWin::LoadByVMR(TVMRObject* Analyse) {
  SetAnalysedObject(Analyse);
  if (!CanHandleThisType(Analyse)) {
    SetLastError("Analyse is of wrong type.");
    return false;
  }
  FVMRBit = static_cast<TVMRCameraBitmap*>(Analyse);
  if (FCatalog) ForgetVMRCatalog(FCatalog);
  FCatalog = IncCatalogUseCount(FVMRBit->Catalog());
  FImage1->SetPicture(ToQImage(FVMRBit->GetBitmap()));
  show();
  setWindowTitle(QString::fromStdString(AnalysisCaption("Camera Image", FVMRBit->Name(), FCatalog)));
  return true;
}

void TCameraImageAnalysisWin::VMRBtnClick() {
  if (AnalysedObject()) ViewVMR(AnalysedObject(), this);
}

void TCameraImageAnalysisWin::SaveImageButtonClick() {
  if (!FVMRBit) return;
  // A set FChooseSaveFile replaces the dialog. An empty name from either ends the save without a
  // message.
  const std::string file = FChooseSaveFile ? FChooseSaveFile(this) : ChooseWithDialog(this);
  if (file.empty()) return;
  std::string error;
  bool written = false;
  // A failure arrives either as false with the text in error or as an exception; both leave
  // written false and share the log entry and message below.
  try {
    written = WritePNGWithTexts(file, FVMRBit->GetBitmap(), CameraImageTexts(*FVMRBit), error);
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (written) return;
  AnaLogError("Save Image: " + file + ": " + error);
  PromptMessage(mtError, QString::fromStdString("The image could not be saved as " + file + ": " + error),
                this);
}

}  // namespace vsk
