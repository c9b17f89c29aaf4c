#include "gauge_state.h"

Settings settings;
GaugeReadings gaugeReadings;
LinkState linkState;
float needleAngle;
int32_t ringAngle;
