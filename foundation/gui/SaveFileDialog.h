#pragma once
// The modal "save as" question of the windows: a file name the user chose, with the default
// suffix added, or empty when the dialog was cancelled.
#include <QString>
#include <QStringList>

#include <string>

class QWidget;

namespace vsk {

std::string AskSaveFileName(QWidget* Parent, const QString& Title, const QStringList& NameFilters,
                            const QString& DefaultSuffix, const QString& Suggested = {});

}  // namespace vsk
