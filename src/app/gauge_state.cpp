/*
 * Defines the shared records, all zero at start, so the link begins unconnected.
 */
#include "gauge_state.h"

GaugeReadings gaugeReadings;
LinkState linkState;
float needleAngle;
int32_t ringAngle;
