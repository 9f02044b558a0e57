// ZASYM.POV - the ZAVE symbol, shiny and rotating, at the north pole
// through the seasons: every second is six hours, so in the 24
// seconds the sun circles the horizon six times, sinks to 23.45
// degrees below it (polar night) and climbs to 23.45 above it.
// The sun comes from nature.inc, which KORVALD writes for each frame.
#version 3.7;

global_settings { assumed_gamma 1.0 max_trace_level 5 }

// The variable files' heads hold KORVALD's #declare lines, which end
// without a semicolon: POV-Ray reads them only at language version
// 3.1, and each file returns to 3.7 behind its head.
#version 3.1; #include "nature.inc"
#version 3.1; #include "ZAVE.inc"

camera { location <0, 3.2, -13> look_at <0, 3.4, 0> angle 60 }

Nature_Sky()
Nature_Lights(100)

// snow and ice
plane { y, 0
  texture { pigment { rgb <0.85, 0.88, 0.95> } normal { bumps 0.15 scale 2 } finish { specular 0.2 } }
}
#declare Ice = box { -1, 1 texture { pigment { rgbf <0.6, 0.8, 0.95, 0.3> } finish { specular 0.6 reflection 0.1 } } }
object { Ice scale <2, 0.8, 1.5> rotate y*30 translate <-9, 0, 8> }
object { Ice scale <1.2, 1.4, 1.2> rotate y*-20 translate <10, 0, 12> }
object { Ice scale <3, 0.6, 2> rotate y*70 translate <4, 0, 30> }

// the pedestal
cylinder { 0, y*0.6, 2.2 texture { pigment { rgb <0.12, 0.12, 0.14> } finish { specular 0.5 reflection 0.1 } } }

// The symbol: a ring, the Z of ZAVE inside it and four points, in
// polished gold, turning a full circle every 12 seconds.
#declare Symbol = union {
  torus { 2.6, 0.28 rotate x*90 }
  object { ZAVE_Char("Z") scale 0.85 }
  #local K = 0;
  #while (K < 4)
    cone { <0, 2.85, 0>, 0.3, <0, 3.7, 0>, 0 rotate z*(45 + K*90) }
    #local K = K + 1;
  #end
  texture {
    pigment { rgb <1.0, 0.72, 0.30> }
    finish { ambient 0 diffuse 0.35 specular 0.9 roughness 0.003 metallic reflection { 0.55 metallic } emission 0.04 }
  }
}
object { Symbol rotate y*clock*30 translate y*3.9 }
