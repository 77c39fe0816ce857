// The alignment file "DVAutoAlignment.xml" and the field-value documents ("LastKnownGood.xml",
// user files of field values): whatever they hold, they load without throwing; an alignment
// file that loads takes a saved set point and channel, and what it saved loads again with
// them; a field-value document is applied or refused with a reason.

#include "fuzz/FuzzSupport.h"
#include "instrument/system/AlignmentFile.h"
#include "instrument/system/DVAI.h"
#include "overview/FolderEntries.h"

namespace vsk::fuzz {

namespace {

// The configuration of the seeds' set points.
TAlignConfiguration Configuration() {
  return {"DM488", "Piezo", "Obj60x", 2};
}

}  // namespace

int FuzzAlignmentFile(const uint8_t* data, size_t size) {
  AllocationBound bound(size);
  ScratchFolder folder;
  folder.Write(kAlignmentFileName, data, size);
  TAlignmentFile file(folder.Folder(), &Configuration);
  TAlignParams params;
  std::string error;
  const bool loaded = NoThrow("loading the alignment file", [&] { return file.Load(params, error); });
  Check(loaded || !error.empty(), "a file that cannot be read says why");
  Check(params.NumFrames >= 1 && params.NumFrames <= 20, "parameters are clamped into their ranges");
  NoThrow("reading the set points", [&] {
    float x = 0, y = 0;
    int32_t tx = 0, ty = 0;
    std::vector<TSetpointInfo> list;
    file.GetAlignSetpoint(488, -1, x, y);
    file.GetAlignSetPointWLs(list);
    file.GetAlignTiltmirror(tx, ty, 0);
    file.GetAlignBeamdisplacer(x, y, 0);
    return 0;
  });
  if (!file.HasDocument()) return 0;
  const bool saved = NoThrow("saving the set points", [&] {
    return file.SaveAlignSetPoint(1.5f, 2.5f, 488, 1, error) &&
           file.SaveAlignInputChannel(1, {3, 4, 5.5f, 6.5f}, error);
  });
  Check(saved, "an alignment file that loaded takes set points: " + error);
  Check(ReadFile(folder.Path(kAlignmentBackupName)).size() > 0, "the previous file is kept as the backup");
  TAlignmentFile again(folder.Folder(), &Configuration);
  TAlignParams reloaded;
  Check(NoThrow("loading the saved file", [&] { return again.Load(reloaded, error); }) && again.HasDocument(),
        "a saved alignment file loads again");
  float x = 0, y = 0;
  int32_t tx = 0, ty = 0;
  Check(again.GetAlignSetpoint(488, 1, x, y) && x == 1.5f && y == 2.5f, "the saved set point is found");
  Check(again.GetAlignTiltmirror(tx, ty, 1) && tx == 3 && ty == 4, "the saved tilt mirror is found");
  Check(again.GetAlignBeamdisplacer(x, y, 1) && x == 5.5f && y == 6.5f, "the saved beam displacer is found");
  return 0;
}

int FuzzFieldValues(const uint8_t* data, size_t size) {
  EnsureCoreApplication();
  AllocationBound bound(size);
  ScratchFolder folder;
  const std::string path = folder.Write("values.xml", data, size);
  pugi::xml_document holder;
  pugi::xml_node element = holder.append_child("TContainer");
  element.append_attribute("Name") = "DVAI";
  auto instrument = TBDObj::CreateRoot<TDVAI>(element);
  for (const bool exclusive : {false, true}) {
    std::string msg;
    const bool applied = NoThrow("loading field values",
                                 [&] { return instrument->LoadAutomationValues(path, msg, exclusive); });
    Check(applied || !msg.empty(), "a refused load says why");
  }
  pugi::xml_document doc;
  if (doc.load_buffer(data, size)) {
    std::string msg;
    NoThrow("loading field values from a node",
            [&] { return instrument->LoadAutomationValues(doc.document_element(), msg, false); });
  }
  // The same text as a measurement's stored device state, as the data browser reads it: a
  // document that does not parse is refused with its reason, one that does gives text values.
  TFolderEntry entry;
  TNameList names;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    AddDeviceStateEntries(entry, text, &names);
    Check(names.Count() <= int32_t(entry.DevEntries.size()), "every value name belongs to a value");
    for (const auto& d : entry.DevEntries) Check(!d->UseNumValue, "device values are text values");
  } catch (const FuzzFailure&) {
    throw;
  } catch (const std::runtime_error& e) {
    Check(std::string_view(e.what()).starts_with("device state: "), "a refused device state says why");
  }
  return 0;
}

}  // namespace vsk::fuzz
