#pragma once
// The result in which a correlation analysis is exchanged with the external FCS add-on program:
// an FCS result whose file the add-on opens; it adds nothing of its own to the layout.

#include "data/VMRTCSPCResult.h"

namespace vsk {

class TVMRSelkFCSResult : public TVMRFCSResult {
  VSK_VMR_CLASS(TVMRSelkFCSResult, TVMRFCSResult)
};

}  // namespace vsk
