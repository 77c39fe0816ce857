/*
 * Shows one picture with its name in a window of its own. Pictures come from a script through
 * GetData, or from a file through the menu or a drag out of a tree view, both of which end in
 * OpenImage. All of them meet in ShowData, which replaces the shared FPicture and asks for a
 * repaint on the window's thread.
 */
#include "scripting/gui/FrmImShow.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QThread>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace vsk {

namespace {

// The picture, centred in its panel, scaled to it with its aspect ratio kept.
class TImageArea : public QWidget {
 public:
  TImageArea(const QImage& Picture, QWidget* Parent) : QWidget(Parent), FPicture(Picture) {}

 protected:
  // Scales at paint time, so resizing the window needs no further step. A 400 x 200 picture in a
  // 200 x 200 area is drawn as 200 x 100, starting 50 pixels down.
  void paintEvent(QPaintEvent*) override {
    if (FPicture.isNull()) return;
    QPainter p(this);
    const QSize s = FPicture.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect r(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s);
    p.drawImage(r, FPicture);
  }

 private:
  // Refers to the window's FPicture, so a new picture needs only an update(). The window must own
  // this widget, as the reference is valid only while the window exists.
  const QImage& FPicture;
};

const char* const kImageSuffixes[] = {".bmp", ".png", ".jpg", ".jpeg", ".gif", ".tif"};

}  // namespace

TFrmImShow::TFrmImShow(QWidget* Parent) : QWidget(Parent, Qt::Window) {
  setWindowTitle("Image View");
  resize(624, 441);
  setAcceptDrops(true);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  pnl_Head = new QWidget(this);
  pnl_Head->setFixedHeight(41);
  pnl_Head->setAutoFillBackground(true);
  QPalette pal = pnl_Head->palette();
  pal.setColor(QPalette::Window, QColor(0x2d, 0x4e, 0x6e));
  pal.setColor(QPalette::WindowText, Qt::white);
  pnl_Head->setPalette(pal);
  auto* head = new QHBoxLayout(pnl_Head);
  Label1 = new QLabel(pnl_Head);
  img_Menu = new QToolButton(pnl_Head);
  img_Menu->setFixedSize(32, 33);
  img_Menu->setText("\u2630");
  img_Menu->setCursor(Qt::PointingHandCursor);
  head->addWidget(Label1, 1);
  head->addWidget(img_Menu);
  pnl_Main = new QWidget(this);
  auto* main = new QVBoxLayout(pnl_Main);
  main->setContentsMargins(8, 8, 8, 8);
  Image1 = new TImageArea(FPicture, pnl_Main);
  main->addWidget(Image1);
  root->addWidget(pnl_Head);
  root->addWidget(pnl_Main, 1);
  PopupMenu1 = new QMenu(this);
  QAction* open = PopupMenu1->addAction("Open file ...");
  open->setObjectName("OpenFile");
  connect(open, &QAction::triggered, this, [this] { OpenFileClick(); });
  connect(img_Menu, &QToolButton::clicked, this, [this] { img_MenuClick(); });
  // Both dialogs sit behind callbacks that can be exchanged; OpenFileClick and OpenImage call them
  // without testing for empty ones.
  ChooseImageFile = [this] {
    return QFileDialog::getOpenFileName(this, "Open image", QString(),
                                        "Image files (*.bmp *.png *.jpg *.jpeg *.tif);;All files (*)");
  };
  ShowLoadError = [this](const QString& text) { QMessageBox::critical(this, "Image View", text); };
}

QString TFrmImShow::ImageName() const { return Label1->text(); }

void TFrmImShow::ShowData(const QImage& Bitmap, const QString& Name) {
  FPicture = Bitmap;
  Label1->setText(Name);
  Image1->update();
}

void TFrmImShow::GetData(const TpyImageData& Data) {
  // The copy is made here, on the caller's side, so the sender may reuse its data at once.
  const QImage copy = Data.Bitmap().copy();
  const QString name = QString::fromStdString(Data.Name());
  // A blocking call queued to the own thread would wait for itself for ever, so the window's
  // thread shows the picture directly.
  if (QThread::currentThread() == thread()) {
    ShowData(copy, name);
  } else {
    // The sending thread waits until the picture is shown. The window's thread must therefore not
    // be waiting for the sender at that moment, or both would stand still.
    QMetaObject::invokeMethod(this, [this, copy, name] { ShowData(copy, name); },
                              Qt::BlockingQueuedConnection);
  }
}

void TFrmImShow::OpenImage(const QString& AFilename) {
  // A folder or a missing file is passed over without a message; only a file that cannot be read
  // as an image reports an error.
  if (!QFileInfo(AFilename).isFile()) return;
  QImageReader reader(AFilename);
  // Lets the file's suffix take part in choosing the format instead of ignoring it.
  reader.setDecideFormatFromContent(false);
  const QImage image = reader.read();
  if (image.isNull()) {
    ShowLoadError(reader.errorString());
    return;
  }
  ShowData(image, QFileInfo(AFilename).fileName());
}

void TFrmImShow::img_MenuClick() {
  PopupMenu1->popup(img_Menu->mapToGlobal(QPoint(0, img_Menu->height() + 4)));
}

void TFrmImShow::OpenFileClick() {
  const QString file = ChooseImageFile();
  if (!file.isEmpty()) OpenImage(file);
}

QString TFrmImShow::DraggedImageFile(const QDropEvent* Event) const {
  // Kind and selection first: only then is the node's text read.
  auto* tree = qobject_cast<QTreeWidget*>(Event->source());
  if (tree == nullptr) return {};
  QTreeWidgetItem* node = tree->currentItem();
  // Only a selected node below another node can stand for a file; a top-level node is refused.
  if (node == nullptr || !node->isSelected() || node->parent() == nullptr) return {};
  const QString text = node->text(0);
  bool isImage = false;
  // The case has to match: "a.png" is accepted and "a.PNG" is not.
  for (const char* suffix : kImageSuffixes) isImage = isImage || text.endsWith(suffix, Qt::CaseSensitive);
  if (!isImage) return {};
  // The node keeps its folder as user data: "/data/run1" and the text "a.png" give
  // "/data/run1/a.png". Without a folder the bare name is returned.
  QString folder = node->data(0, Qt::UserRole).toString();
  if (!folder.isEmpty() && !folder.endsWith('/')) folder += '/';
  return folder + text;
}

void TFrmImShow::dragEnterEvent(QDragEnterEvent* Event) {
  if (!DraggedImageFile(Event).isEmpty()) Event->acceptProposedAction();
}

void TFrmImShow::dragMoveEvent(QDragMoveEvent* Event) {
  // Tested again on each move, by the same rule as on entering, so the cursor shows whether a drop
  // would be taken.
  if (!DraggedImageFile(Event).isEmpty()) Event->acceptProposedAction();
}

void TFrmImShow::dropEvent(QDropEvent* Event) {
  const QString file = DraggedImageFile(Event);
  if (file.isEmpty()) return;
  Event->acceptProposedAction();
  OpenImage(file);
}

}  // namespace vsk
