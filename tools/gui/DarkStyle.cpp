/*
 * Switches a running widget application to Qt's Fusion style and then gives it a dark palette. The
 * steps that can fail come before the first change, so a false result leaves the look untouched.
 */
#include "tools/gui/DarkStyle.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

namespace vsk {

bool ActivateStyle(std::string_view Name) {
  if (Name != "DVDark" || qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return false;
  QStyle* style = QStyleFactory::create("Fusion");
  if (style == nullptr) return false;
  // The application takes ownership of the style, so it is not deleted here.
  QApplication::setStyle(style);
  QPalette p;
  const QColor window(45, 45, 48), base(30, 30, 32), text(230, 230, 230), disabled(130, 130, 130);
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, window);
  p.setColor(QPalette::ToolTipBase, window);
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, QColor(60, 60, 64));
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::Highlight, QColor(0, 122, 204));
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::Link, QColor(110, 233, 106));
  // The calls above set a role for all colour groups at once, so the grey for disabled text has to
  // come after them.
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, role, disabled);
  QApplication::setPalette(p);
  return true;
}

}  // namespace vsk
