#!/bin/sh
# Starts the main program with the simulated instrument when no hardware is present.
set -eu
cd "$(dirname "$0")/.."
bin=build/bin
# The simulated stand-ins of the instrument's outside libraries; each is chosen explicitly here.
export VESKARON_CAN_SIMULATION="${VESKARON_CAN_SIMULATION:-$PWD/$bin/DVDevice.cansim}"
export VESKARON_MORVI2_SIM="${VESKARON_MORVI2_SIM:-$PWD/$bin/Plugins/Morvi2_SimRack.conf}"
export VESKARON_DAQMX_SIM="${VESKARON_DAQMX_SIM:-$PWD/$bin/DAQmxSim.so}"
export VESKARON_PI_GCS2_SIM="${VESKARON_PI_GCS2_SIM:-$PWD/$bin/PIGCS2Sim.so}"
export VESKARON_UEYE_SIM="${VESKARON_UEYE_SIM:-$PWD/$bin/uEyeSim.so}"
export VESKARON_IDS_PEAK_SIM="${VESKARON_IDS_PEAK_SIM:-$PWD/$bin/IDSPeakSim.so}"
if [ -x "$bin/Veskaron" ]; then
  if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    exec xvfb-run -a "$bin/Veskaron" -simulator "$@"
  fi
  exec "$bin/Veskaron" -simulator "$@"
fi
echo "The main program is not built yet. What this build can start or run:"
for f in "$bin"/*; do
  [ -f "$f" ] && [ -x "$f" ] && echo "  $f"
done
[ -d build/bench ] && echo "  benchmarks: make bench"
echo "  tests: make test"
