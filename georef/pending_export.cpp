// Placeholder for the georeference export until the fit lands: no coefficient
// variables are set.
#include "chart_view.h"

void CChartView::ExportGeoreference(int, double, double, int, int) {}
