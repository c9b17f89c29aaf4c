// Without Windows the gauge draws with the software layer (the render_frame tool).
#include "gauge_frame.h"
#include "gauge_render.h"
#include "software_sprite_layer.h"

void initDrawingLayer() { initDrawingLayerWith(&softwareSpriteLayer); }
