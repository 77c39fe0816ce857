/*
 * Builds and paints the offset tool's detector window and passes user actions on as callbacks. The
 * constructor creates the 23 circles, places them row by row and connects the buttons. Each click,
 * each showing and each close ends in one of the std::function members, which may be empty and are
 * looked up at that moment, so a session can set or clear them while the window exists. Circle
 * colours come from outside through SetBrush, which repaints on a change.
 */
#include "calibration/gui/GRX23OffsetToolFrm.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace vsk {

void TGRX23PixelShape::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(FBrush);
  // The rectangle is drawn in from the 34 by 34 widget so that the outline and its smoothing are
  // not cut off at the edge.
  p.drawEllipse(rect().adjusted(1, 1, -2, -2));
}

TGRX23OffsetToolFrm::TGRX23OffsetToolFrm(QWidget* Parent) : QWidget(Parent, Qt::Window) {
  setWindowTitle("GRX23 offset calibration");
  auto* outer = new QHBoxLayout(this);

  // The hexagon: rows of 5, 4, 5, 4 and 5 from the top, the rows of four half a pitch in.
  auto* hexagon = new QWidget(this);
  // The 5 columns need 4 + 4 * 38 + 34 = 190 pixels, which fits the fixed size of 198.
  constexpr int kPitch = 38;
  hexagon->setFixedSize(5 * kPitch + 8, 5 * kPitch + 8);
  // The 0 closing a row of four is filler: count stops the loop before it, since Shape(0) would
  // index outside the array.
  const int rows[5][5] = {
      {23, 22, 21, 20, 19}, {18, 17, 16, 15, 0}, {14, 13, 12, 11, 10}, {9, 8, 7, 6, 0}, {5, 4, 3, 2, 1}};
  // Creation order becomes the hexagon's child order, while FShapes is indexed by pixel less 1.
  // kShapeOrder must name each of 1 to 23 once, or Shape would return null for the one left out.
  for (int32_t pixel : kShapeOrder)
    FShapes[static_cast<size_t>(pixel - 1)] = new TGRX23PixelShape(hexagon, pixel - 1);
  for (int r = 0; r < 5; ++r) {
    const int count = r % 2 == 0 ? 5 : 4;
    for (int c = 0; c < count; ++c) {
      TGRX23PixelShape* s = Shape(rows[r][c]);
      s->move(4 + c * kPitch + (count == 4 ? kPitch / 2 : 0), 4 + r * kPitch);
      s->setToolTip(QString("Pixel %1").arg(rows[r][c]));
    }
  }
  outer->addWidget(hexagon, 0, Qt::AlignTop);

  auto* controls = new QGridLayout();
  // The range is set before the value: a new spin box ends at 99 and would cut 10000 down to that.
  auto spin = [this](int lo, int hi, int value) {
    auto* s = new QSpinBox(this);
    s->setRange(lo, hi);
    s->setValue(value);
    return s;
  };
  SED_countrate = spin(0, 100000000, 10000);
  SED_countrate->setSingleStep(1000);
  SED_ATTLas = spin(0, 100, 100);
  SED_AttLCU = spin(0, 100, 100);
  SED_LaserPower = spin(0, 100, 0);
  controls->addWidget(new QLabel("Show and analyse \r\ndetectors with countrates above", this), 0, 0);
  controls->addWidget(SED_countrate, 0, 1);
  controls->addWidget(new QLabel("Attenuator\r\nLaser", this), 1, 0);
  controls->addWidget(SED_ATTLas, 1, 1);
  controls->addWidget(new QLabel("Attenuator\r\nLCU", this), 2, 0);
  controls->addWidget(SED_AttLCU, 2, 1);
  controls->addWidget(new QLabel("Laser power", this), 3, 0);
  controls->addWidget(SED_LaserPower, 3, 1);
  Btn_setPowerAndAtt = new QPushButton("SET", this);
  controls->addWidget(Btn_setPowerAndAtt, 4, 1);
  controls->addWidget(new QLabel("Laser used: ", this), 5, 0);
  Lbl_LaserusedNUM = new QLabel("-", this);
  controls->addWidget(Lbl_LaserusedNUM, 5, 1);
  BTN_FineAlign = new QPushButton("Fine alignment", this);
  BTN_FineAlign->setToolTip("Open the GRX23 fine alignment");
  BTN_Reset = new QPushButton("Reset", this);
  BTN_Reset->setToolTip("Mark all pixels as not calibrated");
  BTN_Exit = new QPushButton("Exit", this);
  BTN_Start = new QPushButton("Start", this);
  controls->addWidget(BTN_FineAlign, 6, 0);
  controls->addWidget(BTN_Reset, 6, 1);
  controls->addWidget(BTN_Exit, 7, 0);
  controls->addWidget(BTN_Start, 7, 1);
  auto* right = new QVBoxLayout();
  right->addLayout(controls);
  Memo1 = new QPlainTextEdit(this);
  Memo1->setReadOnly(true);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setMinimumSize(320, 160);
  right->addWidget(Memo1, 1);
  outer->addLayout(right, 1);

  // Takes the member by reference at the click, so a callback set after construction is found and
  // an empty one is skipped.
  auto call = [](const std::function<void()>& f) {
    if (f) f();
  };
  connect(Btn_setPowerAndAtt, &QPushButton::clicked, this, [this, call] { call(OnSetPower); });
  connect(BTN_Start, &QPushButton::clicked, this, [this, call] { call(OnStart); });
  connect(BTN_Reset, &QPushButton::clicked, this, [this, call] { call(OnReset); });
  connect(BTN_FineAlign, &QPushButton::clicked, this, [this, call] { call(OnFineAlign); });
  connect(BTN_Exit, &QPushButton::clicked, this, [this, call] { call(OnExit); });
}

void TGRX23OffsetToolFrm::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  // Goes through the button, so a showing applies power and attenuators the same way as a press of
  // SET.
  if (OnSetPower) Btn_setPowerAndAtt->click();
}

void TGRX23OffsetToolFrm::closeEvent(QCloseEvent* Event) {
  QWidget::closeEvent(Event);
  if (OnClose) OnClose();
}

}  // namespace vsk
