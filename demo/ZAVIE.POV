// ==== reserved head - KORVALD rewrites this part for every frame ====
// Before each frame KORVALD writes a comment header and the frame's
// #declare lines over the start of this file, byte for byte, and
// ends them with "// ", so that the rest of the line where it stops
// becomes a comment. Everything down to the line "end of the reserved
// head" must therefore stay comment lines, and it must stay longer
// than the longest text written here (1180 bytes, frame numbers of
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

// ZAVIE.POV - ZAVI proudly presents, Services..: the ZAVI sign of the
// intergalactic services turns into the ZAVE sign of the earth
// services while the camera glides from an oblique close view to the
// front on an eased path.
// KORVALD writes the camera position, the camera's start x and three
// time ramps into the head above (T12Q grows from second 12, T18Q
// from second 18, T30Q falls to 0 at second 30); the change of the
// sign comes from ZAVE.inc. The defaults below count only when the
// head was never written (a view from halfway along the path).
// The head above is read before any #version of this file, so the
// renderer must start at language version 3.1 (+MV3.1): KORVALD's
// #declare lines there end without a semicolon.
#version 3.7;

#ifndef (Camera_x)  #declare Camera_x  = 9727.2125;  #end
#ifndef (Camera_y)  #declare Camera_y  = 2000;       #end
#ifndef (Camera_z)  #declare Camera_z  = -29261.6665; #end
#ifndef (Camera_xb) #declare Camera_xb = 19454.425;  #end
#ifndef (T12Q)      #declare T12Q      = 32;         #end
#ifndef (T18Q)      #declare T18Q      = 2;          #end
#ifndef (T30Q)      #declare T30Q      = 50;         #end

global_settings { assumed_gamma 1.0 max_trace_level 4 }

// The variable files' heads hold KORVALD's #declare lines, which end
// without a semicolon: POV-Ray reads them only at language version
// 3.1, and each file returns to 3.7 behind its head.
#version 3.1; #include "nature.inc"
#version 3.1; #include "ZAVE.inc"

// Scene units: the sign is about 20000 wide, the camera 25000 to
// 42500 away. The camera rolls a little at the start and levels out as
// it comes to rest (Camera_x runs from Camera_xb down to 0).
#declare Zavie_Way = 1 - Camera_x / Camera_xb;
camera {
  location <Camera_x, Camera_y, Camera_z>
  look_at <0, -300, 0>
  sky vrotate(y, z*12*(1 - Zavie_Way))
  angle 52
}

// Deep space: stars and a faint violet haze, no weather.
sky_sphere {
  pigment { bozo turbulence 1 scale 0.4
            color_map { [0 rgb <0.002, 0.001, 0.006>] [1 rgb <0.012, 0.004, 0.02>] } }
  pigment { granite scale 0.006 color_map { [0 rgbt 1] [0.76 rgbt 1] [0.82 rgb 0.9] } }
}

// The sun from the nature file (at this scene's place it stands in the
// south, behind the camera), with its colour; the written sky colour
// and ambient addition brighten the shadow side.
light_source { Nature_v_Sun * 1e7 color rgb Nature_v_Sun_direct * 1.3 parallel point_at 0 }
light_source { <0.5, 1, -0.7> * 1e7 color rgb (Nature_v_Sky_diffuse * 0.3 + <0.05, 0.05, 0.09>) shadowless }

#declare M = min(max(ZAVE_m_I_to_E, 0), 1);

// Letters settle: they spin slower and slower until second 30.
#declare Zavie_Spin = T30Q * 0.8;
#declare Zavie_Scale = 1500;

#declare Zavie_T_Gold = texture {
  pigment { rgb <0.95, 0.70, 0.25> }
  finish { ambient 0 diffuse 0.6 specular 0.8 roughness 0.01 metallic reflection 0.15 emission 0.08 }
}
// the fourth letter goes from intergalactic violet to earth blue,
// with the glow that the sign values ask for
#declare Zavie_T_Change = texture {
  pigment { rgb <0.70, 0.25, 0.95> * (1 - M) + <0.15, 0.55, 1.0> * M }
  finish { ambient 0 diffuse 0.6 specular 0.8 roughness 0.01
           emission 0.12 + ZAVE_m_I_str * (1 - M) + ZAVE_m_E_str * M }
}

#declare Zavie_Sign = union {
  object { ZAVE_Char("Z") rotate y*Zavie_Spin translate x*-1.5*ZAVE_x_advance texture { Zavie_T_Gold } }
  object { ZAVE_Char("A") rotate y*Zavie_Spin translate x*-0.5*ZAVE_x_advance texture { Zavie_T_Gold } }
  object { ZAVE_Char("V") rotate y*Zavie_Spin translate x* 0.5*ZAVE_x_advance texture { Zavie_T_Gold } }
  object { ZAVE_I_to_E(M) rotate y*Zavie_Spin translate x* 1.5*ZAVE_x_advance texture { Zavie_T_Change } }
  scale Zavie_Scale
}
object { Zavie_Sign }

// The line below the sign dims out INTERGALACTIC and dims in EARTH.
#declare Zavie_Sub = 380;
#if (M < 1)
  object { ZAVE_Text("INTERGALACTIC")
    texture { pigment { rgbt <0.75, 0.45, 1.0, M> } finish { ambient 0 diffuse 0.5 emission 0.35 * (1 - M) } }
    scale Zavie_Sub translate y*-5300 }
#end
#if (M > 0)
  object { ZAVE_Text("EARTH")
    texture { pigment { rgbt <0.35, 0.75, 1.0, 1 - M> } finish { ambient 0 diffuse 0.5 emission 0.35 * M } }
    scale Zavie_Sub * 1.4 translate y*-5400 }
#end

// SERVICES lights up from second 18 and is fully there at second 26.
#declare Zavie_Services = min(T18Q / 32, 1);
#if (Zavie_Services > 0)
  object { ZAVE_Text("SERVICES")
    texture { pigment { rgbt <1, 0.85, 0.5, 1 - Zavie_Services> } finish { ambient 0 diffuse 0.5 emission 0.4 * Zavie_Services } }
    scale Zavie_Sub translate y*5200 }
#end

// A ring round the sign whose moon starts to circle at second 12.
union {
  torus { 15000, 160 texture { pigment { rgb <0.5, 0.6, 0.9> } finish { emission 0.5 } } }
  sphere { <15000, 0, 0>, 700
           texture { pigment { granite scale 500 color_map { [0 rgb 0.3] [1 rgb 0.7] } } finish { emission 0.05 } } }
  rotate y*T12Q*1.5
  rotate x*-75 rotate z*12
  no_shadow
}

// the blue planet far behind
sphere { 0, 1
  texture { pigment { bozo turbulence 0.6 scale 0.4
                      color_map { [0.55 rgb <0.02, 0.06, 0.30>] [0.58 rgb <0.10, 0.30, 0.06>] [1 rgb <0.25, 0.30, 0.10>] } } }
  rotate y*T12Q*0.3
  scale 26000 translate <-75000, 38000, 120000>
}
