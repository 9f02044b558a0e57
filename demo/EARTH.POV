// EARTH.POV - first exercise: the earth is turning.
// The clock runs from 0 to -360 over the scene (KORVALD passes the
// second times -72), one full turn of the globe; this scene reads
// no variable file.
#version 3.7;

global_settings { assumed_gamma 1.0 max_trace_level 5 }

camera { location <0, 0.35, -4.2> look_at <0, 0, 0> angle 44 }

// the sun from the left front
light_source { <-40, 10, -14> color rgb 1.4 }

// a black sky with stars
sky_sphere {
  pigment { granite scale 0.01
            color_map { [0 rgb 0] [0.8 rgb 0] [0.86 rgb 0.7] } }
}

// continents, polar ice and a cloud shell; the continents come from
// a fixed noise, so every run makes the same globe
#declare Earth_Land =
  pigment { bozo turbulence 0.6 octaves 5 lambda 2.3 scale 0.45
            color_map { [0.00 rgb <0.01, 0.04, 0.20>]
                        [0.56 rgb <0.02, 0.08, 0.32>]
                        [0.58 rgb <0.35, 0.33, 0.15>]
                        [0.64 rgb <0.08, 0.25, 0.05>]
                        [0.80 rgb <0.15, 0.30, 0.06>]
                        [0.90 rgb <0.40, 0.30, 0.15>]
                        [1.00 rgb <0.45, 0.35, 0.20>] } }

#declare Earth =
  union {
    sphere { 0, 1
      texture { pigment { Earth_Land } finish { specular 0.12 roughness 0.02 } }
      texture { pigment { function { abs(y) } color_map { [0.82 rgbt 1] [0.86 rgb 0.85] } } }
    }
    // clouds turn a little faster than the ground
    sphere { 0, 1.012
      texture { pigment { bozo turbulence 0.9 octaves 5 scale <0.25, 0.1, 0.25>
                          color_map { [0 rgbt 1] [0.55 rgbt 1] [0.75 rgbt <1, 1, 1, 0.2>] } } }
      rotate y*clock*0.15
      no_shadow
    }
  }

object { Earth rotate y*clock rotate z*-23.45 }

// the thin blue rim of the atmosphere
sphere { 0, 1.035
  hollow no_shadow
  // aoi is 0.5 at the globe's edge and 1 where it faces the viewer
  pigment { aoi color_map { [0.5 rgbt <0.35, 0.55, 1, 0.3>] [0.56 rgbt <0.3, 0.5, 1, 0.6>]
                            [0.66 rgbt <0.3, 0.5, 1, 1>] [1 rgbt <0.3, 0.5, 1, 1>] } }
  finish { ambient 0 diffuse 0 emission 1 }
  rotate z*-23.45
}

// the moon in the back
sphere { <3.2, 1.4, 7>, 0.27
  pigment { granite scale 0.2 color_map { [0 rgb 0.35] [1 rgb 0.6] } }
}
