// The tab-separated export of a fit visualiser: per channel its caption, the fit results, the
// column headers, the rows of data, mask, fits and residuals and, for decay fits, the IRFs.
#include <map>
#include <string>
#include <vector>

#include "fitting/InitFLIM.h"
#include "foundation/CommonFunctions.h"
#include "platform/AtomicFile.h"
#include "ui/plot/BaseMonoPlot.h"
#include "ui/plot/fitvis/FittingVisualizer.h"

namespace vsk {

namespace {

constexpr const char* kEOL = "\r\n";

const std::vector<std::string>& OptionDefinitions() {
  static const std::vector<std::string> defs{"b_f_Only selected model", "b_t_Data Caption", "b_t_Fit Parameters",
                                             "b_t_Column Headers", "b_t_Curves"};
  return defs;
}

// Blanks and line ends only: a tab at the end is the last row's empty field.
std::string TrimmedText(const std::string& s) {
  const auto blank = [](char c) { return c == ' ' || c == '\r' || c == '\n'; };
  size_t a = 0, b = s.size();
  while (a < b && blank(s[a])) ++a;
  while (b > a && blank(s[b - 1])) --b;
  return s.substr(a, b - a);
}

}  // namespace

std::string TFittingVisualizerGPUBase::ExportText(const TFitExportOptions& Options, std::string& Problems) const {
  std::string out;
  const int32_t selected = GetFSelectedModel();
  for (int32_t c = 0; c < FNumChannel; ++c) {
    std::lock_guard lock(FGlobalLock);
    const TFitBase* fit = GetLTFit(c);
    if (!fit) {
      Problems += " Channel " + std::to_string(c) + ": Plot not initialized.";
      continue;
    }
    const std::vector<float>& t = fit->TimeAxis();
    const size_t n = t.size();
    if (n == 0) {
      Problems += " Channel " + std::to_string(c) + ": No data available.";
      continue;
    }
    static const std::vector<float> kNone;
    const std::vector<float>& d = fit->Decays().empty() ? kNone : fit->Decays()[0];
    const std::vector<int32_t>& mask = fit->DecayMask();
    // A decay fit with IRF model shows counts per time bin: its points merge bins.
    const auto* decay = dynamic_cast<const TInitFLIM*>(fit);
    auto width = [decay](size_t k) -> double {
      if (!decay || k >= decay->Binning().size()) return 1;
      const int32_t b = decay->Binning()[k];
      return b < 2 ? 1 : b;
    };
    const int32_t held = std::min(FMaxModel, fit->Count());
    std::vector<int32_t> considered;
    for (int32_t j = 0; j < held; ++j)
      if (!Options.OnlySelectedModel || j == selected) considered.push_back(j);

    if (Options.DataCaption) out += "#" + FChanNames[static_cast<size_t>(c)] + kEOL;

    if (Options.FitParameters) {
      out += std::string("#Fit results") + kEOL;
      out += "#Points in decay = " + std::to_string(n) + kEOL;
      if (decay) out += "#Decay resolution = " + SafeFloatToStr(decay->Resolution()) + " " + FPlot->XUnit() + kEOL;
      for (int32_t j = 0; j < held; ++j) {
        const TModelDataBase* m = fit->Items(j);
        if (!m || !m->IsPlotted()) continue;
        out += "#" + m->ModelName() + kEOL;
        if (Options.OnlySelectedModel && j != selected) continue;
        for (int32_t i = 0; i < m->NumPar(); ++i) {
          const TGPUFitParamObj* p = m->GetFitParam(i);
          if (!p || (!p->IsPlotted && p->Ident.find("Intens") == std::string::npos)) continue;
          const double f = p->OOM(), v = p->FittedValue / f, s = p->StdDev / f;
          out += "#" + p->Name + " = " + FormatValueToError(v, s) + " \xC2\xB1 " +
                 (p->HasStd ? FormatValueToError(s, s) : std::string("---")) + p->GetUnit() +
                 (p->IsFixed ? " (fixed)" : "") + kEOL;
        }
      }
    }

    if (Options.ColumnHeaders) {
      out += "#" + FPlot->XTitle() + "\t" + FPlot->YTitle() + "\tDecayMask";
      for (const int32_t j : considered) {
        const std::string& name = fit->Items(j)->ModelName();
        out += "\t" + FPlot->YTitle() + " " + name + "\t" + FPlot->ResidsTitle() + " " + name;
      }
      out += kEOL;
      out += "#[" + FPlot->XUnit() + "]\t[" + FPlot->YUnit() + "]\t[]";
      for (size_t j = 0; j < considered.size(); ++j) out += "\t[" + FPlot->YUnit() + "]\t[" + FPlot->ResidsUnit() + "]";
      out += kEOL;
    }

    if (Options.Curves) {
      for (size_t k = 0; k < n; ++k) {
        const double b = width(k);
        out += SafeFloatToStr(t[k]) + "\t" +
               (k < d.size() ? SafeFloatToStr(d[k] / b) : std::string()) + "\t" +
               std::to_string(k < mask.size() ? mask[k] : 0);
        for (const int32_t j : considered) {
          const TModelDataBase* m = fit->Items(j);
          if (fit->IsCalculated() && static_cast<size_t>(m->NumPoints()) == n && m->DecayFit().size() >= n &&
              m->Resids().size() >= n) {
            out += "\t" + SafeFloatToStr(m->DecayFit()[k] / b) + "\t" + SafeFloatToStr(m->Resids()[k]);
          } else {
            out += "\t\t";
          }
        }
        out += kEOL;
      }
    }

    if (decay) {
      out += std::string("#IRF") + kEOL;
      auto model = [fit](int32_t j) { return dynamic_cast<const TModelDataExp*>(fit->Items(j)); };
      if (Options.ColumnHeaders) {
        out += "#" + FPlot->XTitle();
        for (const int32_t j : considered)
          out += "\tIRF_Exp_" + std::to_string(model(j) ? model(j)->NumExp() : 0);
        out += kEOL;
        out += "#[" + FPlot->XUnit() + "]";
        for (size_t j = 0; j < considered.size(); ++j) out += "\t[]";
        out += kEOL;
      }
      if (Options.Curves) {
        for (size_t k = 0; k < n; ++k) {
          out += SafeFloatToStr(t[k]);
          for (const int32_t j : considered) {
            const TModelDataExp* m = model(j);
            out += "\t";
            if (m && m->IRF().size() == n) out += SafeFloatToStr(m->IRF()[k]);
          }
          out += kEOL;
        }
      }
    }
  }
  const std::string trimmed = TrimmedText(out);
  return trimmed.empty() ? trimmed : trimmed + kEOL;
}

bool TFittingVisualizerGPUBase::ExportASCII(bool ShowOptions, const std::string& ExportFileName) {
  TFitExportOptions options;
  if (ShowOptions && plotbox::OnExportOptionsDialog) {
    std::map<std::string, bool> answers;
    if (!plotbox::OnExportOptionsDialog("ASCII Export Options", OptionDefinitions(), answers)) return false;
    const auto answer = [&answers](const std::string& definition) {
      const auto it = answers.find(definition.substr(4));
      return it != answers.end() ? it->second : definition[2] == 't';
    };
    const std::vector<std::string>& defs = OptionDefinitions();
    options.OnlySelectedModel = answer(defs[0]);
    options.DataCaption = answer(defs[1]);
    options.FitParameters = answer(defs[2]);
    options.ColumnHeaders = answer(defs[3]);
    options.Curves = answer(defs[4]);
  }
  std::string problems;
  const std::string text = ExportText(options, problems);
  std::string error = "no file name";
  bool written = false;
  if (text.empty()) {
    // No file rather than an empty one that passes for the export.
    if (problems.empty()) problems = "Nothing to export.";
  } else if (!ExportFileName.empty() && WriteFileAtomically(ExportFileName, text, &error)) {
    written = true;
  } else {
    problems = error;
  }
  if (!problems.empty()) {
    plotbox::LogDebug("ASCII export: " + problems);
    if (ShowOptions && plotbox::OnShowMessage) plotbox::OnShowMessage("ASCII export: " + problems);
  } else {
    plotbox::LogDebug("ASCII export: done.");
  }
  return written;
}

}  // namespace vsk
