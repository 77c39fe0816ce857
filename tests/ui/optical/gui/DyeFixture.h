#pragma once
// The dye windows' tests: a library file in a temporary folder, an instrument of six installed
// lasers (stand-in pointers the windows only compare and hand on), a laser-head catalogue and
// emission filters, and helpers that find and press the controls of the dialogs they open.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "tests/foundation/gui/GuiTest.h"
#include "tests/platform/TempFolder.h"
#include "ui/optical/gui/DyeInstrument.h"

namespace vsk::test {

namespace fs = std::filesystem;

// Alexa 488 and Atto 655 plain dyes, a FRET pair, a hidden dye, a dye whose laser is not
// installed and one excited only at 405 and 785 nm.
inline const char* const kDyeLibrary = R"(<?xml version="1.0" encoding="utf-8"?>
<ChromophoreList>
  <Chromophore name="Alexa 488" short="A488">
    <Param excitation="495.0e-9" emission="519.0e-9" lifetime="4.1e-9">
      <Laser WL="488" priority="2"><Filter name="BP 525/50"/></Laser>
    </Param>
  </Chromophore>
  <Chromophore name="Atto 655" short="A655">
    <Param excitation="663.0e-9" emission="684.0e-9" lifetime="1.8e-9">
      <Laser WL="640" priority="1"><Filter name="BP 690/70"/></Laser>
    </Param>
  </Chromophore>
  <Chromophore name="CFP-YFP" short="CFP/YFP" type="FRET">
    <Param excitation="433.0e-9" emission="475.0e-9" lifetime="2.5e-9">
      <Laser WL="440" priority="1"><Filter name="BP 480/40"/><Filter name="LP 460"/></Laser>
    </Param>
    <Param excitation="514.0e-9" emission="620.0e-9" lifetime="3.1e-9">
      <Laser WL="510" priority="1"><Filter name="BP 545/35"/><Filter name="BP 560/40"/><Filter name="LP 530"/></Laser>
    </Param>
  </Chromophore>
  <Chromophore name="Hidden Dye" short="HD" hide="true">
    <Param excitation="490.0e-9" emission="510.0e-9" lifetime="3.0e-9"><Laser WL="488"/></Param>
  </Chromophore>
  <Chromophore name="Orphan Dye" short="OD">
    <Param excitation="560.0e-9" emission="580.0e-9" lifetime="3.0e-9"><Laser WL="561"/></Param>
  </Chromophore>
  <Chromophore name="Edge Dye" short="ED">
    <Param excitation="400.0e-9" emission="450.0e-9" lifetime="1.0e-9"><Laser WL="405"/><Laser WL="785"/></Param>
  </Chromophore>
</ChromophoreList>)";

alignas(8) inline char LaserStorage[8][8];
inline TLaserAssembly* FakeLaser(int i) {
  return reinterpret_cast<TLaserAssembly*>(&LaserStorage[i]);
}

inline TDyeInstrument TestInstrument() {
  TDyeInstrument i;
  i.InstalledLasers = [] {
    return std::vector<TInstalledLaser>{{FakeLaser(0), 405}, {FakeLaser(1), 440}, {FakeLaser(2), 488},
                                        {FakeLaser(3), 510}, {FakeLaser(4), 640}, {FakeLaser(5), 785}};
  };
  i.CatalogueWavelengths = [] { return std::vector<int32_t>{375, 488, 530, 375}; };
  i.EmissionFilters = [] {
    return std::vector<TEmissionFilterChoice>{{"BP 525/50", true}, {"BP 600/50", false}};
  };
  return i;
}

// Writes a file into the folder and returns its path.
inline std::string WriteFile(const TempFolder& Folder, const char* Name, const std::string& Text) {
  const fs::path path = Folder / Name;
  std::ofstream(path, std::ios::binary) << Text;
  return path.string();
}

// The texts of a list's rows.
inline QStringList RowTexts(const QListWidget& List) {
  QStringList texts;
  for (int r = 0; r < List.count(); ++r) texts << List.item(r)->text();
  return texts;
}

// A real click on the middle of a row.
inline void ClickRow(QListWidget& List, int Row) {
  QTest::mouseClick(List.viewport(), Qt::LeftButton, {}, List.visualItemRect(List.item(Row)).center());
}

// Presses the message box's button (the test fails when the modal is no message box).
inline void Answer(QWidget* Modal, QMessageBox::StandardButton Button) {
  auto* box = qobject_cast<QMessageBox*>(Modal);
  ASSERT_NE(box, nullptr);
  QTest::mouseClick(box->button(Button), Qt::LeftButton);
}

inline QString MessageText(QWidget* Modal) {
  auto* box = qobject_cast<QMessageBox*>(Modal);
  return box != nullptr ? box->text() : QString();
}

// In a picker window ("Select Laser to add", "Choose filter ..."): the rows offered, then a
// click on row `Row` and on "Add".
inline QStringList Pick(QWidget* Modal, int Row) {
  auto* list = Modal->findChild<QListWidget*>();
  if (list == nullptr) {
    ADD_FAILURE() << "no list in " << Modal->windowTitle().toStdString();
    return {};
  }
  const QStringList rows = RowTexts(*list);
  ClickRow(*list, Row);
  for (auto* b : Modal->findChildren<QPushButton*>())
    if (b->text() == QLatin1String("Add")) QTest::mouseClick(b, Qt::LeftButton);
  return rows;
}

}  // namespace vsk::test
