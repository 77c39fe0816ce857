/*
 * Shows a catalog's comment and rating in a modal window and writes them back on "Ok". The
 * constructor copies both into the controls, and the catalog stays untouched until accept() runs,
 * so it must outlive the window, which holds it by reference.
 */
#include "overview/gui/CommentRatingDlg.h"

#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

#include "data/VMRCatalog.h"
#include "overview/gui/RatingView.h"

namespace vsk {

namespace {

// The folder's own name: the last part of the catalog's folder.
QString FolderName(const TVMRCatalog& Catalog) {
  std::filesystem::path folder(Catalog.BaseFolder());
  // A closing slash leaves the file name empty: "/ws/Scan/" needs one step up before "Scan" can be
  // read.
  if (!folder.has_filename()) folder = folder.parent_path();
  return QString::fromStdString(folder.filename().string());
}

}  // namespace

void MoveCentredAtMouse(QWidget& Window, int Width, int Height) {
  const QPoint mouse = QCursor::pos();
  const QScreen* screen = QGuiApplication::screenAt(mouse);
  // screenAt() answers null when the cursor is on no screen; 1920 then stands in as the width.
  const int screenWidth = screen ? screen->geometry().width() : 1920;
  // With a 1920 wide screen, a 500 wide window and the mouse at 1800, the centred left edge would
  // be 1550; it is held at 1420.
  Window.move(std::min(screenWidth - Width, mouse.x() - Width / 2), std::max(0, mouse.y() - Height / 2));
}

TCommentRatingDlg::TCommentRatingDlg(TVMRCatalog& Catalog, QWidget* Parent)
    : QDialog(Parent), FCatalog(Catalog) {
  setWindowTitle(QStringLiteral("Comment for ") + FolderName(Catalog));
  resize(500, 400);
  MoveCentredAtMouse(*this, 500, 400);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  Memo = new QPlainTextEdit(QString::fromStdString(Catalog.Comment()), this);
  layout->addWidget(Memo, 1);
  auto* bottom = new QWidget(this);
  auto* row = new QHBoxLayout(bottom);
  Rating = new TRatingView(bottom);
  Rating->SetRating(Catalog.Rating());
  Rating->setFixedSize(100, 20);
  row->addWidget(Rating);
  row->addStretch(1);
  CancelButton = new QPushButton(QStringLiteral("Cancel"), bottom);
  OkButton = new QPushButton(QStringLiteral("Ok"), bottom);
  OkButton->setDefault(true);
  row->addWidget(CancelButton);
  row->addWidget(OkButton);
  layout->addWidget(bottom);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
}

void TCommentRatingDlg::accept() {
  // The controls are read before the base class closes the window; "Cancel" goes to reject() and
  // never comes here.
  FCatalog.SetComment(Memo->toPlainText().toStdString());
  FCatalog.SetRating(Rating->Rating());
  QDialog::accept();
}

bool EditCommentAndRating(TVMRCatalog& Catalog, QWidget* Parent) {
  TCommentRatingDlg window(Catalog, Parent);
  return window.exec() == QDialog::Accepted;
}

}  // namespace vsk
