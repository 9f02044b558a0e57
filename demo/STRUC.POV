// ==== reserved head - KORVALD rewrites this part for every frame ====
// Before each frame KORVALD writes a comment header and the frame's
// #declare lines over the start of this file, byte for byte, and
// ends them with "// ", so that the rest of the line where it stops
// becomes a comment. Everything down to the line "end of the reserved
// head" must therefore stay comment lines, and it must stay longer
// than the longest text written here (1713 bytes, frame numbers of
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

// STRUC.POV - demonstrating the structure of a city: the latitude
// swings between 40 and 55 degrees; at noon of midwinter the sun
// stands 90 - 23.45 - latitude degrees high, and the rows of terraced
// houses are spaced so that the shadow of one row ends 5 units before
// the next (Struc_z_4_Total). The ground steps of the terraces and
// the shadow length follow the latitude, the camera circles the city,
// and a small globe with a display shows the latitude.
// KORVALD writes the values and the display into the head above; the
// defaults below count only when it never did (latitude 47.5).
// The head above is read before any #version of this file, so the
// renderer must start at language version 3.1 (+MV3.1): KORVALD's
// #declare lines there end without a semicolon.
#version 3.7;

#ifndef (Struc_y_NS_sin)   #declare Struc_y_NS_sin   = 0.73728;   #end   // sine of the latitude
#ifndef (Struc_yr_Camera)  #declare Struc_yr_Camera  = 30;        #end   // camera round the city, degrees
#ifndef (Struc_yr_Earth)   #declare Struc_yr_Earth   = 150;       #end   // turn of the small globe, degrees
#ifndef (Struc_z_4_Shadow) #declare Struc_z_4_Shadow = 56.98834;  #end   // shadow length of a row
#ifndef (Struc_z_4_Total)  #declare Struc_z_4_Total  = 108.75371; #end   // distance between rows
// The variable files' heads hold KORVALD's #declare lines, which end
// without a semicolon: POV-Ray reads them only at language version
// 3.1, and each file returns to 3.7 behind its head.
#version 3.1; #include "ZAVE.inc"
#ifndef (Struc_NS_Numeric_Display)
#declare Struc_NS_Numeric_Display = union {
  object { ZAVE_4 translate <-4.0, 0, 0> }
  object { ZAVE_7 translate <-0.5, 0, 0> }
  box { <1.50, ZAVE_y_bottom, ZAVE_z_rear>, <2.75, ZAVE_y_bottom_in, ZAVE_z_front> }
  object { ZAVE_5 translate <4.75, 0, 0> }
  cylinder { <6.5 + ZAVE_x_fat/2, ZAVE_y_top - ZAVE_x_fat/2, ZAVE_z_rear>,
             <6.5 + ZAVE_x_fat/2, ZAVE_y_top - ZAVE_x_fat/2, ZAVE_z_front>, ZAVE_x_fat/2 }
}
#end

global_settings { assumed_gamma 1.0 max_trace_level 4 }

#version 3.1; #include "nature.inc"
#version 3.1; #include "human.inc"
#version 3.1; #include "ground.inc"

// A row of terraced houses: the ground floor (7.965063509 high) over
// the whole depth of 9 rasters, then three terraces of one ground step
// each, set back by 2 rasters, so the row is highest at its north side.
#declare Struc_Base_H = 7.965063509;
#declare Struc_Depth  = 9 * GROUND_z_Raster;                 // 46.765371852
#declare Struc_Height = Struc_Base_H + 3 * GROUND_y_Raw_Step; // height of the shadow edge
#declare Struc_Width  = 150;   // a row: six houses of 22 with gaps of 3
#declare Struc_Rows   = 3;

// plaster walls and planted terraces on top of every step
#declare Struc_T_House = texture {
  pigment { slope y color_map { [0.00 rgb <0.66, 0.60, 0.50>] [0.60 rgb <0.66, 0.60, 0.50>]
                                [0.62 rgb <0.14, 0.26, 0.07>] [1.00 rgb <0.16, 0.30, 0.08>] } }
}
#declare Struc_House = union {
  box { <-11, 0, 0>, <11, Struc_Base_H, Struc_Depth> }
  object { GROUND_Stairs(3, 22, Struc_Depth, 2) translate y*Struc_Base_H }
  // window bands on the south faces of the ground floor and the terraces
  #local K = 0;
  #while (K < 4)
    #local Y = (K = 0 ? 2 : Struc_Base_H + (K - 1) * GROUND_y_Raw_Step + 0.8);
    box { <-10, Y, K*2*GROUND_z_Raster - 0.1>, <10, Y + 1.6, K*2*GROUND_z_Raster + 0.2>
          texture { pigment { rgb <0.06, 0.09, 0.14> } finish { reflection 0.2 specular 0.5 } } }
    #local K = K + 1;
  #end
  texture { Struc_T_House }
}
#declare Struc_Row = union {
  #local K = 0;
  #while (K < 6)
    object { Struc_House translate x*(-62.5 + K*25) }
    #local K = K + 1;
  #end
}

// The city: rows from z = 0 northwards, one every Struc_z_4_Total.
// Red line: where the shadow of a row should end by the numbers.
#declare Struc_City = union {
  #local K = 0;
  #while (K < Struc_Rows)
    object { Struc_Row translate z*K*Struc_z_4_Total }
    box { <-Struc_Width/2, 0, Struc_Depth + Struc_z_4_Shadow - 0.4>,
          < Struc_Width/2, 0.08, Struc_Depth + Struc_z_4_Shadow + 0.4>
          translate z*K*Struc_z_4_Total
          texture { pigment { rgb <0.8, 0.05, 0.02> } finish { emission 0.3 } } }
    // trees in the sunny strip in front of the next row
    #local J = 0;
    #while (J < 5)
      union {
        cylinder { 0, y*4, 0.4 texture { pigment { rgb <0.2, 0.12, 0.06> } } }
        sphere { y*6, 3 texture { pigment { rgb <0.06, 0.18, 0.04> } } }
        translate <-60 + J*30, 0, (K + 1)*Struc_z_4_Total - 4>
      }
      #local J = J + 1;
    #end
    #local K = K + 1;
  #end
}
#declare Struc_Center = <0, 0, (Struc_Rows - 1) * Struc_z_4_Total / 2 + Struc_Depth / 2>;
object { Struc_City translate -Struc_Center }

// the paving of the city with its raster of joints
plane { y, 0 texture { GROUND_t_Paving } }

// people on the square in front of the first row
#local J = 0;
#while (J < 6)
  object { Human_Figure(clock*0.8 + J*0.3, <0.2 + 0.12*J, 0.5 - 0.07*J, 0.3>)
           scale 2 rotate y*(J*60) translate <-40 + J*16, 0, -8 - 2*mod(J, 2)> translate -Struc_Center }
  #local J = J + 1;
#end

// The camera circles the city, starting in the south (sun behind it).
#declare Struc_Camera = transform { rotate x*17 translate <0, 90, -270> rotate y*Struc_yr_Camera }
camera { perspective location 0 direction z*1.2 right x*4/3 up y transform { Struc_Camera } }

Nature_Sky()
Nature_Lights(400)

// In a corner of the view: a small globe turning, with a ring at the
// latitude, and the latitude in figures. They ride with the camera.
#declare Struc_Lat_Cos = sqrt(1 - Struc_y_NS_sin * Struc_y_NS_sin);
union {
  sphere { 0, 1
    texture { pigment { bozo turbulence 0.5 scale 0.35
                        color_map { [0.55 rgb <0.02, 0.08, 0.35>] [0.58 rgb <0.10, 0.35, 0.06>] } }
              finish { emission 0.25 } }
    rotate y*Struc_yr_Earth
  }
  torus { Struc_Lat_Cos, 0.035 translate y*Struc_y_NS_sin
          texture { pigment { rgb <1, 0.8, 0.1> } finish { emission 0.6 } } }
  sphere { <-Struc_Lat_Cos, Struc_y_NS_sin, 0>, 0.09 texture { pigment { rgb <1, 0.1, 0.05> } finish { emission 0.8 } } }
  rotate x*-20
  scale 0.9 translate <-5.2, 3.6, 12>
  transform { Struc_Camera }
  no_shadow
}
// The display as written carries its own bounded_by; inside an
// intersection POV-Ray keeps it without a warning.
intersection {
  object { Struc_NS_Numeric_Display }
  box { <-6, -3, -1.5>, <8, 3, 1.5> }
  texture { pigment { rgb <1, 0.85, 0.2> } finish { emission 0.7 specular 0.4 } }
  scale 0.25 translate <3.9, 4.0, 12>
  transform { Struc_Camera }
  no_shadow
}
