#!/bin/sh
# Starts the main program on the simulated instrument when no hardware is present: the program's
# real drivers run on the simulated stand-ins of the instrument's libraries, each chosen
# explicitly here. `run.sh -simulator` starts the program's own simulated units instead.
set -eu
cd "$(dirname "$0")/.."
bin=build/bin
export VESKARON_ZVLIB_STUB="${VESKARON_ZVLIB_STUB:-$PWD/$bin/ZvSimUnit.so}"
# The unit's inputs: the point detectors' and the detector array's.
export VESKARON_ZVSIM_CONFIG="${VESKARON_ZVSIM_CONFIG:-$PWD/$bin/ZvSimUnit.conf}"
export VESKARON_CAN_SIMULATION="${VESKARON_CAN_SIMULATION:-$PWD/$bin/DVDevice.cansim}"
# The simulated bus's nodes answer the registration at once: its window closes 300 ms after the
# last answer instead of the 3 s that nodes on a real bus are given.
export VESKARON_CAN_SIM_REGISTRATION_MS="${VESKARON_CAN_SIM_REGISTRATION_MS:-300}"
export VESKARON_MORVI2_SIM="${VESKARON_MORVI2_SIM:-$PWD/$bin/Plugins/Morvi2_SimRack.conf}"
export VESKARON_DAQMX_SIM="${VESKARON_DAQMX_SIM:-$PWD/$bin/DAQmxSim.so}"
export VESKARON_PI_GCS2_SIM="${VESKARON_PI_GCS2_SIM:-$PWD/$bin/PIGCS2Sim.so}"
export VESKARON_UEYE_SIM="${VESKARON_UEYE_SIM:-$PWD/$bin/uEyeSim.so}"
export VESKARON_IDS_PEAK_SIM="${VESKARON_IDS_PEAK_SIM:-$PWD/$bin/IDSPeakSim.so}"
export VESKARON_TLPAX_SIM="${VESKARON_TLPAX_SIM:-$PWD/$bin/TLPAXSim.so}"
# The planted sample that the simulated bench shows below the simulated devices.
export VESKARON_SIM_SAMPLE="${VESKARON_SIM_SAMPLE:-$PWD/$bin/SimSample.sample}"
if [ -x "$bin/Veskaron" ]; then
  # The simulated instrument's laser-head and filter catalogues, calibration, alignment file, detector-array
  # settings, dye library and reassignment vectors, for a data folder that has none yet (the
  # program's "-simulator" start seeds them itself).
  data="${VESKARON_DATA:-${XDG_DATA_HOME:-$HOME/.local/share}/Dravelund/Veskaron}"
  mkdir -p "$data"
  for f in LaserHeadList.xml FilterList.xml DVCalibration.xml DVAutoAlignment.xml DVGRX23Settings.xml ChromophoreList.xml DefaultRAVectors.xml; do
    [ -e "$data/$f" ] || cp "$bin/$f" "$data/$f"
  done
  if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    exec xvfb-run -a "$bin/Veskaron" "$@"
  fi
  exec "$bin/Veskaron" "$@"
fi
echo "The main program is not built yet. What this build can start or run:"
for f in "$bin"/*; do
  [ -f "$f" ] && [ -x "$f" ] && echo "  $f"
done
[ -d build/bench ] && echo "  benchmarks: make bench"
echo "  tests: make test"
