/*
 * Moves reassignment vectors between a shared store and two editable tables, one for the factory
 * set and one for the user set. Execute fills the four choosers from the instrument and loads once
 * before the modal loop starts; their texts form the key for every store access. Loading runs from
 * the store through ShowSet and FillTable into cell text, and Save parses that text back. The
 * tables are the working copy, so Create and typing leave the store alone until Save is pressed.
 * The buttons follow the same state: Create is enabled while a set is absent, Save once there is
 * one to write.
 */
#include "calibration/gui/ISMCalibWin.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <array>
#include <cmath>
#include <limits>

#include "calibration/ISMCalibChoices.h"
#include "calibration/ISMDefaultReassignment.h"
#include "foundation/Logging.h"
#include "foundation/gui/Prompt.h"

namespace vsk {
namespace {

// Row 0 holds the column titles and column 0 the detector numbers, which is why both are read-only
// and Qt's own headers are hidden. Every cell gets its item here because FillTable and Save use
// item(r, c) without a null check. The table stays hidden until a set is loaded or created.
QTableWidget* VectorTable(QWidget* parent) {
  auto* t = new QTableWidget(kISMDetectorCount + 1, 3, parent);
  t->horizontalHeader()->hide();
  t->verticalHeader()->hide();
  for (int r = 0; r <= kISMDetectorCount; ++r)
    for (int c = 0; c < 3; ++c) {
      auto* item = new QTableWidgetItem;
      if (r == 0 || c == 0) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
      t->setItem(r, c, item);
    }
  t->setMinimumSize(260, 420);
  t->hide();
  return t;
}

// Auto-default is switched off because a QDialog otherwise lets Enter press such a button, and
// Enter is also what ends the typing in a cell or chooser. LoadButtonClick shows the buttons once
// it knows which of them apply.
QPushButton* Button(QWidget* parent, const char* caption) {
  auto* b = new QPushButton(QString::fromUtf8(caption), parent);
  b->setAutoDefault(false);
  b->hide();
  return b;
}

}  // namespace

TISMCalibWin::TISMCalibWin(TSystem* System, QWidget* parent) : QDialog(parent), FSystem(System) {
  setWindowTitle(QStringLiteral("ISMCalibWin"));
  auto* root = new QVBoxLayout(this);
  auto* keys = new QHBoxLayout;
  root->addLayout(keys);
  FChooseObjective = new QComboBox(this);
  FChooseISMLens = new QComboBox(this);
  FChoosePol = new QComboBox(this);
  FChooseScanner = new QComboBox(this);
  // The order and the first text both matter: Execute selects index 0 for an active piezo and 1
  // otherwise, and GetGUISettings compares the text with "PI-Scanner".
  FChooseScanner->addItems({QStringLiteral("PI-Scanner"), QStringLiteral("Tovasel")});
  for (QComboBox* c : {FChooseObjective, FChooseISMLens, FChoosePol, FChooseScanner}) {
    c->setMinimumWidth(140);
    keys->addWidget(c);
  }
  FLoadButton = new QPushButton(QStringLiteral("Load Setting"), this);
  FLoadButton->setAutoDefault(false);
  keys->addWidget(FLoadButton);
  connect(FLoadButton, &QPushButton::clicked, this, [this] { LoadButtonClick(); });

  auto* sets = new QGridLayout;
  root->addLayout(sets, 1);
  FLabel1 = new QLabel(QStringLiteral("Factory default"), this);
  FLabel2 = new QLabel(QStringLiteral("User default"), this);
  FFactoryInputVector = VectorTable(this);
  FUserInputVector = VectorTable(this);
  FFactoryCreateButton = Button(this, "Create");
  FFactorySaveButton = Button(this, "Save");
  FUserCreateButton = Button(this, "Create");
  FUserSaveButton = Button(this, "Save");
  FUserRemoveButton = Button(this, "Remove");
  sets->addWidget(FLabel1, 0, 0);
  sets->addWidget(FLabel2, 0, 1);
  sets->addWidget(FFactoryInputVector, 1, 0);
  sets->addWidget(FUserInputVector, 1, 1);
  auto* factoryButtons = new QHBoxLayout;
  factoryButtons->addWidget(FFactoryCreateButton);
  factoryButtons->addWidget(FFactorySaveButton);
  factoryButtons->addStretch(1);
  auto* userButtons = new QHBoxLayout;
  userButtons->addWidget(FUserCreateButton);
  userButtons->addWidget(FUserSaveButton);
  userButtons->addWidget(FUserRemoveButton);
  userButtons->addStretch(1);
  sets->addLayout(factoryButtons, 2, 0);
  sets->addLayout(userButtons, 2, 1);
  connect(FFactoryCreateButton, &QPushButton::clicked, this, [this] { FactoryCreateButtonClick(); });
  connect(FFactorySaveButton, &QPushButton::clicked, this, [this] { FactorySaveButtonClick(); });
  connect(FUserCreateButton, &QPushButton::clicked, this, [this] { UserCreateButtonClick(); });
  connect(FUserSaveButton, &QPushButton::clicked, this, [this] { UserSaveButtonClick(); });
  connect(FUserRemoveButton, &QPushButton::clicked, this, [this] { UserRemoveButtonClick(); });
}

// The choosers that depend on the instrument are cleared first, so a second call does not double
// their entries. Without a detection unit the lens list stays empty and the window still opens; a
// unit without an ISM lens ends the call before the modal loop.
void TISMCalibWin::Execute() {
  const TISMCalibChoices choices = ISMCalibChoicesOf(FSystem);
  FChooseObjective->clear();
  for (const std::string& name : choices.Objectives) FChooseObjective->addItem(QString::fromStdString(name));
  FChooseObjective->setCurrentIndex(choices.Objective);
  FChooseISMLens->clear();
  if (choices.HasDetectionUnit) {
    if (!choices.HasISMLens) {
      PromptMessage(mtError, QStringLiteral("No ISM Detector found"), this);
      return;
    }
    for (const std::string& name : choices.Lenses) FChooseISMLens->addItem(QString::fromStdString(name));
    FChooseISMLens->setCurrentIndex(choices.Lens);
  }
  FChoosePol->clear();
  for (const char* p : kISMPolarisations) FChoosePol->addItem(QString::fromUtf8(p));
  FChoosePol->setCurrentIndex(choices.Polarisation);
  FChooseScanner->setCurrentIndex(choices.PiezoActive ? 0 : 1);
  // Loading before exec makes the tables and buttons match the preselected choices when the window
  // appears.
  LoadButtonClick();
  exec();
}

// Load, Save and Remove each call this at the moment of the click. Changing a chooser does not
// reload the tables by itself, so the key is what the choosers show now, not what was last loaded.
TISMGUISetting TISMCalibWin::GetGUISettings() const {
  TISMGUISetting s;
  s.Objective = FChooseObjective->currentText().toStdString();
  s.Lens = FChooseISMLens->currentText().toStdString();
  s.Pol = FChoosePol->currentText().toStdString();
  s.ScannerID = FChooseScanner->currentText() == QStringLiteral("PI-Scanner") ? 1 : 9;
  return s;
}

// Expects kISMDetectorCount pairs laid out as X, Y, X, Y; null fills the table with zeros for a
// new set. Row 3, column 2 reads index 2 * (3 - 1) + 2 - 1 = 5, the Y of the third detector. The
// numbers are written in the default locale with two decimals, and Save must parse with the same
// locale.
void TISMCalibWin::FillTable(QTableWidget* table, const float* xy) {
  table->item(0, 1)->setText(QStringLiteral("X [nm]"));
  table->item(0, 2)->setText(QStringLiteral("Y [nm]"));
  const QLocale locale;
  for (int r = 1; r <= kISMDetectorCount; ++r) {
    table->item(r, 0)->setText(QString::number(r));
    for (int c = 1; c <= 2; ++c)
      table->item(r, c)->setText(locale.toString(xy != nullptr ? xy[2 * (r - 1) + c - 1] : 0.0f, 'f', 2));
  }
}

// The stored vector is flattened into the interleaved layout FillTable reads. When nothing is
// found the table is hidden with its old text still in it, so the result and not the cells tells
// whether a set exists.
bool TISMCalibWin::ShowSet(QTableWidget* table, bool factory) {
  const TISMGUISetting key = GetGUISettings();
  TReassignmentVector v{};
  const bool found =
      ISMDefaultReassignment().GetReassignment(key.Objective, key.Lens, key.Pol, key.ScannerID, factory, v);
  if (found) {
    std::array<float, 2 * kISMDetectorCount> xy{};
    for (size_t k = 0; k < v.size(); ++k) {
      xy[2 * k] = v[k].X;
      xy[2 * k + 1] = v[k].Y;
    }
    FillTable(table, xy.data());
  }
  table->setVisible(found);
  return found;
}

// Both kinds are looked up independently, so a key may have a factory set, a user set, both or
// neither. Create is the inverse of Save and Remove, which keeps an existing set from being
// replaced by zeros with one click.
void TISMCalibWin::LoadButtonClick() {
  const bool factory = ShowSet(FFactoryInputVector, true);
  FFactoryCreateButton->setEnabled(!factory);
  FFactorySaveButton->setEnabled(factory);
  FFactoryCreateButton->show();
  FFactorySaveButton->show();
  const bool user = ShowSet(FUserInputVector, false);
  FUserCreateButton->setEnabled(!user);
  FUserRemoveButton->setEnabled(user);
  FUserSaveButton->setEnabled(user);
  for (QPushButton* b : {FUserCreateButton, FUserSaveButton, FUserRemoveButton}) b->show();
}

// Puts a table of zeros on screen and swaps the two buttons; a load before Save discards it.
void TISMCalibWin::FactoryCreateButtonClick() {
  FillTable(FFactoryInputVector, nullptr);
  FFactoryInputVector->show();
  FFactoryCreateButton->setEnabled(false);
  FFactorySaveButton->setEnabled(true);
}

void TISMCalibWin::UserCreateButtonClick() {
  FillTable(FUserInputVector, nullptr);
  FUserInputVector->show();
  FUserCreateButton->setEnabled(false);
  FUserSaveButton->setEnabled(true);
  FUserRemoveButton->setEnabled(true);
}

// All cells are parsed into a local vector before the store is touched, so one bad entry leaves
// the stored set as it was. The first bad cell, going row by row with X before Y, is named in the
// message and ends the save.
void TISMCalibWin::Save(QTableWidget* table, bool factory) {
  const TISMGUISetting key = GetGUISettings();
  const QLocale locale;
  TReassignmentVector v{};
  for (int r = 1; r <= kISMDetectorCount; ++r)
    for (int c = 1; c <= 2; ++c) {
      const QString text = table->item(r, c)->text();
      bool ok = false;
      const double value = locale.toDouble(text.trimmed(), &ok);
      // The store keeps 32-bit floats: what does not fit one is no vector either.
      if (!ok || !(std::fabs(value) <= std::numeric_limits<float>::max())) {
        PromptMessage(mtError,
                      QStringLiteral("%1 save error in line %2: '%3' is not a valid floating point value")
                          .arg(factory ? QStringLiteral("Factory") : QStringLiteral("User"))
                          .arg(r)
                          .arg(text),
                      this);
        return;
      }
      (c == 1 ? v[static_cast<size_t>(r - 1)].X : v[static_cast<size_t>(r - 1)].Y) =
          static_cast<float>(value);
    }
  TISMDefaultReassignment& store = ISMDefaultReassignment();
  // A false result ends the save before the file is written, and without the success message.
  if (!store.SetReassignment(key.Objective, key.Lens, key.Pol, key.ScannerID, v, factory)) return;
  std::string error;
  if (!store.SaveDefaultRAVectors(&error)) {
    PromptMessage(mtError, QString::fromStdString("Could not save " + store.FileName() + ": " + error), this);
    return;
  }
  PromptMessage(mtInformation,
                factory ? QStringLiteral("Successfully saved factory default reassignment vector")
                        : QStringLiteral("Successfully saved user default reassignment vector"),
                this);
}

void TISMCalibWin::FactorySaveButtonClick() {
  Save(FFactoryInputVector, true);
}

void TISMCalibWin::UserSaveButtonClick() {
  Save(FUserInputVector, false);
}

// The tables are reloaded even when writing the file failed, so that they show what the store
// holds after the removal. If the store reports that nothing was removed, neither the file nor the
// display is touched.
void TISMCalibWin::UserRemoveButtonClick() {
  const TISMGUISetting key = GetGUISettings();
  TISMDefaultReassignment& store = ISMDefaultReassignment();
  if (!store.RemoveUserReassignment(key.Objective, key.Lens, key.Pol, key.ScannerID)) return;
  std::string error;
  if (!store.SaveDefaultRAVectors(&error))
    PromptMessage(mtError, QString::fromStdString("Could not save " + store.FileName() + ": " + error), this);
  LoadButtonClick();
}

}  // namespace vsk
