// _ZAVE.POV - testing the ZAVE character set: every letter and figure
// of ZAVE.inc on a board that turns a little. KORVALD writes a night
// sun with an ambient addition of 0.1 into nature.inc for this scene,
// so the board has its own lamps.
#version 3.7;

global_settings { assumed_gamma 1.0 max_trace_level 4 }

// The variable files' heads hold KORVALD's #declare lines, which end
// without a semicolon: POV-Ray reads them only at language version
// 3.1, and each file returns to 3.7 behind its head.
#version 3.1; #include "nature.inc"
#version 3.1; #include "ZAVE.inc"

camera { location <0, 0, -50> look_at <0, 0, 0> angle 48 }

Nature_Sky()
Nature_Lights(100)
light_source { <-30, 40, -60> color rgb 0.9 }
light_source { < 40, 10, -50> color rgb 0.35 shadowless }

union {
  object { ZAVE_Text("ABCDEFGHI")  translate y* 7.5 }
  object { ZAVE_Text("JKLMNOPQR")  translate y* 2.5 }
  object { ZAVE_Text("STUVWXYZ.-") translate y*-2.5 }
  object { ZAVE_Text("0123456789") translate y*-7.5 }
  texture { pigment { rgb <0.9, 0.75, 0.3> } finish { specular 0.6 roughness 0.01 metallic } }
  rotate y*(clock - 0.5)*30
}
box { <-20, -11, 1>, <20, 11, 1.5> texture { pigment { rgb <0.10, 0.12, 0.18> } } rotate y*(clock - 0.5)*30 }
