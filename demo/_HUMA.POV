// _HUMA.POV - testing the human going around: the figure of
// HUMAN.POV walks one double step across a small stage in the midday
// sun of nature.inc.
#version 3.7;

global_settings { assumed_gamma 1.0 max_trace_level 4 }

// The variable files' heads hold KORVALD's #declare lines, which end
// without a semicolon: POV-Ray reads them only at language version
// 3.1, and each file returns to 3.7 behind its head.
#version 3.1; #include "nature.inc"
#include "HUMAN.POV"

camera { location <0.6, 1.5, -5.2> look_at <0, 0.95, 0> angle 40 }

Nature_Sky()
Nature_Lights(50)

// floor with marks every 0.35 units, half a step, to judge the gait
plane { y, 0
  texture { pigment { gradient x color_map { [0 rgb 0.55] [0.92 rgb 0.55] [0.92 rgb 0.2] [1 rgb 0.2] } scale 0.35 } }
}
// a back wall
box { <-8, 0, 2>, <8, 4, 2.3> texture { pigment { rgb <0.55, 0.62, 0.70> } } }

object { HUMAN_Walker }
