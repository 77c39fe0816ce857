/*
 * Stores a view's named deconvolution setting in the header parameters of a measurement object,
 * reads it back, and copies lists of settings. Name and layer index go under tags built from
 * channel and analysis index, and the owned parameters, when present, are then saved or loaded
 * with the same indices.
 */
#include "ui/image/deconv/DecParSett.h"

#include "data/VMRObject.h"

namespace vsk {

namespace {

// Load and Save must build the same key: setting "Idx", channel 1 and analysis 0 give
// "DecParSettIdx_1_0".
std::string Ident(const char* setting, int32_t channel, int32_t anaIdx) {
  return std::string("DecParSett") + setting + "_" + std::to_string(channel) + "_" + std::to_string(anaIdx);
}

}  // namespace

bool TDecParSett::Load(TVMRObject* object, int32_t frame, int32_t channel, int32_t anaIdx) {
  if (!object) return false;
  if (const TBaseHeaderEntry* e = object->GetParameter(Ident("Name", channel, anaIdx), frame, false, false))
    FName = e->GetAsString();
  if (const TBaseHeaderEntry* e = object->GetParameter(Ident("Idx", channel, anaIdx), frame, false, false))
    FIdx = static_cast<int32_t>(e->GetAsInt());
  if (FDecPar) FDecPar->Load(object, frame, channel, anaIdx);
  return true;
}

bool TDecParSett::Save(TVMRObject* object, int32_t frame, int32_t channel, int32_t anaIdx) const {
  if (!object) return false;
  object->SetParameter(Ident("Name", channel, anaIdx), frame, htAnsiString, FName);
  object->SetParameter(Ident("Idx", channel, anaIdx), frame, htInt8, FIdx);
  if (FDecPar) FDecPar->Save(object, frame, channel, anaIdx);
  return true;
}

void AssignDecParSettList(TDecParSettList& list, const TDecParSettList& src) {
  TDecParSettList copies;
  for (const auto& s : src) {
    if (!s) continue;
    auto par = std::make_unique<TDeconvPar>(s->FDecPar ? s->FDecPar->SavePrefix() : std::string("IV"));
    if (s->FDecPar) par->Assign(*s->FDecPar);
    copies.push_back(std::make_unique<TDecParSett>(s->FName, s->FIdx, std::move(par)));
  }
  // Replacing the list only after the copying is done lets the source and the target be the same
  // list.
  list = std::move(copies);
}

}  // namespace vsk
