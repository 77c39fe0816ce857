/*
 * Sets up a stay-on-top dialog with a read-only text pane beside a five-column tree, and remembers
 * which column header the user clicked. DirtyProfiler() creates the one shared profiler with its
 * widgets on the first call, so the QApplication must exist by then. A header click runs
 * SetSortBy, which stores the column and calls ShowResults; that has an empty body, so only the
 * stored column changes.
 */
#include "foundation/gui/Profiling.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QScreen>

namespace vsk {

const char* ProfilingEventKindToStr(TProfilingEventKind kind) {
  switch (kind) {
    case pekStartProfiling:
      return "START";
    case pekStartWatch:
      return "GO! ";
    default:
      return "stop. ";
  }
}

TDirtyProfiler::TDirtyProfiler() : FHistory(1000) {
  FViewer = new QDialog(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
  FViewer->setWindowTitle(QStringLiteral("Profiler"));
  // Tall enough for the table's header and a few lines, not only its title.
  FViewer->resize(1000, 240);
  // Half the 1000-pixel width is subtracted to centre the dialog: on a 1920-wide screen starting
  // at 0 the centre is 959 and the left edge 459. Without a screen the position is left to the
  // window system.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    FViewer->move(screen->geometry().center().x() - 500, screen->geometry().top());
  auto* row = new QHBoxLayout(FViewer);
  FHistoryMemo = new QPlainTextEdit(FViewer);
  FHistoryMemo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  FHistoryMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
  FHistoryMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  FHistoryMemo->setReadOnly(true);
  // The stop watches measure nothing in this build: said where the results would be.
  FHistoryMemo->setPlainText(QString::fromUtf8(kProfilingOff));
  FEval = new QTreeWidget(FViewer);
  FEval->setRootIsDecorated(false);
  FEval->setHeaderLabels({"Ident", "Index", "Pass Count", "Time Total", "Time/Pass"});
  const int widths[] = {200, 60, 100, 100, 100};
  for (int c = 0; c < 5; ++c) FEval->setColumnWidth(c, widths[c]);
  row->addWidget(FHistoryMemo, 1);  // half the client width
  row->addWidget(FEval, 1);
  // The header emits sectionClicked only while its sections are clickable. FViewer is the
  // connection's context, so the lambda holding this is disconnected when the dialog is deleted.
  FEval->header()->setSectionsClickable(true);
  QObject::connect(FEval->header(), &QHeaderView::sectionClicked, FViewer,
                   [this](int column) { SetSortBy(column); });
}

TDirtyProfiler::~TDirtyProfiler() {
  delete FViewer;
}

void TDirtyProfiler::Clear() {
  FWatches.clear();
  FHistoryCount = 0;
}

void TDirtyProfiler::SetSortBy(int32_t column) {
  FSortBy = column;
  ShowResults();
}

void TDirtyProfiler::View() {
  ShowResults();
  FViewer->exec();
}

TDirtyProfiler& DirtyProfiler() {
  // The pointer is never deleted, so no widget is destroyed during static teardown, after the
  // application object has gone.
  static TDirtyProfiler* profiler = new TDirtyProfiler;
  return *profiler;
}

}  // namespace vsk
