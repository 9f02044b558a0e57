#include "povray/adapter.h"

int main(int argc, char** argv) { return korvald_povray::RunAdapter(argc, argv); }
