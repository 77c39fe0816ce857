/*
 * Empties a clustering analysis; with zero species, the chi-square index directly follows the
 * background's.
 */
#include "ui/image/Cluster.h"

namespace vsk {

void TCluster::Clear() {
  TFitterAnaITF::Clear();
  ClearAmplitudes();
  SetNumSpecies(0);
}

}  // namespace vsk
