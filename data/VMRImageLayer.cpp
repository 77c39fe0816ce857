/*
 * Implements image layers, whose identifier text carries path, name, unit and number format, and
 * the registry that ties dependants to them. A TCallerSubclass registers itself for a layer when
 * constructed, and from then on the registry owns it. Refreshing a layer reaches the dependants
 * registered for it; destroying one first calls CleanUp on those of its root, then destroys those
 * registered for the layer itself. The registry is one object for the whole process, reached
 * through CleanupEvents(), which gives null outside its lifetime, so callers test the pointer
 * first.
 */
#include "data/VMRImageLayer.h"

#include <algorithm>
#include <cmath>

#include "data/Guid.h"
#include "data/TextFormats.h"

namespace vsk {

namespace {

// The list lives from static initialisation to static destruction; while it is being torn
// down, dependants that are destroyed with it find no list to leave.
bool gCleanupEventsAlive = false;

struct TProcessCleanupEvents {
  TProcessCleanupEvents() { gCleanupEventsAlive = true; }
  // This body runs before the Events member is destroyed, so the dependants that go with the list
  // already get null from CleanupEvents().
  ~TProcessCleanupEvents() { gCleanupEventsAlive = false; }
  TCleanupEvents Events;
};
TProcessCleanupEvents gProcessCleanupEvents;

std::string_view AfterLastBackslash(std::string_view ident) {
  const size_t slash = ident.rfind('\\');
  return slash == std::string_view::npos ? ident : ident.substr(slash + 1);
}

// Returns the whole text when the character is absent, as BeforeFirst does.
std::string_view AfterFirst(std::string_view text, char c) {
  const size_t pos = text.find(c);
  return pos == std::string_view::npos ? text : text.substr(pos + 1);
}

std::string_view BeforeFirst(std::string_view text, char c) {
  return text.substr(0, text.find(c));
}

}  // namespace

TCleanupEvents* CleanupEvents() {
  return gCleanupEventsAlive ? &gProcessCleanupEvents.Events : nullptr;
}

// --- TAbstractVMRDragInfo ----------------------------------------------------------------

TAbstractVMRDragInfo::~TAbstractVMRDragInfo() = default;

// Takes ownership of the child, which must not be null, and returns its position.
int32_t TAbstractVMRDragInfo::Add(std::unique_ptr<TAbstractVMRDragInfo> child) {
  child->SetParent(this);
  FChildren.push_back(std::move(child));
  return static_cast<int32_t>(FChildren.size()) - 1;
}

TAbstractVMRDragInfo* TAbstractVMRDragInfo::GetMetaData(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= FChildren.size())
    throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
  return FChildren[static_cast<size_t>(index)].get();
}

TAbstractVMRDragInfo* TAbstractVMRDragInfo::GetRoot() {
  TAbstractVMRDragInfo* item = this;
  while (item->FParent) item = item->FParent;
  return item;
}

std::string TAbstractVMRDragInfo::GetName() const {
  const std::string ident = GetIdent();
  std::string_view name = AfterLastBackslash(ident);
  while (!name.empty() && (name.front() == '*' || name.front() == '/')) name.remove_prefix(1);
  return std::string(name);
}

std::string TAbstractVMRDragInfo::GetPath() const {
  const std::string ident = GetIdent();
  const size_t slash = ident.rfind('\\');
  return slash == std::string::npos ? std::string() : ident.substr(0, slash);
}

// --- TVMRImageLayer ----------------------------------------------------------------------

TVMRImageLayer::TVMRImageLayer(const std::string& parName) : FGUID(GUIDToString(NewGUID())) {
  // Splits name, unit, format and exponent: "Tau[ns]0.00oom-9" gives the unit "ns", the format
  // "0.00" with 2 digits, and the order of magnitude 1e-9.
  const std::string_view unitAndFormat = AfterFirst(parName, '[');
  FParUnit = std::string(Trimmed(BeforeFirst(unitAndFormat, ']')));
  std::string_view format = Trimmed(AfterFirst(unitAndFormat, ']'));
  const size_t oom = format.find("oom");
  if (oom != std::string_view::npos) {
    const std::string exponentText(format.substr(oom + 3));
    int32_t exponent = 0;
    // Text after "oom" that is not an integer makes the constructor throw, so no layer is created.
    if (!TryStrToInt32(exponentText, exponent))
      throw EConvertError("'" + exponentText + "' is not a valid integer value");
    format = format.substr(0, oom);
    FOrderOfMagnitude = static_cast<float>(std::pow(10.0, exponent));
  }
  const size_t point = format.find('.');
  // Counts the characters after the point: "0.00" has size 4 and its point at 1, so 4 - 1 - 1 = 2.
  FDigits = point == std::string_view::npos ? 0 : static_cast<int32_t>(format.size() - point - 1);
  FIdent = parName;
}

TVMRImageLayer::~TVMRImageLayer() {
  if (TCleanupEvents* events = CleanupEvents()) {
    auto* rootLayer = dynamic_cast<TVMRImageLayer*>(GetRoot());
    // Clean-up has to precede RemoveSender, which destroys this layer's dependants; in the other
    // order a root's dependants would go without their CleanUp call. If the topmost item is not a
    // layer, this layer stands in as the sender.
    events->DoSenderDestroyed(rootLayer ? rootLayer : this);
    events->RemoveSender(this);
  }
  Clear();  // while this is still a layer, so that the children find their root as one
}

void TVMRImageLayer::Refresh() {
  if (TCleanupEvents* events = CleanupEvents()) events->UpdateSender(this);
}

// Cuts at the first bracket, so "Tau[ns]0.00" gives "Tau".
std::string TVMRImageLayer::GetParName() const {
  const std::string name = GetName();
  return std::string(BeforeFirst(name, '['));
}

std::string TVMRImageLayer::GetDisplayName() const {
  const std::string name = GetParName();
  // The part up to the first '@' is hidden: "A@Tau" shows as "Tau".
  const size_t at = name.find('@');
  return at == std::string::npos ? name : name.substr(at + 1);
}

bool TVMRImageLayer::GetNoFormula() const {
  const std::string ident = GetIdent();
  std::string_view name = AfterLastBackslash(ident);
  while (!name.empty() && name.front() == '*') name.remove_prefix(1);
  return !name.empty() && name.front() == '/';
}

// --- TCallerSubclass ---------------------------------------------------------------------

TCallerSubclass::TCallerSubclass(TVMRImageLayer* layer, const void* owner)
    : FVMRImagelayer(layer), FOwner(owner) {
  // The list takes ownership of this object, so it has to be created on the heap and not be owned
  // elsewhere as well.
  if (TCleanupEvents* events = CleanupEvents()) events->New(this, layer);
}

TCallerSubclass::~TCallerSubclass() {
  // Gives up remaining registrations without destroying, as the object is already on its way out.
  if (TCleanupEvents* events = CleanupEvents()) events->RemoveOwner(this);
}

void TCallerSubclass::RemoveByOwner(const void* owner) {
  if (TCleanupEvents* events = CleanupEvents()) events->RemoveByCallerOwner(owner);
}

bool TCallerSubclass::TestExists(const TVMRImageLayer* layer, const void* owner) {
  const TCleanupEvents* events = CleanupEvents();
  if (!events) return false;
  for (int32_t i = 0; i < events->Count(); ++i) {
    const TCleanupEvent& e = events->Event(i);
    // Pointers are compared and the layer is not dereferenced. FOwner is the dependant, while
    // Owner() is the pointer handed to its constructor.
    if (e.FSender == layer && e.FOwner && e.FOwner->Owner() == owner) return true;
  }
  return false;
}

// --- TCleanupEvents ----------------------------------------------------------------------

TCleanupEvents::~TCleanupEvents() {
  RemoveWhere([](const TCleanupEvent&) { return true; }, true);
}

void TCleanupEvents::New(TCallerSubclass* owner, TVMRImageLayer* sender) {
  auto event = std::make_unique<TCleanupEvent>();
  event->FOwner.reset(owner);
  event->FSender = sender;
  FEvents.push_back(std::move(event));
}

// Takes matching events off the list, then either destroys their dependants or merely releases
// them; RemoveOwner needs the latter, since it runs inside the dependant's destructor.
template <class Pred>
void TCleanupEvents::RemoveWhere(Pred pred, bool destroyDependants) {
  std::vector<std::unique_ptr<TCleanupEvent>> removed;
  // Going backwards keeps the positions still to be visited valid after an erase.
  for (size_t i = FEvents.size(); i-- > 0;) {
    if (!pred(*FEvents[i])) continue;
    removed.push_back(std::move(FEvents[i]));
    FEvents.erase(FEvents.begin() + static_cast<std::ptrdiff_t>(i));
  }
  // The list is consistent before any dependant is destroyed (their destructors look into it),
  // and a dependant registered twice is destroyed once.
  std::vector<const TCallerSubclass*> destroyed;
  // For a dependant matched at positions 0 and 2, the event from 2 keeps ownership and the one
  // from 0 releases it, which prevents a double delete.
  for (auto& event : removed) {
    TCallerSubclass* owner = event->FOwner.get();
    if (!destroyDependants || std::find(destroyed.begin(), destroyed.end(), owner) != destroyed.end())
      (void)event->FOwner.release();
    else
      destroyed.push_back(owner);
  }
  for (auto& event : removed) event.reset();  // in the order they were found, from the list's end
}

void TCleanupEvents::RemoveOwner(const TCallerSubclass* owner) {
  RemoveWhere([owner](const TCleanupEvent& e) { return e.FOwner.get() == owner; }, false);
}

void TCleanupEvents::RemoveSender(const TVMRImageLayer* sender) {
  RemoveWhere([sender](const TCleanupEvent& e) { return e.FSender == sender; }, true);
}

void TCleanupEvents::RemoveByCallerOwner(const void* callerOwner) {
  RemoveWhere([callerOwner](const TCleanupEvent& e) { return e.FOwner && e.FOwner->Owner() == callerOwner; },
              true);
}

void TCleanupEvents::DoSenderDestroyed(TVMRImageLayer* sender) {
  struct TPair {
    TCallerSubclass* Dependant;
    TVMRImageLayer* Layer;
  };
  // The calls work from a copy because CleanUp may change FEvents.
  std::vector<TPair> pairs;
  pairs.reserve(100);
  for (const auto& event : FEvents)
    if (event->FSender == sender) pairs.push_back({event->FOwner.get(), event->FSender});
  for (const TPair& pair : pairs) {
    // A dependant destroyed by an earlier one's clean-up is not called.
    const bool registered = std::any_of(FEvents.begin(), FEvents.end(),
                                        [&](const auto& e) { return e->FOwner.get() == pair.Dependant; });
    if (registered) pair.Dependant->CleanUp(pair.Layer);
  }
}

void TCleanupEvents::UpdateSender(TVMRImageLayer* sender) {
  // The loop uses an index and rereads the size, so a registration appended during Refresh does
  // not invalidate it and is reached as well.
  for (size_t i = 0; i < FEvents.size(); ++i)
    if (FEvents[i]->FSender == sender) FEvents[i]->FOwner->Refresh(sender);
}

}  // namespace vsk
