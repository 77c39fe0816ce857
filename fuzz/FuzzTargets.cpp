/*
 * Ties the name of each corpus folder to the function that runs its inputs, so a caller can walk
 * the targets or look one up at run time. The libFuzzer entry goes round this table and calls the
 * function named by VSK_FUZZ_TARGET directly, so a target left out here can still be built for
 * fuzzing but is not reached through the list.
 */
#include "fuzz/FuzzSupport.h"

namespace vsk::fuzz {

// Built on the first call and kept until the program exits, so the reference can be held. Names
// are matched by hand, not derived: "dvlog" runs FuzzDeviceControlLog, and changing the string
// alone parts a target from its corpus folder. Taking each address makes a program that links this
// table need the definition of every target in it.
const std::vector<FuzzTarget>& FuzzTargets() {
  // clang-format off
  static const std::vector<FuzzTarget> targets = {
      {"header", &FuzzHeader},
      {"data_object", &FuzzDataObject},
      {"catalog", &FuzzCatalog},
      {"device_database", &FuzzDeviceDatabase},
      {"cansim", &FuzzCanSimulation},
      {"hex_file", &FuzzHexFile},
      {"laser_rack", &FuzzLaserRack},
      {"sim_sample", &FuzzSimSample},
      {"settings", &FuzzSettings},
      {"help_topic", &FuzzHelpTopic},
      {"help_page", &FuzzHelpPage},
      {"help_check_project", &FuzzHelpCheckProject},
      {"formula_code", &FuzzFormulaCode},
      {"eq_parser", &FuzzEqParser},
      {"calibration", &FuzzCalibration},
      {"laser_head_list", &FuzzLaserHeadList},
      {"filter_list", &FuzzFilterList},
      {"sdvr_directory", &FuzzSDVRDirectory},
      {"user_settings", &FuzzUserSettings},
      {"roi_list", &FuzzROIList},
      {"layout_string", &FuzzLayoutString},
      {"sdvr_file", &FuzzSDVRFile},
      {"plot_data", &FuzzPlotData},
      {"instrument_config", &FuzzInstrumentConfig},
      {"alignment_file", &FuzzAlignmentFile},
      {"field_values", &FuzzFieldValues},
      {"device_removal", &FuzzDeviceRemoval},
      {"chromophore_list", &FuzzChromophoreList},
      {"dvlog", &FuzzDeviceControlLog},
      {"overview_file", &FuzzOverviewFile},
      {"ra_vector_store", &FuzzRAVectorStore},
      {"ra_vector_file", &FuzzRAVectorFile},
      {"pyvenv_cfg", &FuzzPyVenvConfig},
      {"python_output", &FuzzPythonOutput},
      {"grid_csv", &FuzzGridCSV},
      {"stored_analysis", &FuzzStoredAnalysis},
      {"grx23_settings", &FuzzGRX23Settings},
      {"power_log", &FuzzPowerLog},
      {"offset_database", &FuzzOffsetDatabase},
      {"sample_on_bench", &FuzzSampleOnBench},
      {"layer_container", &FuzzLayerContainer},
  };
  // clang-format on
  return targets;
}

}  // namespace vsk::fuzz
