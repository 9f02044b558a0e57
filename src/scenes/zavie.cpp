#include "scenes/scene_handlers.h"
#include "varfiles/modules.h"
#include "varfiles/nature.h"
#include "varfiles/variable_file.h"

// The ZAVI sign turns into the ZAVE sign while the camera glides from its
// start point to its end point.
double ZavIE(double Second) {
  Nature_(90, 0, 43200, 0, 0, 0);

  double m_I_to_E;
  if (Second < 26)
    m_I_to_E = 0;
  else if (Second < 36)
    m_I_to_E = (Second - 26) / 10;
  else
    m_I_to_E = 1;
  ZAVE_(m_I_to_E, 0, 0);

  const double Camera_xb = 19454.425, Camera_yb = 4000, Camera_zb = -16000;
  const double Camera_xe = 0, Camera_ye = 0, Camera_ze = -42523.333;

  // Uniform acceleration from rest to the midpoint at second 20, then
  // uniform deceleration to rest at second 30.
  double Camera_x, Camera_y, Camera_z;
  if (Second < 10) {
    Camera_x = Camera_xb;
    Camera_y = Camera_yb;
    Camera_z = Camera_zb;
  } else if (Second < 20) {
    const double SQ = ((Second - 10) * (Second - 10)) / 200;
    Camera_x = ((Camera_xe - Camera_xb) * SQ) + Camera_xb;
    Camera_y = ((Camera_ye - Camera_yb) * SQ) + Camera_yb;
    Camera_z = ((Camera_ze - Camera_zb) * SQ) + Camera_zb;
  } else if (Second < 30) {
    const double SQ = ((Second - 30) * (Second - 30)) / 200;
    Camera_x = Camera_xe - ((Camera_xe - Camera_xb) * SQ);
    Camera_y = Camera_ye - ((Camera_ye - Camera_yb) * SQ);
    Camera_z = Camera_ze - ((Camera_ze - Camera_zb) * SQ);
  } else {
    Camera_x = Camera_xe;
    Camera_y = Camera_ye;
    Camera_z = Camera_ze;
  }

  double T12Q = 0, T18Q = 0, T30Q = 0;
  if (Second > 12) T12Q = ((Second - 12) * (Second - 12)) / 2;
  if (Second > 18) T18Q = ((Second - 18) * (Second - 18)) / 2;
  if (Second < 30) T30Q = ((30 - Second) * (30 - Second)) / 2;

  Start_with_File("ZAVIE.POV");
  Write_Block(
      "\r\n#declare Camera_x\t   \t= %12.5lf\r\n#declare Camera_y\t   \t= %12.5lf\r\n#declare Camera_z\t\t= %12.5lf\r\n#declare Camera_xb              = %12.5lf\r\n#declare T12Q\t\t\t= %12.5lf\r\n#declare T18Q\t\t\t= %12.5lf\r\n#declare T30Q\t\t\t= %12.5lf\r\n\r\n\r\n// ",
      Camera_x, Camera_y, Camera_z, Camera_xb, T12Q, T18Q, T30Q);
  return Second;
}
