#pragma once
// The comment and rating of a measurement's catalog, edited in a modal window titled "Comment for"
// and the folder's name: a memo over a bottom panel with the rating stars, "Cancel" and "Ok". Only
// "Ok" writes the two to the catalog.

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

namespace vsk {

class TRatingView;
class TVMRCatalog;

class TCommentRatingDlg : public QDialog {
 public:
  explicit TCommentRatingDlg(TVMRCatalog& Catalog, QWidget* Parent = nullptr);

  QPlainTextEdit* Memo = nullptr;
  TRatingView* Rating = nullptr;
  QPushButton* CancelButton = nullptr;
  QPushButton* OkButton = nullptr;

 protected:
  void accept() override;

 private:
  TVMRCatalog& FCatalog;
};

// Runs the window for the catalog; true when the user chose "Ok".
bool EditCommentAndRating(TVMRCatalog& Catalog, QWidget* Parent = nullptr);

// Places a window of that size with its centre at the mouse, but not beyond the screen's right
// edge nor above its top.
void MoveCentredAtMouse(QWidget& Window, int Width, int Height);

}  // namespace vsk
