// The figure, ground and sign modules: "human.inc", "ground.inc", "ZAVE.inc".
#pragma once

void human_(double human_skin);
void GROUND_(double y_Raw_Step, double z_Raster);
void ZAVE_(double m_I_to_E, double m_I_str, double m_E_str);
