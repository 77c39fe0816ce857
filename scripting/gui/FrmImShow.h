#pragma once
// The script editor's image views: each shows the last image a script sent with its name, and
// opens an image file from its menu or from a file dragged out of a tree view.

#include <QImage>
#include <QString>
#include <QWidget>

class QLabel;
class QMenu;
class QToolButton;

namespace vsk {

// The image a script sends to a view; the editor keeps one and reuses it for every call.
class TpyImageData {
 public:
  const std::string& Name() const { return FName; }
  void SetName(const std::string& Name) { FName = Name; }
  QImage& Bitmap() { return FBitmap; }
  const QImage& Bitmap() const { return FBitmap; }

 private:
  std::string FName;
  QImage FBitmap;
};

class TFrmImShow : public QWidget {
 public:
  explicit TFrmImShow(QWidget* Parent = nullptr);

  // Takes a copy of the data's bitmap and shows its name; from any thread, handed to the
  // window's thread before it returns.
  void GetData(const TpyImageData& Data);
  // Loads an existing file into the picture; a load error is shown and the picture kept.
  void OpenImage(const QString& AFilename);
  void img_MenuClick();
  void OpenFileClick();

  const QImage& Picture() const { return FPicture; }
  QString ImageName() const;

  // The file choice of "Open file ...", replaced by tests; empty for none.
  std::function<QString()> ChooseImageFile;
  // The message of a failed load, replaced by tests.
  std::function<void(const QString&)> ShowLoadError;

  QWidget* pnl_Head;
  QLabel* Label1;
  QToolButton* img_Menu;
  QWidget* pnl_Main;
  QWidget* Image1;
  QMenu* PopupMenu1;

 protected:
  void dragEnterEvent(QDragEnterEvent* Event) override;
  void dragMoveEvent(QDragMoveEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;

 private:
  void ShowData(const QImage& Bitmap, const QString& Name);
  // The image file that a drag from a tree view carries, or empty when it carries none.
  QString DraggedImageFile(const QDropEvent* Event) const;

  QImage FPicture;
};

}  // namespace vsk
