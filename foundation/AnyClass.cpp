/*
 * Keeps one mutex-guarded list of meta objects for the process and searches it by name, turning to
 * Qt's meta types when nothing matches. The list holds bare pointers, so a registered meta object
 * must stay alive.
 */
#include "foundation/AnyClass.h"

#include <QByteArray>
#include <QMetaType>

#include <algorithm>
#include <mutex>
#include <vector>

namespace vsk {

namespace {

struct TRegistry {
  std::mutex Lock;
  std::vector<const QMetaObject*> Classes;
};

// Built on first call, so static initialisers elsewhere can register classes whatever their order.
TRegistry& Registry() {
  static TRegistry r;
  return r;
}

bool NameMatches(const QMetaObject& mo, std::string_view name) {
  const std::string_view full = mo.className();
  if (full == name) return true;
  // For "a::b::TFoo" both the full name and "TFoo" match, but "b::TFoo" does not.
  const size_t colons = full.rfind("::");
  return colons != std::string_view::npos && full.substr(colons + 2) == name;
}

// A meta type of that name (or of a pointer to it) that has a meta object of that very name.
const QMetaObject* FromMetaTypes(std::string_view name) {
  for (const QByteArray& typeName : {QByteArray(name.data(), static_cast<qsizetype>(name.size())),
                                     QByteArray(name.data(), static_cast<qsizetype>(name.size())) + '*'}) {
    const QMetaType type = QMetaType::fromName(typeName);
    if (!type.isValid()) continue;
    const QMetaObject* mo = type.metaObject();
    // An enum's meta type carries its enclosing class's meta object, which this comparison
    // rejects.
    if (mo && NameMatches(*mo, name)) return mo;
  }
  return nullptr;
}

}  // namespace

void RegisterAnyClass(const QMetaObject& metaObject) {
  TRegistry& r = Registry();
  std::lock_guard lock(r.Lock);
  if (std::find(r.Classes.begin(), r.Classes.end(), &metaObject) == r.Classes.end())
    r.Classes.push_back(&metaObject);
}

const QMetaObject* FindAnyClass(std::string_view name) {
  if (name.empty()) return nullptr;
  {
    TRegistry& r = Registry();
    std::lock_guard lock(r.Lock);
    for (const QMetaObject* mo : r.Classes)
      if (NameMatches(*mo, name)) return mo;
  }
  return FromMetaTypes(name);
}

}  // namespace vsk
