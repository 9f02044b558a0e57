#include "varfiles/modules.h"

#include "varfiles/variable_file.h"

// The writers print their arguments unchanged; the scene scripts compute.

void human_(double human_skin) {
  Start_with_File("human.inc");
  Write_Block("\r\n#declare human_m_human_skin       = %10.5lf\r\n\r\n// ", human_skin);
}

void GROUND_(double y_Raw_Step, double z_Raster) {
  Start_with_File("ground.inc");
  Write_Block(
      "\r\n#declare GROUND_y_Raw_Step  = %10.5lf\r\n#declare GROUND_z_Raster    = %10.5lf\r\n\r\n// ",
      y_Raw_Step, z_Raster);
}

void ZAVE_(double m_I_to_E, double m_I_str, double m_E_str) {
  Start_with_File("ZAVE.inc");
  Write_Block(
      "\r\n// changes ZAVE_IE from ZAVI to ZAVE sign\r\n// to dim out INTERGALACTIC\r\n// to dim in  EARTH\r\n#declare ZAVE_m_I_to_E\t= %10.5lf\r\n#declare ZAVE_m_I_str\t= %10.5lf\r\n#declare ZAVE_m_E_str\t= %10.5lf\r\n\r\n// ",
      m_I_to_E, m_I_str, m_E_str);
}
