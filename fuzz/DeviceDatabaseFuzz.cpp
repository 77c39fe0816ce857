// The device database "DVDevice.db": a database that loads is saved and loads back into the same
// devices with the same fields and values, and every getter of a device and a field answers.

#include <pugixml.hpp>

#include <sstream>

#include "fuzz/FuzzSupport.h"
#include "libs/devicecontrol/DeviceDatabase/DeviceEntry.h"
#include "libs/devicecontrol/DeviceDatabase/DeviceList.h"

namespace vsk::fuzz {

namespace {

// The devices as the database stores them.
std::string DescribeDevices(dvdc::TDeviceList& list) {
  // Each device writes itself under one shared root, so comparing two lists becomes comparing two
  // texts, in which the order of the devices counts too.
  pugi::xml_document doc;
  pugi::xml_node root = doc.append_child("DVDCDatabase");
  for (int32_t d = 0; d < list.Count(); ++d) list.Items(d)->PutToXML(root.append_child("Device"), true);
  std::ostringstream out;
  doc.save(out, " ");
  return out.str();
}

// The values read are thrown away; the only demand is that no getter throws, whatever field types
// and values the database brought in.
void ReadEveryValue(dvdc::TDeviceList& list) {
  NoThrow("a device or field getter", [&] {
    for (int32_t d = 0; d < list.Count(); ++d) {
      dvdc::TDeviceEntry& device = *list.Items(d);
      (void)device.DevDesc();
      (void)device.GetDeviceText();
      (void)device.ExtFieldCount();
      for (int32_t f = 0; f < device.FieldCount(); ++f) {
        dvdc::TFieldEntry& field = *device.GetFieldByIdx(f);
        (void)field.FieldDesc();
        // The indexes sit on the edges: one below zero, the first two elements, the last index
        // under MaxArrayLength and MaxArrayLength itself, the first beyond it. They are tried on
        // every field, whether or not it holds an array.
        for (int32_t index : {-1, 0, 1, dvdc::MaxArrayLength - 1, dvdc::MaxArrayLength}) {
          (void)field.GetAsInt(index);
          (void)field.GetAsFloat(index);
          (void)field.GetAsBool(index);
          (void)field.GetAsString(index);
          uint8_t value[8];
          // Set anew for every call, so each one starts from the full 8 bytes of the buffer.
          int32_t bytes = sizeof value;
          (void)field.GetInPointer(value, index, bytes);
        }
      }
    }
  });
}

}  // namespace

int FuzzDeviceDatabase(const uint8_t* data, size_t size) {
  ScratchFolder scratch;
  const std::string path = scratch.Write("DVDevice.db", data, size);
  AllocationBound bound(size);

  dvdc::TDeviceList list;
  std::string messages;
  const bool loaded =
      NoThrow("loading a database", [&] { return list.LoadFromXML(path, messages, dvdc::lmCreate); });
  Check(loaded || !messages.empty(), "a database that does not load says why");
  if (!loaded) return 0;
  // Described and saved before ReadEveryValue runs, so nothing the getters might do to the list
  // can reach the saved file or the text it is compared with.
  const std::string devices = DescribeDevices(list);
  const std::string copy = scratch.Path("saved.db");
  Check(NoThrow("saving a database", [&] { return list.SaveToXML(copy); }),
        "a database that loaded is saved");
  ReadEveryValue(list);

  dvdc::TDeviceList again;
  Check(
      NoThrow("loading a saved database", [&] { return again.LoadFromXML(copy, messages, dvdc::lmCreate); }),
      "a saved database loads: " + messages);
  CheckEqual(devices, DescribeDevices(again), "a saved database loads back equal");
  // Equal XML does not show that the reloaded fields answer, so their getters are run as well.
  ReadEveryValue(again);
  return 0;
}

}  // namespace vsk::fuzz
