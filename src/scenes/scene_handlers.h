// One handler per scene of the catalogue.
#pragma once

double Earth(double Second);
double Day1_(double Second);
double Struc(double Second);
double ZavIE(double Second);
double ZaSym(double Second);
double Test_(double Second);
double _HUMA(double Second);
double _ZAVE(double Second);
