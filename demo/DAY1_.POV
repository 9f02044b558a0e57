// ==== reserved head - KORVALD rewrites this part for every frame ====
// Before each frame KORVALD writes a comment header and the frame's
// #declare lines over the start of this file, byte for byte, and
// ends them with "// ", so that the rest of the line where it stops
// becomes a comment. Everything down to the line "end of the reserved
// head" must therefore stay comment lines, and it must stay longer
// than the longest text written here (1058 bytes, frame numbers of
// four digits included). Do not shorten this head; put scene code
// only below its end.
//
// .............................................................
// .............................................................
// .............................................................
// .............................................................
// .............................................................
// .............................................................
// .............................................................
// .............................................................
// .............................................................
// .............................................................
// .............................................................
// .............................................................
// .............................................................
// .............................................................
// .............................................................
// .............................................................
// .............................................................
// .............................................................
// .............................................................
// .............................................................
// .............................................................
// .............................................................
// .............................................................
// .............................................................
// .............................................................
// .............................................................
// .............................................................
// .............................................................
// .............................................................
// .............................................................
// .............................................................
// .............................................................
// .............................................................
// .............................................................
// .............................................................
// .............................................................
// .............................................................
// ==== end of the reserved head ====

// DAY1_.POV - first day in a QUIREN village: the sun crosses the
// sky from morning to evening, the clouds change, and two windows of
// the front house open and close.
// KORVALD writes the two window angles (degrees, 0 = shut) into the
// head above; the defaults below count only when it never did.
// The head above is read before any #version of this file, so the
// renderer must start at language version 3.1 (+MV3.1): KORVALD's
// #declare lines there end without a semicolon.
#version 3.7;

#ifndef (DAY1_yr_low_Window)  #declare DAY1_yr_low_Window  = 30; #end
#ifndef (DAY1_yr_high_Window) #declare DAY1_yr_high_Window = 20; #end

global_settings { assumed_gamma 1.0 max_trace_level 4 }

// The variable files' heads hold KORVALD's #declare lines, which end
// without a semicolon: POV-Ray reads them only at language version
// 3.1, and each file returns to 3.7 behind its head.
#version 3.1; #include "nature.inc"
#version 3.1; #include "human.inc"

// Looking south over the village, so the sun passes through the view
// around noon. +x is east, +z north.
camera { location <6, 3.2, 24> look_at <-1, 8.5, 0> angle 80 }

Nature_Sky()
Nature_Lights(300)

// meadow and a dirt road along x
plane { y, 0
  texture { pigment { bozo scale 3 color_map { [0 rgb <0.10, 0.22, 0.04>] [1 rgb <0.16, 0.30, 0.06>] } }
            normal { bumps 0.3 scale 0.4 } }
}
box { <-80, 0, 14>, <80, 0.02, 19>
  texture { pigment { granite scale 4 color_map { [0 rgb <0.30, 0.24, 0.16>] [1 rgb <0.40, 0.33, 0.22>] } } }
}

// hills far in the south
#declare Hill = sphere { 0, 1 texture { pigment { rgb <0.10, 0.20, 0.07> } } }
object { Hill scale <120, 28, 60> translate <-90, -6, -220> }
object { Hill scale <150, 40, 70> translate < 70, -12, -260> }
object { Hill scale <100, 22, 50> translate <190, -4, -200> }

// A house: W wide, D deep, H high walls, a gable roof along x; its
// front (the side with the windows) faces north, towards the viewer.
#macro House(W, D, H, C_Wall, C_Roof)
  union {
    box { <-W/2, 0, -D/2>, <W/2, H, D/2> texture { pigment { rgb C_Wall } } }
    prism { linear_spline -D/2 - 0.5, D/2 + 0.5, 4,
            <-W/2 - 0.6, 0>, <W/2 + 0.6, 0>, <0, D*0.45>, <-W/2 - 0.6, 0>
            rotate -x*90 translate y*H
            texture { pigment { rgb C_Roof } finish { specular 0.1 } } }
    // chimney
    box { <W*0.2, H, -0.5>, <W*0.2 + 0.7, H + D*0.45 + 0.8, 0.2> texture { pigment { rgb <0.30, 0.12, 0.08> } } }
  }
#end

// A window in the front wall (at z = 0, facing +z): a dark room behind
// the opening and a casement hinged on its left edge that opens
// outwards by Angle degrees.
#declare Win_W = 1.6;
#declare Win_H = 1.8;
#macro House_Window(Angle)
  union {
    box { <0, 0, -0.6>, <Win_W, Win_H, 0.02> texture { pigment { rgb <0.02, 0.015, 0.01> } } }
    union {
      difference {
        box { <0, 0, 0>, <Win_W, Win_H, 0.08> }
        box { <0.12, 0.12, -1>, <Win_W - 0.12, Win_H - 0.12, 1> }
      }
      box { <Win_W/2 - 0.04, 0, 0>, <Win_W/2 + 0.04, Win_H, 0.08> }
      box { <0, Win_H/2 - 0.04, 0>, <Win_W, Win_H/2 + 0.04, 0.08> }
      box { <0.12, 0.12, 0.03>, <Win_W - 0.12, Win_H - 0.12, 0.05>
            texture { pigment { rgbf <0.7, 0.8, 0.9, 0.7> } finish { reflection 0.25 specular 0.6 } } }
      texture { pigment { rgb <0.85, 0.85, 0.80> } }
      translate z*0.02
      rotate -y*Angle
    }
  }
#end

// the front house with the two moving windows
union {
  difference {
    object { House(10, 7, 6.5, <0.75, 0.62, 0.40>, <0.45, 0.10, 0.05>) }
    box { <-3.4, 0.9, 3.3>, <-3.4 + Win_W, 0.9 + Win_H, 4> }
    box { < 1.4, 3.9, 3.3>, < 1.4 + Win_W, 3.9 + Win_H, 4> }
  }
  object { House_Window(DAY1_yr_low_Window)  translate <-3.4, 0.9, 3.5> }
  object { House_Window(DAY1_yr_high_Window) translate < 1.4, 3.9, 3.5> }
  // the door
  box { <-0.6, 0, 3.45>, <0.7, 2.3, 3.6> texture { pigment { rgb <0.25, 0.12, 0.05> } } }
  translate <0, 0, 5>
}

// neighbours
object { House( 8, 6, 5.0, <0.65, 0.66, 0.60>, <0.30, 0.14, 0.08>) rotate y*8  translate <-17, 0, 2> }
object { House( 9, 7, 5.5, <0.70, 0.55, 0.45>, <0.40, 0.08, 0.04>) rotate y*-6 translate < 16, 0, 0> }
object { House( 7, 6, 4.5, <0.60, 0.60, 0.52>, <0.25, 0.10, 0.05>) translate <-6, 0, -22> }
object { House( 8, 6, 5.0, <0.72, 0.66, 0.50>, <0.38, 0.12, 0.06>) translate < 9, 0, -30> }
object { House(12, 7, 7.0, <0.78, 0.74, 0.66>, <0.20, 0.20, 0.22>) translate <-28, 0, -34> }

// trees
#macro Tree(S)
  union {
    cylinder { 0, y*3, 0.25 texture { pigment { rgb <0.18, 0.10, 0.05> } } }
    sphere { y*4.2, 2 scale <1, 1.25, 1> texture { pigment { rgb <0.05, 0.16, 0.03> } normal { bumps 0.6 scale 0.5 } } }
    scale S
  }
#end
object { Tree(1.0) translate <-8, 0, 10> }
object { Tree(1.3) translate <14, 0, 1> }
object { Tree(0.9) translate <22, 0, -12> }
object { Tree(1.2) translate <-24, 0, -8> }
object { Tree(1.1) translate <-2, 0, -40> }

// a villager walks along the road, two steps per second
object { Human_Figure(clock*0.8, <0.55, 0.08, 0.06>) translate <-14 + clock*1.1, 0, 16.5> }
