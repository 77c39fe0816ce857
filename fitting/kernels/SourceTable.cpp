/*
 * Builds the table of OpenCL sources that the program store and the developer's editor start from.
 * A constant list pairs each kernel file with its program id and product names, and the first call
 * of Sources() joins each row with the file's text, fetched by name through EmbeddedKernel. Later
 * calls return the same vector, so the rows keep their order and addresses for the whole run.
 */
#include "fitting/opencl/ProgramStore.h"

// The built-in OpenCL sources: one row per file of this folder, in table order. The code of each
// row is compiled into the program from the file of the same name (EmbeddedKernels.cpp, made by
// the build).

namespace vsk {

// The file name is the lookup key, so renaming a kernel file means changing its row as well. Copy
// the spelling exactly: the table has both "ML_LinFit_MLE.cl" and "ML_LinFIT_MLE_SDVR.cl".
const char* EmbeddedKernel(const char* fileName);

const std::vector<TSourceRow>& Sources() {
  // The initialiser of a local static runs once, even when several threads make the first call
  // together.
  static const std::vector<TSourceRow> rows = [] {
    // Holds only pointers and an id, so the list below needs no allocation until it is copied into
    // TSourceRow entries.
    struct TRow {
      const char* FileName;
      TProgEnum ProgID;
      const char* SWProdNames;
    };
    // PROG_NOCOMPILE is shared by many rows and so cannot identify one; every other id stands on a
    // single row, and a new row must keep it that way for a lookup by id to be unambiguous. The id
    // need not resemble the file name: imcorr.cl carries PROG_ImgCorrelation. Product names are
    // separated by tabs within one string, and a single blank fills the column where a row names
    // no product.
    static const TRow table[] = {
        {"correlation.cl", PROG_NOCOMPILE, "Veskaron\tSelkFlim\tSelkISM"},
        {"fcs_correlation.cl", PROG_FCS_CORRELATION, "Veskaron"},
        {"flcs_correlation.cl", PROG_FLCS_CORRELATION, "Veskaron"},
        {"struct_initsearch.cl", PROG_NOCOMPILE, "Veskaron\tSelkFlim"},
        {"Fitter_initsearch.cl", PROG_INITSEARCH, "Veskaron\tSelkFlim"},
        {"Fitter_initsearch_SDVR.cl", PROG_INITSEARCH_SDVR, "Veskaron\tSelkFlim\tSelkISM"},
        {"MLfitter.cl", PROG_MLFitter_LS, " "},
        {"MLFitter_MLE.cl", PROG_MLFitter_MLE, "Veskaron\tSelkFlim"},
        {"MLFitter_MLE_SDVR.cl", PROG_MLFitter_MLE_SDVR, "Veskaron"},
        {"ML_LinFit_MLE.cl", PROG_LINFIT_MLE, "Veskaron\tSelkFlim"},
        {"ML_LinFIT_MLE_SDVR.cl", PROG_LINFIT_MLE_SDVR, "Veskaron\tSelkFlim\tSelkISM\tSelkFCS"},
        {"ML_LinFit_LS.cl", PROG_LINFIT_LS, "Veskaron\tSelkFlim"},
        {"ML_LinFIT_LS_SDVR.cl", PROG_LINFIT_LS_SDVR, "Veskaron\tSelkFlim\tSelkISM\tSelkFCS"},
        {"LinFitter_MLE.cl", PROG_NOCOMPILE, " "},
        {"GaussFit.cl", PROG_GAUSS_FIT, "Veskaron\tSelkFlim"},
        {"FCSFit.cl", PROG_FCS_FIT, "Veskaron"},
        {"ML_ALG.cl", PROG_NOCOMPILE, "Veskaron\tSelkFlim"},
        {"calc_func_INITSEARCH.cl", PROG_NOCOMPILE, "Veskaron\tSelkFlim"},
        {"cholesky.cl", PROG_NOCOMPILE, "Veskaron\tSelkFlim\tSelkISM"},
        {"CalcFuncTCSPC.cl", PROG_NOCOMPILE, "Veskaron\tSelkFlim"},
        {"calc_IRF_from_para.cl", PROG_NOCOMPILE, "Veskaron\tSelkFlim"},
        {"patternm.cl", PROG_NOCOMPILE, "Veskaron\tSelkFlim"},
        {"sqrfloat.cl", PROG_NOCOMPILE, "Veskaron\tSelkFlim"},
        {"struct_MLfitter.cl", PROG_NOCOMPILE, "Veskaron\tSelkFlim"},
        {"calc_func_MLfitter.cl", PROG_NOCOMPILE, "Veskaron\tSelkFlim"},
        {"calc_func_maxlikelihood.cl", PROG_NOCOMPILE, "Veskaron\tSelkFlim"},
        {"create_pattern.cl", PROG_NOCOMPILE, "Veskaron\tSelkFlim"},
        {"TEST_cholesky.cl", PROG_TEST_CHOLESKY, " "},
        {"struct_patternMLE.cl", PROG_NOCOMPILE, "Veskaron\tSelkFlim"},
        {"struct_Fitter_MLE.cl", PROG_NOCOMPILE, "Veskaron\tSelkFlim"},
        {"gauss.cl", PROG_NOCOMPILE, "Veskaron\tSelkFlim"},
        {"QR.cl", PROG_NOCOMPILE, " "},
        {"MLE_ALG.cl", PROG_NOCOMPILE, "Veskaron\tSelkFlim"},
        {"GPUSmoothing.cl", PROG_GPU_SMOOTHING, "Veskaron\tSelkFlim"},
        {"Coloring.cl", PROG_COLORING, "Veskaron\tSelkFlim"},
        {"calc_func_patternmatch.cl", PROG_NOCOMPILE, "Veskaron\tSelkFlim"},
        {"phasor.cl", PROG_NOCOMPILE, "Veskaron\tSelkFlim"},
        {"FittingStructs.cl", PROG_NOCOMPILE, "Veskaron\tSelkFlim"},
        {"TRep_MakeColoring.cl", PROG_TREP_MAKECOLORING, "Veskaron\tSelkFlim"},
        {"TRep_Helper_Functions.cl", PROG_NOCOMPILE, "Veskaron\tSelkFlim"},
        {"calc_curves_varLT.cl", PROG_NOCOMPILE, " "},
        {"calc_curves_varLT_IRF.cl", PROG_NOCOMPILE, " "},
        {"kernel_initsearch.cl", PROG_NOCOMPILE, "Veskaron\tSelkFlim"},
        {"PhasorOnly.cl", PROG_PHASOR, "Veskaron\tSelkFlim"},
        {"calcshiftedIRF.cl", PROG_NOCOMPILE, " "},
        {"random.cl", PROG_NOCOMPILE, "Veskaron\tSelkFlim"},
        {"FFT.cl", PROG_FFT, "Veskaron\tSelkFlim"},
        {"calcFuncFCSGauss.cl", PROG_NOCOMPILE, "Veskaron\tSelkFlim"},
        {"structsFCSGauss.cl", PROG_NOCOMPILE, "Veskaron\tSelkFlim"},
        {"FitBase.cl", PROG_NOCOMPILE, "Veskaron\tSelkFlim"},
        {"gputest.cl", PROG_GPUTEST, "Veskaron\tSelkFlim"},
        {"imcorr.cl", PROG_ImgCorrelation, "Veskaron\tSelkFlim"},
        {"conv.cl", PROG_ConvVec, "Veskaron\tSelkFlim"},
        {"struct_patternLS.cl", PROG_NOCOMPILE, " "},
        {"FWEopti.cl", PROG_NOCOMPILE, " "},
        {"LossGlobDec.cl", PROG_GlobFitLoss, "Veskaron\tSelkFlim\tSelkISM"},
        {"MLFitter_varLTMLE_Base.cl", PROG_NOCOMPILE, " "},
        {"LinFitter_LS.cl", PROG_NOCOMPILE, " "},
        {"FcsFit_short.cl", PROG_FCS_FIT_SHORT, "Veskaron"},
        {"calcfuncfcs.cl", PROG_NOCOMPILE, " "},
        {"calcfuncgauss.cl", PROG_NOCOMPILE, " "},
        {"GaussFit_short.cl", PROG_GAUSS_FIT_SHORT, "Veskaron"},
    };
    std::vector<TSourceRow> sources;
    // The code goes in second place, between the name and the id. The FFT row, for example,
    // becomes "FFT.cl", the text EmbeddedKernel returns for "FFT.cl", PROG_FFT and
    // "Veskaron\tSelkFlim".
    for (const TRow& r : table) sources.push_back({r.FileName, EmbeddedKernel(r.FileName), r.ProgID, r.SWProdNames});
    return sources;
  }();
  return rows;
}

}  // namespace vsk
