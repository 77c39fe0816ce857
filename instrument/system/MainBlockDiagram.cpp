#include "instrument/system/MainBlockDiagram.h"

namespace vsk {

namespace {
TMainBlockDiagramFactory& Factory() {
  static TMainBlockDiagramFactory factory;
  return factory;
}
}  // namespace

void SetMainBlockDiagramFactory(TMainBlockDiagramFactory Value) {
  Factory() = std::move(Value);
}
const TMainBlockDiagramFactory& MainBlockDiagramFactory() {
  return Factory();
}

}  // namespace vsk
