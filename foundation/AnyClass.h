#pragma once
// Classes found by name through the program's type information: every class registered here
// and every type Qt's meta-type system knows. Settings and templates stored by class name are
// recreated this way (QMetaObject::newInstance for classes with invokable constructors).

#include <QMetaObject>

#include <string_view>

namespace vsk {

// Makes a class known by name; registering it again changes nothing. Any thread.
void RegisterAnyClass(const QMetaObject& metaObject);
template <class T>
void RegisterAnyClass() {
  RegisterAnyClass(T::staticMetaObject);
}

// The first class whose name equals `name` exactly, with or without its namespace ("TFoo" or
// "vsk::TFoo"): registered classes in registration order, then Qt's meta types. Null for an
// unknown name; never throws.
const QMetaObject* FindAnyClass(std::string_view name);

}  // namespace vsk
