#pragma once
// The clustering analysis interface: the clusters of a frame's pixel decays, the background and
// the species amplitudes as layers, with the clustering's settings (data/ClusterResult.h), so
// that the lifetime results store an interface as it is.

#include <cstdint>

#include "data/ClusterResult.h"
#include "ui/image/ImgAnaITF.h"

namespace vsk {

// Layers, with c clusters and s species: cluster k at k, the background at c, species i at
// c + 1 + i, the chi-square at c + s + 1.
class TCluster : public TFitterAnaITF, public TClusterSettings {
  VSK_ANA_ITF_CLASS(TCluster, TFitterAnaITF::StaticClass(), CreateAnaITF<TCluster>)

 public:
  explicit TCluster(int32_t anaIdx) : TFitterAnaITF(anaIdx), TClusterSettings(anaIdx) {}

  int32_t GetNumAnaChs() const override { return 1; }
  int32_t GetNumOutputParam() const override { return NumCluster() + NumSpecies() + 2; }
  int32_t GetNumAmps() const override { return NumSpecies(); }
  // Base Clear, no amplitudes, no species.
  void Clear() override;

  int32_t NumCluster() const { return NumClusters(); }
  // Takes the settings of a stored interface.
  void AssignSettings(const TClusterSettings& value) { static_cast<TClusterSettings&>(*this) = value; }

  int32_t GetClusterIdx(int32_t k) const { return k >= 0 && k < NumCluster() ? k : -1; }
  int32_t GetBkgrIdx() const { return NumCluster(); }
  int32_t GetPatIdx(int32_t i) const { return i >= 0 && i < NumSpecies() ? NumCluster() + 1 + i : -1; }
  int32_t GetAmpIdx(int32_t index) const override { return GetPatIdx(index); }
  int32_t GetChi2Idx() const override { return NumCluster() + NumSpecies() + 1; }
  TImageLayer* GetCluster(int32_t k) const { return Layer(GetClusterIdx(k)); }
  TImageLayer* GetBkgr() const { return Layer(GetBkgrIdx()); }
  TImageLayer* GetPat(int32_t i) const { return Layer(GetPatIdx(i)); }
};

}  // namespace vsk
