// TEST_.POV - a test stage for new objects under a day cycle: every
// second is an hour; three days, at the equinox, in summer and in
// winter. The sun comes from nature.inc, the skin of the figure from
// human.inc, both written by KORVALD for each frame.
#version 3.7;

global_settings { assumed_gamma 1.0 max_trace_level 4 }

// The variable files' heads hold KORVALD's #declare lines, which end
// without a semicolon: POV-Ray reads them only at language version
// 3.1, and each file returns to 3.7 behind its head.
#version 3.1; #include "nature.inc"
#version 3.1; #include "human.inc"
#version 3.1; #include "ZAVE.inc"

// looking east-north-east over the stage, so sunrise is in view
camera { location <-9, 5, -8> look_at <1, 1.6, 1> angle 62 }

Nature_Sky()
Nature_Lights(100)

plane { y, 0 texture { pigment { rgb <0.12, 0.20, 0.06> } } }

// the stage: a checkered floor with a rim
box { <-6, 0, -6>, <6, 0.3, 6>
  texture { pigment { checker color rgb 0.75 color rgb 0.25 } finish { specular 0.3 } }
}
difference {
  box { <-6.2, 0, -6.2>, <6.2, 0.4, 6.2> }
  box { <-6, 0.1, -6>, <6, 1, 6> }
  texture { pigment { rgb <0.35, 0.15, 0.05> } }
}

// the objects under test
sphere { <-2.5, 1.3, -2>, 1 texture { pigment { rgb <0.8, 0.08, 0.05> } finish { specular 0.7 roughness 0.01 reflection 0.1 } } }
box { <-1, 0.3, -1>, <1, 2.3, 1> rotate y*30 translate <2.5, 0, -2.5>
      texture { pigment { rgb <0.08, 0.2, 0.8> } } }
cylinder { <2.5, 0.3, 2.5>, <2.5, 3, 2.5>, 0.7 texture { pigment { rgb <0.1, 0.6, 0.1> } finish { specular 0.4 } } }
cone { <-2.5, 0.3, 2.5>, 1, <-2.5, 2.8, 2.5>, 0 texture { pigment { rgb <0.9, 0.75, 0.1> } } }
torus { 0.8, 0.25 rotate x*90 translate <0, 1.1, 4.5>
        texture { pigment { rgb <0.7, 0.7, 0.75> } finish { metallic specular 0.8 reflection 0.4 } } }
// a sundial pole: its shadow tells the hour
cylinder { <-4.5, 0.3, -4.5>, <-4.5, 2.5, -4.5>, 0.06 texture { pigment { rgb 0.9 } } }
// the figure walks on the spot in front
object { Human_Figure(clock, <0.1, 0.4, 0.6>) rotate y*-30 translate <0, 0.3, -4> }
// the hour in ZAVE figures on a sign at the back
#declare Test_Hour = mod(floor(clock), 24);
object { ZAVE_Text(concat(str(floor(Test_Hour / 10), 0, 0), str(mod(Test_Hour, 10), 0, 0)))
  texture { pigment { rgb <1, 0.4, 0.1> } finish { emission 0.5 } }
  scale 0.4 rotate y*-20 translate <5, 4.5, 8>
}
