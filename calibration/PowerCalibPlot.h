#pragma once
// The picture of the power diode's fit, apart from the instrument's headers (the plot has field
// types of its own): 1000 x 750 pixels, 16 bits per channel.

#include <string>
#include <vector>

namespace vsk {

// The model (black line) and the fitted points (red squares) over the power on a logarithmic
// axis from 1e-10 to 0.1 W, the points left out grey, the relative power residuals (%) below and
// the chi-square; saved as PNG, whole or not at all (an earlier plot of that name stays as it was
// when the new one cannot be written). Whether the file was written; the reason in Error if not.
bool SavePowerCalibPlot(const std::string& Path, const std::vector<double>& X, const std::vector<double>& Y,
                        const std::vector<double>& Model, const std::vector<double>& Resid,
                        const std::vector<double>& OutX, const std::vector<double>& OutY, double Chi,
                        std::string* Error = nullptr);

}  // namespace vsk
