/*
 * Gathers the dyes of each selected laser into one label line and writes these lines onto the
 * block diagram; SetChromophores rebuilds all labels from ChromophoreLinesOf on each call.
 */
#include "ui/optical/BDChromophores.h"

#include <algorithm>

#include "instrument/devices/InstrumentUnits.h"
#include "instrument/system/MainBlockDiagram.h"
#include "ui/optical/VirtualChannels.h"

namespace vsk {

namespace {
void Append(std::vector<std::string>& Seen, std::string& Joined, const std::string& Name) {
  if (std::find(Seen.begin(), Seen.end(), Name) != Seen.end()) return;
  Seen.push_back(Name);
  if (!Joined.empty()) Joined += "\r\n";
  Joined += Name;
}
}  // namespace

std::vector<TChromophoreLine> ChromophoreLinesOf(const TVirtualChannelSelector& VCS) {
  std::vector<TChromophoreLine> lines;
  for (const TLaserChromophore& laser : VCS.SelectedLasers.Items) {
    TChromophoreLine line;
    line.WL = laser.LA != nullptr ? laser.LA->Wavelength(wtNominal) : 0;
    std::vector<std::string> names, shortNames;
    for (const PChromophoreEntry& entry : laser.CEs) {
      if (!entry) continue;
      // Full and short names are filtered apart, so two dyes that share a short name give two full
      // names but one short one.
      Append(names, line.Names, entry->FName);
      Append(shortNames, line.ShortNames, entry->FShortName);
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

void SetChromophores(TMainBlockDiagram& Diagram, const TVirtualChannelSelector& VCS) {
  // Cleared first, so that a laser no longer selected keeps no label.
  Diagram.DeleteChromophores();
  for (const TChromophoreLine& line : ChromophoreLinesOf(VCS))
    Diagram.SetChromophore(line.WL, line.Names, line.ShortNames);
}

}  // namespace vsk
