/*
 * Plans a measurement in two stages: AddChromophore creates the channels of a dye with their
 * lasers and a list of possible detector and filter pairs, and MakeVirtualChannels later settles
 * which pair each channel uses. The stages share Detectors, VirtualChannels and SelectedLasers,
 * and the mode steers both, so it has to be set before the first dye is added. Channels refer to
 * detectors, to chosen pairs and to each other by plain pointers; these stay valid because the
 * objects are held by unique_ptr and do not move when the lists grow or are sorted. Failures are
 * returned as false with the text in FLastError.
 */
#include "ui/optical/VirtualChannels.h"

#include <algorithm>

#include "foundation/Logging.h"

namespace vsk {

namespace {

void Info(const std::string& Text) {
  LogInfo(GUILogSource(), Text);
}
void Debug(const std::string& Text) {
  LogDebug(GUILogSource(), Text);
}
void Warn(const std::string& Text) {
  LogWarn(GUILogSource(), Text);
}

// The class name the log shows for an entry.
std::string ClassName(const TChromophoreEntry& CE) {
  return CE.IsFRETPair() ? "TFRETPairEntry" : "TChromophoreEntry";
}

// An entry that is not a FRET pair has no acceptor, so its own short name is used.
std::string AcceptorName(const TChromophoreEntry& CE) {
  if (const auto* fret = dynamic_cast<const TFRETPairEntry*>(&CE)) return fret->GetAcceptorShortName();
  return CE.FShortName;
}

// A wheel can hold several fitting filters, so one detector may occur in several candidates. Pairs
// on detectors 1, 1 and 3 count as 2.
int32_t DistinctDetectors(const TVirtualChannel& V) {
  std::vector<int32_t> seen;
  for (const auto& pair : V.Dets)
    if (std::find(seen.begin(), seen.end(), pair->Det->DetectorIndex) == seen.end())
      seen.push_back(pair->Det->DetectorIndex);
  return static_cast<int32_t>(seen.size());
}

}  // namespace

// A channel without a dye reports 0.
float TVirtualChannel::GetExcitationWL() const {
  return CE ? CE->GetExcWL(CEExcIndex) : 0;
}

float TVirtualChannel::GetEmissionWL() const {
  return CE ? CE->GetEmWL(CEEmIndex) : 0;
}

// Keeps one entry per laser, in the order of first use. The dye is appended without a check for
// duplicates, so a FRET pair whose donor and FRET channels share a laser is listed there twice.
// The returned index holds only until SortLasers reorders the entries.
int32_t TLaserChromophoreList::AddLaserChromophore(TLaserAssembly* LA, const PChromophoreEntry& CE) {
  const int32_t idx = FindLaser(LA);
  if (idx >= 0) {
    Items[static_cast<size_t>(idx)].CEs.push_back(CE);
    return idx;
  }
  Items.push_back({LA, {CE}});
  return Count() - 1;
}

int32_t TLaserChromophoreList::FindLaser(const TLaserAssembly* LA) const {
  for (size_t i = 0; i < Items.size(); ++i)
    if (Items[i].LA == LA) return static_cast<int32_t>(i);
  return -1;
}

// Returns the position of the first laser that excites the dye, not a position among the dyes.
int32_t TLaserChromophoreList::FindChromophore(const TChromophoreEntry* CE) const {
  for (size_t i = 0; i < Items.size(); ++i)
    for (const auto& ce : Items[i].CEs)
      if (ce.get() == CE) return static_cast<int32_t>(i);
  return -1;
}

TVirtualChannelSelector::TVirtualChannelSelector(const TDetectionWheels& Wheels,
                                                 const std::array<TDetectorType, 6>& DetectorTypes,
                                                 const TFilterList* Catalogue, TLaserFactsReader LaserFacts)
    : FWheels(Wheels), FCatalogue(Catalogue), FLaserFacts(std::move(LaserFacts)) {
  Init(DetectorTypes);
}

// DetectorIndex comes from the wheel's place and not from the length of the list: with wheels only
// at places 0 and 2, the detectors are numbered 1 and 3.
void TVirtualChannelSelector::Init(const std::array<TDetectorType, 6>& DetectorTypes) {
  for (size_t i = 0; i < 6; ++i) {
    const auto& wheel = FWheels.DetectorFilter[i];
    if (!wheel) continue;
    auto d = std::make_unique<TDetectorFilterList>();
    d->Assign(*wheel);
    d->DetectorIndex = static_cast<int32_t>(i + 1);
    d->DetectorType = DetectorTypes[i];
    Detectors.push_back(std::move(d));
  }
}

// Detectors survives a Clear and is only reordered. The mode falls back to vmDefault, so SetMode
// has to come afterwards.
void TVirtualChannelSelector::Clear() {
  FMode = vmDefault;
  SelectedLasers.Clear();
  VirtualChannels.clear();
  FWarnings.clear();
  SetDetectorType(dtAny);
}

void TVirtualChannelSelector::SetDetectorType(TDetectorType Value) {
  FDetectorType = Value;
  // Subtracting 1000 puts the preferred type ahead of all others while keeping number order inside
  // both groups: a preferred detector 4 gets -996 and comes before detector 1. AddChromophore
  // lists candidates in this order, so a later change does not affect channels already added.
  auto key = [Value](const std::unique_ptr<TDetectorFilterList>& D) {
    return D->DetectorType == Value ? D->DetectorIndex - 1000 : D->DetectorIndex;
  };
  std::stable_sort(Detectors.begin(), Detectors.end(),
                   [&](const auto& A, const auto& B) { return key(A) < key(B); });
}

int32_t TVirtualChannelSelector::LaserWL(TLaserAssembly* LA) const {
  return FLaserFacts ? FLaserFacts(LA).NominalWL : 0;
}

std::string TVirtualChannelSelector::LaserName(TLaserAssembly* LA) const {
  return FLaserFacts ? FLaserFacts(LA).Name : std::string();
}

// Creates one channel for a plain dye and up to three for a FRET pair, depending on the mode.
// Channels are appended as soon as they are complete, so a laser missing for a later one returns
// false with the earlier ones still in the list.
bool TVirtualChannelSelector::AddChromophore(const PChromophoreEntry& CE) {
  if (!CE) {
    FLastError = "No fluorophore to add";
    return false;
  }
  const std::string& name = CE->FName;
  const std::string cls = ClassName(*CE);
  Info("Add chromophore for Virtual Channel: " + name + " (" + cls + ")");
  std::string W;
  auto begin = [&](std::string Name, TVChannelType Type, int32_t Exc, int32_t Em) {
    auto v = std::make_unique<TVirtualChannel>();
    v->Name = std::move(Name);
    v->CE = CE;
    v->CEExcIndex = Exc;
    v->CEEmIndex = Em;
    v->ChannelType = Type;
    W.clear();
    return v;
  };
  auto noLaser = [&](const std::string& Who) {
    Warn("No suitable Laser found for " + Who);
    W += " No suitable Laser found for " + Who + "\r\n";
    FLastError = W;
    return false;
  };
  auto manyDyes = [&](TLaserAssembly* LA) {
    const std::string wl = std::to_string(LaserWL(LA));
    Warn("Laser " + wl + " nm will excite more than one fluorophore.");
    W += " Laser " + wl + " nm will excite more than one fluorophore.\r\n";
  };
  auto found = [&](TLaserAssembly* LA, const std::string& Who) {
    Info("Found laser " + LaserName(LA) + "(" + std::to_string(LaserWL(LA)) + "nm) for fluorophore " + Who);
  };
  // Candidates for every detector whose wheel holds a filter of the slot.
  auto addCandidates = [&](TVirtualChannel& V, int32_t Slot, TFilterType Type, bool Restricted) {
    for (const std::string& filterName : CE->GetFilterNames(Slot)) {
      TBaseFilter* filter = FCatalogue != nullptr ? FCatalogue->GetFilterByName(filterName, Type) : nullptr;
      if (filter == nullptr) continue;
      for (const auto& d : Detectors) {
        // Restricted channels use only ISM detectors in ISM mode and only detectors 1 to 4 of
        // other types in the remaining modes. The FRET channel is added unrestricted and may also
        // use 5 and 6.
        if (Restricted &&
            !(FMode == vmISM ? d->DetectorType == dtISM : d->DetectorType != dtISM && d->DetectorIndex < 5))
          continue;
        // Filters are compared by address, so the wheel lists must hold the same filter objects
        // that FCatalogue returns.
        if (std::find(d->FilterList.begin(), d->FilterList.end(), filter) == d->FilterList.end()) continue;
        V.Dets.push_back(std::make_unique<TDetectorFilter>(TDetectorFilter{d.get(), filter}));
        Debug(d->DeviceName + " has filter " + filterName + " -> to list for that virtual channel");
      }
    }
  };

  auto v = begin(CE->FShortName, vctDefault, 0, 0);
  TLaserAssembly* la = CE->GetBestLaser(0, 0);
  if (la == nullptr) return noLaser(name);
  // Adding the same dye again is no conflict, hence the look at the dye of the latest channel. FCS
  // mode does not warn here at all.
  if (SelectedLasers.FindLaser(la) >= 0 && FMode != vmFCS && !VirtualChannels.empty() &&
      VirtualChannels.back()->CE != CE)
    manyDyes(la);
  found(la, name);
  SelectedLasers.AddLaserChromophore(la, CE);
  v->LA = la;
  addCandidates(*v, 0, ftFilter, true);
  // The channel object stays in place when its unique_ptr moves into the list, so this pointer can
  // still rename it below.
  TVirtualChannel* donor = v.get();
  VirtualChannels.push_back(std::move(v));

  if (CE->IsFRETPair()) {
    donor->Name = "I_Dem/Dex";
    donor->ChannelType = vctDonorOnly;
    // In the vmLTFRET and vmISM modes a FRET pair is measured through its donor channel alone.
    if (FMode != vmLTFRET && FMode != vmISM) {
      Info("Add \"FRET\" channel for " + name + " (" + cls + ")");
      // Excites parameter 0, the donor, and records parameter 1, the acceptor. Its filters
      // therefore come from slot 1.
      auto f = begin("I_Aem/Dex", vctFRET, 0, 1);
      TLaserAssembly* la2 = CE->GetBestLaser(0, 1);
      if (la2 == nullptr) return noLaser(name);
      found(la2, name);
      SelectedLasers.AddLaserChromophore(la2, CE);
      f->LA = la2;
      addCandidates(*f, 1, ftUnknown, false);
      TVirtualChannel* fret = f.get();
      VirtualChannels.push_back(std::move(f));

      if (FMode == vmDefault || FMode == vmAnisotropy) {
        Info("Add \"Acceptor Only\" channel for " + name + " (" + cls + ")");
        auto a = begin("I_Aem/Aex", vctAcceptorOnly, 1, 1);
        const std::string acceptor = AcceptorName(*CE) + " (Acceptor)";
        TLaserAssembly* la3 = CE->GetBestLaser(1, 1);
        if (la3 == nullptr) return noLaser(acceptor);
        if (SelectedLasers.FindLaser(la3) >= 0) manyDyes(la3);
        found(la3, acceptor);
        SelectedLasers.AddLaserChromophore(la3, CE);
        a->LA = la3;
        // This channel gets no candidates of its own. It differs from the FRET channel only in its
        // excitation and takes over that channel's detector in CopyDetectorsFromSources.
        a->GetDetectorFrom = fret;
        VirtualChannels.push_back(std::move(a));
      }
    }
  }
  if (!W.empty()) FLastError = W;
  Debug("Adding of fluorophore finished.");
  return true;
}

// The search runs on after a hit, so the last channel wins. In anisotropy mode the parallel and
// perpendicular channels are appended behind the one they come from and thus take precedence over
// it.
TVirtualChannel* TVirtualChannelSelector::ChannelOnDetector(int32_t Det) const {
  TVirtualChannel* found = nullptr;
  for (const auto& v : VirtualChannels)
    for (const TDetectorFilter* pair : v->ChoosenDetFilters)
      if (pair->Det->DetectorIndex == Det) found = v.get();
  return found;
}

// Each borrowing channel gets its own copy of the pairs, so its chosen pointers refer to its own
// Dets. Clearing the old choice first allows the second call in anisotropy mode, which has to
// replace one pair by two.
void TVirtualChannelSelector::CopyDetectorsFromSources() {
  for (const auto& c : VirtualChannels) {
    if (c->GetDetectorFrom == nullptr) continue;
    c->ChoosenDetFilters.clear();
    for (const TDetectorFilter* pair : c->GetDetectorFrom->ChoosenDetFilters) {
      c->Dets.push_back(std::make_unique<TDetectorFilter>(*pair));
      c->ChoosenDetFilters.push_back(c->Dets.back().get());
    }
    Debug("Virtual Channel " + c->Name + " gets his Detector from " + c->GetDetectorFrom->Name);
  }
}

// Gives each channel the first candidate whose detector is still free, then lets borrowing
// channels copy from their source and finally, in anisotropy mode, finds second detectors and
// splits the channels. Choices are appended to what a channel already holds, so a new run needs
// freshly added channels.
bool TVirtualChannelSelector::ChooseDetectors() {
  Info("Choose detectors for the virtual channels");
  std::vector<TDetectorFilterList*> free;
  for (const auto& d : Detectors) free.push_back(d.get());
  Debug("We have " + std::to_string(free.size()) + " usable detectors");
  auto isFree = [&](const TDetectorFilterList* D) {
    return std::find(free.begin(), free.end(), D) != free.end();
  };
  // Only for a detector that isFree has confirmed; erasing the end iterator would be undefined.
  auto take = [&](const TDetectorFilterList* D) { free.erase(std::find(free.begin(), free.end(), D)); };

  if (FMode == vmFCS && VirtualChannels.size() == 1) {
    Info("FCS and only one Virtual channel, create a second with the same settings");
    const PChromophoreEntry ce = VirtualChannels[0]->CE;
    // The result is not checked, so the size test below guards the access to a second channel.
    AddChromophore(ce);
    VirtualChannels[0]->Name = ce->FShortName + " #1";
    if (VirtualChannels.size() > 1) VirtualChannels[1]->Name = ce->FShortName + " #2";
  }

  if (FMode == vmISM && VirtualChannels.size() == 2) {
    // Pulsed interleaved excitation records both channels through one filter.
    auto keepCommon = [](TVirtualChannel& A, const TVirtualChannel& B) {
      // Running backwards keeps the remaining indices valid while entries are erased. With filters
      // F1, F2 on one channel and F2, F3 on the other, both keep F2; with none in common both end
      // up empty and the search below fails.
      for (size_t i = A.Dets.size(); i-- > 0;) {
        const std::string& filterName = A.Dets[i]->Filter->FilterName;
        const bool common = std::any_of(B.Dets.begin(), B.Dets.end(),
                                        [&](const auto& P) { return P->Filter->FilterName == filterName; });
        if (!common) A.Dets.erase(A.Dets.begin() + static_cast<std::ptrdiff_t>(i));
      }
    };
    keepCommon(*VirtualChannels[0], *VirtualChannels[1]);
    keepCommon(*VirtualChannels[1], *VirtualChannels[0]);
  }

  std::vector<TVirtualChannel*> order;
  for (const auto& v : VirtualChannels) order.push_back(v.get());
  // Channels with the fewest possible detectors choose first. If A can use 1 and 3 but B only 1, B
  // takes 1 and A gets 3; the other way round A could take 1 and leave B with nothing. Ties keep
  // the order in which the dyes were added.
  std::stable_sort(order.begin(), order.end(), [](const TVirtualChannel* A, const TVirtualChannel* B) {
    return DistinctDetectors(*A) < DistinctDetectors(*B);
  });

  TVirtualChannel* removal = nullptr;
  for (TVirtualChannel* c : order) {
    Debug("Search Detector for " + c->Name);
    if (c->GetDetectorFrom != nullptr) continue;
    for (const auto& pair : c->Dets) {
      if (!isFree(pair->Det)) continue;
      Debug("Detector " + pair->Det->DeviceName + " has a good filter, use that");
      // In ISM mode the detector stays free, so that several channels can share it.
      if (FMode != vmISM) take(pair->Det);
      c->ChoosenDetFilters.push_back(pair.get());
      break;
    }
    if (!c->ChoosenDetFilters.empty()) continue;
    // Two FCS channels of the same dye can do with one detector, so a failing one is only marked.
    // If both fail, the mark ends on the second; the first stays in the list without a detector
    // and is caught by the check after the copying.
    if (FMode == vmFCS && VirtualChannels.size() == 2 && VirtualChannels[0]->CE == VirtualChannels[1]->CE) {
      Warn("No detector filter found for " + c->CE->FName + " marked for removal.");
      removal = c;
      continue;
    }
    if (FMode != vmISM)
      FLastError = "cannot find a detector for " + c->CE->FName;
    else if (VirtualChannels.size() < 2)
      FLastError = "cannot find a filter for " + c->CE->FName + " at the ISM detector";
    else
      FLastError = "cannot find a filter combination for this PIE measurement";
    Warn(FLastError);
    return false;
  }
  // The erase waits until the loop is over because order still holds plain pointers to the
  // channels.
  if (removal != nullptr)
    std::erase_if(VirtualChannels, [removal](const auto& V) { return V.get() == removal; });

  CopyDetectorsFromSources();
  for (const auto& c : VirtualChannels)
    if (c->ChoosenDetFilters.empty()) {
      FLastError = "cannot find a detector for " + c->CE->FName;
      Warn(FLastError);
      return false;
    }

  if (FMode == vmAnisotropy) {
    Debug("Anisotropy enabled, try to form Anisotropy channels");
    for (const auto& c : VirtualChannels) {
      // Borrowing channels are left out because their detectors are already taken by the source;
      // they receive the second pair from the copy after this loop.
      if (c->GetDetectorFrom != nullptr) continue;
      for (const auto& pair : c->Dets) {
        Debug("Search if " + pair->Det->DeviceName + " is usable");
        if (!isFree(pair->Det)) {
          Info(pair->Det->DeviceName + " is not free");
          continue;
        }
        Debug("2. Detector " + pair->Det->DeviceName + " has a good filter, use that");
        take(pair->Det);
        c->ChoosenDetFilters.push_back(pair.get());
        break;
      }
      if (c->ChoosenDetFilters.size() < 2) {
        FLastError = "Cannot find a 2nd detector for " + c->Name;
        Warn(FLastError);
        return false;
      }
    }
    CopyDetectorsFromSources();
    // The count is fixed beforehand so that the channels appended in the loop are not split again.
    // A FRET pair with three channels grows to seven: donor and acceptor gain two each, the FRET
    // channel stays whole with both detectors, and the originals remain.
    const size_t before = VirtualChannels.size();
    for (size_t i = 0; i < before; ++i) {
      TVirtualChannel& c = *VirtualChannels[i];
      if (c.ChannelType == vctFRET || c.ChoosenDetFilters.size() < 2) continue;
      TDetectorFilter* first = c.ChoosenDetFilters[0];
      TDetectorFilter* second = c.ChoosenDetFilters[1];
      const int32_t d1 = first->Det->DetectorIndex, d2 = second->Det->DetectorIndex;
      // Detector 1 records the parallel light of the first detector group.
      TDetectorFilter* parallel = first;
      TDetectorFilter* perpendicular = second;
      // Detectors 1 and 2 together give 1 as parallel, whichever was chosen first. If just one of
      // them is in the pair it becomes the perpendicular side, so 2 and 3 give 3 as parallel. With
      // neither, the detector chosen first is parallel.
      if ((d1 == 1 && d2 == 2) || (d1 == 2 && d2 == 1)) {
        parallel = d1 == 1 ? first : second;
        perpendicular = d1 == 1 ? second : first;
      } else if (d1 == 1 || d1 == 2) {
        parallel = second;
        perpendicular = first;
      }
      auto part = [&](const std::string& Suffix, TVChannelType Type, TDetectorFilter* Pair) {
        auto p = std::make_unique<TVirtualChannel>();
        p->Name = c.Name + Suffix;
        p->CE = c.CE;
        p->CEExcIndex = c.CEExcIndex;
        p->CEEmIndex = c.CEEmIndex;
        p->LA = c.LA;
        p->ChannelType = Type;
        // The pair still belongs to the channel being split, or to its Dets to be exact, so that
        // channel must outlive its two parts.
        p->ChoosenDetFilters.push_back(Pair);
        return p;
      };
      const std::string name = c.Name;
      const bool sameType = first->Det->DetectorType == second->Det->DetectorType;
      VirtualChannels.push_back(part(" parallel", vctParallel, parallel));
      VirtualChannels.push_back(part(" perpendicular", vctPerpendicular, perpendicular));
      // Mixed detector types do not stop the planning; the note only goes to the caller through
      // Warnings.
      if (!sameType)
        FWarnings.push_back(
            "\"" + name + " parallel\" and \"" + name +
            " perpendicular\" are not on the same Detector type, please check if this is what "
            "you want.");
    }
  }
  Debug("Detector selection done");
  return true;
}

// The splitter positions depend on the chosen detectors, so the order is fixed, and a failing step
// skips the rest. After a failure the lasers are thus still in order of first use.
bool TVirtualChannelSelector::MakeVirtualChannels() {
  if (!ChooseDetectors()) return false;
  if (!ChooseBeamSplitter()) return false;
  SortLasers();
  return true;
}

void TVirtualChannelSelector::SortLasers() {
  std::vector<std::pair<std::string, TLaserChromophore>> keyed;
  // The enable name is read before the item is moved from, and once per laser instead of in each
  // comparison. Names compare as plain text; equal or empty ones keep their order of first use.
  for (auto& item : SelectedLasers.Items)
    keyed.emplace_back(FLaserFacts ? FLaserFacts(item.LA).EnableField : std::string(), std::move(item));
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& A, const auto& B) { return A.first < B.first; });
  SelectedLasers.Items.clear();
  for (auto& [key, item] : keyed) SelectedLasers.Items.push_back(std::move(item));
}

// The slot is the position in SelectedLasers, so it is final only once SortLasers has run.
int32_t TVirtualChannelSelector::FindLaserPIEIdx(const TLaserAssembly* LA) const {
  return SelectedLasers.FindLaser(LA);
}

}  // namespace vsk
