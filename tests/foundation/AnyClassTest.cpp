/*
 * Declares a QObject class, registers it and looks it up by name with and without its namespace,
 * then builds an object from the meta-object found. The first lookup expects null, so nothing in
 * the process may register the class earlier.
 */
#include "foundation/AnyClass.h"

#include <gtest/gtest.h>

#include <QObject>

#include <memory>

namespace vsk {

// A class stored by name and made again from it.
class TNamedSetting : public QObject {
  Q_OBJECT
 public:
  // newInstance() reaches only constructors marked invokable; without the mark it would return
  // null.
  Q_INVOKABLE TNamedSetting() = default;
};

namespace {

TEST(FindAnyClass, RegisteredClassesByShortOrFullName) {
  EXPECT_EQ(FindAnyClass("TNamedSetting"), nullptr);
  RegisterAnyClass<TNamedSetting>();
  RegisterAnyClass<TNamedSetting>();  // once is enough
  EXPECT_EQ(FindAnyClass("TNamedSetting"), &TNamedSetting::staticMetaObject);
  EXPECT_EQ(FindAnyClass("vsk::TNamedSetting"), &TNamedSetting::staticMetaObject);
  const QMetaObject* mo = FindAnyClass("TNamedSetting");
  ASSERT_NE(mo, nullptr);
  std::unique_ptr<QObject> made(mo->newInstance());
  ASSERT_NE(made, nullptr);
  EXPECT_NE(qobject_cast<TNamedSetting*>(made.get()), nullptr);
}

TEST(FindAnyClass, TypesQtKnowsAndUnknownNames) {
  EXPECT_EQ(FindAnyClass("QObject"), &QObject::staticMetaObject);
  // Near misses must fail too: wrong case, pointer suffix, part of a name.
  for (const char* name : {"", "TNoSuchClass", "tnamedsetting", "TNamedSetting*", "Named"})
    EXPECT_EQ(FindAnyClass(name), nullptr) << name;
}

}  // namespace
}  // namespace vsk

#include "AnyClassTest.moc"
