#include "correlation.cl"
